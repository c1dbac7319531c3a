// Warnings for a label that was written but would surprise its user: a
// caption that is cut off or cannot be seen, a caption face that the system
// replaced, colours that hide the symbol.
#pragma once

#include <string>
#include <vector>

#include "core/workspace.h"
#include "service/label.h"

namespace kestrova {

// settings is the Workspace as it stood before the label was encoded; the
// caption texts are read from the label, which was drawn at scale. Each
// warning begins "warning: ".
std::vector<std::string> LabelWarnings(Workspace settings, const LabelState& label, int scale = 1);

}  // namespace kestrova
