// Telepen's character table, built from its bit rule, open to the tests.
#pragma once

#include <array>

namespace kestrova {

// The widths of one Telepen character: 16 modules in at most 14 elements.
struct TelepenWidths {
    char Text[15];
};

// One entry for every value from 0 to 126; 127 has no pattern.
inline constexpr int TelepenValueCount = 127;
extern const std::array<TelepenWidths, TelepenValueCount> TelepenPatterns;

}  // namespace kestrova
