#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "render/renderer.h"
#include "service/label.h"
#include "symbologies/code128.h"
#include "symbologies/encode_symbol.h"
#include "symbologies/encoders.h"

namespace kestrova {
namespace {

constexpr int Shift = 98, CodeC = 99, CodeB = 100, CodeA = 101, Pad = 106;
constexpr int RowModules = 70;

// The start and stop patterns of rows 0 to 7, and the pad character.
const char* const StartStop[] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114", "3112"};
const std::string PadPattern = "211133";

// Element widths of one row, dark and light runs alternating from dark.
std::string ElementWidths(const char* row) {
    std::string widths;
    int x = 0;
    while (x < RowModules) {
        int end = x;
        while (end < RowModules && row[end] == row[x]) ++end;
        widths += static_cast<char>('0' + (end - x));
        x = end;
    }
    return widths;
}

int SymbolValueOf(const std::string& widths) {
    if (widths == PadPattern) return Pad;
    for (int v = 0; v < 106; ++v) {
        if (widths == Code128Patterns[v]) return v;
    }
    return -1;
}

// Reads the symbol values back from the rows: each row must be its own start
// pattern, a one-module bar, five symbol characters and its own stop pattern.
std::optional<std::vector<int>> SymbolValues(const Workspace& ws) {
    if (ws.Width != RowModules || ws.Rows < 2 || ws.Rows > MaxRows) return std::nullopt;
    std::vector<int> values;
    for (int r = 0; r < ws.Rows; ++r) {
        std::string widths = ElementWidths(ws.EncodedData[r]);
        if (widths.size() != 39 || widths.substr(0, 4) != StartStop[r] || widths[4] != '1' ||
            widths.substr(35) != StartStop[r]) {
            return std::nullopt;
        }
        for (int k = 0; k < 5; ++k) {
            int value = SymbolValueOf(widths.substr(5 + 6 * k, 6));
            if (value < 0) return std::nullopt;
            values.push_back(value);
        }
    }
    return values;
}

std::pair<int, int> CheckValuesOf(const std::vector<int>& values, std::size_t count) {
    int c1 = 0, c2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        c1 += static_cast<int>(i + 2) * values[i];
        c2 += static_cast<int>(i + 1) * values[i];
    }
    c1 %= 107;
    return {c1, (c1 * static_cast<int>(count + 1) + c2) % 107};
}

// Reads a symbol's value list the way a Code 16K reader does: both check
// values, the row count and mode of the first value (modes 5 and 6: set C after
// one or two data characters of set B), SHIFT for one data character, FNC4
// for one extended character or, in pairs, a latch, and pads only at the end.
// Anything a reader could take two ways is refused.
class Code16KReader {
public:
    std::optional<std::string> Read(const std::vector<int>& values) {
        std::size_t count = values.size();
        if (count < 10 || count % 5 != 0) return std::nullopt;
        std::size_t dataEnd = count - 2;
        if (CheckValuesOf(values, dataEnd) != std::make_pair(values[dataEnd], values[dataEnd + 1])) {
            return std::nullopt;
        }
        if (values[0] / 7 + 2 != static_cast<int>(count / 5) || !EnterMode(values[0] % 7)) return std::nullopt;
        for (std::size_t i = 1; i < dataEnd; ++i) {
            if (!Take(values[i])) return std::nullopt;
        }
        if (impliedB_ > 0 || shifted_ || fnc4Pending_) return std::nullopt;
        return text_;
    }

private:
    enum Set { A, B, C };

    bool EnterMode(int mode) {
        static constexpr Set Sets[] = {A, B, C};
        if (mode <= 2) {
            set_ = Sets[mode];
        } else if (mode == 5 || mode == 6) {
            set_ = C;
            impliedB_ = mode - 4;
        } else {
            return false;  // modes 3 and 4 carry an FNC1, which no text needs
        }
        return true;
    }

