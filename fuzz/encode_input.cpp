// Every symbology code and text through the dispatcher and the encoders. The
// sanitizers catch any write outside the Workspace; the checks below catch a
// record left in a state the renderer cannot trust, and a refusal that
// touched the rows.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/workspace.h"
#include "fuzz/fuzz_inputs.h"
#include "symbologies/encode_symbol.h"

namespace kestrova::fuzzing {

namespace {

bool KnownResult(int result) {
    switch (result) {
        case ResultOk:
        case ResultDataWarning:
        case ResultWarning:
        case ResultBadLength:
        case ResultInvalidInput:
        case ResultBadCheckDigit:
        case ResultUnsupported:
        case ResultBadCharacters:
            return true;
        default:
            return false;
    }
}

// Within the rows in use, only the module characters that the encoders
// write, and a zero byte where a row ended short; with trailing, no dark
// module past Width, which the renderer would not draw.
const char* CheckRows(const Workspace& ws, bool darkPastWidthIsFault) {
    for (int r = 0; r < ws.Rows; ++r) {
        for (int c = 0; c < MaxRowModules; ++c) {
            const char module = ws.EncodedData[r][c];
            if (module != '0' && module != '1' && module != '\0') return "a row holds a byte that is no module";
            if (darkPastWidthIsFault && c >= ws.Width && module == '1') return "a dark module lies past Width";
        }
    }
    return nullptr;
}

// Fills the stack below the caller with one byte, so that an encoder that
// reads a local buffer where it never wrote sees other values from one call
// to the next.
[[gnu::noinline]] void ScribbleStack(unsigned char byte) {
    unsigned char area[64 * 1024];
    std::memset(area, byte, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

}  // namespace

const char* EncodeInput(const std::uint8_t* data, std::size_t size) {
    static const auto ws = std::make_unique<Workspace>();
    static const auto before = std::make_unique<Workspace>();
    static const auto again = std::make_unique<Workspace>();
    if (size < 2) return nullptr;
    std::int16_t symbology;
    std::memcpy(&symbology, data, 2);
    data += 2;
    size -= 2;

    // Two encodings without a reset between them, as a host may do: the
    // second one adds its rows below the first, or overwrites them.
    ResetWorkspace(*ws);
    ws->Symbology = symbology;
    const std::size_t length = size < TextCapacity - 1 ? size : TextCapacity - 1;
    std::memcpy(ws->CodedText, data, length);
    ws->CodedText[length] = '\0';
    for (int pass = 0; pass < 2; ++pass) {
        *before = *ws;
        ScribbleStack(0x00);
        const int result = EncodeSymbol(*ws, ws->CodedText);
        if (!KnownResult(result)) return "an unknown result code";
        *again = *before;
        ScribbleStack(0xA5);
        if (EncodeSymbol(*again, again->CodedText) != result ||
            std::memcmp(again.get(), ws.get(), sizeof(Workspace)) != 0) {
            return "the same encoding again gives another result: it read memory that it never wrote";
        }
        if (ws->Rows < 0 || ws->Rows > MaxRows || ws->Width < 0 || ws->Width > MaxRowModules) {
            return "Rows or Width out of the record";
        }
        if (std::memchr(ws->CodedText, 0, TextCapacity) == nullptr) return "CodedText lost its terminator";
        if (std::memchr(ws->ErrorText, 0, TextCapacity) == nullptr) return "ErrorText lost its terminator";
        if (result != ResultOk && ws->ErrorText[0] == '\0') return "a result other than 0 without a message";
        if (!Encoded(result) && (ws->Rows != before->Rows || ws->Width != before->Width ||
                                 std::memcmp(ws->EncodedData, before->EncodedData, sizeof ws->EncodedData) != 0)) {
            return "a refused text changed the rows";
        }
        // Only the first encoding starts from empty rows; a second one that
        // writes its rows directly may leave longer rows of the first.
        if (const char* fault = CheckRows(*ws, pass == 0)) return fault;
    }
    return nullptr;
}

}  // namespace kestrova::fuzzing
