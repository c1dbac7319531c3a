// What each symbology is, in one table: its number in the host's numbering,
// its names, what the dispatcher's substitution pass does with it, its
// encoder, and how the renderer lays out its rows. The dispatcher, the
// renderer, the names and the lists read it; nothing else knows a number.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/symbology_codes.h"
#include "core/workspace.h"
#include "symbologies/encoders.h"
#include "symbologies/matrix/matrix_encoders.h"

namespace kestrova {

// WhiteSpaceWidth, BorderWidth and OutputOptions that a symbology always
// draws with, whatever the host set.
struct FrameSettings {
    std::int32_t WhiteSpaceWidth;
    std::int32_t BorderWidth;
    std::int32_t OutputOptions;
};

struct SymbologyEntry {
    int Code = 0;                              // the host's number
    std::string_view Name;                     // the command's name; empty for a number with no meaning of its own
    std::string_view Description;              // empty likewise
    std::array<std::string_view, 2> OtherNames{};  // names people use besides Name
    Encoder Encode = nullptr;                  // null: the code reaches no encoder of its own
    int RewrittenTo = 0;                       // the code that the substitution pass makes of it; 0 keeps it
    const char* PassMessage = nullptr;         // the message the pass leaves, if any
    int PassResult = ResultOk;                 // ResultOk, ResultWarning or ResultUnsupported
    int PixelsPerRow = 0;                      // rows of fixed height; 0 for bars drawn to any height
    bool FixedFrame = false;
    FrameSettings Frame{};                     // with FixedFrame
    bool Separators = false;                   // lines between rows whatever OutputOptions says
    const char* NotDrawn = nullptr;            // the renderer refuses to draw it, with this message
    MatrixEncoder EncodeMatrix = nullptr;      // a symbology reached by name only, whose modules form a grid
    int QuietZone = 0;                         // its quiet zone's minimum, in modules on every side
    std::string_view Takes;                    // what its text may be, as a sentence for refusals; empty: nothing to say
    bool Latin1Bytes = false;                  // carries the text's bytes 128-255, which readers show as ISO 8859-1

    constexpr SymbologyEntry Rows(int pixels) const {
        SymbologyEntry entry = *this;
        entry.PixelsPerRow = pixels;
        return entry;
    }
    constexpr SymbologyEntry Framed(FrameSettings frame) const {
        SymbologyEntry entry = *this;
        entry.FixedFrame = true;
        entry.Frame = frame;
        return entry;
    }
    constexpr SymbologyEntry Separated() const {
        SymbologyEntry entry = *this;
        entry.Separators = true;
        return entry;
    }
    constexpr SymbologyEntry Undrawable(const char* message) const {
        SymbologyEntry entry = *this;
        entry.NotDrawn = message;
        return entry;
    }
    constexpr SymbologyEntry Taking(std::string_view takes) const {
        SymbologyEntry entry = *this;
        entry.Takes = takes;
        return entry;
    }
    constexpr SymbologyEntry ReadAsLatin1() const {
        SymbologyEntry entry = *this;
        entry.Latin1Bytes = true;
        return entry;
    }
    constexpr SymbologyEntry Also(std::string_view first, std::string_view second = {}) const {
        SymbologyEntry entry = *this;
        entry.OtherNames = {first, second};
        return entry;
    }
};

// Codes FirstCode to LastCode, in order.
std::span<const SymbologyEntry> SymbologyTable();

// The symbologies beyond the host's numbering, reached by name only; their
// Code is 0.
std::span<const SymbologyEntry> NamedSymbologyTable();

// The entry of a code from FirstCode to LastCode, or null.
const SymbologyEntry* FindSymbology(int code);

// The entry that a name stands for, a name of the table or one of its other
// names, found without regard to case, '-' or '_'; or null.
const SymbologyEntry* FindSymbologyByName(std::string_view name);

// A name as names are compared: lower case, without '-' and '_'.
std::string NormalisedName(std::string_view name);

}  // namespace kestrova
