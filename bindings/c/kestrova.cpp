// The C interface: one label per handle on the reentrant engine, so that
// handles share nothing and take no lock. Every entry point catches what the
// engine may throw and turns it into a status, and claims its label with an
// atomic flag: a second thread on the same label is told so, not let in.
#include "kestrova.h"

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "files/save.h"
#include "service/label.h"
#include "service/properties.h"
#include "core/text_conversion.h"

struct kestrova_label {
    kestrova::LabelState State;
    int Result = kestrova::ResultOk;  // the last encoding's
    std::string OutputError;          // why the last write, render or setter made nothing
    mutable std::atomic<bool> Busy{false};
};

namespace {

using namespace kestrova;

// The interface's numbers are the engine's.
constexpr bool Same(int ours, int engine) { return ours == engine; }
static_assert(Same(KESTROVA_FORMAT_BMP, FormatBmp) && Same(KESTROVA_FORMAT_GIF, FormatGif) &&
              Same(KESTROVA_FORMAT_PNG, FormatPng) && Same(KESTROVA_FORMAT_SVG, FormatSvg) &&
              Same(KESTROVA_FORMAT_PDF, FormatPdf) && Same(KESTROVA_FORMAT_EPS, FormatEps));
static_assert(Same(KESTROVA_RESULT_OK, ResultOk) && Same(KESTROVA_RESULT_DATA_WARNING, ResultDataWarning) &&
              Same(KESTROVA_RESULT_WARNING, ResultWarning) && Same(KESTROVA_RESULT_BAD_LENGTH, ResultBadLength) &&
              Same(KESTROVA_RESULT_INVALID_INPUT, ResultInvalidInput) &&
              Same(KESTROVA_RESULT_BAD_CHECK_DIGIT, ResultBadCheckDigit) &&
              Same(KESTROVA_RESULT_UNSUPPORTED, ResultUnsupported) &&
              Same(KESTROVA_RESULT_BAD_CHARACTERS, ResultBadCharacters));
// Every Windows-1252 character takes at most three bytes in UTF-8.
static_assert(KESTROVA_TEXT_SIZE >= 3 * (CharSetCapacity - 1) + 1);
static_assert(KESTROVA_TEXT_SIZE >= 3 * (TextCapacity - 1) + 1);

// Runs body, which returns a status; what it throws becomes one too.
template <class Body>
int Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KESTROVA_ERROR_MEMORY;
    } catch (...) {
        return KESTROVA_ERROR_INTERNAL;
    }
}

// Holds a label for one call; a label already held is not entered.
class Claim {
public:
    explicit Claim(const kestrova_label& label) noexcept
        : label_(label), held_(!label.Busy.exchange(true, std::memory_order_acquire)) {}
    ~Claim() {
        if (held_) label_.Busy.store(false, std::memory_order_release);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    bool Held() const noexcept { return held_; }

private:
    const kestrova_label& label_;
    bool held_;
};

// Runs body on a label that no other call is using, guarded.
template <class Body>
int Exclusive(const kestrova_label& label, Body body) noexcept {
    const Claim claim(label);
    if (!claim.Held()) return KESTROVA_ERROR_BUSY;
    return Guarded(body);
}

template <class Field, class Value>
int Put(kestrova_label* label, Field Workspace::*field, Value value) noexcept {
    if (label == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        label->State.Workspace.*field = value;
        // A number chooses the symbology again.
        if constexpr (std::is_same_v<Field, std::int32_t>) {
            if (field == &Workspace::Symbology) label->State.Named = nullptr;
        }
        return KESTROVA_OK;
    });
}

// The 16-bit properties read as their low 16 bits.
template <class Field, class Value>
int Get(const kestrova_label* label, Field Workspace::*field, Value* value) noexcept {
    if (label == nullptr || value == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        *value = static_cast<Value>(label->State.Workspace.*field);
        return KESTROVA_OK;
    });
}

