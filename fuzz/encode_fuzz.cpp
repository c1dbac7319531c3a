// Feeds every symbology code and text byte to the dispatcher and the
// encoders. The sanitizers catch any write outside the Workspace; the checks
// below catch a record left in a state the renderer cannot trust.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "symbologies/encode_symbol.h"
#include "core/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    static auto ws = std::make_unique<Workspace>();
    if (size < 2) return 0;
    std::int16_t symbology;
    std::memcpy(&symbology, data, 2);
    data += 2;
    size -= 2;

    // Two encodings without a reset between them, as a host may do: the
    // second one adds its rows below the first.
    ResetWorkspace(*ws);
    ws->Symbology = symbology;
    std::size_t length = size < TextCapacity - 1 ? size : TextCapacity - 1;
    std::memcpy(ws->CodedText, data, length);
    ws->CodedText[length] = '\0';
    for (int pass = 0; pass < 2; ++pass) {
        EncodeSymbol(*ws, ws->CodedText);
        if (ws->Rows < 0 || ws->Rows > MaxRows || ws->Width < 0 || ws->Width > MaxRowModules) std::abort();
        if (std::memchr(ws->CodedText, 0, TextCapacity) == nullptr) std::abort();
        if (std::memchr(ws->ErrorText, 0, TextCapacity) == nullptr) std::abort();
    }
    return 0;
}
