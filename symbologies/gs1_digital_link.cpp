// GS1 Digital Link URIs: the primary keys and their qualifiers' order, the
// query's data attributes, percent-encoding, every value checked against
// the AI table, and URIs made from element strings.
#include "symbologies/gs1_digital_link.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/workspace.h"

namespace kestrova::gs1 {

namespace {

// A primary key and the chains of key qualifiers that may follow it in the
// path, each in its order; a path takes one chain, any of its AIs.
struct Key {
    // The AI's digits in full; lookups match the whole string, so "1" or "010" does not find "01".
    std::string_view Ai;
    // AIs within a chain are parted by single spaces, which PlaceIn relies on. An unused slot
    // stays empty and matches no AI.
    std::array<std::string_view, 2> Chains;
};

// Order matters to KeyQualifiedBy, which takes the first match: "10" qualifies both 01 and 8006,
// and a refusal about it names /01/.
constexpr Key Keys[] = {
    {"01", {"22 10 21", "235"}}, {"00", {}},           {"253", {}},   {"255", {}},          {"401", {}},
    {"402", {}},                 {"414", {"254", "7040"}}, {"417", {"7040"}}, {"8003", {}}, {"8004", {"7040"}},
    {"8006", {"22 10 21"}},      {"8010", {"8011"}},   {"8013", {}},  {"8017", {"8019"}},   {"8018", {"8019"}},
};

constexpr std::string_view Refusal = "error: GS1 Digital Link: ";

// The pointer is into the constant table, so it stays valid and two lookups of one AI give the
// same address.
const Key* FindKey(std::string_view ai) {
    for (const Key& key : Keys) {
        if (key.Ai == ai) return &key;
    }
    return nullptr;
}

// Where ai stands in a chain of qualifiers, or -1.
int PlaceIn(std::string_view chain, std::string_view ai) {
    // place counts AIs, not characters: in "22 10 21", 22 is at 0, 10 at 1 and 21 at 2. An empty
    // chain skips the loop and gives -1.
    int place = 0;
    for (std::size_t at = 0; at < chain.size(); ++place) {
        // The last AI has no space after it; std::min turns npos into the chain's end, and the
        // next at then lies past the end and stops the loop.
        const std::size_t end = std::min(chain.find(' ', at), chain.size());
        if (chain.substr(at, end - at) == ai) return place;
        at = end + 1;
    }
    return -1;
}

// Looks in both chains, so 235 qualifies 01 just as 22 does, although one path cannot hold the two
// together.
bool QualifiesKey(const Key& key, std::string_view ai) {
    return std::any_of(key.Chains.begin(), key.Chains.end(), [&](std::string_view chain) { return PlaceIn(chain, ai) >= 0; });
}

// The first key that ai qualifies, or null.
const Key* KeyQualifiedBy(std::string_view ai) {
    for (const Key& key : Keys) {
        if (QualifiesKey(key, ai)) return &key;
    }
    return nullptr;
}

// Empty text is not digits. FromUri relies on that to pass over the empty parameter that Split
// gives for an empty query.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The unreserved characters of URI syntax, compared as ASCII ranges so that the locale has no say.
bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Everything outside the unreserved set is encoded, '/', '&', '=' and '%' included, so a value
// cannot end its own path segment or query parameter: "A/B" becomes "A%2FB".
std::string PercentEncoded(std::string_view value) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        if (Unreserved(c)) {
            out += c;
        } else {
            // Where char is signed, a byte past 0x7F would be negative and index outside Hex; the
            // cast keeps both halves within 0 to 15.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value with its percent-encodings decoded; false, with the bad one in
// bad, where a '%' is not followed by two hexadecimal digits.
bool PercentDecoded(std::string_view in, std::string& out, std::string& bad) {
    // Callers reuse one string for value after value, so what the last call left must go first.
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            // A '+' is kept as it stands; it is not read as a space, as HTML form decoding would
            // do.
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text: for "%41" at the very end, i + 2 is 2 and the size
        // 3, which passes, while "%4" is refused before in[i + 2] is read.
        if (i + 2 >= in.size() || HexValue(in[i + 1]) < 0 || HexValue(in[i + 2]) < 0) {
            bad = std::string(in.substr(i, 3));
            return false;
        }
        // "%2F" gives 2 * 16 + 15 = 47, a '/'. Since FromUri splits the path before it decodes,
        // such a slash stays part of the value.
        out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
        i += 2;
    }
    return true;
}

// Makes a link that holds just the refusal, its Uri left empty. The default code is for faults in
// the URI's form; callers with a reason from CheckElement or ReadElementStrings pass that one's
// code along.
DigitalLink Refused(std::string why, int result = ResultInvalidInput) {
    DigitalLink link;
    if (why.size() >= TextCapacity) why.resize(TextCapacity - 1);
    link.Strings.Error = std::move(why);
    link.Strings.Result = result;
    return link;
}

// Where the scheme and host end ("https://example.com"), or 0 for a text
// that does not begin with them.
std::size_t HostEnd(std::string_view uri) {
    std::size_t start = 0;
    for (const std::string_view scheme : {"https://", "http://"}) {
        if (uri.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char a, char b) { return a == (b | 0x20); })) {
            start = scheme.size();
            break;
        }
    }
    if (start == 0) return 0;
    std::size_t end = start;
    while (end < uri.size() && uri[end] != '/' && uri[end] != '?' && uri[end] != '#') {
        const char c = uri[end];
        // ':' admits a port and the square brackets an IPv6 address. '@' is not among them, so an
        // address with a user name gives 0.
        const bool hostCharacter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                   c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
        if (!hostCharacter) return 0;
        ++end;
    }
    return end > start ? end : 0;
}

