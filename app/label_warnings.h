// Warnings for a label that was written but would surprise its user: a
// caption that is cut off or cannot be seen, a caption face that the system
// replaced, colours that hide the symbol.
#pragma once

#include <string>
#include <vector>

#include "core/workspace.h"
#include "service/label.h"

namespace kestrova {

// The warnings for the label's drawing, the one its encoding was laid out
// as. Each warning begins "warning: ".
std::vector<std::string> LabelWarnings(const LabelState& label, const Drawing& drawing);

}  // namespace kestrova
