// Pharmacode: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodePharmacode(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodePharmacodeTwoTrack(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