// A value's refusal in the query's words: "error: query 17=2613 needs ...".
std::string InQuery(const std::string& why, std::string_view ai, std::string_view value) {
    const std::string head = "error: (" + std::string(ai) + ")";
    // Only a reason that opens with this AI in brackets can be reworded; another one is passed on
    // unchanged.
    if (!why.starts_with(head)) return why;
    std::string rest = why.substr(head.size());
    const std::string repeated = " " + std::string(value);
    // The new head already shows the value, so a reason that repeats it right after the AI loses
    // that copy.
    if (rest.starts_with(repeated)) rest.erase(0, repeated.size());
    return "error: query " + std::string(ai) + "=" + std::string(value.substr(0, 24)) + rest;
}

// Gives one part more than there are separators, empty ones included: "a//b" gives three parts and
// an empty text one empty part. The parts are views, so the text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

DigitalLink FromUri(std::string_view uri) {
    // Tested on the raw URI, before decoding; bytes that percent-encodings stand for are left to
    // CheckElement to judge.
    for (const char c : uri) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            return Refused(std::string(Refusal) + "a space, a control character or one past ASCII must be percent-encoded");
        }
    }
    const std::size_t hostEnd = HostEnd(uri);
    if (hostEnd == 0) {
        const bool schemeGiven = uri.starts_with("http://") || uri.starts_with("https://");
        return Refused(std::string(Refusal) + (schemeGiven ? "no domain after the scheme" : "a URI begins with https:// or http://"));
    }
    std::string_view rest = uri.substr(hostEnd);
    // The fragment goes first, so that a '?' after the '#' is not taken for the start of a query.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);

    // A path that is not empty begins with '/', because HostEnd stopped there; dropping it avoids
    // an empty first segment. The empty path is kept from substr(1), which would throw.
    std::vector<std::string_view> segments = path.empty() ? std::vector<std::string_view>() : Split(path.substr(1), '/');
    // One closing slash is allowed; left in, its empty segment would upset the count of pairs
    // below.
    if (!segments.empty() && segments.back().empty()) segments.pop_back();
    const std::size_t n = segments.size();
    // n stands for "no key found".
    std::size_t keyAt = n;
    for (std::size_t p = 0; p + 1 < n; ++p) {
        // From the key on, the path must be pairs of AI and value, hence an even number of
        // segments. In "/shop/01/09506000134352/10/ABC" the key is at 1 with four left. In
        // "/01/01/09506000134352" the first "01" has three left, so it counts as prefix and the
        // second is the key.
        if (FindKey(segments[p]) != nullptr && (n - p) % 2 == 0) {
            keyAt = p;
            break;
        }
    }
    // Each way through this block returns; the scans only choose the most telling refusal.
    if (keyAt == n) {
        for (std::size_t p = 0; p < n; ++p) {
            if (FindKey(segments[p]) != nullptr && p + 1 == n) {
                return Refused(std::string(Refusal) + "/" + std::string(segments[p]) + "/ has no value after it");
            }
            if (const Key* key = KeyQualifiedBy(segments[p]); key != nullptr && AllDigits(segments[p])) {
                return Refused(std::string(Refusal) + "/" + std::string(segments[p]) + "/ must follow /" +
                               std::string(key->Ai) + "/...");
            }
        }
        for (const std::string_view parameter : Split(query, '&')) {
            const std::string_view name = parameter.substr(0, parameter.find('='));
            if (FindKey(name) != nullptr) {
                return Refused(std::string(Refusal) + "query " + std::string(name) + " is a primary key, which belongs in the path");
            }
        }
        return Refused(std::string(Refusal) + "no primary key in the path, such as /01/ and a GTIN");
    }

    const Key& key = *FindKey(segments[keyAt]);
    std::vector<Element> elements;
    // decoded overwrites value at each call, so a value must be copied into elements before the
    // next one is read.
    std::string value, bad;
    const auto decoded = [&](std::string_view raw) {
        return PercentDecoded(raw, value, bad);
    };
    int result = ResultOk;
    if (!decoded(segments[keyAt + 1])) return Refused(std::string(Refusal) + bad + " is no percent-encoding");
    // A GTIN-8, -12 or -13 stands in the path as it is and for its GTIN-14.
    if (key.Ai == "01" && AllDigits(value) && (value.size() == 8 || value.size() == 12 || value.size() == 13)) {
        // An 8-digit "96385074" gets six zeros and becomes "00000096385074". The check digit still
        // holds, since its weights are counted from the right. The URI itself keeps the short
        // form.
        value.insert(0, 14 - value.size(), '0');
    }
    if (std::string why = CheckElement(key.Ai, value, result); !why.empty()) return Refused(why, result);
    elements.push_back({std::string(key.Ai), value});

    std::string_view chain;
    int lastPlace = -1;
    std::string_view lastAi;
    for (std::size_t p = keyAt + 2; p < n; p += 2) {
        const std::string_view ai = segments[p];
        // The first qualifier settles the chain. After /22/ the chain is "22 10 21", so a later
        // /235/ has no place in it and is refused.
        if (chain.empty()) {
            for (const std::string_view candidate : key.Chains) {
                if (PlaceIn(candidate, ai) >= 0) chain = candidate;
            }
        }
        const int place = chain.empty() ? -1 : PlaceIn(chain, ai);
        if (place < 0) {
            // A second primary key gets a refusal of its own, clearer than calling it no
            // qualifier.
            if (FindKey(ai) != nullptr) {
                return Refused(std::string(Refusal) + "/" + std::string(ai) + "/ after /" + std::string(key.Ai) +
                               "/: one primary key in a path");
            }
            // The segment can be any text of any length, so only its first 8 characters are
            // quoted.
            return Refused(std::string(Refusal) + "/" + std::string(ai).substr(0, 8) + "/ is no key qualifier of /" +
                           std::string(key.Ai) + "/");
        }
        if (place == lastPlace) return Refused(std::string(Refusal) + "/" + std::string(ai) + "/ is given twice");
        // Places must rise but may skip: /22/ then /21/ is good, while /21/ (2) then /10/ (1) is
        // refused with "/10/ must come before /21/".
        if (place < lastPlace) {
            return Refused(std::string(Refusal) + "/" + std::string(ai) + "/ must come before /" + std::string(lastAi) + "/");
        }
        lastPlace = place;
        lastAi = ai;
        // p + 1 is within the segments because the key was chosen with an even number left.
        if (!decoded(segments[p + 1])) return Refused(std::string(Refusal) + bad + " is no percent-encoding");
        if (std::string why = CheckElement(ai, value, result); !why.empty()) return Refused(why, result);
        elements.push_back({std::string(ai), value});
    }

    for (const std::string_view parameter : Split(query, '&')) {
        const std::size_t equals = parameter.find('=');
        const std::string_view name = parameter.substr(0, equals);
        // Parameters that are no AI belong to the web page, not the element strings.
        if (!AllDigits(name)) continue;
        // Shortened for the messages only; the lookups use the whole name.
        const std::string ai(name.substr(0, 8));
        if (FindAi(name) == nullptr) return Refused(std::string(Refusal) + "query " + ai + " is no GS1 application identifier");
        if (FindKey(name) != nullptr) return Refused(std::string(Refusal) + "query " + ai + " is a primary key, which belongs in the path");
        // Only this key's qualifiers are barred: 10 in the query is refused under /01/ but goes on
        // to CheckElement under /00/.
        if (QualifiesKey(key, name)) {
            return Refused(std::string(Refusal) + "query " + ai + " qualifies /" + std::string(key.Ai) + "/ and belongs in the path");
        }
        // The path's key and qualifiers were refused above, so what this finds is a name repeated
        // within the query.
        if (std::any_of(elements.begin(), elements.end(), [&](const Element& e) { return e.AiDigits == name; })) {
            return Refused(std::string(Refusal) + "query " + ai + " is given twice");
        }
        // The test for a missing '=' must come first: npos + 1 wraps to 0, and the whole parameter
        // would be decoded as the value.
        if (equals == std::string_view::npos || !decoded(parameter.substr(equals + 1))) {
            if (equals == std::string_view::npos) return Refused(std::string(Refusal) + "query " + ai + " has no value");
            return Refused(std::string(Refusal) + bad + " is no percent-encoding");
        }
        if (std::string why = CheckElement(name, value, result); !why.empty()) return Refused(InQuery(why, name, value), result);
        elements.push_back({std::string(name), value});
    }

    DigitalLink link;
    // The URI is kept as given, not rebuilt. It is set even when FromElements then refuses the
    // associations, so a caller must look at Strings.Error, not for an empty Uri.
    link.Uri = std::string(uri);
    link.Strings = FromElements(std::move(elements));
    return link;
}