    bool Take(int v) {
        if (v == Pad) {
            padding_ = true;
            return true;
        }
        if (padding_) return false;
        Set in = impliedB_ > 0 ? B : shifted_ ? (set_ == A ? B : A) : set_;
        bool fnc4 = false;
        if (in == C) {
            if (v < 100) {
                if (latched_ || fnc4Pending_) return false;
                text_ += static_cast<char>('0' + v / 10);
                text_ += static_cast<char>('0' + v % 10);
            } else if (v == CodeA || v == CodeB) {
                set_ = v == CodeA ? A : B;
            } else {
                return false;
            }
        } else if (v < 96) {
            int c = in == A ? (v < 64 ? v + 32 : v - 64) : v + 32;
            text_ += static_cast<char>(latched_ != fnc4Pending_ ? c + 128 : c);
            fnc4Pending_ = shifted_ = false;
            if (impliedB_ > 0) --impliedB_;
        } else if (impliedB_ > 0 || shifted_) {
            return false;  // a shift, implied or not, covers one data character
        } else if (v == Shift) {
            shifted_ = true;
        } else if (v == CodeC) {
            set_ = C;
        } else if (v == (in == A ? CodeB : CodeA)) {
            set_ = in == A ? B : A;
        } else if (v == (in == A ? CodeA : CodeB)) {
            fnc4 = !previousFnc4_;
            if (previousFnc4_) latched_ = !latched_;
            fnc4Pending_ = fnc4;
        } else {
            return false;
        }
        previousFnc4_ = fnc4;
        return true;
    }

    std::string text_;
    Set set_ = B;
    int impliedB_ = 0;
    bool shifted_ = false, latched_ = false, fnc4Pending_ = false, previousFnc4_ = false, padding_ = false;
};

std::optional<std::string> ReadBack(const Workspace& ws) {
    auto values = SymbolValues(ws);
    if (!values) return std::nullopt;
    return Code16KReader().Read(*values);
}

struct Code16KFixture : ::testing::Test {
    std::unique_ptr<Workspace> owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;

