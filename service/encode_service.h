// The object that hosts use: three operations and thirteen properties over
// the module-wide state. It holds nothing of its own, so every instance works
// on the one Workspace; every operation runs under the module lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "files/save.h"
#include "service/label.h"
#include "service/properties.h"
#include "core/text_conversion.h"

namespace kestrova {

class EncodeService {
public:
    std::int32_t InitWorkspace();
    std::int32_t FreeWorkspace();
    // 1 when the picture shows the text this call encoded and the file was
    // written in full, else 0.
    std::int32_t Encode2File(std::u16string_view strImageFile);
    std::int32_t Encode2File(const char16_t* strImageFile) { return Encode2File(HostText(strImageFile)); }

    // Encode2File's steps, on the module's label, for a caller that chose
    // the file itself. Lets std::bad_alloc through when memory runs out.
    EncodeReport EncodeToFile(const std::optional<OutputFile>& output, SaveWhen when);

    // The Rows rows of Width module characters, a zero byte read as '0'.
    std::vector<std::string> ModuleRows() const;

    // The Workspace as it stands, for a caller that draws it again on its own.
    Workspace WorkspaceCopy() const;

    // The properties. Texts are read up to their first zero character and
    // stored in the ANSI code page, cut to their buffer; reads convert the
    // stored text back. 16-bit numbers are stored sign-extended and read as
    // their low 16 bits.
#define KESTROVA_NUMBER_ACCESSORS(id, Name, snake, Type) \
    Type get_##Name() const;                             \
    void put_##Name(Type newVal);
#define KESTROVA_TEXT_ACCESSORS(id, Name, snake, Buffer)   \
    std::u16string get_##Name() const;                     \
    void put_##Name(std::u16string_view newVal);           \
    void put_##Name(const char16_t* newVal) { put_##Name(HostText(newVal)); }
    KESTROVA_PROPERTIES(KESTROVA_NUMBER_ACCESSORS, KESTROVA_TEXT_ACCESSORS)
#undef KESTROVA_NUMBER_ACCESSORS
#undef KESTROVA_TEXT_ACCESSORS
};

}  // namespace kestrova