// The message's buffer, chosen from a label's state as the texts' are.
constexpr auto ErrorText = [](auto& state) { return std::span(state.Workspace.ErrorText); };

std::string_view Stored(std::span<const char> buffer) { return {buffer.data(), strnlen(buffer.data(), buffer.size())}; }

// Stores the text as the service stores a host's, when the buffer holds it
// exactly; otherwise the label would show something else, and the text is
// refused with the property unchanged.
template <class Select>
int PutText(kestrova_label* label, const char* text, Select select) noexcept {
    if (label == nullptr || text == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        const std::optional<std::u16string> wide = Utf16FromUtf8(text);
        if (!wide) return KESTROVA_ERROR_UTF8;
        const std::span<char> buffer = select(label->State);
        const bool codedText = buffer.data() == label->State.Workspace.CodedText;
        // A symbology chosen by name encodes the text itself, whole, and
        // CodedText is only its caption, cut and in the code page.
        if (!(codedText && label->State.Named != nullptr)) {
            std::string refusal = AnsiRefusal(*wide, buffer.size());
            if (!refusal.empty()) {
                label->OutputError = std::move(refusal);
                return KESTROVA_ERROR_TEXT;
            }
        }
        StoreAnsi(*wide, buffer.data(), buffer.size());
        if (codedText) label->State.Text = text;
        return KESTROVA_OK;
    });
}

int PutTextBytes(kestrova_label* label, std::string_view bytes) noexcept {
    return Exclusive(*label, [&] {
        char* buffer = label->State.Workspace.CodedText;
        if (label->State.Named == nullptr) {
            if (bytes.size() >= TextCapacity || bytes.find('\0') != std::string_view::npos) {
                label->OutputError = bytes.size() >= TextCapacity ? "the text is over 99 bytes"
                                                                  : "a NUL cannot stand in the text of a numbered symbology";
                return KESTROVA_ERROR_TEXT;
            }
            CopyText(buffer, TextCapacity, std::string(bytes).c_str());
        } else {
            StoreAnsi(*Utf16FromUtf8(ShownText(bytes)), buffer, TextCapacity);
        }
        label->State.Text = std::string(bytes);
        return KESTROVA_OK;
    });
}

int CopyOut(std::string_view utf8, char* buffer, std::size_t size) noexcept {
    if (utf8.size() >= size) {
        if (size > 0) buffer[0] = '\0';
        return KESTROVA_ERROR_SIZE;
    }
    std::memcpy(buffer, utf8.data(), utf8.size());
    buffer[utf8.size()] = '\0';
    return KESTROVA_OK;
}

template <class Select>
int GetText(const kestrova_label* label, char* buffer, std::size_t size, Select select) noexcept {
    if (label == nullptr || buffer == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] { return CopyOut(Utf8FromUtf16(FromAnsi(Stored(select(label->State)))), buffer, size); });
}

// Why a rendering made no file or bytes, before any save was tried.
const char* NotDrawn(const EncodeReport& report) {
    if (!report.Drawn()) return "no picture was drawn";
    if (report.Picture->Empty()) return "empty picture";
    return nullptr;
}

// Encode2File's result: the text shown and its file made.
int Made(const EncodeReport& report, bool made) { return report.TextEncoded() && made ? 1 : 0; }

// A write or render that failed on memory: the service's answer, no file,
// with the reason where it can still be kept.
int NotMade(kestrova_label* label, int status) noexcept {
    try {
        label->OutputError = kestrova_status_text(status);
    } catch (...) {
        label->OutputError.clear();
    }
    return 0;
}

}  // namespace

extern "C" {

kestrova_label* kestrova_new(void) noexcept {
    auto* label = new (std::nothrow) kestrova_label;
    if (label != nullptr) InitLabel(label->State);
    return label;
}

void kestrova_free(kestrova_label* label) noexcept { delete label; }

int kestrova_init_workspace(kestrova_label* label) noexcept {
    if (label == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        InitLabel(label->State);
        label->Result = ResultOk;
        label->OutputError.clear();
        return KESTROVA_OK;
    });
}

