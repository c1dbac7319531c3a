/*
 * Builds the texts that go with the label pictures: an HTML form page, an OpenAPI description, a
 * JSON list of symbologies, and the query string and shell command line for a set of settings.
 * Form fields, parameters and choices are generated from Settings(), SymbologyNames() and Formats,
 * so a change in those tables shows up here without edits. Text from a table or a request passes
 * through the escaper for the place it lands in: HTML, JSON, URL or shell. LabelPageHtml combines
 * most of the helpers, and its script then redoes the URL and command in the browser. The
 * functions keep no state of their own between calls.
 */
#include "serve/service_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "app/label_job.h"
#include "app/symbology_names.h"
#include "image/formats.h"

namespace kestrova::cli {

namespace {

// Appends the pieces: a text is built by appending, never by adding strings
// to a literal.
template <class... Pieces>
void Append(std::string& out, const Pieces&... pieces) {
    (out.append(std::string_view(pieces)), ...);
}

// Escapes both kinds of quote as well as the markup characters, because the result also goes into
// double-quoted attributes such as value="...". Each input character is looked at once, so the
// ampersands it writes are not escaped again: a<"b" becomes a&lt;&quot;b&quot;. Calling it on text
// already escaped would double the escapes.
std::string HtmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps the unreserved URL characters and writes each other byte as % and two hex digits. A space
// becomes %20, not +, and & and = in a value can't be taken for separators. UTF-8 is encoded byte
// by byte: é, the bytes C3 A9, gives %C3%A9.
std::string PercentEncoded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up is negative: isalnum would be undefined for
        // it, and %02X would print more than two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            // Room for the percent sign, two digits and the terminating zero.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

// A word for a POSIX shell: as it is when it holds nothing the shell reads,
// else in single quotes.
std::string ShellWord(std::string_view text) {
    // The empty text is not plain: it must come out as '', or the word would vanish from the
    // command. The list of plain characters matches the one in word() of PageScript; change both
    // together so that the server and the browser show the same command.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_.,:/=+%@").find(c) != std::string_view::npos;
    });
    if (plain) return std::string(text);
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single quote can't stand inside single quotes, so this closes them, adds an
            // escaped quote and opens them again: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

// Drops the two leading dashes of the option name: --scale is the query parameter scale. The
// result is a view into setting.Name and must not outlive it. A name shorter than two characters
// makes substr throw.
std::string_view QueryName(const Setting& setting) { return std::string_view(setting.Name).substr(2); }

// Gives the JSON Schema of one query parameter. Flags are settled first, whatever their TypeName;
// then N is an integer, and any other type is a string, narrowed by a pattern or an enum where the
// type name is known here. A new TypeName without a branch still gives a valid schema, just a
// plain string.
std::string ParameterSchema(const Setting& setting) {
    if (setting.Flag) {
        // The empty string is listed because a flag may be given by name alone, which goes with
        // allowEmptyValue in OpenApiJson.
        return R"({"type": "string", "enum": ["yes", "no", ""], "default": )" +
               JsonString(setting.DefaultValue.value_or("no")) + "}";
    }
    std::string schema;
    if (setting.TypeName == "N") {
        schema = R"({"type": "integer")";
        if (setting.Minimum) Append(schema, ", \"minimum\": ", std::to_string(*setting.Minimum));
        if (setting.Maximum) Append(schema, ", \"maximum\": ", std::to_string(*setting.Maximum));
        // Written without quotes, since the schema is for an integer: the default of an N setting
        // must itself read as a JSON number.
        if (setting.DefaultValue) Append(schema, ", \"default\": ", *setting.DefaultValue);
        return schema + "}";
    }
    schema = R"({"type": "string")";
    if (setting.TypeName == "RRGGBB") schema += R"(, "pattern": "^[0-9A-Fa-f]{6}$")";
    // The raw string keeps both backslashes, and JSON reads them as one, so the pattern holds \.
    // for a literal point. It takes 12.5mm, .5in and 10mil, but not 5.mm or a length without a
    // unit.
    if (setting.TypeName == "LENGTH") schema += R"(, "pattern": "^[0-9]*\\.?[0-9]+(mm|mil|in)$")";
    if (setting.TypeName == "FORMAT") {
        schema += R"(, "enum": [)";
        const char* separator = "";
        for (const FormatInfo& format : Formats) {
            schema += separator;
            schema += JsonString(format.Name);
            separator = ", ";
        }
        schema += "]";
    }
    if (setting.DefaultValue) Append(schema, ", \"default\": ", JsonString(*setting.DefaultValue));
    return schema + "}";
}

// Gives the response object of an answer with a text/plain body, braces included, so callers put
// it right after a status key.
std::string TextAnswer(const char* description) {
    std::string out = "{\"description\": ";
    out += JsonString(description);
    out += R"(, "content": {"text/plain": {"schema": {"type": "string"}}}})";
    return out;
}

// The settings shown first on the label page; the others are under "More".
bool CommonSetting(std::string_view name) {
    // Names as QueryName gives them, without dashes. A setting renamed in the table but not here
    // moves to the folded part of the page without any error.
    for (const std::string_view common : {"symbology", "text", "scale", "caption", "rotate-angle", "fore-color",
                                          "back-color", "format"}) {
        if (name == common) return true;
    }
    return false;
}

// Makes one labelled form control: a list for symbology, a checkbox for a flag, a text input for
// the rest. The control's name is the query name, so a plain GET submit and the script send the
// same parameters.
std::string Field(const Setting& setting, const QueryPairs& given) {
    const std::string_view name = QueryName(setting);
    // Stays null when the setting was not given, which differs from given but empty. The loop
    // doesn't stop at a match, so the last of several wins: scale=2&scale=3 fills in 3.
    const std::string* value = nullptr;
    for (const auto& [key, text] : given) {
        if (key == name) value = &text;
    }
    std::string html;
    Append(html, "<label title=\"", HtmlEscaped(setting.Help), "\">", HtmlEscaped(std::string(name)), " ");
    const std::string escapedName = HtmlEscaped(std::string(name));
    if (name == "symbology") {
        html += "<select name=\"symbology\">";
        for (const SymbologyName& entry : SymbologyNames()) {
            if (entry.Name.empty()) continue;
            // With no symbology given, code128 is preselected. A given name that matches no entry
            // selects none here, and the browser then falls back to its own choice.
            const bool chosen = value != nullptr ? *value == entry.Name : entry.Name == "code128";
            html += "<option";
            if (chosen) html += " selected";
            Append(html, ">", HtmlEscaped(entry.Name), "</option>");
        }
        html += "</select>";
    } else if (setting.Flag) {
        // Any value but no counts as on, the empty one included, as in CommandLine.
        const bool on = value != nullptr && *value != "no";
        Append(html, "<input type=\"checkbox\" name=\"", escapedName, "\" value=\"yes\"");
        if (on) html += " checked";
        html += ">";
    } else {
        Append(html, "<input name=\"", escapedName, "\" placeholder=\"", HtmlEscaped(setting.TypeName), "\"");
        if (value != nullptr) Append(html, " value=\"", HtmlEscaped(*value), "\"");
        if (name == "text") html += " autofocus";
        html += ">";
    }
    // The script finds this element by its id and writes the server's answer there when a label is
    // refused.
    if (name == "text") html += "<span id=\"message\" role=\"alert\">@MESSAGE@</span>";
    return html + "</label>\n";
}

// The page's script: the label, its URL and its command line follow the
// form as the user types. The form works without it, as a GET form.
constexpr std::string_view PageScript = R"(
const form = document.getElementById('form');
const picture = document.getElementById('label');
const message = document.getElementById('message');
const link = document.getElementById('url');
const command = document.getElementById('command');
function pairs() {
  const found = [];
  for (const field of form.elements) {
    if (!field.name) continue;
    if (field.type === 'checkbox') { if (field.checked) found.push([field.name, 'yes']); }
    else if (field.value !== '') found.push([field.name, field.value]);
  }
  return found;
}
function word(text) {
  return /^[A-Za-z0-9_.,:\/=+%@-]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
}
let asked = null;
async function update() {
  const given = pairs();
  const query = new URLSearchParams(given).toString();
  const url = '/label?' + query;
  link.href = url;
  link.textContent = new URL(url, location.href).href;
  const words = ['kestrova'];
  let format = 'png';
  for (const [name, value] of given) {
    if (name === 'format') format = value;
    words.push('--' + name);
    if (form.elements[name].type !== 'checkbox') words.push(word(value));
  }
  words.push('label.' + format);
  command.textContent = words.join(' ');
  history.replaceState(null, '', '/?' + query);
  if (asked) asked.abort();
  asked = new AbortController();
  try {
    const answer = await fetch(url, {signal: asked.signal});
    if (answer.ok) {
      picture.src = URL.createObjectURL(await answer.blob());
      picture.hidden = false;
      message.textContent = '';
    } else {
      picture.hidden = true;
      message.textContent = await answer.text();
    }
  } catch (error) {
    if (error.name !== 'AbortError') message.textContent = String(error);
  }
}
let typing = null;
form.addEventListener('input', () => { clearTimeout(typing); typing = setTimeout(update, 150); });
form.addEventListener('submit', (event) => { event.preventDefault(); update(); });
for (const button of document.querySelectorAll('button.copy')) {
  button.addEventListener('click', () => navigator.clipboard.writeText(document.getElementById(button.dataset.copy).textContent));
}
)";

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // A backslash, u, four digits and the terminating zero.
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string SymbologiesJson() {
    std::string json = "[\n";
    for (const SymbologyName& entry : SymbologyNames()) {
        // The opening bracket and newline are two characters, so a longer text means an entry is
        // already there and needs a comma after it.
        if (json.size() > 2) json += ",\n";
        Append(json, "  {\"number\": ", std::to_string(entry.Code), ", \"name\": ", JsonString(entry.Name),
               ", \"description\": ", JsonString(entry.Description), ", \"use\": ",
               JsonString(WhatThisBuildDoes(entry.Code)), "}");
    }
    return json + "\n]\n";
}

