// For the encoders that no decoder here reads: expected rows are built from
// width patterns by hand and compared with the rows an encoding leaves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "linear_symbol.h"
#include "symbologies/encode_symbol.h"

namespace kestrova::testing {

// Row r up to Width, with the zero bytes an encoder left alone as light modules.
inline std::string Row(const Workspace& ws, int r = 0) {
    std::string row(ws.EncodedData[r], static_cast<std::size_t>(ws.Width));
    for (char& module : row) {
        if (module == '\0') module = '0';
    }
    return row;
}

using Refusal = RefusalCase;

// A Workspace of the test's own, encoded through the dispatcher.
struct EncoderTest : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;

    EncoderTest() { ResetWorkspace(ws); }

    int Encode(int symbology, const std::string& text) {
        ResetWorkspace(ws);
        return EncodeAgain(symbology, text);
    }

    // Without a reset: the rows of the earlier encoding stay.
    int EncodeAgain(int symbology, const std::string& text) {
        ws.Symbology = symbology;
        CopyText(ws.CodedText, text.c_str());
        return EncodeSymbol(ws, ws.CodedText);
    }

    // Each refusal leaves its message, no row, and the text as it was.
    void ExpectRefusals(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(std::to_string(c.symbology) + " '" + c.text + "'");
            EXPECT_EQ(Encode(c.symbology, c.text), c.result);
            EXPECT_STREQ(ws.ErrorText, c.message);
            EXPECT_EQ(ws.Rows, 0);
            EXPECT_EQ(ws.Width, 0);
            EXPECT_EQ(ws.EncodedData[0][0], '\0');
            EXPECT_EQ(ws.CodedText, c.textAfter.value_or(c.text));
        }
    }
};

}  // namespace kestrova::testing
