// Codabar: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeCodabar(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
