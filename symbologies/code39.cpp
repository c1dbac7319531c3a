// The Code 39 family and PZN: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeCode39(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeExtendedCode39(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodePzn(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