int kestrova_free_workspace(kestrova_label* label) noexcept {
    if (label == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        ReleaseRender(label->State.Render);
        return KESTROVA_OK;
    });
}

int kestrova_write_file(kestrova_label* label, const char* path) noexcept {
    if (label == nullptr || path == nullptr) return KESTROVA_ERROR_NULL;
    const int status = Exclusive(*label, [&] {
        label->OutputError.clear();
        const std::optional<OutputFile> output = ChooseOutputFile(path);
        const EncodeReport report = EncodeLabel(label->State, std::nullopt, SaveWhen::Drawn);
        label->Result = report.Result;
        if (const char* why = NotDrawn(report)) {
            label->OutputError = why;
            return 0;
        }
        // As the command: a refused text is no label, and an existing file
        // stays as it was.
        if (!Encoded(report.Result)) {
            label->OutputError = "the text was refused (see the message): no file was written";
            return 0;
        }
        if (!output) {
            label->OutputError = "the extension selects no format: .bmp, .gif, .png, or none for PNG";
            return 0;
        }
        std::vector<std::uint8_t> bytes;
        if (const char* why = PictureBytes(report, output->Format, 0, bytes)) {
            label->OutputError = why;
            return 0;
        }
        const SaveResult saved = SaveBytes(output->Path, bytes);
        label->OutputError = saved.Reason;
        return Made(report, saved.Saved);
    });
    return status >= 0 || status == KESTROVA_ERROR_BUSY ? status : NotMade(label, status);
}

int kestrova_render(kestrova_label* label, int format, unsigned char** bytes, std::size_t* size) noexcept {
    if (bytes != nullptr) *bytes = nullptr;
    if (size != nullptr) *size = 0;
    if (label == nullptr || bytes == nullptr || size == nullptr) return KESTROVA_ERROR_NULL;
    if (FormatById(format) == nullptr) return KESTROVA_ERROR_FORMAT;
    const int status = Exclusive(*label, [&] {
        label->OutputError.clear();
        const EncodeReport report = EncodeLabel(label->State, std::nullopt, SaveWhen::Drawn);
        label->Result = report.Result;
        if (const char* why = NotDrawn(report)) {
            label->OutputError = why;
            return 0;
        }
        std::vector<std::uint8_t> encoded;
        if (const char* why = PictureBytes(report, format, 0, encoded)) {
            label->OutputError = why;
            return 0;
        }
        auto* out = static_cast<unsigned char*>(std::malloc(encoded.size()));
        if (out == nullptr) throw std::bad_alloc();
        std::memcpy(out, encoded.data(), encoded.size());
        *bytes = out;
        *size = encoded.size();
        return Made(report, true);
    });
    return status >= 0 || status == KESTROVA_ERROR_BUSY ? status : NotMade(label, status);
}

void kestrova_free_bytes(unsigned char* bytes) noexcept { std::free(bytes); }

int kestrova_set_symbology_name(kestrova_label* label, const char* name) noexcept {
    if (label == nullptr || name == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] { return ChooseSymbology(label->State, name) ? KESTROVA_OK : KESTROVA_ERROR_NAME; });
}

int kestrova_set_option(kestrova_label* label, const char* name, const char* value) noexcept {
    if (label == nullptr || name == nullptr || value == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        const SymbolOption* option = FindSymbolOption(name);
        if (option == nullptr) {
            label->OutputError = std::string("unknown option '") + name + "'";
            return KESTROVA_ERROR_OPTION;
        }
        SymbolOptions changed = label->State.Options;
        if (const char* why = option->Store(changed, value)) {
            label->OutputError = std::string(name) + ": '" + value + "' " + why;
            return KESTROVA_ERROR_OPTION;
        }
        label->State.Options = changed;
        return KESTROVA_OK;
    });
}

