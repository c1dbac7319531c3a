// The bar digits of two-track Pharmacode, open to the tests.
#pragma once

#include "core/workspace.h"

namespace kestrova {

inline constexpr int TwoTrackMaxBars = 16;

// Writes the bars of the number in text, leftmost first: '1' lower half, '2'
// upper half, '3' full height. A number out of range is refused with its
// message and result, and output is left as it was.
int TwoTrackBarDigits(Workspace& workspace, const char* text, char (&output)[TwoTrackMaxBars + 1]);

}  // namespace kestrova
