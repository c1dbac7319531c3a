// The state that every EncodeService shares: the one Workspace, the caption
// buffers that its references point at, and the renderer's slots.
#pragma once

#include <cstddef>
#include <mutex>

#include "core/workspace.h"
#include "render/renderer.h"

namespace kestrova {

inline constexpr std::size_t CharSetCapacity = 128;  // terminator included
inline constexpr std::size_t AffixCapacity = 32;     // PrefixText and SurfixText, terminator included

struct ModuleState {
    kestrova::Workspace Workspace{};
    char CharSetText[CharSetCapacity]{};
    char PrefixText[AffixCapacity]{};
    char SurfixText[AffixCapacity]{};
    RenderSlots Render{};
};

// All zero at load, which is not the reset state: only InitWorkspace resets it.
extern constinit ModuleState Module;

// Held by every EncodeService operation, so that calls from several threads
// take their turns instead of interleaving on the shared state. Not constinit:
// mingw's std::mutex has no constant initializer (glibc's has, and is
// constant-initialized all the same).
extern std::mutex ModuleLock;

}  // namespace kestrova
