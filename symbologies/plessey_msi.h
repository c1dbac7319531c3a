// The MSI check digits, open to the tests.
#pragma once

namespace kestrova {

// The modulo-10 check digit of a text of decimal digits, of any length.
char MsiMod10Digit(const char* digits);

// The modulo-11 check of a text of decimal digits: one digit, or "10" when the
// value is ten.
void MsiMod11Digit(const char* digits, char (&check)[3]);

}  // namespace kestrova
