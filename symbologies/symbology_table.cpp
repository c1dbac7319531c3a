/*
 * Records what becomes of a symbology asked for by number or by name: encoded, rewritten to
 * another, refused, or left without an encoder. One constant table is indexed by code, the other
 * is searched by name. Small constexpr helpers build the entries, each setting the fields of its
 * kind and leaving the rest at their defaults, and compile-time checks guard the numbered table's
 * order and rewrites. The lookups return pointers into these tables and follow no rewrite
 * themselves, so a caller that finds an alias gets the alias's own entry and has to act on
 * RewrittenTo, PassMessage and PassResult.
 */
#include "symbologies/symbology_table.h"

namespace kestrova {

namespace {

using namespace symbology;

// RewrittenTo stays 0 and PassResult stays ResultOk, the state RewritesOnce demands of an entry
// that others are rewritten to. Row counts, frames, further names and the usage text are chained
// on in the table.
constexpr SymbologyEntry Encodes(int code, std::string_view name, std::string_view description, Encoder encoder) {
    SymbologyEntry entry;
    entry.Code = code;
    entry.Name = name;
    entry.Description = description;
    entry.Encode = encoder;
    return entry;
}

// A code that the substitution pass rewrites to another without a word.
constexpr SymbologyEntry Alias(int code, int to, std::string_view name = {}, std::string_view description = {}) {
    SymbologyEntry entry;
    entry.Code = code;
    entry.Name = name;
    entry.Description = description;
    // 0 stands for "not rewritten" in this field. That works because the codes begin at 1, so no
    // real target can be mistaken for it. PassMessage and PassResult are left alone, which is what
    // keeps an alias silent.
    entry.RewrittenTo = to;
    return entry;
}

// A symbology that is not supported and is drawn as another, with a warning.
constexpr SymbologyEntry Replaced(int code, std::string_view name, std::string_view description, int to,
                                  const char* warning) {
    // Starts as an alias and gains a message, so both kinds are rewritten through the same field.
    // The target comes second in Alias but fourth here, after the two texts.
    SymbologyEntry entry = Alias(code, to, name, description);
    entry.PassMessage = warning;
    entry.PassResult = ResultWarning;
    return entry;
}

// A symbology that is not supported and is refused.
constexpr SymbologyEntry Refused(int code, std::string_view name, std::string_view description, const char* error) {
    SymbologyEntry entry;
    entry.Code = code;
    entry.Name = name;
    entry.Description = description;
    entry.PassMessage = error;
    // RewrittenTo stays 0, so there is no other symbology to fall back on. The result also bars
    // this entry as a rewrite target: RewritesOnce accepts only targets whose PassResult is
    // ResultOk.
    entry.PassResult = ResultUnsupported;
    return entry;
}

// A code that reaches no encoder: nothing is encoded.
constexpr SymbologyEntry NoEncoder(int code, std::string_view name = {}, std::string_view description = {}) {
    // Neither an encoder nor a message is set. The entry still has to exist, because the table is
    // indexed by code and a gap would shift every later entry; codes such as 55 and 71 are here
    // for that and for the row count chained to them.
    SymbologyEntry entry;
    entry.Code = code;
    entry.Name = name;
    entry.Description = description;
    return entry;
}

// The one warning that ends in a line feed.
constexpr const char* OutOfRangeWithLineFeed = "warning: Symbology out of range, using Code 128\n";
// Codes 29 to 31 are drawn as Code 128 with this warning, while 78 to 81 are refused with the
// message below. All seven have an empty name, so a search by name never finds them; "rss14" leads
// to the databar entry of NamedTable instead.
constexpr const char* RssReplaced = "warning: RSS not supported, using Code 128";
constexpr const char* RssRefused = "error: RSS not supported";

// What the symbologies that share an encoder take, once for each.
constexpr std::string_view Code39Takes = "Code 39 takes up to 45 of 0-9, A-Z (a-z as A-Z), space and - . $ / + %";
// The 55 counts the caller's digits alone. EncodeMsiWith checks the length before it appends any
// check digits, so one text is true for the plain code and for all four check-digit schemes.
constexpr std::string_view MsiTakes = "MSI Plessey takes up to 55 digits";
constexpr std::string_view FullAsciiCode39Takes =
    "Full-ASCII Code 39 takes up to 45 ASCII characters, of which lower case and most symbols count twice";

// An entry's position is its code less FirstCode, so entries can't be moved, dropped or inserted
// without breaking the lookup; InCodeOrder stops the build if that happens. A new code goes at the
// end, together with a higher LastCode. Several codes may share an encoder, as 16, 20, 60 and 75
// share EncodeCode128. An encoder is handed the Workspace and the text but not the code as an
// argument, whereas MSI has one function for each check-digit scheme.
constexpr SymbologyEntry Table[] = {
    Encodes(symbology::Code11, "code11", "Code 11", EncodeCode11)
        .Taking("Code 11 takes up to 80 of 0-9 and -"),
    Encodes(symbology::MatrixTwoOfFive, "matrix-2of5", "Matrix 2 of 5", EncodeMatrixTwoOfFive)
        .Taking("Matrix 2 of 5 takes digits only"),
    Encodes(symbology::InterleavedTwoOfFive, "itf", "Interleaved 2 of 5", EncodeInterleavedTwoOfFive).Also("interleaved-2of5")
        .Taking("Interleaved 2 of 5 takes up to 90 digits"),
    Encodes(symbology::IataTwoOfFive, "iata-2of5", "IATA 2 of 5", EncodeIataTwoOfFive)
        .Taking("IATA 2 of 5 takes digits only"),
    Alias(5, symbology::MatrixTwoOfFive),
    Encodes(symbology::DataLogicTwoOfFive, "datalogic-2of5", "Data Logic 2 of 5", EncodeDataLogicTwoOfFive)
        .Taking("Data Logic 2 of 5 takes digits only"),
    Encodes(symbology::IndustrialTwoOfFive, "industrial-2of5", "Industrial 2 of 5", EncodeIndustrialTwoOfFive)
        .Taking("Industrial 2 of 5 takes digits only"),
    Encodes(symbology::Code39, "code39", "Code 39", EncodeCode39)
        .Taking(Code39Takes),
    Encodes(symbology::Code39FullAscii, "code39-full-ascii", "Full-ASCII Code 39", EncodeExtendedCode39)
        .Taking(FullAsciiCode39Takes),
    Alias(10, symbology::Ean),
    Alias(11, symbology::Ean),
    Alias(12, symbology::Ean),
    Encodes(symbology::Ean, "ean13", "EAN-13, EAN-8 or an add-on, by the text's length", EncodeEanUpc).Also("ean8", "ean")
        .Taking("EAN-13 takes 12 digits and EAN-8 7, and the check digit is added; an add-on of 2 or 5 digits follows a +"),
    Alias(14, symbology::Ean),
    Alias(15, symbology::Ean),
    Encodes(symbology::Gs1_128, "gs1-128", "GS1-128", EncodeCode128)
        .Taking("GS1-128 takes element strings such as (01)09501101530003(17)260704, 48 characters of them at most "
                "(the AIs and their data, not the brackets)")
        .ReadAsLatin1(),
    Alias(17, symbology::UpcA),
    Encodes(symbology::Codabar, "codabar", "Codabar", EncodeCodabar)
        .Taking("Codabar takes up to 60 of 0-9, - $ : / . + and the start and stop letters A-D"),
    Replaced(19, "", "", symbology::Codabar, "warning: Codabar 18 not supported, using Codabar"),
    Encodes(symbology::Code128, "code128", "Code 128", EncodeCode128)
        .Taking("Code 128 takes up to 160 characters, in at most 80 symbol characters (a pair of digits is one)")
        .ReadAsLatin1(),
    Encodes(symbology::Leitcode, "leitcode", "Leitcode", EncodeLeitcode)
        .Taking("Leitcode takes 13 digits, and the check digit is added"),
    Encodes(symbology::Identcode, "identcode", "Identcode", EncodeIdentcode)
        .Taking("Identcode takes 11 digits, and the check digit is added"),
    Encodes(symbology::Code16K, "code16k", "Code 16K", EncodeCode16K).Rows(16).Framed({16, 2, 2}).Separated()
        .Taking("Code 16K takes up to 157 characters, in at most 77 symbol characters (a pair of digits is one)")
        .ReadAsLatin1(),
    Replaced(24, "code49", "Code 49", symbology::Code93, "warning: Code 49 not supported, using Code 93"),
    Encodes(symbology::Code93, "code93", "Code 93", EncodeCode93)
        .Taking("Code 93 takes up to 45 ASCII characters"),
    Alias(26, symbology::UpcA),
    Refused(27, "upcd1", "UPC D1", "error: UPCD1 not supported"),
    Encodes(symbology::Flattermarken, "flattermarken", "Flattermarken", EncodeFlattermarken)
        .Taking("Flattermarken takes up to 90 digits"),
    Replaced(29, "", "RSS", symbology::Code128, RssReplaced),
    Replaced(30, "", "RSS", symbology::Code128, RssReplaced),
    Replaced(31, "", "RSS", symbology::Code128, RssReplaced),
    Encodes(symbology::Telepen, "telepen", "Telepen", EncodeTelepen)
        .Taking("Telepen takes up to 30 ASCII characters"),
    Alias(33, symbology::Gs1_128),
    Encodes(symbology::UpcA, "upca", "UPC-A", EncodeEanUpc)
        .Taking("UPC-A takes 11 digits, and the check digit is added; an add-on of 2 or 5 digits follows a +"),
    Alias(35, symbology::UpcA),
    Alias(36, symbology::UpcA),
    Encodes(symbology::UpcE, "upce", "UPC-E", EncodeEanUpc)
        .Taking("UPC-E takes 6 digits, or 7 with the number system first, and the check digit is added; an add-on of 2 or 5 digits follows a +"),
    Alias(38, symbology::UpcE),
    Alias(39, symbology::UpcE),
    Encodes(symbology::Postnet, "postnet", "POSTNET", EncodePostnet).Rows(10)
        .Taking("POSTNET takes up to 90 digits"),
    Alias(41, symbology::Postnet),
    Alias(42, symbology::Postnet),
    Alias(43, symbology::Postnet),
    Alias(44, symbology::Postnet),
    Alias(45, symbology::Postnet),
    Alias(46, symbology::Plessey),
    Encodes(symbology::Msi, "msi", "MSI Plessey", EncodeMsi)
        .Taking(MsiTakes),
    Alias(48, symbology::Sscc18),
    Encodes(symbology::Fim, "fim", "FIM, facing identification mark", EncodeFim)
        .Taking("FIM takes one letter: A, B, C or D"),
    Encodes(symbology::Logmars, "logmars", "Code 39, modulo-43 check, wide elements of three modules", EncodeCode39)
        .Taking(Code39Takes),
    Encodes(symbology::Pharmacode, "pharmacode", "Pharmacode, one track", EncodePharmacode)
        .Taking("Pharmacode takes a number of up to 6 digits"),
    Encodes(symbology::Pzn, "pzn", "PZN", EncodePzn)
        .Taking("PZN takes 6 digits, and the check digit is added"),
    Encodes(symbology::PharmacodeTwoTrack, "pharmacode-2track", "Pharmacode, two tracks", EncodePharmacodeTwoTrack)
        .Taking("Two-track Pharmacode takes a number of up to 8 digits"),
    Replaced(54, "general-parcel", "General Parcel", symbology::Code128, "warning: General Parcel not supported, using Code 128"),
    NoEncoder(55).Rows(6),
    NoEncoder(56).Rows(6),
    NoEncoder(symbology::Maxicode, "maxicode", "MaxiCode").Undrawable("error: Maxicode cannot be displayed in a PNG file"),
    NoEncoder(58).Rows(2),
    Alias(59, symbology::Code128),
    Encodes(symbology::Code128NoSetC, "code128-no-c", "Code 128 without set C", EncodeCode128)
        .Taking("Code 128 takes up to 160 characters, in at most 80 symbol characters")
        .ReadAsLatin1(),
    Alias(61, symbology::Code128),
    Alias(62, symbology::Code93),
    Encodes(symbology::AustraliaPost, "auspost", "Australia Post customer barcode", EncodeAustraliaPost).Rows(4)
        .Taking("Australia Post takes an 8-digit DPID, alone or followed by 5 or 10 of A-Z, a-z, 0-9, space and #, or by 8 or 15 digits"),
    Alias(64, symbology::AustraliaPost),
    Alias(65, symbology::AustraliaPost),
    Encodes(symbology::AustraliaPostReply, "auspost-reply", "Australia Post reply paid", EncodeAustraliaPost).Rows(4)
        .Taking("Australia Post reply paid takes an 8-digit DPID"),
    Encodes(symbology::AustraliaPostRouting, "auspost-routing", "Australia Post routing", EncodeAustraliaPost).Rows(4)
        .Taking("Australia Post routing takes an 8-digit DPID"),
    Encodes(symbology::AustraliaPostRedirect, "auspost-redirect", "Australia Post redirection", EncodeAustraliaPost).Rows(4)
        .Taking("Australia Post redirection takes an 8-digit DPID"),
    Encodes(symbology::Isbn, "isbn", "ISBN", EncodeEanUpc)
        .Taking("ISBN takes 10 or 13 digits, or 9 for an SBN (the tenth of ten may be X), without hyphens or spaces"),
    Encodes(symbology::Rm4scc, "rm4scc", "RM4SCC, Royal Mail", EncodeRm4scc).Rows(4)
        .Taking("RM4SCC takes up to 120 of 0-9 and A-Z"),
    NoEncoder(71).Rows(2),
    Encodes(symbology::Itf14, "itf14", "ITF-14", EncodeItf14).Framed({20, 8, 4})
        .Taking("ITF-14 takes 13 digits, and the check digit is added"),
    Refused(73, "codablock-e", "Codablock E", "error: Codablock E not supported"),
    Refused(74, "codablock-f", "Codablock F", "error: Codablock F not supported"),
    Encodes(symbology::Sscc18, "sscc18", "GS1-128 carrying an SSCC-18", EncodeCode128)
        .Taking("SSCC-18 takes 17 digits, and the check digit is added"),
    Refused(76, "japan-post", "Japanese Postal Code", "error: Japanese Postal Code not supported"),
    Refused(77, "korea-post", "Korean Postal Code", "error: Korean Postal Code not supported"),
    Refused(78, "", "RSS", RssRefused),
    Refused(79, "", "RSS", RssRefused),
    Refused(80, "", "RSS", RssRefused),
    Refused(81, "", "RSS", RssRefused),
    Encodes(symbology::Planet, "planet", "PLANET", EncodePlanet).Rows(10)
        .Taking("PLANET takes up to 90 digits"),
    Alias(83, symbology::Planet),
    NoEncoder(84).Rows(4),
    Encodes(symbology::IntelligentMail, "usps-imb", "USPS Intelligent Mail", EncodeIntelligentMail).Rows(4).Also("intelligent-mail")
        .Taking("USPS Intelligent Mail takes a tracking code of 20 digits, the second 0 to 4, then - and a routing code of 5, 9 or 11 digits, or nothing"),
    Encodes(symbology::Plessey, "plessey", "Plessey", EncodePlessey)
        .Taking("Plessey takes 0-9 and A-F"),
    Replaced(87, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(88, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(89, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(90, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(91, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(92, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(93, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(94, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(95, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(96, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(97, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(98, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Replaced(99, "", "", symbology::Code128, OutOfRangeWithLineFeed),
    Encodes(symbology::TelepenNumeric, "telepen-numeric", "Telepen, numeric", EncodeTelepenNumeric)
        .Taking("Telepen numeric takes up to 60 digits"),
    Encodes(symbology::MsiMod10, "msi-mod10", "MSI Plessey, modulo 10", EncodeMsiMod10)
        .Taking(MsiTakes),
    Encodes(symbology::MsiMod10Mod10, "msi-mod10-mod10", "MSI Plessey, modulo 10 twice", EncodeMsiMod1010)
        .Taking(MsiTakes),
    Encodes(symbology::MsiMod11, "msi-mod11", "MSI Plessey, modulo 11", EncodeMsiMod11)
        .Taking(MsiTakes),
    Encodes(symbology::MsiMod11Mod10, "msi-mod11-mod10", "MSI Plessey, modulo 11 then modulo 10", EncodeMsiMod1110)
        .Taking(MsiTakes),
    Encodes(symbology::Code39Mod43, "code39-mod43", "Code 39, modulo-43 check", EncodeCode39)
        .Taking(Code39Takes),
    Encodes(symbology::Code39FullAsciiMod43, "code39-full-ascii-mod43", "Full-ASCII Code 39, modulo-43 check", EncodeExtendedCode39)
        .Taking(FullAsciiCode39Takes),
};

// The loop catches swapped, repeated and missing codes: without the entry for 46, Table[45] would
// hold 47 where 1 + 45 = 46 is expected. It can't notice entries missing from the end, since it
// stops with the table, so the size is compared as well: codes 1 to 106 need 106 entries.
constexpr bool InCodeOrder() {
    for (std::size_t i = 0; i < std::size(Table); ++i) {
        if (Table[i].Code != FirstCode + static_cast<int>(i)) return false;
    }
    return std::size(Table) == LastCode - FirstCode + 1;
}
// FindSymbology and RewritesOnce both index the table by code without looking at the entry's Code,
// and this assertion is what entitles them to.
static_assert(InCodeOrder(), "one entry per code, in order");

// The pass rewrites every code once: no code is rewritten to one that is
// rewritten or refused in turn. (That the target has an encoder is a test:
// a sanitizer build cannot compare function addresses at compile time.)
constexpr bool RewritesOnce() {
    for (const SymbologyEntry& entry : Table) {
        if (entry.RewrittenTo == 0) continue;
        // Relies on the order asserted above. A target beyond the table would index outside the
        // array, which a constant expression does not allow, so that mistake stops the build too.
        const SymbologyEntry& target = Table[entry.RewrittenTo - FirstCode];
        // Code 24 passes: it goes to 25, Code 93, which is neither rewritten nor refused. An alias
        // to 24 would fail, because a single pass would stop at Code 49 and never reach Code 93. A
        // target made by NoEncoder would pass this check.
        if (target.RewrittenTo != 0 || target.PassResult != ResultOk) return false;
    }
    return true;
}
static_assert(RewritesOnce(), "every code is rewritten once, to one that is not refused");

// A symbology whose modules form a grid, reached by name.
constexpr SymbologyEntry Matrix(std::string_view name, std::string_view description, MatrixEncoder encoder,
                                int quietZone) {
    // Code and Encode are not set: these symbologies have no number and are encoded through
    // EncodeMatrix. FindSymbology therefore can't return them, and code that receives an entry
    // from a name search must look at which of the two encoders it carries.
    SymbologyEntry entry;
    entry.Name = name;
    entry.Description = description;
    entry.EncodeMatrix = encoder;
    entry.QuietZone = quietZone;
    return entry;
}

// Order carries no meaning for the encoders here, and no assertion checks this table. Names must
// differ once normalised, also from those in Table, since the search stops at its first match: an
// entry called "aztec_rune" placed after "aztec-rune" could never be found by that name.
constexpr SymbologyEntry NamedTable[] = {
    Matrix("qrcode", "QR Code", EncodeQrCode, 4).Also("qr"),
    Matrix("datamatrix", "Data Matrix ECC 200", EncodeDataMatrix, 1).Also("dm"),
    Matrix("gs1-datamatrix", "GS1 DataMatrix: element strings (AI)value", EncodeGs1DataMatrix, 1),
    Matrix("gs1-qrcode", "GS1 QR Code: element strings (AI)value", EncodeGs1QrCode, 4),
    Matrix("aztec", "Aztec Code", EncodeAztec, 0),
    Matrix("aztec-rune", "Aztec rune, a number from 0 to 255", EncodeAztecRune, 0),
    Matrix("pdf417", "PDF417", EncodePdf417, 2),
    Matrix("databar", "GS1 DataBar Omnidirectional: a GTIN", EncodeDataBar, 1).Also("gs1-databar", "rss14"),
    Matrix("databar-truncated", "GS1 DataBar Truncated: a GTIN", EncodeDataBarTruncated, 1),
    Matrix("databar-stacked", "GS1 DataBar Stacked: a GTIN", EncodeDataBarStacked, 1),
    Matrix("databar-stacked-omni", "GS1 DataBar Stacked Omnidirectional: a GTIN", EncodeDataBarStackedOmni, 1),
    Matrix("pdf417-compact", "compact PDF417: no right row indicator, a one-module stop", EncodeCompactPdf417, 2)
        .Also("compact-pdf417"),
    Matrix("databar-expanded", "GS1 DataBar Expanded: element strings (AI)value", EncodeDataBarExpanded, 1)
        .Also("rss-expanded"),
    Matrix("databar-expanded-stacked", "GS1 DataBar Expanded Stacked: element strings in rows of --segments",
           EncodeDataBarExpandedStacked, 1),
    Matrix("gs1-dl-qrcode", "GS1 Digital Link in a QR Code: a URI, or element strings made into one", EncodeGs1DlQrCode, 4),
    Matrix("gs1-dl-datamatrix", "GS1 Digital Link in a Data Matrix: a URI, or element strings made into one",
           EncodeGs1DlDataMatrix, 1),
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so it and pointers to its
// entries may be kept. Position i holds code FirstCode + i, aliases and refused codes included.
std::span<const SymbologyEntry> SymbologyTable() { return Table; }

// Here a position is not a code, and the entries carry none; they are told apart by name.
std::span<const SymbologyEntry> NamedSymbologyTable() { return NamedTable; }

// Makes spellings comparable: "Code_39", "CODE-39" and "code39" all become "code39". Spaces are
// kept, so "Code 39" matches nothing. A name made only of hyphens and underscores comes out empty.
std::string NormalisedName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        // Only A to Z are changed, by plain arithmetic and not through the locale, so the result
        // is the same on every system and other bytes pass through untouched.
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Searches the main names of both tables before any of the other names, so an added synonym can
// never hide a symbology's own name. "RSS-14" becomes "rss14", matches no main name, and is found
// in the second pass as a synonym of databar. Returns null when nothing matches. Both sides are
// normalised at each comparison, so the tables may keep their hyphens.
const SymbologyEntry* FindSymbologyByName(std::string_view name) {
    const std::string wanted = NormalisedName(name);
    // Many aliases have no name, and unused places among the other names may be empty too; an
    // empty request must not match one of them. The checks inside the loops skip those entries as
    // well.
    if (wanted.empty()) return nullptr;
    // The list holds two spans, not copies of the tables. With the entries taken by reference, the
    // returned address points into the static arrays and outlives this call.
    for (const auto& table : {SymbologyTable(), NamedSymbologyTable()}) {
        for (const SymbologyEntry& entry : table) {
            if (!entry.Name.empty() && NormalisedName(entry.Name) == wanted) return &entry;
        }
    }
    // A separate pass, not a second test in the loop above: merged, a synonym in an early entry
    // would win over the main name of a later one.
    for (const auto& table : {SymbologyTable(), NamedSymbologyTable()}) {
        for (const SymbologyEntry& entry : table) {
            for (std::string_view other : entry.OtherNames) {
                if (!other.empty() && NormalisedName(other) == wanted) return &entry;
            }
        }
    }
    return nullptr;
}

// Gives the entry of the code itself, without following a rewrite: 5 returns the alias whose
// RewrittenTo is 2, not the entry of Matrix 2 of 5. Null means the code lies outside the table; a
// code inside it that is refused or has no encoder still returns an entry.
const SymbologyEntry* FindSymbology(int code) {
    // Must come before the subtraction: code 0 would otherwise read Table[-1], and 107 would read
    // one past the last entry.
    if (code < FirstCode || code > LastCode) return nullptr;
    return &Table[code - FirstCode];
}

}  // namespace kestrova
