// Code 93 and Code 11: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeCode93(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeCode11(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
