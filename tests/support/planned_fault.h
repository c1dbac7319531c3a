// Faults planned for the saver's test seam (files/save_fault.h): which steps
// fail with which error, a write at a chosen byte. A plan travels to the
// command through the environment as text, "Write 100 28,Rename 0 5": step,
// byte (for Write, the bytes that reach the file first), errno.
#pragma once

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/save_fault.h"

namespace kestrova::testing {

struct PlannedFault {
    SaveStep Step;
    std::uint64_t AtByte;  // Write only
    int Error;
};

inline constexpr const char* StepNames[] = {"CreateTemporary", "OpenInPlace", "Write", "Close", "Rename"};

inline std::vector<PlannedFault>& Plan() {
    static std::vector<PlannedFault> plan;
    return plan;
}

inline int FailAsPlanned(SaveStep step, std::uint64_t offset, std::size_t* length) {
    for (const PlannedFault& fault : Plan()) {
        if (fault.Step != step) continue;
        if (step != SaveStep::Write || offset >= fault.AtByte) return fault.Error;
        if (offset + *length > fault.AtByte) *length = static_cast<std::size_t>(fault.AtByte - offset);
    }
    return 0;
}

inline std::string PlanText(const std::vector<PlannedFault>& plan) {
    std::string text;
    for (const PlannedFault& fault : plan) {
        if (!text.empty()) text += ',';
        text += std::string(StepNames[static_cast<int>(fault.Step)]) + ' ' + std::to_string(fault.AtByte) + ' ' +
                std::to_string(fault.Error);
    }
    return text;
}

inline std::vector<PlannedFault> ParsePlan(const std::string& text) {
    std::vector<PlannedFault> plan;
    std::istringstream faults(text);
    for (std::string item; std::getline(faults, item, ',');) {
        std::istringstream fields(item);
        std::string name;
        PlannedFault fault{};
        fields >> name >> fault.AtByte >> fault.Error;
        for (int step = 0; step < static_cast<int>(std::size(StepNames)); ++step) {
            if (name == StepNames[step]) fault.Step = static_cast<SaveStep>(step);
        }
        plan.push_back(fault);
    }
    return plan;
}

// Plans the faults for the saves that follow; an empty plan removes the hook.
inline void PlanFaults(std::vector<PlannedFault> plan) {
    Plan() = std::move(plan);
    SetSaveFaultHook(Plan().empty() ? nullptr : FailAsPlanned);
}

}  // namespace kestrova::testing
