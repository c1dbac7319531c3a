/*
 * Turns numbers, colours, rectangles, text and a drawing's rotation into PostScript syntax;
 * colours and matrix entries all pass through PostScriptNumber, so they round alike.
 */
#include "render/postscript_syntax.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "render/rotate.h"

namespace kestrova {

std::string PostScriptNumber(double value) {
    // Values this small would print as zeros, and a negative one would end up as -0.
    if (std::abs(value) < 5e-7) return "0";
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string out = text;
    // Trimming stops at the decimal point, so 100.000000 keeps its own zeros and becomes 100;
    // 0.500000 becomes 0.5.
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string PostScriptRgb(Colour colour) {
    return PostScriptNumber(RedOf(colour) / 255.0) + " " + PostScriptNumber(GreenOf(colour) / 255.0) + " " +
           PostScriptNumber(BlueOf(colour) / 255.0);
}

std::string PostScriptRect(long long left, long long top, long long width, long long height) {
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
           std::to_string(height);
}

std::string PostScriptString(const std::string& text) {
    std::string out = "(";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char octal[8];
            // Padded to three digits, so that a digit next in the text is not read into the
            // escape: a line feed before 1 gives \0121.
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out += c;
        }
    }
    return out + ")";
}

std::string PostScriptName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '+') out += c;
    }
    return out;
}

PictureTurn TurnOf(const Drawing& drawing) {
    const Turn turn = MeasureTurn(drawing.Width, drawing.Height, drawing.RotateAngle);
    const double radians = -static_cast<double>(drawing.RotateAngle) * std::acos(-1.0) / 180.0;
    // At 90 degrees the computed cosine is about 6e-17, which PostScriptNumber writes as 0.
    return {PostScriptNumber(0.5 - static_cast<double>(turn.MinX)),
            PostScriptNumber(0.5 - static_cast<double>(turn.MinY)), PostScriptNumber(std::cos(radians)),
            PostScriptNumber(std::sin(radians)), PostScriptNumber(-std::sin(radians))};
}

}  // namespace kestrova
