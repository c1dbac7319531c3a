#include "service/module_state.h"

namespace kestrova {

constinit LabelState Module{};
std::mutex ModuleLock{};

}  // namespace kestrova
