// GS1 Digital Link: a web address that carries GS1 element strings, its
// primary key and key qualifiers in the path, its data attributes in the
// query ("https://id.gs1.org/01/09506000134352/10/ABC123?17=261231").
#pragma once

#include <string>
#include <string_view>

#include "symbologies/gs1.h"

namespace kestrova::gs1 {

// The domain that element strings are put on when none is given.
inline constexpr std::string_view DefaultDigitalLinkDomain = "https://id.gs1.org";

struct DigitalLink {
    std::string Uri;         // what the symbol carries
    ElementStrings Strings;  // what it stands for, the key first; Error when the text is wrong
};

// The URI of a text: a URI checked as given, or element strings "(01)…"
// turned into one on domain (scheme, host, an optional path prefix). A
// refusal is in Strings.Error, under 100 bytes, with its result code.
DigitalLink ReadDigitalLink(std::string_view text, std::string_view domain = DefaultDigitalLinkDomain);

// Whether a domain can begin a Digital Link URI: http or https, a host,
// an optional path prefix.
bool ValidDigitalLinkDomain(std::string_view domain);

}  // namespace kestrova::gs1
