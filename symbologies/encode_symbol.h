// The one entry into the encoders: rewrites or refuses the symbology number,
// applies the fixed frame settings, and calls the encoder.
#pragma once

#include "core/workspace.h"

namespace kestrova {

int EncodeSymbol(Workspace& workspace, char* text);

// What EncodeSymbol does with a code before any encoder runs.
struct SymbologyRoute {
    int Code;             // the code after the substitution pass
    const char* Message;  // the message that the pass leaves, or null
    int PassResult;       // ResultOk, ResultWarning or ResultUnsupported
    bool ReachesEncoder;  // whether an encoder then runs
};

SymbologyRoute RouteSymbology(int code);

}  // namespace kestrova
