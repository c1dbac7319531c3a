/*
 * Defines the one label and the mutex that EncodeService uses.
 */
#include "service/module_state.h"

namespace kestrova {

LabelState Module{};
std::mutex ModuleLock{};

}  // namespace kestrova
