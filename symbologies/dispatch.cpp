#include "symbologies/encode_symbol.h"

#include <array>
#include <climits>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

// One step of the substitution pass: codes from low to high become
// replacement (0 keeps the code), with an optional message and pass result.
struct Substitution {
    int low;
    int high;
    int replacement;
    const char* message;
    int passResult;
};

constexpr const char* OutOfRange = "warning: Symbology out of range, using Code 128";

// The steps run in this order, each on the code the earlier ones left. No step
// produces a code that a later one tests, so every code is rewritten once.
constexpr Substitution SubstitutionPass[] = {
    {INT_MIN, 0, 20, OutOfRange, ResultWarning},
    {5, 5, 2, nullptr, ResultOk},
    {10, 12, 13, nullptr, ResultOk},
    {14, 15, 13, nullptr, ResultOk},
    {17, 17, 34, nullptr, ResultOk},
    {19, 19, 18, "warning: Codabar 18 not supported, using Codabar", ResultWarning},
    {24, 24, 25, "warning: Code 49 not supported, using Code 93", ResultWarning},
    {26, 26, 34, nullptr, ResultOk},
    {27, 27, 0, "error: UPCD1 not supported", ResultUnsupported},
    {29, 31, 20, "warning: RSS not supported, using Code 128", ResultWarning},
    {33, 33, 16, nullptr, ResultOk},
    {35, 36, 34, nullptr, ResultOk},
    {38, 39, 37, nullptr, ResultOk},
    {41, 45, 40, nullptr, ResultOk},
    {46, 46, 86, nullptr, ResultOk},
    {48, 48, 75, nullptr, ResultOk},
    {54, 54, 20, "warning: General Parcel not supported, using Code 128", ResultWarning},
    {59, 59, 20, nullptr, ResultOk},
    {61, 61, 20, nullptr, ResultOk},
    {62, 62, 25, nullptr, ResultOk},
    {64, 65, 63, nullptr, ResultOk},
    {73, 73, 0, "error: Codablock E not supported", ResultUnsupported},
    {74, 74, 0, "error: Codablock F not supported", ResultUnsupported},
    {76, 76, 0, "error: Japanese Postal Code not supported", ResultUnsupported},
    {77, 77, 0, "error: Korean Postal Code not supported", ResultUnsupported},
    {78, 81, 0, "error: RSS not supported", ResultUnsupported},
    {83, 83, 82, nullptr, ResultOk},
    {87, 99, 20, "warning: Symbology out of range, using Code 128\n", ResultWarning},
    {107, INT_MAX, 20, OutOfRange, ResultWarning},
};

struct Route {
    int code;
    Encoder encoder;
};

constexpr Route Routes[] = {
    {1, EncodeCode11},
    {2, EncodeMatrixTwoOfFive},
    {3, EncodeInterleavedTwoOfFive},
    {4, EncodeIataTwoOfFive},
    {6, EncodeDataLogicTwoOfFive},
    {7, EncodeIndustrialTwoOfFive},
    {8, EncodeCode39},
    {50, EncodeCode39},
    {105, EncodeCode39},
    {9, EncodeExtendedCode39},
    {106, EncodeExtendedCode39},
    {52, EncodePzn},
    {13, EncodeEanUpc},
    {34, EncodeEanUpc},
    {37, EncodeEanUpc},
    {69, EncodeEanUpc},
    {20, EncodeCode128},
    {16, EncodeCode128},
    {60, EncodeCode128},
    {75, EncodeCode128},
    {18, EncodeCodabar},
    {21, EncodeLeitcode},
    {22, EncodeIdentcode},
    {23, EncodeCode16K},
    {25, EncodeCode93},
    {28, EncodeFlattermarken},
    {32, EncodeTelepen},
    {100, EncodeTelepenNumeric},
    {40, EncodePostnet},
    {82, EncodePlanet},
    {47, EncodeMsi},
    {101, EncodeMsiMod10},
    {102, EncodeMsiMod1010},
    {103, EncodeMsiMod11},
    {104, EncodeMsiMod1110},
    {86, EncodePlessey},
    {49, EncodeFim},
    {51, EncodePharmacode},
    {53, EncodePharmacodeTwoTrack},
    {63, EncodeAustraliaPost},
    {66, EncodeAustraliaPost},
    {67, EncodeAustraliaPost},
    {68, EncodeAustraliaPost},
    {70, EncodeRm4scc},
    {72, EncodeItf14},
    {85, EncodeIntelligentMail},
};

constexpr int HighestCode = 106;

constexpr std::array<Encoder, HighestCode + 1> BuildDispatchTable() {
    std::array<Encoder, HighestCode + 1> table{};
    for (const Route& route : Routes) table[route.code] = route.encoder;
    return table;
}

constexpr std::array<Encoder, HighestCode + 1> DispatchTable = BuildDispatchTable();

void ApplyFrameSettings(Workspace& workspace) {
    if (workspace.Symbology == 23) {
        workspace.WhiteSpaceWidth = 16;
        workspace.BorderWidth = 2;
        workspace.OutputOptions = 2;
    } else if (workspace.Symbology == 72) {
        workspace.WhiteSpaceWidth = 20;
        workspace.BorderWidth = 8;
        workspace.OutputOptions = 4;
    }
}

}  // namespace

SymbologyRoute RouteSymbology(int code) {
    SymbologyRoute route{code, nullptr, ResultOk, false};
    for (const Substitution& step : SubstitutionPass) {
        if (route.Code < step.low || route.Code > step.high) continue;
        if (step.replacement != 0) route.Code = step.replacement;
        if (step.message != nullptr) route.Message = step.message;
        if (step.passResult != ResultOk) route.PassResult = step.passResult;
    }
    route.ReachesEncoder = route.PassResult <= 4 && DispatchTable[route.Code] != nullptr;
    return route;
}

int EncodeSymbol(Workspace& workspace, char* text) {
    const SymbologyRoute route = RouteSymbology(workspace.Symbology);
    workspace.Symbology = route.Code;
    if (route.Message != nullptr) CopyText(workspace.ErrorText, route.Message);
    if (route.PassResult > 4) return route.PassResult;
    ApplyFrameSettings(workspace);
    if (!route.ReachesEncoder) return route.PassResult;
    return DispatchTable[route.Code](workspace, text);
}

}  // namespace kestrova
