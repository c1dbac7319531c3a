#include "service/module_state.h"

namespace kestrova {

constinit ModuleState Module{};
std::mutex ModuleLock{};

}  // namespace kestrova
