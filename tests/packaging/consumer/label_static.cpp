// A C++ host of the static libraries: the EncodeService object writes a
// Code 128 label of "ABC" to the file that the first argument names.
#include <cstdio>
#include <optional>
#include <string>

#include "service/encode_service.h"
#include "core/text_conversion.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: label_cpp FILE.png\n");
        return 2;
    }
    const std::optional<std::u16string> name = kestrova::Utf16FromUtf8(argv[1]);
    if (!name) return 2;
    kestrova::EncodeService service;
    service.InitWorkspace();
    service.put_Symbology(20);
    service.put_CodedText(u"ABC");
    const bool written = service.Encode2File(*name) == 1;
    service.FreeWorkspace();
    std::printf("label_cpp: %s %s\n", argv[1], written ? "written" : "not written");
    return written ? 0 : 1;
}
