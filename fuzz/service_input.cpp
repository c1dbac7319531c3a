// The service as a host drives it: every property written through
// EncodeService, the four texts as arbitrary UTF-16 (unpaired surrogates,
// characters outside the code page, texts longer than their buffers), an
// encoding and rendering without a file, and the conversions and the choice
// of file around it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/input_reader.h"
#include "fuzz/picture_limit.h"
#include "service/encode_service.h"
#include "service/label.h"
#include "core/text_conversion.h"

namespace kestrova::fuzzing {

namespace {

// What a text property must read back: the text itself when the code page
// holds every character and the buffer holds them all.
bool ReadsBackAsWritten(std::u16string_view text, const std::u16string& stored, std::size_t capacity) {
    std::vector<char> ansi(text.size() + 1);
    StoreAnsi(text, ansi.data(), ansi.size());
    const bool representable = FromAnsi(ansi.data()) == text;
    if (representable && text.size() < capacity) return stored == text;
    return stored.size() < capacity;
}

// UTF-16 to UTF-8 and back gives the text again, each unpaired surrogate
// replaced; UTF-8 that reads as UTF-16 is well-formed and reads back as the
// same bytes.
bool ConversionsRoundTrip(std::u16string_view text, std::string_view bytes) {
    const std::optional<std::u16string> back = Utf16FromUtf8(Utf8FromUtf16(text));
    if (!back) return false;
    std::u16string replaced(text);
    for (std::size_t i = 0; i < replaced.size(); ++i) {
        const char16_t unit = replaced[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < replaced.size() && replaced[i + 1] >= 0xDC00 && replaced[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            replaced[i] = u'\uFFFD';
        }
    }
    if (*back != replaced) return false;
    const std::optional<std::u16string> read = Utf16FromUtf8(bytes);
    return !read || Utf8FromUtf16(*read) == bytes;
}

}  // namespace

const char* ServiceInput(const std::uint8_t* data, std::size_t size) {
    InputReader reader{data, size};
    EncodeService service;
    service.InitWorkspace();
    service.put_Symbology(reader.Next<std::int16_t>());
    service.put_WhiteSpaceWidth(reader.Next<std::int16_t>());
    service.put_BorderWidth(reader.Next<std::int16_t>());
    service.put_OutputOptions(reader.Next<std::int16_t>());
    service.put_RotateAngle(reader.Next<std::int16_t>());
    service.put_CharSize(static_cast<std::int16_t>(reader.Next<std::int16_t>() % 64));
    service.put_TextAlign(reader.Next<std::int32_t>());
    service.put_ForeColor(reader.Next<std::uint32_t>());
    service.put_BackColor(reader.Next<std::uint32_t>());

    // The rest is UTF-16, one text after another, each ended by a zero unit.
    const std::string_view rest(reinterpret_cast<const char*>(reader.data), reader.size);
    std::u16string units(reader.size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), reader.data, 2 * units.size());
    std::vector<std::u16string_view> texts;
    for (std::u16string_view left = units; texts.size() < 5;) {
        const std::size_t end = std::min(left.find(u'\0'), left.size());
        texts.push_back(left.substr(0, end));
        left.remove_prefix(std::min(end + 1, left.size()));
    }
    const std::u16string_view name = texts[4];

    const struct {
        void (EncodeService::*Put)(std::u16string_view);
        std::u16string (EncodeService::*Get)() const;
        std::size_t Capacity;
    } properties[] = {
        {&EncodeService::put_CodedText, &EncodeService::get_CodedText, TextCapacity},
        {&EncodeService::put_CharSet, &EncodeService::get_CharSet, CharSetCapacity},
        {&EncodeService::put_Prefix, &EncodeService::get_Prefix, AffixCapacity},
        {&EncodeService::put_Surfix, &EncodeService::get_Surfix, AffixCapacity},
    };
    for (std::size_t k = 0; k < std::size(properties); ++k) {
        (service.*properties[k].Put)(texts[k]);
        if (!ReadsBackAsWritten(texts[k], (service.*properties[k].Get)(), properties[k].Capacity)) {
            return "a text property does not read back what it stored";
        }
    }
    if (!ConversionsRoundTrip(units, rest)) return "a text does not convert back";

    const std::string file = FileNameFromHost(name);
    if (const std::optional<OutputFile> output = ChooseOutputFile(file)) {
        if (output->Path.rfind(file, 0) != 0) return "the file chosen is not the name given";
    }

    if (SmallPicture(service.WorkspaceCopy())) {
        const EncodeReport report = service.EncodeToFile(std::nullopt, SaveWhen::Drawn);
        if (report.Drawn() && (report.Picture->Width() <= 0 || report.Picture->Height() <= 0)) {
            return "a picture without pixels";
        }
        if (report.Save.Saved || !report.Save.Reason.empty()) return "a save without a file";
        for (const std::string& row : service.ModuleRows()) {
            if (row.find_first_not_of("01") != std::string::npos) return "a module row holds a byte that is no module";
        }
    }
    service.FreeWorkspace();
    return nullptr;
}

}  // namespace kestrova::fuzzing
