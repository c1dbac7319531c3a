// Digit patterns and parity tables of the EAN/UPC family, as the retail
// symbol standard has them.
#pragma once

namespace kestrova {

// Width patterns of the digits 0 to 9: four elements, seven modules. A pattern
// does not fix the colour of its first element; what stands before it does,
// so set A drawn after the centre guard gives the right-hand digits.
extern const char* const EanSetAPatterns[10];
extern const char* const EanSetBPatterns[10];

// Parity tables: one letter per digit, 'A' for set A and 'B' for set B.

// By the first digit of an EAN-13, the sets of its second to sixth digits
// (the first drawn digit is always set A and has no letter).
extern const char* const Ean13Parity[10];
// By number system 0 or 1, then by check digit: the sets of the six digits.
extern const char* const UpcEParity[2][10];
// By the 2-digit add-on's value modulo 4.
extern const char* const AddOn2Parity[4];
// By the 5-digit add-on's checksum.
extern const char* const AddOn5Parity[10];

}  // namespace kestrova
