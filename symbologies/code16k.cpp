// Code 16K: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeCode16K(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
