#include "app/refusal_hints.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/symbology_codes.h"
#include "core/text_conversion.h"
#include "core/workspace.h"
#include "symbologies/encode_symbol.h"
#include "symbologies/gs1.h"
#include "symbologies/symbology_table.h"

namespace kestrova::cli {

namespace {

// The entry whose encoder a code reaches, when the table says what it takes.
const SymbologyEntry* TakingEntry(int code) {
    const SymbologyRoute route = RouteSymbology(code);
    if (!route.ReachesEncoder) return nullptr;
    const SymbologyEntry* entry = FindSymbology(route.Code);
    return entry != nullptr && !entry->Takes.empty() ? entry : nullptr;
}

// Encodes a text as the label would, on a Workspace of its own.
class Prober {
public:
    explicit Prober(int code) : code_(code), workspace_(std::make_unique<Workspace>()) {}

    int Result(const std::u16string& text) {
        ResetWorkspace(*workspace_);
        workspace_->Symbology = static_cast<std::int16_t>(code_);
        StoreAnsi(text, workspace_->CodedText, sizeof workspace_->CodedText);
        return EncodeSymbol(*workspace_, workspace_->CodedText);
    }

private:
    int code_;
    std::unique_ptr<Workspace> workspace_;
};

// The first character that the encoder refuses where it stands: the text up
// to it, and characters it takes in place of the rest, is refused for its
// characters, and the text up to the one before it is not. nullopt when no
// character stands in for the rest, or the refusal is not one character's.
std::optional<std::size_t> FirstRefusedCharacter(int code, std::u16string_view text) {
    Prober prober(code);
    for (const char16_t standIn : {u'0', u'A'}) {
        if (prober.Result(std::u16string(text.size(), standIn)) == ResultBadCharacters) continue;
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::u16string probe(text.substr(0, i + 1));
            probe.append(text.size() - i - 1, standIn);
            if (prober.Result(probe) == ResultBadCharacters) return i;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool AllDigits(std::u16string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The GS1 modulo-10 check digit of data digits: weights 3 and 1 from the
// right.
char16_t Mod10CheckDigit(std::u16string_view digits) {
    int sum = 0;
    int weight = 3;
    for (auto c = digits.rbegin(); c != digits.rend(); ++c) {
        sum += weight * (*c - u'0');
        weight = 4 - weight;
    }
    return static_cast<char16_t>(u'0' + (10 - sum % 10) % 10);
}

// The lengths of data digits to which a modulo-10 check digit is added.
std::vector<std::size_t> CheckedLengths(int code) {
    switch (code) {
        case symbology::Ean: return {12, 7};
        case symbology::UpcA: return {11};
        case symbology::Itf14: return {13};
        case symbology::Sscc18: return {17};
        default: return {};
    }
}

// What is wrong with the length of a text: the check digit given with it,
// or how long it is.
std::string LengthProblem(int code, std::u16string_view text) {
    // Element strings count their characters as GS1 does: the AIs and
    // values, without brackets.
    if (code == symbology::Gs1_128 && text.starts_with(u"(")) {
        const gs1::ElementStrings strings = gs1::ReadElementStrings(Utf8FromUtf16(text));
        if (strings.Error.empty()) {
            const std::size_t count = strings.Data.size() -
                                      static_cast<std::size_t>(std::count(strings.Data.begin(), strings.Data.end(), gs1::Separator));
            return "this text has " + std::to_string(count) + " characters of element strings";
        }
    }
    // The host's number takes a text without brackets as Code 128 characters.
    if (code == symbology::Gs1_128 && !text.starts_with(u"(")) {
        return "a text without brackets is taken as Code 128 characters, 160 at most; this text has " +
               std::to_string(text.size());
    }
    const std::size_t plus = text.find(u'+');
    const std::u16string_view main = text.substr(0, plus);
    const std::string count = std::to_string(main.size()) + (AllDigits(main) ? " digits" : " characters");
    for (const std::size_t length : CheckedLengths(code)) {
        if (main.size() != length + 1 || !AllDigits(main)) continue;
        const char16_t check = Mod10CheckDigit(main.substr(0, length));
        const std::string last = Utf8FromUtf16(main.substr(length));
        if (check == main.back()) return "drop the last digit " + last + ": it is the check digit";
        return "this text has " + count + ", and its last, " + last + ", is not the check digit either (that is " +
               Utf8FromUtf16(std::u16string(1, check)) + ")";
    }
    if (plus != std::u16string_view::npos) {
        const std::size_t addOn = text.size() - plus - 1;
        if (addOn != 2 && addOn != 5) return "the add-on after the + has " + std::to_string(addOn) + " characters";
        return "this text has " + count + " before the +";
    }
    return "this text has " + count;
}

// UPC-E's six digits after the number system, as the UPC-A number they stand
// for (its eleven digits without the check digit).
std::u16string UpcAOfUpcE(char16_t system, std::u16string_view six) {
    const std::u16string_view d = six;
    std::u16string a(1, system);
    switch (d[5]) {
        case u'0': case u'1': case u'2': a += std::u16string(d.substr(0, 2)) + d[5] + u"0000" + std::u16string(d.substr(2, 3)); break;
        case u'3': a += std::u16string(d.substr(0, 3)) + u"00000" + std::u16string(d.substr(3, 2)); break;
        case u'4': a += std::u16string(d.substr(0, 4)) + u"00000" + d[4]; break;
        default: a += std::u16string(d.substr(0, 5)) + u"0000" + d[5]; break;
    }
    return a;
}

std::string Quoted(std::u16string_view character) {
    std::string quoted = "'";
    quoted += Utf8FromUtf16(character);
    quoted += '\'';
    return quoted;
}

}  // namespace

std::optional<std::string> TakeCheckDigit(int code, std::u16string& text) {
    const std::size_t plus = std::min(text.find(u'+'), text.size());
    const std::u16string_view main = std::u16string_view(text).substr(0, plus);
    if (!AllDigits(main)) return std::nullopt;
    std::u16string data;
    if ((code == symbology::Ean && (main.size() == 13 || main.size() == 8)) || (code == symbology::UpcA && main.size() == 12)) {
        data = main.substr(0, main.size() - 1);
    } else if (code == symbology::UpcE && main.size() == 8 && (main[0] == u'0' || main[0] == u'1')) {
        data = UpcAOfUpcE(main[0], main.substr(1, 6));
    } else {
        return std::nullopt;
    }
    const char16_t check = Mod10CheckDigit(data);
    if (check != main.back()) {
        return "error: the check digit of " + Utf8FromUtf16(main) + " is " + Utf8FromUtf16(std::u16string(1, check)) +
               ", not " + Utf8FromUtf16(main.substr(main.size() - 1));
    }
    text.erase(main.size() - 1, 1);
    return std::nullopt;
}

std::string RefusalHint(int code, bool codeGiven, std::u16string_view text, int result) {
    const SymbologyEntry* entry = TakingEntry(code);
    if (entry == nullptr || (result != ResultBadCharacters && result != ResultBadLength)) return {};
    if (text.empty()) {
        // Retail numbers say what their lengths are even for an empty text.
        const bool retail = entry->Code == symbology::Ean || entry->Code == symbology::UpcA ||
                            entry->Code == symbology::UpcE || entry->Code == symbology::Isbn;
        return retail ? std::string(entry->Takes) + "; the text is empty" : std::string();
    }
    std::string hint;
    if (!codeGiven) hint = "no symbology was given, and the default is " + std::string(entry->Description) + ": ";
    hint += entry->Takes;
    if (entry->Code == symbology::Isbn && text.find_first_of(u"- ") != std::u16string_view::npos) {
        std::u16string digits(text);
        std::erase_if(digits, [](char16_t c) { return c == u'-' || c == u' '; });
        return hint + "; give the digits only: " + Utf8FromUtf16(digits);
    }
    if (result == ResultBadLength) return hint + "; " + LengthProblem(entry->Code, text);
    if (const std::optional<std::size_t> at = FirstRefusedCharacter(code, text)) {
        return hint + "; it does not take " + Quoted(text.substr(*at, 1)) + " at " + std::to_string(*at + 1);
    }
    return hint;
}

}  // namespace kestrova::cli
