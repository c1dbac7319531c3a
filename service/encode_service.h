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
#include "render/image_file.h"
#include "service/text_conversion.h"

namespace kestrova {

// Where a picture goes and in which format (FormatBmp, FormatGif, FormatPng).
struct OutputFile {
    std::string Path;
    int Format = FormatPng;
};

// The file and format that a name selects: the text after its last '.',
// upper-cased, must be exactly "BMP", "GIF" or "PNG"; a name with no '.', or
// whose only '.' is its first character, gets ".PNG" appended. Nullopt for
// any other extension: nothing is to be written.
std::optional<OutputFile> ChooseOutputFile(std::string name);

// When EncodeToFile saves the picture.
enum class SaveWhen {
    Drawn,    // whenever there is a picture, as hosts expect
    Encoded,  // only when the text was encoded
};

// What one rendering and save came to.
struct EncodeReport {
    int Result = ResultOk;   // the dispatcher's result
    std::string Message;     // ErrorText as the rendering left it
    bool Drawn = false;      // a picture was made
    bool RowsShown = false;  // the encoding wrote rows, and every one of them is in the picture
    SaveResult Save;         // not saved, with no reason, when no save was asked for

    // The picture shows what this call encoded: a code that reaches no
    // encoder, or a row dropped because the record was full, does not.
    bool TextEncoded() const { return Drawn && RowsShown && Encoded(Result); }
};

class EncodeService {
public:
    std::int32_t InitWorkspace();
    std::int32_t FreeWorkspace();
    // 1 when the picture shows the text this call encoded and the file was
    // written in full, else 0.
    std::int32_t Encode2File(std::u16string_view strImageFile);
    std::int32_t Encode2File(const char16_t* strImageFile) { return Encode2File(HostText(strImageFile)); }

    // Encode2File's steps for a caller that chose the file itself: links the
    // caption buffers, renders, and saves to output (when given) as when asks.
    // Lets std::bad_alloc through when memory runs out.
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
