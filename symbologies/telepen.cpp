// Telepen: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeTelepen(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeTelepenNumeric(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
