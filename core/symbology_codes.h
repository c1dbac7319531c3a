// The host's symbology numbers that the code names. What each number does is
// in the symbology table (symbologies/symbology_table.h).
#pragma once

namespace kestrova::symbology {

// Both ends are inclusive: 1 is Code11 and 106 is Code39FullAsciiMod43. The names leave gaps, such
// as 5, 10 to 12 and 87 to 99, so a number within the range need not have a constant here.
inline constexpr int FirstCode = 1;
inline constexpr int LastCode = 106;

// ResetWorkspace stores this number, so a fresh workspace holds one within the range rather than
// the zero left by clearing, which lies below FirstCode.
inline constexpr int Code11 = 1;
inline constexpr int MatrixTwoOfFive = 2;
inline constexpr int InterleavedTwoOfFive = 3;
inline constexpr int IataTwoOfFive = 4;
inline constexpr int DataLogicTwoOfFive = 6;
inline constexpr int IndustrialTwoOfFive = 7;
inline constexpr int Code39 = 8;
inline constexpr int Code39FullAscii = 9;
inline constexpr int Ean = 13;
inline constexpr int Gs1_128 = 16;
inline constexpr int Codabar = 18;
inline constexpr int Code128 = 20;
inline constexpr int Leitcode = 21;
inline constexpr int Identcode = 22;
inline constexpr int Code16K = 23;
inline constexpr int Code93 = 25;
inline constexpr int Flattermarken = 28;
inline constexpr int Telepen = 32;
inline constexpr int UpcA = 34;
inline constexpr int UpcE = 37;
inline constexpr int Postnet = 40;
inline constexpr int Msi = 47;
inline constexpr int Fim = 49;
inline constexpr int Logmars = 50;
// ExpandPattern tests for this number: the last two modules of such a row are written but not
// counted in the width.
inline constexpr int Pharmacode = 51;
inline constexpr int Pzn = 52;
inline constexpr int PharmacodeTwoTrack = 53;
inline constexpr int Maxicode = 57;
inline constexpr int Code128NoSetC = 60;
inline constexpr int AustraliaPost = 63;
inline constexpr int AustraliaPostReply = 66;
inline constexpr int AustraliaPostRouting = 67;
inline constexpr int AustraliaPostRedirect = 68;
inline constexpr int Isbn = 69;
inline constexpr int Rm4scc = 70;
inline constexpr int Itf14 = 72;
inline constexpr int Sscc18 = 75;
inline constexpr int Planet = 82;
inline constexpr int IntelligentMail = 85;
inline constexpr int Plessey = 86;
inline constexpr int TelepenNumeric = 100;
inline constexpr int MsiMod10 = 101;
inline constexpr int MsiMod10Mod10 = 102;
inline constexpr int MsiMod11 = 103;
inline constexpr int MsiMod11Mod10 = 104;
inline constexpr int Code39Mod43 = 105;
// Equal to LastCode, so a higher number added after it means raising LastCode as well.
inline constexpr int Code39FullAsciiMod43 = 106;

}  // namespace kestrova::symbology
