// The postal codes: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

// The text parameter has no name because it is never read: empty, malformed and well-formed text
// all end in the same ResultUnsupported and the same message. The caller's buffer is left as it
// was, with no letters raised to capitals.
int EncodePostnet(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodePlanet(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeAustraliaPost(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeRm4scc(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeIntelligentMail(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