DigitalLink FromElementStrings(std::string_view text, std::string_view domain) {
    ElementStrings strings = ReadElementStrings(text);
    if (!strings.Error.empty()) return Refused(strings.Error, strings.Result);
    // Points into strings.Elements, so strings must not be changed or moved until the last use of
    // keyElement.
    const Element* keyElement = nullptr;
    for (const Element& element : strings.Elements) {
        if (FindKey(element.AiDigits) == nullptr) continue;
        if (keyElement != nullptr) {
            return Refused(std::string(Refusal) + "one primary key in a URI, not (" + keyElement->AiDigits + ") and (" +
                           element.AiDigits + ")");
        }
        keyElement = &element;
    }
    if (keyElement == nullptr) return Refused(std::string(Refusal) + "the element strings hold no primary key, such as (01)");
    const Key& key = *FindKey(keyElement->AiDigits);
    const auto given = [&](std::string_view ai) -> const Element* {
        for (const Element& element : strings.Elements) {
            if (element.AiDigits == ai) return &element;
        }
        return nullptr;
    };
    // The chain that holds the most of the qualifiers given.
    std::string_view chain;
    // Starting below zero lets the first chain that is not empty win even with no qualifier given;
    // on a tie the earlier one stays. (01) with (235) counts 0 for "22 10 21" and 1 for "235", so
    // the second is taken. A key without chains leaves chain empty.
    int most = -1;
    for (const std::string_view candidate : key.Chains) {
        int count = 0;
        for (const std::string_view ai : Split(candidate, ' ')) count += given(ai) != nullptr ? 1 : 0;
        if (!candidate.empty() && count > most) {
            most = count;
            chain = candidate;
        }
    }
    std::string uri = std::string(domain) + "/" + std::string(key.Ai) + "/" + PercentEncoded(keyElement->Value);
    // Walks the chain, not the text, so the path has the order FromUri demands: (21)S1(10)AB
    // becomes /10/AB/21/S1.
    for (const std::string_view ai : chain.empty() ? std::vector<std::string_view>() : Split(chain, ' ')) {
        if (const Element* element = given(ai)) uri += "/" + std::string(ai) + "/" + PercentEncoded(element->Value);
    }
    std::string query;
    for (const Element& element : strings.Elements) {
        if (&element == keyElement || (!chain.empty() && PlaceIn(chain, element.AiDigits) >= 0)) continue;
        // A qualifier from the key's other chain fits neither the path nor the query: (01) with
        // (10) and (235) takes the first chain and is refused over (235).
        if (QualifiesKey(key, element.AiDigits)) {
            return Refused(std::string(Refusal) + "(" + element.AiDigits + ") cannot qualify (" + std::string(key.Ai) +
                           ") beside the qualifiers given");
        }
        // The attributes keep the order of the text, the first after '?' and the others after '&'.
        query += (query.empty() ? "?" : "&") + element.AiDigits + "=" + PercentEncoded(element.Value);
    }
    DigitalLink link;
    link.Uri = uri + query;
    // Moved last, since the loops above still read its elements.
    link.Strings = std::move(strings);
    return link;
}

}  // namespace

bool ValidDigitalLinkDomain(std::string_view domain) {
    const std::size_t hostEnd = HostEnd(domain);
    if (hostEnd == 0) return false;
    const std::string_view prefix = domain.substr(hostEnd);
    // A '?' or '#' is not allowed here, as the key's path is appended and would land in the query
    // or fragment. An empty prefix is good.
    return std::all_of(prefix.begin(), prefix.end(), [](char c) { return Unreserved(c) || c == '/' || c == '%'; });
}

DigitalLink ReadDigitalLink(std::string_view text, std::string_view domain) {
    // The first character alone decides: no URI begins with '('. For a URI, domain is not used.
    if (text.starts_with('(')) {
        while (domain.ends_with('/')) domain.remove_suffix(1);
        // The trailing slashes are gone by now because FromElementStrings puts its own '/' before
        // the key.
        return FromElementStrings(text, domain);
    }
    return FromUri(text);
}

}  // namespace kestrova::gs1