// Joins fixed pieces of JSON with generated ones. The literals open braces that later literals
// close, so an edit to one piece has to keep the balance across the pieces around it.
std::string OpenApiJson() {
    std::string json = R"({"openapi": "3.1.0",
 "info": {"title": "kestrova serve", "version": )";
    json += JsonString(KESTROVA_VERSION);
    json += R"(, "description": "Barcode labels over HTTP: the same settings and pictures as the kestrova command."},
 "paths": {
  "/label": {"get": {"summary": "A label: the picture for the settings given as query parameters",
   "parameters": [)";
    // The first parameter gets only a line break and the later ones a comma too, so no comma
    // trails, which JSON forbids.
    const char* separator = "\n    ";
    for (const Setting& setting : Settings()) {
        json += separator;
        Append(json, "{\"name\": ", JsonString(QueryName(setting)), ", \"in\": \"query\", \"required\": false",
               ", \"description\": ", JsonString(setting.Help));
        if (setting.Flag) json += ", \"allowEmptyValue\": true";
        Append(json, ", \"schema\": ", ParameterSchema(setting), "}");
        separator = ",\n    ";
    }
    json += R"(],
   "responses": {
    "200": {"description": "The picture; the same query always gives the same bytes under the same ETag",
     "headers": {"ETag": {"schema": {"type": "string"}}, "Cache-Control": {"schema": {"type": "string"}}},
     "content": {)";
    separator = "";
    for (const FormatInfo& format : Formats) {
        json += separator;
        json += JsonString(format.ContentType) + R"(: {"schema": {"type": "string", "format": "binary"}})";
        separator = ", ";
    }
    // Closes the content object and the 200 response before the next status begins.
    json += R"(}},
    "304": {"description": "The picture that If-None-Match names is still the one"},
    "400": )";
    Append(json, TextAnswer("The settings or the text are refused; the message says why"), ",\n    \"503\": ",
           TextAnswer("Out of memory, or too many large answers waiting for their clients"));
    json += R"(}}},
  "/symbologies": {"get": {"summary": "Every symbology: number, name, description and what this build does with it",
   "responses": {"200": {"description": "The list", "content": {"application/json": {"schema": {"type": "array",
    "items": {"type": "object", "properties": {"number": {"type": "integer"}, "name": {"type": "string"},
     "description": {"type": "string"}, "use": {"type": "string"}}}}}}}}}},
  "/healthz": {"get": {"summary": "Whether the server answers", "responses": {"200": )";
    json += TextAnswer("ok");
    json += R"(}}},
  "/metrics": {"get": {"summary": "Counters in the Prometheus text format", "responses": {"200": {"description": "The counters",
   "content": {"text/plain; version=0.0.4": {"schema": {"type": "string"}}}}}}}
 }
}
)";
    return json;
}

// Keeps the order and any repeated names. No pairs give an empty string, and an empty value still
// gets its equals sign, as in text=.
std::string EncodeQuery(const QueryPairs& pairs) {
    std::string query;
    for (const auto& [name, value] : pairs) {
        if (!query.empty()) query += '&';
        query += PercentEncoded(name);
        query += '=';
        query += PercentEncoded(value);
    }
    return query;
}

// Writes the given settings as options in their given order, then the output file: scale=3 and
// format=svg give kestrova --scale 3 --format svg label.svg. Without a format the file is
// label.png. The script's update() builds the same kind of line in the browser.
std::string CommandLine(const QueryPairs& given) {
    std::string line = "kestrova";
    std::string format = "png";
    for (const auto& [name, value] : given) {
        if (name == "format") format = value;
        line += " --";
        // Names are quoted as well as values, because a name that matches no setting is still
        // written out.
        line += ShellWord(name);
        const Setting* flag = nullptr;
        for (const Setting& setting : Settings()) {
            if (setting.Flag && QueryName(setting) == name) flag = &setting;
        }
        // A setting that is not a flag takes its value as the next word. A flag stands alone when
        // on, and its no has to be joined with an equals sign.
        if (flag == nullptr) {
            line += ' ';
            line += ShellWord(value);
        } else if (value == "no") {
            line += "=no";
        }
    }
    Append(line, " ", ShellWord(std::string("label.").append(format)));
    return line;
}

// Builds the whole page, filled in with the given settings and the reason a label was refused, if
// there is one. The ids in the markup are the ones PageScript looks up, so they must change
// together.
std::string LabelPageHtml(const QueryPairs& given, std::string_view refusal) {
    std::string common, more;
    // Both groups keep the order of Settings(); only the split between them is decided here.
    for (const Setting& setting : Settings()) {
        (CommonSetting(QueryName(setting)) ? common : more) += Field(setting, given);
    }
    std::string form = common;
    Append(form, "<details><summary>More settings</summary>\n", more, "</details>\n");
    const std::size_t message = form.find("@MESSAGE@");
    form.replace(message, 9, HtmlEscaped(refusal));
    const std::string url = std::string("/label?").append(EncodeQuery(given));
    // With nothing given, or after a refusal, there is no picture to ask for, so the image starts
    // hidden with an empty source. The script shows it once a label arrives.
    const bool shown = !given.empty() && refusal.empty();
    std::string html = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>kestrova: try a label</title>
<link rel="icon" href="data:,">
<style>
body { font-family: system-ui, sans-serif; margin: 2em; max-width: 60em; }
label { display: block; margin: 0.4em 0; }
#message { color: #a00; margin-left: 1em; white-space: pre-wrap; }
#label { display: block; margin: 1em 0; border: 1px solid #ccc; max-width: 100%; }
code { background: #f4f4f4; padding: 0.2em; word-break: break-all; }
</style>
</head>
<body>
<h1>Try a label</h1>
<form id="form" method="get" action="/">
)";
    html += form;
    html += "<button type=\"submit\">Draw</button>\n</form>\n";
    Append(html, "<img id=\"label\" alt=\"the label\" src=\"", HtmlEscaped(shown ? url : std::string()), "\"");
    if (!shown) html += " hidden";
    // The ampersands between parameters are escaped for HTML, and the browser turns them back, so
    // both the link and the copied text hold the real URL.
    Append(html, ">\n<p>URL: <a id=\"url\" href=\"", HtmlEscaped(url), "\">", HtmlEscaped(url),
           "</a> <button type=\"button\" class=\"copy\" data-copy=\"url\">Copy</button></p>\n",
           "<p>Command: <code id=\"command\">", HtmlEscaped(CommandLine(given)),
           "</code> <button type=\"button\" class=\"copy\" data-copy=\"command\">Copy</button></p>\n");
    html += "<script>";
    // Goes in unescaped, since browsers don't decode entities inside a script element; it must
    // therefore never contain a closing script tag. It comes after the form and the buttons
    // because it looks them up as soon as it runs.
    html += PageScript;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace kestrova::cli