    void SetUp() override { ResetWorkspace(ws); }
    int Encode(const std::string& text) {
        ws.Symbology = 23;
        CopyText(ws.CodedText, text.c_str());
        return EncodeCode16K(ws, ws.CodedText);
    }
};

std::vector<int> Pads(int n) { return std::vector<int>(n, Pad); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ValueCase {
    const char* name;
    std::string text;
    int rows;
    std::vector<int> values;  // first value, data and pads
    int c1, c2;               // -1: not given
};

TEST_F(Code16KFixture, EncodesTheValueLists) {
    const std::string e9 = "\xE9";
    std::string seventyDigitText;
    std::vector<int> seventyDigits = {44};
    for (int i = 0; i < 7; ++i) {
        seventyDigitText += "1234567890";
        seventyDigits = seventyDigits + std::vector<int>{12, 34, 56, 78, 90};
    }
    const std::vector<ValueCase> cases = {
        {"letters", "ABCDEFGH", 3, std::vector<int>{8, 33, 34, 35, 36, 37, 38, 39, 40} + Pads(4), 87, 46},
        {"digits", "12345678", 2, std::vector<int>{2, 12, 34, 56, 78} + Pads(3), 44, 47},
        {"odd digits, front digit in set B", "123456789", 2, {5, 17, 23, 45, 67, 89, Pad, Pad}, 102, 27},
        {"mode 5", "A1234", 2, std::vector<int>{5, 33, 12, 34} + Pads(4), -1, -1},
        {"mode 6", "AB1234CD", 2, {6, 33, 34, 12, 34, CodeB, 35, 36}, -1, -1},
        {"runs after the inserted one", "12345AB", 2, {5, 17, 23, 45, CodeB, 33, 34, Pad}, 81, 19},
        {"lower case stays in set B", "ABc", 2, std::vector<int>{1, 33, 34, 67} + Pads(4), -1, -1},
        {"seventy digits", seventyDigitText, 8, seventyDigits + Pads(2), -1, -1},
        {"empty text fills two rows", "", 2, std::vector<int>{1} + Pads(7), -1, -1},
        {"two letters fill two rows", "AB", 2, std::vector<int>{1, 33, 34} + Pads(5), -1, -1},
        {"two digits stay in set B", "12", 2, std::vector<int>{1, 17, 18} + Pads(5), -1, -1},
        {"four digits fill two rows", "1234", 2, std::vector<int>{2, 12, 34} + Pads(5), -1, -1},
        {"one extended byte", e9, 2, std::vector<int>{1, CodeB, 73} + Pads(5), -1, -1},
        {"five extended bytes latch", std::string(5, '\xE9'), 2, {1, CodeB, CodeB, 73, 73, 73, 73, 73}, -1, -1},
        {"extended controls latch at the end, set A", "\x81\x82\x83", 2,
         std::vector<int>{0, CodeA, CodeA, 65, 66, 67} + Pads(2), -1, -1},
        {"extended byte where mode 5 would be", e9 + "1234", 2,
         std::vector<int>{1, CodeB, 73, CodeC, 12, 34} + Pads(2), -1, -1},
        {"extended byte where mode 6 would be", "A" + e9 + "1234", 2,
         std::vector<int>{1, 33, CodeB, 73, CodeC, 12, 34} + Pads(1), -1, -1},
        // Rows follow the values emitted where a substitute makes the estimate miss.
        {"control after set C returns to set C", "1234\x01" "123456", 3,
         std::vector<int>{9, 12, 34, CodeA, 65, CodeC, 12, 34, 56} + Pads(4), -1, -1},
        {"shift into the current set left out", "\x7F\x1F\x7F" "ABC", 2, {1, 95, Shift, 95, 95, 33, 34, 35}, -1, -1},
        {"37 letters fill eight rows", std::string(37, 'A'), 8, std::vector<int>{43} + std::vector<int>(37, 33), -1, -1},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Encode(c.text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ws.Rows, c.rows);
        EXPECT_EQ(ws.Width, RowModules);
        auto values = SymbolValues(ws);
        ASSERT_TRUE(values.has_value());
        ASSERT_EQ(values->size(), 5u * c.rows);
        std::vector<int> body(values->begin(), values->end() - 2);
        EXPECT_EQ(body, c.values);
        if (c.c1 >= 0) {
            EXPECT_EQ((*values)[body.size()], c.c1);
            EXPECT_EQ((*values)[body.size() + 1], c.c2);
        }
        EXPECT_EQ(Code16KReader().Read(*values), c.text);
    }
}

TEST_F(Code16KFixture, RowsAreStartBarFiveCharactersAndStop) {
    ASSERT_EQ(Encode("12345678"), ResultOk);
    // Symbol characters follow the one-module bar, so each begins light.
    const std::string Start0 = "1110010", Stop0 = "0001101", Start1 = "1100110", Stop1 = "0011001";
    const std::string Bar = "1";
    const std::string Mode2 = "00110011001", V12 = "01001100011", V34 = "01110100111", V56 = "00011101001",
                      V78 = "00111101011", PadChar = "00101000111", C1 = "01110010001", C2 = "01110001001";
    EXPECT_EQ(std::string(ws.EncodedData[0], RowModules), Start0 + Bar + Mode2 + V12 + V34 + V56 + V78 + Stop0);
    EXPECT_EQ(std::string(ws.EncodedData[1], RowModules), Start1 + Bar + PadChar + PadChar + PadChar + C1 + C2 + Stop1);
}

struct RefusalCase {
    const char* name;
    std::string text;
    int result;
};

// Every refusal leaves the rows of the encoding before it as they were.
TEST_F(Code16KFixture, RefusesBeforeWritingAnyRow) {
    const std::vector<RefusalCase> cases = {
        {"38 letters need nine rows", std::string(38, 'A'), ResultBadLength},
        {"76 digits need nine rows", std::string(76, '7'), ResultBadLength},
        {"estimate above 77", std::string(99, 'a'), ResultBadLength},
        {"latched bytes need nine rows", std::string(40, '\xE9'), ResultBadLength},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorkspace(ws);
        ASSERT_EQ(Encode("ABC"), ResultOk);
        auto before = std::make_unique<Workspace>(ws);
        EXPECT_EQ(Encode(c.text), c.result);
        EXPECT_STREQ(ws.ErrorText, "error: input too long");
        EXPECT_EQ(ws.Rows, 2);
        EXPECT_EQ(ws.Width, RowModules);
        EXPECT_EQ(std::memcmp(ws.EncodedData, before->EncodedData, sizeof ws.EncodedData), 0);
    }
}

TEST_F(Code16KFixture, LongestAcceptedDigitTextHasEightRows) {
    ASSERT_EQ(Encode(std::string(74, '7')), ResultOk);
    EXPECT_EQ(ws.Rows, 8);
    EXPECT_EQ(ReadBack(ws), std::string(74, '7'));
}

TEST_F(Code16KFixture, TextsOverTheLimitGivenDirectlyAreRefused) {
    std::string text(158, 'A');
    EXPECT_EQ(EncodeCode16K(ws, text.data()), ResultInvalidInput);
    EXPECT_STREQ(ws.ErrorText, "error: input too long");
    text.pop_back();
    CopyText(ws.ErrorText, "");
    EXPECT_EQ(EncodeCode16K(ws, text.data()), ResultBadLength);
    EXPECT_STREQ(ws.ErrorText, "error: input too long");
    EXPECT_EQ(ws.Rows, 0);
}

TEST_F(Code16KFixture, SecondEncodingOverwritesFromRowZero) {
    ws.Symbology = 20;
    CopyText(ws.CodedText, "ABC");
    ASSERT_EQ(EncodeCode128(ws, ws.CodedText), ResultOk);
    ASSERT_EQ(Encode(std::string(70, '5')), ResultOk);
    EXPECT_EQ(ws.Rows, 8);
    EXPECT_EQ(ws.Width, RowModules);
    ASSERT_EQ(Encode("ABC"), ResultOk);
    EXPECT_EQ(ws.Rows, 2);
    EXPECT_EQ(ws.Width, RowModules);
    EXPECT_EQ(ReadBack(ws), "ABC");
    EXPECT_STREQ(ws.CodedText, "ABC");
}

// The shared set rules leave these open; each must read back as its text.
TEST_F(Code16KFixture, OpenCornersReadBackAsTheirText) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"lower case after set C", "1234a"},
        {"control after set C", "1234\x01"},
        {"inserted front digit, then a shift after set C", "12345a"},
        {"inserted front digit, then a control", "12345\x01"},
        {"odd later set C run after a shift", "ab\x01" "12345"},
        {"shift into the current set", "\x01" "a\x02" "bc"},
        {"shift into set A inside B", "ab\x01" "c\x02" "AB"},
        {"single extended after set C", "1234\xE9"},
        {"single extended control after set C", "1234\x81"},
        {"latch after set C", "1234\xE9\xE9\xE9\xE9\xE9"},
        {"latch ending in set C", "\xE9\xE9\xE9\xE9\xE9" "1234"},
        {"latch ending in set C, odd", "\xE9\xE9\xE9\xE9\xE9" "12345"},
        {"latch of mixed classes", "\x81\xE9\xC1\xE9\x81" "A"},
        {"extended digits", "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9"},
        {"mode 5 after an extended letter", "\xC1" "12345678"},
        {"mode 6 after an extended letter", "\xC1\xC2" "1234"},
        {"mode 6 with an extended second letter", "A\xC2" "123456"},
        {"mode 5, then a shift", "A1234\x01" "B"},
        {"mode 6, then an extended byte", "AB1234\xE9"},
        {"shifted extended character", "\x01\x02\xE1\x03\x04"},
        {"every class", "A1a\x01\xE9\x81\xC1\xB0" "12345678"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Encode(text), ResultOk) << ws.ErrorText;
        EXPECT_EQ(ReadBack(ws), text);
    }
}

