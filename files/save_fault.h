// A seam for tests in the POSIX saver (image_file.cpp): a test can make one
// system call of a save fail, on a real file in a real folder, as the system
// would refuse it. Nothing here is for production use; without a hook the
// saver makes its calls unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// The calls of a save that a hook can make fail, in the order a save makes them.
enum class SaveStep {
    CreateTemporary,  // creating the temporary file beside the target
    OpenInPlace,      // opening the target itself, where no temporary can be made
    Write,            // one write of the file's bytes
    Close,            // closing the file (the real close still happens)
    Rename,           // renaming the temporary over the target
};

// Asked before each step. Returns 0 to let the call go ahead, or the error
// (an errno value) that the call fails with instead. For Write, offset is
// where in the file the write starts and *length how many bytes it would
// write; lowering *length makes the write stop short, as on a disk that fills.
using SaveFaultHook = int (*)(SaveStep step, std::uint64_t offset, std::size_t* length);

// Null removes the hook. Saves read it at every step, so a test sets it
// before the save it means and removes it afterwards.
void SetSaveFaultHook(SaveFaultHook hook);

}  // namespace kestrova
