// Built into kestrova_faulty, the command made from the command's own
// sources for the save tests: the faults planned in KESTROVA_TEST_SAVE_FAULT
// (planned_fault.h) are in place before main runs.
#include <cstdlib>

#include "tests/support/planned_fault.h"

namespace {

[[maybe_unused]] const bool Planned = [] {
    if (const char* plan = std::getenv("KESTROVA_TEST_SAVE_FAULT")) {
        kestrova::testing::PlanFaults(kestrova::testing::ParsePlan(plan));
    }
    return true;
}();

}  // namespace