// Texts of every kind of byte: what is accepted reads back, what is refused
// leaves no row.
TEST_F(Code16KFixture, RandomTextsReadBackOrAreRefusedCleanly) {
    std::mt19937 random(16);
    const std::string pools[] = {"0123456789", "ABCxyz ", "\x01\x1F\x7F", "\x80\x9F\xB0\xB5\xE9\xFF\xC0"};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int length = static_cast<int>(random() % 48);
        while (static_cast<int>(text.size()) < length) {
            const std::string& pool = pools[random() % 4];
            int burst = 1 + static_cast<int>(random() % 7);
            for (int i = 0; i < burst && static_cast<int>(text.size()) < length; ++i) {
                text += pool[random() % pool.size()];
            }
        }
        ResetWorkspace(ws);
        int result = Encode(text);
        if (result == ResultOk) {
            ++accepted;
            ASSERT_EQ(ReadBack(ws), text) << round;
        } else {
            ASSERT_EQ(result, ResultBadLength) << round;
            ASSERT_STREQ(ws.ErrorText, "error: input too long");
            ASSERT_EQ(ws.Rows, 0);
        }
    }
    EXPECT_GT(accepted, 10000);
}

TEST(Code16KPicture, RowsAreSixteenPixelsHighBetweenSeparators) {
    auto owned = std::make_unique<Workspace>();
    Workspace& ws = *owned;
    ResetWorkspace(ws);
    ws.Symbology = 23;
    ws.WhiteSpaceWidth = 5;
    CopyText(ws.CodedText, "ABCDEFGH");
    RenderSlots slots;
    int result = -1;
    const Bitmap* picture = RenderSymbol(ws, slots, &result);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(result, ResultOk);
    ASSERT_EQ(ws.Rows, 3);
    // Quiet zones of 16 and a border of 2 modules, two pixels each.
    ASSERT_EQ(picture->Width(), 2 * 70 + 4 * 16 + 4 * 2);
    ASSERT_EQ(picture->Height(), 4 * 2 + 16 * 3);
    const int left = 2 * (2 + 16);
    for (int y = 0; y < picture->Height(); ++y) {
        bool border = y < 4 || y >= picture->Height() - 4;
        bool separator = !border && (y - 4) % 16 < 2;
        for (int x = 0; x < picture->Width(); ++x) {
            bool inModules = x >= left && x < left + 140;
            bool dark = border || (inModules && (separator || ws.EncodedData[(y - 4) / 16][(x - left) / 2] == '1'));
            ASSERT_EQ(picture->Pixel(x, y), dark ? 0x000000u : White) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace kestrova
