// What the tests of the one-row symbologies share: a Workspace of their own,
// encoding through the dispatcher, the row as modules, and the rendered
// picture for a decoder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "decode.h"
#include "render/renderer.h"
#include "service/label.h"
#include "symbologies/encode_symbol.h"
#include "tests/support/refusal_case.h"

namespace kestrova::testing {

// Width digits to modules, the first run dark.
inline std::string Modules(const std::string& widths) {
    std::string modules;
    char colour = '1';
    for (char w : widths) {
        modules.append(static_cast<std::size_t>(w - '0'), colour);
        colour = colour == '1' ? '0' : '1';
    }
    return modules;
}

// Every byte from 1 to 127 in texts of at most chunk bytes.
inline std::vector<std::string> AsciiInChunks(int chunk) {
    std::vector<std::string> texts;
    for (int first = 1; first < 128; first += chunk) {
        std::string text;
        for (int b = first; b < first + chunk && b < 128; ++b) text += static_cast<char>(b);
        texts.push_back(text);
    }
    return texts;
}

struct LinearFixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;
    RenderSlots slots;

    void Prepare(int symbology, const std::string& text) {
        ResetWorkspace(ws);
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
    }
    int Encode(int symbology, const std::string& text) {
        Prepare(symbology, text);
        return EncodeSymbol(ws, ws.CodedText);
    }
    // The refusal leaves its message and writes no row.
    void ExpectRefused(const RefusalCase& c) {
        SCOPED_TRACE(std::to_string(c.symbology) + " " + c.text);
        EXPECT_EQ(Encode(c.symbology, c.text), c.result);
        EXPECT_STREQ(ws.ErrorText, c.message);
        EXPECT_EQ(ws.CodedText, c.textAfter.value_or(c.text));
        EXPECT_EQ(ws.Rows, 0);
        EXPECT_EQ(ws.Width, 0);
    }
    std::string Row() const { return std::string(ws.EncodedData[0], static_cast<std::size_t>(ws.Width)); }
    std::optional<std::string> RenderAndDecode(int symbology, const std::string& text, ZXing::BarcodeFormat format,
                                               ZXing::DecodeHints hints = {}) {
        Prepare(symbology, text);
        const Bitmap* picture = RenderSymbol(ws, slots);
        if (picture == nullptr) return std::nullopt;
        return DecodeBytes(*picture, format, hints);
    }
};

}  // namespace kestrova::testing
