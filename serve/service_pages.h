// The server's own pages: the symbology list, the API's description and the
// page where a person tries labels. All are made from the tables that the
// server reads queries with, so that none can drift from what it accepts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::cli {

// A query's parameters, decoded, in the order given.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// A JSON string: the text in quotes, with quotes, backslashes and control
// characters escaped.
std::string JsonString(std::string_view text);

// Every code, as kestrova --list-symbologies shows it.
std::string SymbologiesJson();

// An OpenAPI 3.1 description of /label, /symbologies, /healthz and /metrics,
// with a query parameter for each setting.
std::string OpenApiJson();

// The label page for the parameters given (none for an empty form), with the
// server's refusal of them when there is one.
std::string LabelPageHtml(const QueryPairs& given, std::string_view refusal);

// The query text of the pairs, percent-encoded.
std::string EncodeQuery(const QueryPairs& pairs);

// The kestrova command line that draws the same label.
std::string CommandLine(const QueryPairs& given);

}  // namespace kestrova::cli
