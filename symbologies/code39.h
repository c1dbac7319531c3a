// The Code 39 character set, which Code 93 shares, and the caption rule
// of both families.
#pragma once

#include "core/workspace.h"

namespace kestrova {

// Positions 0 to 42 are the Code 39 values; Code 93 adds its four shift
// characters, written 'a' to 'd', as values 43 to 46. Code 39 never meets
// them because it upper-cases its text before the character check.
inline constexpr char Code39Charset[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd";
inline constexpr int Code39Values = 43;
static_assert(sizeof Code39Charset - 1 == Code39Values + 4);

// Leaves text as the caption. Copying CodedText onto itself would empty it,
// so a text that already is CodedText stays as it is.
inline void StoreCaption(Workspace& workspace, const char* text) {
    if (text != workspace.CodedText) CopyText(workspace.CodedText, text);
}

}  // namespace kestrova
