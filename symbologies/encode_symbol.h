// The one entry into the encoders: rewrites or refuses the symbology number,
// applies the fixed frame settings, and calls the encoder.
#pragma once

#include "core/workspace.h"

namespace kestrova {

int EncodeSymbol(Workspace& workspace, char* text);

}  // namespace kestrova
