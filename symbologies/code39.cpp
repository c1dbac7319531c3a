/*
 * Turns text into Code 39 bar patterns in plain, full-ASCII and six-digit PZN form. EncodeCode39
 * does the drawing: it joins start, characters, an optional check and the stop into one string of
 * width digits, passes that to ExpandPattern and leaves a caption. The other two prepare their
 * text and then call it, so its length limit and character set bind them too; afterwards they put
 * their own caption in place of its one. workspace.Symbology decides the check character, the
 * wide-element ratio and the asterisks in the caption.
 */
#include "symbologies/code39.h"
#include "core/symbology_codes.h"

#include <cstring>
#include <iterator>

#include "symbologies/encoders.h"

namespace kestrova {

namespace {

// Nine element widths, bar first (1 narrow, 2 wide), then the narrow gap.
const char* const Code39Patterns[] = {
    "1112212111", "2112111121", "1122111121", "2122111111", "1112211121",  // 0
    "2112211111", "1122211111", "1112112121", "2112112111", "1122112111",  // 5
    "2111121121", "1121121121", "2121121111", "1111221121", "2111221111",  // A
    "1121221111", "1111122121", "2111122111", "1121122111", "1111222111",  // F
    "2111111221", "1121111221", "2121111211", "1111211221", "2111211211",  // K
    "1121211211", "1111112221", "2111112211", "1121112211", "1111212211",  // P
    "2211111121", "1221111121", "2221111111", "1211211121", "2211211111",  // U
    "1221211111", "1211112121", "2211112111", "1221112111", "1212121111",  // Z - . space $
    "1212111211", "1211121211", "1112121211",                              // / + %
};
// Code39Charset is four characters longer than this table, so its lower-case shifts must not reach
// a lookup here.
static_assert(std::size(Code39Patterns) == Code39Values);

// The start carries its trailing narrow gap as a tenth element; the stop has nine because nothing
// follows it.
constexpr const char* Code39Start = "1211212111";
constexpr const char* Code39Stop = "121121211";

// The full-ASCII translation of every byte 0 to 127 into Code 39 characters.
const char* const Code39AsciiMap[] = {
    "%U", "$A", "$B", "$C", "$D", "$E", "$F", "$G", "$H", "$I", "$J", "$K", "$L", "$M", "$N", "$O",  //   0
    "$P", "$Q", "$R", "$S", "$T", "$U", "$V", "$W", "$X", "$Y", "$Z", "%A", "%B", "%C", "%D", "%E",  //  16
    " ",  "/A", "/B", "/C", "/D", "/E", "/F", "/G", "/H", "/I", "/J", "/K", "/L", "-",  ".",  "/O",  //  32
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "/Z", "%F", "%G", "%H", "%I", "%J",  //  48
    "%V", "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",   //  64
    "P",  "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "%K", "%L", "%M", "%N", "%O",  //  80
    "%W", "+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H", "+I", "+J", "+K", "+L", "+M", "+N", "+O",  //  96
    "+P", "+Q", "+R", "+S", "+T", "+U", "+V", "+W", "+X", "+Y", "+Z", "%P", "%Q", "%R", "%S", "%T",  // 112
};
static_assert(std::size(Code39AsciiMap) == 128);

// Also caps the mapped text of the full-ASCII form, where one byte can take two characters: 23
// lower-case letters map to 46 and are refused.
constexpr int Code39TextLimit = 45;

// Start, 45 characters, a check character and the stop: 479 digits.
constexpr std::size_t Code39PatternCapacity = 1000;

bool CarriesModulo43Check(std::int32_t code) {
    return code == symbology::Logmars || code == symbology::Code39Mod43 || code == symbology::Code39FullAsciiMod43;
}

}  // namespace

// Changes text in place: it is upper-cased, and with a modulo 43 check it grows by one character,
// so the caller's buffer needs room for that and the terminator.
int EncodeCode39(Workspace& workspace, char* text) {
    char pattern[Code39PatternCapacity] = "";
    UpperInPlace(text);
    std::size_t length = strnlen(text, Code39TextLimit + 1);
    if (length > Code39TextLimit) return Fail(workspace, ResultBadLength, "error: input too long");
    if (CheckCharset(Code39Charset, text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    AppendText(pattern, Code39Start);
    int sum = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        AppendPattern(Code39Charset, Code39Patterns, *c, pattern);
        sum += CharIndex(Code39Charset, *c);
    }
    if (CarriesModulo43Check(workspace.Symbology)) {
        // The values of "AB" are 10 and 11, so the sum 21 picks 'L'.
        char check = Code39Charset[sum % Code39Values];
        AppendPattern(Code39Charset, Code39Patterns, check, pattern);
        // A space would vanish from the caption, so it is shown as '_'.
        text[length] = check == ' ' ? '_' : check;
        text[length + 1] = '\0';
    }
    AppendText(pattern, Code39Stop);
    // For Logmars a wide element is three modules instead of two. The pass waits for the stop, so
    // that start, data, check and stop share one ratio.
    if (workspace.Symbology == symbology::Logmars) {
        for (char* p = pattern; *p != '\0'; ++p) {
            if (*p == '2') *p = '3';
        }
    }
    ExpandPattern(workspace, pattern);

    // Text already holds any check character here: "AB" under Code39Mod43 is captioned "*ABL*".
    if (workspace.Symbology == symbology::Code39 || workspace.Symbology == symbology::Code39Mod43) {
        // Built apart first: text may be CodedText itself.
        char framed[TextCapacity] = "*";
        AppendText(framed, text);
        AppendText(framed, "*");
        CopyText(workspace.CodedText, framed);
    } else {
        StoreCaption(workspace, text);
    }
    return ResultOk;
}

// Maps each byte to one or two characters, so 'a' is drawn as "+A". A modulo 43 check is taken
// over the mapped characters and does not show in the caption.
int EncodeExtendedCode39(Workspace& workspace, char* text) {
    std::size_t length = strnlen(text, Code39TextLimit + 1);
    if (length > Code39TextLimit) return Fail(workspace, ResultBadLength, "error: input too long");
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) > 127) {
            return Fail(workspace, ResultBadCharacters, "error: invalid characters in input data");
        }
    }

    // EncodeCode39 leaves the mapped text as its caption; the input, which
    // may be CodedText itself, is kept to be shown instead.
    char input[Code39TextLimit + 1];
    CopyText(input, text);
    char mapped[TextCapacity] = "";
    for (std::size_t i = 0; i < length; ++i) AppendText(mapped, Code39AsciiMap[static_cast<unsigned char>(text[i])]);
    int result = EncodeCode39(workspace, mapped);
    // Runs on failure too, so the caption is the input even when the mapped text was too long.
    CopyText(workspace.CodedText, input);
    return result;
}

// Frames six digits with a dash and a check, weighting the digits 2 to 7 modulo 11: "123456" sums
// to 112, remainder 2, and becomes "-1234562". That overwrites text, whose buffer must hold nine
// bytes.
int EncodePzn(Workspace& workspace, char* text) {
    if (strnlen(text, 7) != 6) return Fail(workspace, ResultBadLength, "error: input wrong length");
    if (CheckCharset("0123456789", text) != ResultOk) {
        return Fail(workspace, ResultBadCharacters, "error: invalid characters in data");
    }

    int sum = 0;
    for (int i = 0; i < 6; ++i) sum += (i + 2) * DigitValue(text[i]);
    // A remainder of 10 gives 'A', which Code 39 can carry.
    char check = DigitChar(sum % 11);

    char framed[9] = "-";
    std::memcpy(framed + 1, text, 6);
    framed[7] = check;
    framed[8] = '\0';
    std::memcpy(text, framed, sizeof framed);
    int result = EncodeCode39(workspace, text);
    CopyText(workspace.CodedText, framed);
    return result;
}

}  // namespace kestrova
