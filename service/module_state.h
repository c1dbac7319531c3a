// The state that every EncodeService shares: one label (the one Workspace,
// the caption buffers that its references point at, and the renderer's
// slots) and the lock its operations take.
#pragma once

#include <cstddef>
#include <mutex>

#include "service/label.h"

namespace kestrova {

// All zero at load, which is not the reset state: only InitWorkspace resets
// it. Not constinit: the named symbologies' strings have no constant
// initializer in every standard library, but every member starts empty or
// zero, and nothing uses the module before the host calls it.
extern LabelState Module;

// Held by every EncodeService operation, so that calls from several threads
// take their turns instead of interleaving on the shared state. Not constinit:
// mingw's std::mutex has no constant initializer (glibc's has, and is
// constant-initialized all the same).
extern std::mutex ModuleLock;

}  // namespace kestrova
