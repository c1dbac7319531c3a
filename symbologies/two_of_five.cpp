// The two-of-five family: not built yet, so every code refuses.
#include "symbologies/encoders.h"

namespace kestrova {

int EncodeMatrixTwoOfFive(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeInterleavedTwoOfFive(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeIataTwoOfFive(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeDataLogicTwoOfFive(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeIndustrialTwoOfFive(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeItf14(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeLeitcode(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }
int EncodeIdentcode(Workspace& workspace, char*) { return Fail(workspace, ResultUnsupported, "error: symbology not available"); }

}  // namespace kestrova
