// Which settings the render and service targets draw: pictures above a limit
// are correct but slow to draw over and over, so they are left out.
#pragma once

#include <algorithm>
#include <memory>

#include "core/workspace.h"
#include "symbologies/encode_symbol.h"

namespace kestrova::fuzzing {

// True when the picture that workspace would give is small enough to draw:
// its size at most, from an encoding of a copy; turned by any angle but a
// quarter turn, a square over its width and height.
inline bool SmallPicture(const Workspace& workspace) {
    constexpr long long Limit = 600'000;
    static const auto trial = std::make_unique<Workspace>();
    *trial = workspace;
    EncodeSymbol(*trial, trial->CodedText);
    const long long width = std::max(0LL, 2LL * trial->Width + 4LL * trial->WhiteSpaceWidth + 4LL * trial->BorderWidth);
    const long long height = std::max(100LL, 4LL * trial->BorderWidth + 16LL * trial->Rows);
    const long long side = width + height + 2;
    return (workspace.RotateAngle % 90 == 0 ? width * height : side * side) <= Limit;
}

}  // namespace kestrova::fuzzing