int kestrova_get_result(const kestrova_label* label, int* result) noexcept {
    if (label == nullptr || result == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] {
        *result = label->Result;
        return KESTROVA_OK;
    });
}

int kestrova_get_message(const kestrova_label* label, char* buffer, std::size_t size) noexcept {
    return GetText(label, buffer, size, ErrorText);
}

int kestrova_get_output_error(const kestrova_label* label, char* buffer, std::size_t size) noexcept {
    if (label == nullptr || buffer == nullptr) return KESTROVA_ERROR_NULL;
    return Exclusive(*label, [&] { return CopyOut(label->OutputError, buffer, size); });
}

const char* kestrova_status_text(int status) noexcept {
    switch (status) {
        case KESTROVA_OK: return "done";
        case KESTROVA_TEXT_CHANGED:
            return "the text was stored cut to its buffer or with characters outside the code page";
        case KESTROVA_ERROR_TEXT: return "the text does not fit: too long, or with characters outside Windows-1252";
        case KESTROVA_ERROR_BUSY: return "the label is in use by another call";
        case KESTROVA_ERROR_NULL: return "a null label or pointer";
        case KESTROVA_ERROR_UTF8: return "the text is not valid UTF-8";
        case KESTROVA_ERROR_FORMAT: return "the format is not 1 (BMP), 2 (GIF), 3 (PNG) or 4 (SVG)";
        case KESTROVA_ERROR_SIZE: return "the buffer is too small for the text";
        case KESTROVA_ERROR_MEMORY: return "out of memory";
        case KESTROVA_ERROR_INTERNAL: return "an unexpected failure";
        case KESTROVA_ERROR_NAME: return "no symbology has that name";
        case KESTROVA_ERROR_OPTION: return "an unknown option, or a value that it refuses";
        default: return "an unknown status";
    }
}

// The header declares each property's pair: naming one it lacks does not
// compile, nor does a definition below whose types differ from its declaration.
#define KESTROVA_DECLARED(id, Name, snake, ...) \
    static_assert(sizeof(&kestrova_set_##snake) != 0 && sizeof(&kestrova_get_##snake) != 0);
KESTROVA_PROPERTIES(KESTROVA_DECLARED, KESTROVA_DECLARED)
#undef KESTROVA_DECLARED

// Each property's pair, from the list.
#define KESTROVA_NUMBER_FUNCTIONS(id, Name, snake, Type)                              \
    int kestrova_set_##snake(kestrova_label* label, Type value) noexcept {            \
        return Put(label, &Workspace::Name, value);                                   \
    }                                                                                 \
    int kestrova_get_##snake(const kestrova_label* label, Type* value) noexcept {     \
        return Get(label, &Workspace::Name, value);                                   \
    }
#define KESTROVA_TEXT_FUNCTIONS(id, Name, snake, Buffer)                                          \
    int kestrova_set_##snake(kestrova_label* label, const char* text) noexcept {                  \
        return PutText(label, text, [](auto& state) { return std::span(state.Buffer); });         \
    }                                                                                             \
    int kestrova_get_##snake(const kestrova_label* label, char* buffer, std::size_t size) noexcept { \
        return GetText(label, buffer, size, [](auto& state) { return std::span(state.Buffer); });    \
    }
KESTROVA_PROPERTIES(KESTROVA_NUMBER_FUNCTIONS, KESTROVA_TEXT_FUNCTIONS)
#undef KESTROVA_NUMBER_FUNCTIONS
#undef KESTROVA_TEXT_FUNCTIONS

int kestrova_set_text_bytes(kestrova_label* label, const unsigned char* bytes, std::size_t size) noexcept {
    if (label == nullptr || (bytes == nullptr && size > 0)) return KESTROVA_ERROR_NULL;
    return PutTextBytes(label, {reinterpret_cast<const char*>(bytes), size});
}

}  // extern "C"
