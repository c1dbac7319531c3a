// Flattermarken and FIM: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeFlattermarken(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeFim(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
