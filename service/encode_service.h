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

    std::int16_t get_Symbology() const;
    void put_Symbology(std::int16_t newVal);
    std::int16_t get_WhiteSpaceWidth() const;
    void put_WhiteSpaceWidth(std::int16_t newVal);
    std::int16_t get_BorderWidth() const;
    void put_BorderWidth(std::int16_t newVal);
    std::int16_t get_OutputOptions() const;
    void put_OutputOptions(std::int16_t newVal);
    std::int16_t get_RotateAngle() const;
    void put_RotateAngle(std::int16_t newVal);
    std::int32_t get_TextAlign() const;
    void put_TextAlign(std::int32_t newVal);
    std::int16_t get_CharSize() const;
    void put_CharSize(std::int16_t newVal);

    // Texts are read up to their first zero character and stored in the ANSI
    // code page, cut to their buffer; reads convert the stored text back.
    std::u16string get_CharSet() const;
    void put_CharSet(std::u16string_view newVal);
    void put_CharSet(const char16_t* newVal) { put_CharSet(HostText(newVal)); }
    std::u16string get_CodedText() const;
    void put_CodedText(std::u16string_view newVal);
    void put_CodedText(const char16_t* newVal) { put_CodedText(HostText(newVal)); }
    std::u16string get_Prefix() const;
    void put_Prefix(std::u16string_view newVal);
    void put_Prefix(const char16_t* newVal) { put_Prefix(HostText(newVal)); }
    std::u16string get_Surfix() const;
    void put_Surfix(std::u16string_view newVal);
    void put_Surfix(const char16_t* newVal) { put_Surfix(HostText(newVal)); }

    Colour get_ForeColor() const;
    void put_ForeColor(Colour newVal);
    Colour get_BackColor() const;
    void put_BackColor(Colour newVal);
};

}  // namespace kestrova
