// Every encoder keeps one contract: result = encoder(workspace, text), where
// text is the Workspace's own CodedText. The dispatcher is their only caller
// outside the families that build on one another.
#pragma once

#include "core/workspace.h"

namespace kestrova {

using Encoder = int (*)(Workspace&, char*);

// The encoders take text as a plain char pointer because one may rewrite it in place, as EncodeFim
// does when it uppercases its input. Since text and workspace.CodedText are the same storage, an
// encoder must finish reading text before it changes or clears CodedText.
int EncodeCode128(Workspace& workspace, char* text);
int EncodeCode16K(Workspace& workspace, char* text);
int EncodeEanUpc(Workspace& workspace, char* text);
int EncodeCode39(Workspace& workspace, char* text);
int EncodeExtendedCode39(Workspace& workspace, char* text);
int EncodePzn(Workspace& workspace, char* text);
int EncodeCode93(Workspace& workspace, char* text);
int EncodeCode11(Workspace& workspace, char* text);
int EncodeMatrixTwoOfFive(Workspace& workspace, char* text);
int EncodeInterleavedTwoOfFive(Workspace& workspace, char* text);
int EncodeIataTwoOfFive(Workspace& workspace, char* text);
int EncodeDataLogicTwoOfFive(Workspace& workspace, char* text);
int EncodeIndustrialTwoOfFive(Workspace& workspace, char* text);
int EncodeItf14(Workspace& workspace, char* text);
int EncodeLeitcode(Workspace& workspace, char* text);
int EncodeIdentcode(Workspace& workspace, char* text);
int EncodeCodabar(Workspace& workspace, char* text);
int EncodePlessey(Workspace& workspace, char* text);
int EncodeMsi(Workspace& workspace, char* text);
int EncodeMsiMod10(Workspace& workspace, char* text);
int EncodeMsiMod1010(Workspace& workspace, char* text);
int EncodeMsiMod11(Workspace& workspace, char* text);
int EncodeMsiMod1110(Workspace& workspace, char* text);
int EncodeTelepen(Workspace& workspace, char* text);
int EncodeTelepenNumeric(Workspace& workspace, char* text);
int EncodePharmacode(Workspace& workspace, char* text);
int EncodePharmacodeTwoTrack(Workspace& workspace, char* text);
// Takes at most 90 digits and draws nine modules for each. Digits 1 and 2 become "18" and "0117":
// a bar at once, then a bar after one light module. CodedText is emptied last, which leaves no
// caption.
int EncodeFlattermarken(Workspace& workspace, char* text);
// Uppercases text first, so 'a' and 'A' draw the same mark, and refuses more than one letter. It
// also empties CodedText once the pattern is expanded.
int EncodeFim(Workspace& workspace, char* text);
int EncodePostnet(Workspace& workspace, char* text);
int EncodePlanet(Workspace& workspace, char* text);
int EncodeAustraliaPost(Workspace& workspace, char* text);
int EncodeRm4scc(Workspace& workspace, char* text);
int EncodeIntelligentMail(Workspace& workspace, char* text);

}  // namespace kestrova
