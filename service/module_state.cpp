#include "service/module_state.h"

namespace kestrova {

constinit ModuleState Module{};
constinit std::mutex ModuleLock{};

}  // namespace kestrova
