// Encoders of the families still to be built. Each refuses until its own
// source replaces its entry here.
#include "symbologies/encoders.h"

namespace kestrova {

namespace {

// The one place that sets the result code and the message, so that every entry below refuses in
// the same way. The entries hand back whatever Fail returns.
int NotAvailable(Workspace& workspace) {
    return Fail(workspace, ResultUnsupported, "error: symbology not available");
}

}  // namespace

// The text parameter has no name because it is never read: a null, empty or well-formed text gets
// the same refusal. The functions sit outside the unnamed namespace so that other sources can link
// to them. When an encoder gets its own source, its line here has to go in the same change, since
// two definitions of one function break the link, and removing the line early leaves callers
// without a definition.
int EncodeCode16K(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeEanUpc(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeCode39(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeExtendedCode39(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodePzn(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeCode93(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeCode11(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeMatrixTwoOfFive(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeInterleavedTwoOfFive(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeIataTwoOfFive(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeDataLogicTwoOfFive(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeIndustrialTwoOfFive(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeItf14(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeLeitcode(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeIdentcode(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeCodabar(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodePlessey(Workspace& workspace, char*) { return NotAvailable(workspace); }
// Each of the five MSI variants has an entry of its own, so one can be replaced while the others
// go on refusing.
int EncodeMsi(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeMsiMod10(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeMsiMod1010(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeMsiMod11(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeMsiMod1110(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeTelepen(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeTelepenNumeric(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodePharmacode(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodePharmacodeTwoTrack(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeFlattermarken(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeFim(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodePostnet(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodePlanet(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeAustraliaPost(Workspace& workspace, char*) { return NotAvailable(workspace); }
int EncodeRm4scc(Workspace& workspace, char*) { return NotAvailable(workspace); }
// A new entry needs the same signature as its neighbours, with the workspace by reference and the
// text as char*; a different parameter list would define an overload and leave the declared
// function undefined.
int EncodeIntelligentMail(Workspace& workspace, char*) { return NotAvailable(workspace); }

}  // namespace kestrova
