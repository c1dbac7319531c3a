// The GS1 application identifiers and the checks of their data: lengths,
// character sets, check digits and check character pairs, dates.
#include "symbologies/gs1.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/workspace.h"

namespace kestrova::gs1 {

namespace {

// A format is a list of parts split by single spaces. Each part is a type letter, a length or
// "..most", and perhaps a comma and a check name; square brackets make it optional. A check name
// has to match a string compared in CheckValue or CheckSpecial, since an unknown name checks
// nothing. An 'n' in a code stands for one digit up to the entry's last value. FindAi scans from
// the top, so the entries need no sorted order.
constexpr Ai Table[] = {
    {"00", "N18,csum", "SSCC"},
    {"01", "N14,csum", "GTIN"},
    {"02", "N14,csum", "CONTENT"},
    {"03", "N14,csum", "MTO GTIN"},
    {"10", "X..20", "BATCH/LOT"},
    {"11", "N6,yymmd0", "PROD DATE"},
    {"12", "N6,yymmd0", "DUE DATE"},
    {"13", "N6,yymmd0", "PACK DATE"},
    {"15", "N6,yymmd0", "BEST BEFORE or BEST BY"},
    {"16", "N6,yymmd0", "SELL BY"},
    {"17", "N6,yymmd0", "USE BY or EXPIRY"},
    {"20", "N2", "VARIANT"},
    {"21", "X..20", "SERIAL"},
    {"22", "X..20", "CPV"},
    {"235", "X..28", "TPX"},
    {"240", "X..30", "ADDITIONAL ID"},
    {"241", "X..30", "CUST. PART No."},
    {"242", "N..6", "MTO VARIANT"},
    {"243", "X..20", "PCN"},
    {"250", "X..30", "SECONDARY SERIAL"},
    {"251", "X..30", "REF. TO SOURCE"},
    {"253", "N13,csum [X..17]", "GDTI"},
    {"254", "X..20", "GLN EXTENSION COMPONENT"},
    {"255", "N13,csum [N..12]", "GCN"},
    {"30", "N..8", "VAR. COUNT"},
    // Measures: the last digit is the decimal point's place.
    {"310n", "N6", "NET WEIGHT (kg)", '5'},
    {"311n", "N6", "LENGTH (m)", '5'},
    {"312n", "N6", "WIDTH (m)", '5'},
    {"313n", "N6", "HEIGHT (m)", '5'},
    {"314n", "N6", "AREA (m2)", '5'},
    {"315n", "N6", "NET VOLUME (l)", '5'},
    {"316n", "N6", "NET VOLUME (m3)", '5'},
    {"320n", "N6", "NET WEIGHT (lb)", '5'},
    {"321n", "N6", "LENGTH (i)", '5'},
    {"322n", "N6", "LENGTH (f)", '5'},
    {"323n", "N6", "LENGTH (y)", '5'},
    {"324n", "N6", "WIDTH (i)", '5'},
    {"325n", "N6", "WIDTH (f)", '5'},
    {"326n", "N6", "WIDTH (y)", '5'},
    {"327n", "N6", "HEIGHT (i)", '5'},
    {"328n", "N6", "HEIGHT (f)", '5'},
    {"329n", "N6", "HEIGHT (y)", '5'},
    {"330n", "N6", "GROSS WEIGHT (kg)", '5'},
    {"331n", "N6", "LENGTH (m), log", '5'},
    {"332n", "N6", "WIDTH (m), log", '5'},
    {"333n", "N6", "HEIGHT (m), log", '5'},
    {"334n", "N6", "AREA (m2), log", '5'},
    {"335n", "N6", "VOLUME (l), log", '5'},
    {"336n", "N6", "VOLUME (m3), log", '5'},
    {"337n", "N6", "KG PER m2", '5'},
    {"340n", "N6", "GROSS WEIGHT (lb)", '5'},
    {"341n", "N6", "LENGTH (i), log", '5'},
    {"342n", "N6", "LENGTH (f), log", '5'},
    {"343n", "N6", "LENGTH (y), log", '5'},
    {"344n", "N6", "WIDTH (i), log", '5'},
    {"345n", "N6", "WIDTH (f), log", '5'},
    {"346n", "N6", "WIDTH (y), log", '5'},
    {"347n", "N6", "HEIGHT (i), log", '5'},
    {"348n", "N6", "HEIGHT (f), log", '5'},
    {"349n", "N6", "HEIGHT (y), log", '5'},
    {"350n", "N6", "AREA (i2)", '5'},
    {"351n", "N6", "AREA (f2)", '5'},
    {"352n", "N6", "AREA (y2)", '5'},
    {"353n", "N6", "AREA (i2), log", '5'},
    {"354n", "N6", "AREA (f2), log", '5'},
    {"355n", "N6", "AREA (y2), log", '5'},
    {"356n", "N6", "NET WEIGHT (t)", '5'},
    {"357n", "N6", "NET VOLUME (oz)", '5'},
    {"360n", "N6", "NET VOLUME (q)", '5'},
    {"361n", "N6", "NET VOLUME (g)", '5'},
    {"362n", "N6", "VOLUME (q), log", '5'},
    {"363n", "N6", "VOLUME (g), log", '5'},
    {"364n", "N6", "VOLUME (i3)", '5'},
    {"365n", "N6", "VOLUME (f3)", '5'},
    {"366n", "N6", "VOLUME (y3)", '5'},
    {"367n", "N6", "VOLUME (i3), log", '5'},
    {"368n", "N6", "VOLUME (f3), log", '5'},
    {"369n", "N6", "VOLUME (y3), log", '5'},
    {"37", "N..8", "COUNT"},
    {"390n", "N..15", "AMOUNT"},
    {"391n", "N3,iso4217 N..15", "AMOUNT, with the ISO currency code"},
    {"392n", "N..15", "PRICE"},
    {"393n", "N3,iso4217 N..15", "PRICE, with the ISO currency code"},
    {"394n", "N4", "PRCNT OFF", '3'},
    {"395n", "N6", "PRICE/UoM", '5'},
    {"400", "X..30", "ORDER NUMBER"},
    {"401", "X..30", "GINC"},
    {"402", "N17,csum", "GSIN"},
    {"403", "X..30", "ROUTE"},
    {"410", "N13,csum", "SHIP TO LOC"},
    {"411", "N13,csum", "BILL TO"},
    {"412", "N13,csum", "PURCHASE FROM"},
    {"413", "N13,csum", "SHIP FOR LOC"},
    {"414", "N13,csum", "LOC No."},
    {"415", "N13,csum", "PAY TO"},
    {"416", "N13,csum", "PROD/SERV LOC"},
    {"417", "N13,csum", "PARTY"},
    {"420", "X..20", "SHIP TO POST"},
    {"421", "N3,iso3166 X..9", "SHIP TO POST, with the ISO country code"},
    {"422", "N3,iso3166", "ORIGIN"},
    {"423", "N3,iso3166 [N..12,iso3166list]", "COUNTRY - INITIAL PROCESS."},
    {"424", "N3,iso3166", "COUNTRY - PROCESS."},
    {"425", "N3,iso3166 [N..12,iso3166list]", "COUNTRY - DISASSEMBLY"},
    {"426", "N3,iso3166", "COUNTRY - FULL PROCESS"},
    {"427", "X..3", "ORIGIN SUBDIVISION"},
    {"4300", "X..35", "SHIP TO COMP"},
    {"4301", "X..35", "SHIP TO NAME"},
    {"4302", "X..70", "SHIP TO ADD1"},
    {"4303", "X..70", "SHIP TO ADD2"},
    {"4304", "X..70", "SHIP TO SUB"},
    {"4305", "X..70", "SHIP TO LOC"},
    {"4306", "X..70", "SHIP TO REG"},
    {"4307", "X2,iso3166alpha2", "SHIP TO COUNTRY"},
    {"4308", "X..30", "SHIP TO PHONE"},
    {"4309", "N20,latlong", "SHIP TO GEO"},
    {"4310", "X..35", "RTN TO COMP"},
    {"4311", "X..35", "RTN TO NAME"},
    {"4312", "X..70", "RTN TO ADD1"},
    {"4313", "X..70", "RTN TO ADD2"},
    {"4314", "X..70", "RTN TO SUB"},
    {"4315", "X..70", "RTN TO LOC"},
    {"4316", "X..70", "RTN TO REG"},
    {"4317", "X2,iso3166alpha2", "RTN TO COUNTRY"},
    {"4318", "X..20", "RTN TO POST"},
    {"4319", "X..30", "RTN TO PHONE"},
    {"4320", "X..35", "SRV DESCRIPTION"},
    {"4321", "N1,yesno", "DANGEROUS GOODS"},
    {"4322", "N1,yesno", "AUTH LEAVE"},
    {"4323", "N1,yesno", "SIG REQUIRED"},
    {"4324", "N10,yymmddhhmm", "NBEF DEL DT"},
    {"4325", "N10,yymmddhhmm", "NAFT DEL DT"},
    {"4326", "N6,yymmdd", "REL DATE"},
    {"4330", "N6 [X1]", "MAX TEMP F."},
    {"4331", "N6 [X1]", "MAX TEMP C."},
    {"4332", "N6 [X1]", "MIN TEMP F."},
    {"4333", "N6 [X1]", "MIN TEMP C."},
    {"7001", "N13", "NSN"},
    {"7002", "X..30", "MEAT CUT"},
    {"7003", "N10,yymmddhhmm", "EXPIRY TIME"},
    {"7004", "N..4", "ACTIVE POTENCY"},
    {"7005", "X..12", "CATCH AREA"},
    {"7006", "N6,yymmdd", "FIRST FREEZE DATE"},
    {"7007", "N6,yymmdd [N6,yymmdd]", "HARVEST DATE"},
    {"7008", "X..3", "AQUATIC SPECIES"},
    {"7009", "X..10", "FISHING GEAR TYPE"},
    {"7010", "X..2", "PROD METHOD"},
    {"7011", "N6,yymmdd [N4,hhmm]", "TEST BY DATE"},
    {"7041", "X..4", "UFRGT UNIT TYPE"},
    {"7250", "N8,yyyymmdd", "DOB"},
    {"7251", "N12,yyyymmddhhmm", "DOB TIME"},
    {"7252", "N1", "BIO SEX"},
    {"7253", "X..40", "FAMILY NAME"},
    {"7254", "X..40", "GIVEN NAME"},
    {"7255", "X..10", "SUFFIX"},
    {"7256", "X..90", "FULL NAME"},
    {"7257", "X..70", "PERSON ADDR"},
    {"7258", "N1 X1 N1", "BIRTH SEQUENCE"},
    {"7259", "X..40", "BABY"},
    {"7020", "X..20", "REFURB LOT"},
    {"7021", "X..20", "FUNC STAT"},
    {"7022", "X..20", "REV STAT"},
    {"7023", "X..30", "GIAI - ASSEMBLY"},
    {"703n", "N3,iso3166 X..27", "PROCESSOR # s"},
    {"7040", "N1 X3", "UIC+EXT"},
    {"710", "X..20", "NHRN PZN"},
    {"711", "X..20", "NHRN CIP"},
    {"712", "X..20", "NHRN CN"},
    {"713", "X..20", "NHRN DRN"},
    {"714", "X..20", "NHRN AIM"},
    {"715", "X..20", "NHRN NDC"},
    {"716", "X..20", "NHRN AIC"},
    {"723n", "X2 X..28", "CERT # s"},
    {"7240", "X..20", "PROTOCOL"},
    {"7241", "N2", "AIDC MEDIA TYPE"},
    {"7242", "X..25", "VCN"},
    {"8001", "N14", "DIMENSIONS"},
    {"8002", "X..20", "CMT No."},
    {"8003", "N1,zero N13,csum [X..16]", "GRAI"},
    {"8004", "X..30", "GIAI"},
    {"8005", "N6", "PRICE PER UNIT"},
    {"8006", "N14,csum N2 N2", "ITIP"},
    {"8007", "X..34,iban", "IBAN"},
    {"8008", "N8,yymmddhh [N..4,mmss]", "PROD TIME"},
    {"8009", "X..50", "OPTSEN"},
    {"8010", "Y..30", "CPID"},
    {"8011", "N..12,nozero", "CPID SERIAL"},
    {"8012", "X..20", "VERSION"},
    {"8013", "X..25,csumalpha", "GMN"},
    {"8014", "X..25,csumalpha", "MUDI"},
    {"8017", "N18,csum", "GSRN - PROVIDER"},
    {"8018", "N18,csum", "GSRN - RECIPIENT"},
    {"8019", "N..10", "SRIN"},
    {"8020", "X..25", "REF No."},
    {"8026", "N14,csum N2 N2", "ITIP CONTENT"},
    {"8030", "Z..90", "DIGSIG"},
    {"8110", "X..70", "COUPON"},
    {"8111", "N4", "POINTS"},
    {"8112", "X..70", "COUPON"},
    {"8200", "X..70", "PRODUCT URL"},
    {"90", "X..30", "INTERNAL"},
    {"91", "X..90", "INTERNAL"},
    {"92", "X..90", "INTERNAL"},
    {"93", "X..90", "INTERNAL"},
    {"94", "X..90", "INTERNAL"},
    {"95", "X..90", "INTERNAL"},
    {"96", "X..90", "INTERNAL"},
    {"97", "X..90", "INTERNAL"},
    {"98", "X..90", "INTERNAL"},
    {"99", "X..90", "INTERNAL"},
};

// The AIs' first two digits whose data has a predefined length.
constexpr std::string_view PredefinedPrefixes[] = {"00", "01", "02", "03", "04", "11", "12", "13", "14", "15", "16",
                                                   "17", "18", "19", "20", "31", "32", "33", "34", "35", "36", "41"};

// GS1's character sets: 82 characters for most data, 39 for company
// prefixes (CPID), 64 URL-safe ones for digital signatures; the set of 32
// that check character pairs are drawn from.
constexpr std::string_view Set82 = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view Set39 = "#-/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view Set64 = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view Set32 = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// One part of a format: its characters, its lengths, its check.
struct Part {
    // One of the letters that SetOf maps to a character set: N, X, Y or Z.
    char Type = 'N';
    int Min = 1, Max = 1;
    // An optional part may be absent altogether, but once it has any characters it must reach Min
    // like the others.
    bool Optional = false;
    // The name after the comma, empty where the part has no check beyond its characters and
    // length.
    std::string Check;
};

// Splits a format into its parts: "N13,csum [X..17]" gives 13 digits with check "csum", then an
// optional part of 1 to 17 characters. It does not validate the format, so a doubled space, which
// would make an empty word, must not occur in the table.
std::vector<Part> PartsOf(std::string_view format) {
    std::vector<Part> parts;
    std::size_t at = 0;
    while (at < format.size()) {
        std::size_t end = format.find(' ', at);
        if (end == std::string_view::npos) end = format.size();
        std::string_view word = format.substr(at, end - at);
        at = end + 1;
        Part part;
        if (word.front() == '[') {
            part.Optional = true;
            // Both brackets go before the comma is looked for; otherwise the closing one would end
            // up in the check name.
            word = word.substr(1, word.size() - 2);
        }
        if (const std::size_t comma = word.find(','); comma != std::string_view::npos) {
            part.Check = std::string(word.substr(comma + 1));
            word = word.substr(0, comma);
        }
        // Only the letter and the length are left in the word by now, so removing the letter
        // leaves "14" or "..20" for the length.
        part.Type = word.front();
        word.remove_prefix(1);
        const std::size_t dots = word.find("..");
        const auto number = [](std::string_view digits) {
            int n = 0;
            for (const char c : digits) n = n * 10 + (c - '0');
            return n;
        };
        if (dots == std::string_view::npos) {
            part.Min = part.Max = number(word);
        } else {
            // With nothing before the dots the least length is 1, so "X..20" means 1 to 20.
            part.Min = dots == 0 ? 1 : number(word.substr(0, dots));
            part.Max = number(word.substr(dots + 2));
        }
        parts.push_back(part);
    }
    return parts;
}

// 'X' has no case of its own and gets the 82 characters through the default, as would an unknown
// letter.
std::string_view SetOf(char type) {
    switch (type) {
        case 'N': return "0123456789";
        case 'Y': return Set39;
        case 'Z': return Set64;
        default: return Set82;
    }
}

// "14 digits", "1 to 20 characters", with what the check asks.
std::string Describe(const std::vector<Part>& parts) {
    // "N13,csum [X..17]" becomes "13 digits with the check digit, then up to 17 characters". For
    // an optional part only the most is named.
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        if (i > 0) text += part.Optional ? ", then up to " : ", then ";
        if (part.Optional) {
            text += std::to_string(part.Max);
        } else if (part.Min == part.Max) {
            text += std::to_string(part.Max);
        } else {
            text += std::to_string(part.Min) + " to " + std::to_string(part.Max);
        }
        text += part.Type == 'N' ? " digits" : part.Type == 'X' ? " characters" : part.Type == 'Y' ? " of #-/0-9A-Z"
                                                                                                 : " URL-safe characters";
        // Just these checks add words to the description; the others explain themselves in the
        // messages of CheckSpecial.
        if (part.Check == "yymmdd" || part.Check == "yymmd0") text += ", a date YYMMDD";
        if (part.Check == "csum") text += " with the check digit";
        if (part.Check == "csumalpha") text += " with the check character pair";
    }
    return text;
}

// Reads only the first six digits as YYMMDD, so a longer piece such as YYMMDDHHMM can be passed
// whole. The caller must have made sure that there are six digits.
bool ValidDate(std::string_view digits, bool dayMayBeZero) {
    const int month = (digits[2] - '0') * 10 + (digits[3] - '0');
    const int day = (digits[4] - '0') * 10 + (digits[5] - '0');
    const int year = (digits[0] - '0') * 10 + (digits[1] - '0');
    // The month has to be in range before it is used as an index into Days.
    if (month < 1 || month > 12) return false;
    // A day of 00 is accepted only for the "yymmd0" formats: 250200 passes there but fails as
    // "yymmdd". The month has been tested already, so 251300 fails in both.
    if (day == 0) return dayMayBeZero;
    static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Two-digit years fall in the century that makes 2000 a leap year and
    // every fourth one; 00 is 2000.
    const bool leap = year % 4 == 0;
    // Days holds 29 for February and other years are cut to 28 here: 240229 passes, 250229 does
    // not.
    return day <= (month == 2 && !leap ? 28 : Days[month - 1]);
}

// Two digits as a number.
int Two(std::string_view digits, std::size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); }

// The IBAN's check: its first four characters moved to the end, letters as
// 10 to 35, the number modulo 97 is 1.
bool ValidIban(std::string_view iban) {
    // Two capitals and two digits must lead, and at least one character must follow them. The size
    // is tested first so that the four reads stay inside the text.
    if (iban.size() < 5 || !std::isupper(static_cast<unsigned char>(iban[0])) ||
        !std::isupper(static_cast<unsigned char>(iban[1])) || !std::isdigit(static_cast<unsigned char>(iban[2])) ||
        !std::isdigit(static_cast<unsigned char>(iban[3]))) {
        return false;
    }
    // The whole number would be far too long for an int, so only its remainder is carried from
    // character to character, which gives the same final result.
    int remainder = 0;
    for (std::size_t k = 0; k < iban.size(); ++k) {
        // Starts at the fifth character and wraps round, which moves the first four to the end
        // without a copy. With 22 characters, k = 18 reads index 22 % 22 = 0.
        const char c = iban[(k + 4) % iban.size()];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            remainder = (remainder * 10 + (c - '0')) % 97;
        } else if (std::isupper(static_cast<unsigned char>(c))) {
            // A letter stands for two decimal digits, hence the factor 100. With a remainder of 5,
            // 'G' is 16 and gives 516 % 97 = 31.
            remainder = (remainder * 100 + (c - 'A' + 10)) % 97;
        } else {
            return false;
        }
    }
    return remainder == 1;
}

#include "symbologies/gs1_code_lists.inc"

// The binary search needs CountryNumbers in ascending order. Codes are compared as numbers, so
// "036" is looked up as 36. std::stoi throws on text that does not start as a number; CheckValue
// has already held the piece to digits.
bool IsCountry(std::string_view digits) {
    return std::binary_search(std::begin(CountryNumbers), std::end(CountryNumbers), std::stoi(std::string(digits)));
}

// The checks beyond digits, dates and check characters: times, flags,
// prefixes, code lists, the IBAN and coordinates. Empty when the piece passes.
std::string CheckSpecial(const std::string& ai, const std::string& check, const std::string& piece) {
    // The branches read fixed places of the piece without testing its length, because CheckValue
    // has already enforced the lengths and character sets of the format. A check added here can
    // rely on the same, provided its table entries fix the length it reads.
    const std::string about = "error: (" + ai + ") " + piece;
    // Tests four digits HHMM from the given place, 0000 to 2359.
    const auto time = [&](std::size_t at) { return Two(piece, at) <= 23 && Two(piece, at + 2) <= 59; };
    if (check == "iso3166") {
        if (!IsCountry(piece)) return about + " is no ISO 3166 country code";
    } else if (check == "iso3166list") {
        // The first country code is a part of its own in the format, so up to 12 digits here, four
        // codes, make five in all. "N..12" allows any length from 1, so a broken code such as 0360
        // has to be refused before the loop cuts the piece in threes.
        if (piece.size() % 3 != 0) return "error: (" + ai + ") holds up to 5 country codes of 3 digits";
        for (std::size_t at = 0; at < piece.size(); at += 3) {
            if (!IsCountry(piece.substr(at, 3))) return "error: (" + ai + ") " + piece.substr(at, 3) + " is no ISO 3166 country code";
        }
    } else if (check == "iso3166alpha2") {
        // CountryLetters must be sorted for this search, and the comparison is case-sensitive.
        if (!std::binary_search(std::begin(CountryLetters), std::end(CountryLetters), std::string_view(piece))) {
            return about + " is no ISO 3166 alpha-2 country code";
        }
    } else if (check == "iso4217") {
        if (!std::binary_search(std::begin(CurrencyNumbers), std::end(CurrencyNumbers), std::stoi(piece))) {
            return about + " is no ISO 4217 currency code";
        }
    } else if (check == "hhmm") {
        if (!time(0)) return about + " is not a time HHMM";
    } else if (check == "yymmddhhmm") {
        // ValidDate takes the first six digits and time the four after them. A day of 00 is not
        // accepted together with a time.
        if (!ValidDate(piece, false) || !time(6)) return about + " is not a date and time YYMMDDHHMM";
    } else if (check == "yymmddhh") {
        if (!ValidDate(piece, false) || Two(piece, 6) > 23) return about + " is not a date and hour YYMMDDHH";
    } else if (check == "mmss") {
        // The optional part is "N..4", so one or three digits can arrive. They are refused by size
        // first, which keeps Two from reading past the end.
        if ((piece.size() != 2 && piece.size() != 4) || Two(piece, 0) > 59 || (piece.size() == 4 && Two(piece, 2) > 59)) {
            return about + " is not minutes MM or minutes and seconds MMSS";
        }
    } else if (check == "yyyymmdd" || check == "yyyymmddhhmm") {
        // A four-digit year allows the full Gregorian leap rule, unlike the two digits ValidDate
        // has: 20000229 is a date, 19000229 is not.
        const int year = Two(piece, 0) * 100 + Two(piece, 2);
        const int month = Two(piece, 4), day = Two(piece, 6);
        static constexpr int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        const bool date = month >= 1 && month <= 12 && day >= 1 && day <= (month == 2 && !leap ? 28 : Days[month - 1]);
        // The time is read only for the longer form; the eight-digit piece has nothing at places 8
        // to 11.
        if (!date || (check == "yyyymmddhhmm" && !time(8))) {
            return about + (check == "yyyymmdd" ? " is not a date YYYYMMDD" : " is not a date and time YYYYMMDDHHMM");
        }
    } else if (check == "yesno") {
        if (piece != "0" && piece != "1") return "error: (" + ai + ") is 0 or 1, not " + piece;
    } else if (check == "zero") {
        if (piece != "0") return "error: (" + ai + ") begins with 0";
    } else if (check == "nozero") {
        if (piece[0] == '0') return "error: (" + ai + ") does not begin with 0";
    } else if (check == "iban") {
        if (!ValidIban(piece)) return "error: (" + ai + ") " + piece.substr(0, 40) + " is no IBAN: its check fails";
    } else if (check == "latlong") {
        // Both halves are ten digits long, as the format is N20, so comparing them as text orders
        // them as numbers would be. 1800000000 passes and 1800000001 does not.
        if (piece.substr(0, 10) > "1800000000") return "error: (" + ai + ") latitude " + piece.substr(0, 10) + " is past 1800000000";
        if (piece.substr(10) > "3600000000") return "error: (" + ai + ") longitude " + piece.substr(10) + " is past 3600000000";
    }
    // An empty check name, or one that matches no branch, also ends here and passes.
    return {};
}

// Why value does not fit the AI's format, or empty.
std::string CheckValue(const std::string& ai, const Ai& entry, const std::string& value) {
    // Walks the parts of the format from left to right and cuts one piece of the value for each. A
    // piece has its length tested first, then its characters, then its check, because the checks
    // do arithmetic on characters they take to be digits. The first failure ends the walk and its
    // message is returned.
    const std::vector<Part> parts = PartsOf(entry.Format);
    const std::string needs = "error: (" + ai + ") needs " + Describe(parts);
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const std::size_t left = value.size() - at;
        // A part takes what it can up to its most; the parts after it their least.
        std::size_t least = 0;
        // Optional parts reserve nothing, so a mandatory part before them takes all it can and
        // they get what remains.
        for (std::size_t k = i + 1; k < parts.size(); ++k) {
            if (!parts[k].Optional) least += static_cast<std::size_t>(parts[k].Min);
        }
        // For "N1 X1 N1" and a value of two characters, the first part finds left = 2 and least =
        // 2, so take is 0 and the value is refused. For "N13,csum [N..12]" and 15 digits, the
        // parts take 13 and 2. The comparison of left with least keeps the unsigned subtraction
        // from wrapping.
        std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(part.Max), left >= least ? left - least : 0);
        // An optional part with nothing left for it is skipped, and its check does not run on an
        // empty piece.
        if (take == 0 && part.Optional) continue;
        if (take < static_cast<std::size_t>(part.Min)) return needs;
        const std::string piece = value.substr(at, take);
        const std::string_view set = SetOf(part.Type);
        for (std::size_t k = 0; k < piece.size(); ++k) {
            if (set.find(piece[k]) == std::string_view::npos) {
                const auto c = static_cast<unsigned char>(piece[k]);
                // A byte outside printable ASCII is shown by its number, so that control
                // characters do not get into the message.
                std::string shown = c >= 32 && c < 127 ? std::string(1, piece[k]) : "byte " + std::to_string(c);
                // The place counts from 1 over the AI's whole value, not within the part.
                return "error: (" + ai + ") holds '" + shown + "' at " + std::to_string(at + k + 1) + ": " +
                       Describe(parts).substr(0, 60);
            }
        }
        if (part.Check == "csum") {
            const int expected = CheckDigit(piece);
            if (piece.back() - '0' != expected) {
                // CheckElement finds ") check " in this message, and in the one for the character
                // pair, and turns it into ResultBadCheckDigit. Rewording either changes the result
                // code.
                return "error: (" + ai + ") check digit is " + std::to_string(expected) + ", not " + piece.back();
            }
        } else if (part.Check == "csumalpha") {
            // The pair needs at least one character before it, while "X..25" alone would let a
            // single character through.
            if (piece.size() < 3) return needs;
            const std::string pair = CheckPair(piece.substr(0, piece.size() - 2));
            if (piece.substr(piece.size() - 2) != pair) {
                return "error: (" + ai + ") check character pair is " + pair + ", not " + piece.substr(piece.size() - 2);
            }
        } else if (part.Check == "yymmdd" || part.Check == "yymmd0") {
            if (!ValidDate(piece, part.Check == "yymmd0")) return "error: (" + ai + ") " + piece + " is not a date YYMMDD";
        } else if (const std::string why = CheckSpecial(ai, part.Check, piece); !why.empty()) {
            return why;
        }
        at += take;
    }
    // Characters beyond what the last part can take remain here: 123 for the two-digit AI 20
    // leaves one over.
    if (at != value.size()) return needs;
    return {};
}

// Empty text is not digits, so FindAi answers null for it. The comparison with '0' and '9' does
// not depend on the locale.
bool Digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The span points at the static table itself, so it stays valid for the whole run.
std::span<const Ai> AiTable() { return Table; }

// Returns the first entry of the same length that matches digit by digit, or null. The pointer
// leads into the static table and is not to be freed. A code spelled with its 'n', such as "310n",
// is refused, since only digits are looked up.
const Ai* FindAi(std::string_view digits) {
    if (!Digits(digits)) return nullptr;
    for (const Ai& ai : Table) {
        if (ai.Code.size() != digits.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < digits.size() && match; ++i) {
            // Digits are compared as characters: with MaxN '5', 3102 finds "310n", while 3107
            // finds nothing.
            match = ai.Code[i] == 'n' ? digits[i] <= ai.MaxN : ai.Code[i] == digits[i];
        }
        if (match) return &ai;
    }
    return nullptr;
}

// What an AI asks of the others in one symbol: at least one of Requires
// beside it, none of Excludes.
struct Association {
    std::string_view Ai;
    std::string_view Requires;  // AIs separated by spaces
    // Separated by spaces like Requires; an empty list in either field asks nothing.
    std::string_view Excludes;
};

// An AI may have several rows, as 01 does, and each row whose AI is present is tested in this
// order, the first broken one giving the message. Codes are compared as whole text, so an 'n' has
// no special meaning here and a row for a measure would have to name its exact digits.
constexpr Association Associations[] = {
    {"01", "", "02"},
    {"02", "37", "01"},
    {"10", "01 02 03 8006", ""},
    {"17", "01 02 03 8006", ""},
    {"21", "01 03 8006", ""},
    {"254", "414", ""},
    {"8200", "01", ""},
    {"422", "", "426"},
    {"426", "", "422"},
    {"01", "", "8006"},
    {"22", "01", ""},
    {"235", "01", ""},
    {"250", "01 8006", ""},
    {"251", "01 8006", ""},
    {"8019", "8017 8018", ""},
    {"8020", "415", ""},
    {"8111", "255", ""},
};

// The words are views into text, which must outlive them; the rules pass string literals. Empty
// text gives an empty list, which is how a rule without requirements is recognised.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// "(01), (03) or (8006)".
std::string OneOf(const std::vector<std::string_view>& ais) {
    std::string words;
    for (std::size_t i = 0; i < ais.size(); ++i) {
        // The first place is tested before the last, so a list of one gets no " or ": "(37)".
        words += i == 0 ? "" : i + 1 == ais.size() ? " or " : ", ";
        words += "(" + std::string(ais[i]) + ")";
    }
    return words;
}

// The elements' associations: an AI repeated with another value, an AI
// without one it needs, two that exclude each other. Empty when they hold;
// an AI given twice with one value stands once.
std::string CheckAssociations(std::vector<Element>& elements) {
    // Repeats are settled before the rules are tested. The vector is changed in place, so the
    // caller goes on with the list free of duplicates.
    for (std::size_t i = 0; i < elements.size(); ++i) {
        for (std::size_t j = i + 1; j < elements.size();) {
            if (elements[j].AiDigits != elements[i].AiDigits) {
                ++j;
            } else if (elements[j].Value == elements[i].Value) {
                // j stays where it is, because the erase moves the next element into its place.
                elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                return "error: (" + elements[i].AiDigits + ") is given twice with two values";
            }
        }
    }
    const auto given = [&](std::string_view ai) {
        return std::any_of(elements.begin(), elements.end(), [&](const Element& e) { return e.AiDigits == ai; });
    };
    for (const Association& rule : Associations) {
        if (!given(rule.Ai)) continue;
        const std::vector<std::string_view> needed = Words(rule.Requires);
        // One of the needed AIs is enough: 21 is satisfied by 01, 03 or 8006.
        if (!needed.empty() && std::none_of(needed.begin(), needed.end(), given)) {
            return "error: (" + std::string(rule.Ai) + ") needs " + OneOf(needed);
        }
        for (const std::string_view other : Words(rule.Excludes)) {
            if (given(other)) return "error: (" + std::string(rule.Ai) + ") and (" + std::string(other) + ") exclude each other";
        }
    }
    return {};
}

// Goes by the first two digits alone, not by the format in the table. 3102 is predefined through
// "31", but 8005 is not, although its data is always six digits, and so it is followed by a
// separator.
bool PredefinedLength(std::string_view ai) {
    return std::find(std::begin(PredefinedPrefixes), std::end(PredefinedPrefixes), ai.substr(0, 2)) !=
           std::end(PredefinedPrefixes);
}

// Without gs1 the text is used unchecked as both data and caption, and Elements stays empty.
ElementStrings SymbolText(std::string_view text, bool gs1) {
    if (gs1) return ReadElementStrings(text);
    ElementStrings strings;
    strings.Data = text;
    strings.Caption = text;
    return strings;
}

// Leaves the last digit out of the sum, so the full number can be passed whether its check digit
// is right or not. The text must hold at least one character, since size() - 1 would wrap on an
// empty one, and all must be digits.
int CheckDigit(std::string_view digits) {
    int sum = 0;
    const std::size_t n = digits.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // Weights 3 and 1 from the digit before the check digit backwards.
        sum += (digits[n - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    }
    // For 12345670 the sum over 1234567 is 21+6+15+4+9+2+3 = 60, and 10 - 0 would give 10; the
    // outer modulo makes it 0.
    return (10 - sum % 10) % 10;
}

std::string CheckPair(std::string_view characters) {
    // Weights: the first primes, the largest for the first character.
    std::vector<int> primes;
    // Collects as many primes as there are characters, by trial division with those already found.
    // The first candidate, 2, meets an empty list and is taken.
    for (int candidate = 2; primes.size() < characters.size(); ++candidate) {
        if (std::all_of(primes.begin(), primes.end(), [&](int p) { return candidate % p != 0; })) primes.push_back(candidate);
    }
    int sum = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::size_t value = Set82.find(characters[i]);
        // A character outside the set has no value, so there is no pair and the result is empty.
        // CheckValue has tested the characters before it calls.
        if (value == std::string_view::npos) return {};
        // The place in Set82 is the character's value, so the order of that string must not
        // change. For "12" the values are 14 and 15 and the weights 3 and 2: 42 + 30 = 72.
        sum += static_cast<int>(value) * primes[characters.size() - 1 - i];
    }
    sum %= 1021;
    // The remainder is split in base 32: 72 gives 2 and 8, which are '4' and 'A'. The largest,
    // 1020, gives 31 and 28, so both places stay inside Set32.
    return {Set32[static_cast<std::size_t>(sum / 32)], Set32[static_cast<std::size_t>(sum % 32)]};
}

// Reads bracketed text such as "(01)...(10)..." in one pass: it finds an AI, collects its value up
// to the next one, has CheckElement test the pair, and stores it. FromElements then checks the
// elements against each other and builds the data and caption.
ElementStrings ReadElementStrings(std::string_view text) {
    ElementStrings out;
    const auto fail = [&](std::string error, int result = ResultInvalidInput) {
        // Errors are kept shorter than TextCapacity. Elements read before the failure stay in the
        // result, but Data and Caption are not built.
        out.Error = error.size() < TextCapacity ? std::move(error) : error.substr(0, TextCapacity - 1);
        out.Result = result;
        return out;
    };
    // An AI: '(' and two to four digits and ')'.
    const auto aiAt = [&](std::size_t at, std::size_t& close) {
        // Tests only the shape, not whether the AI exists. On success close is the place of the
        // ')'; after a failure it must not be used.
        if (at >= text.size() || text[at] != '(') return false;
        close = text.find(')', at);
        return close != std::string_view::npos && close - at - 1 >= 2 && close - at - 1 <= 4 &&
               Digits(text.substr(at + 1, close - at - 1));
    };
    std::size_t at = 0, close = 0;
    // Text that does not start with an AI is not read at all. An opening bracket that is never
    // closed gets its own message.
    if (!aiAt(0, close)) {
        if (text.starts_with('(') && text.find(')') == std::string_view::npos) {
            return fail("error: GS1: missing ')' after the AI");
        }
        return fail(std::string(NotElementStrings));
    }
    while (at < text.size()) {
        // Called only for close: at is either 0, tested above, or the place where the value loop
        // stopped at an AI.
        aiAt(at, close);
        const std::string ai(text.substr(at + 1, close - at - 1));
        if (FindAi(ai) == nullptr) return fail("error: (" + ai + ") is not a GS1 application identifier", ResultBadCharacters);
        // The value runs to the next AI; "\(" is a bracket of the value.
        std::string value;
        std::size_t i = close + 1;
        std::size_t next = 0;
        while (i < text.size() && !aiAt(i, next)) {
            // Steps over the backslash so that the bracket is added without being tested as an AI:
            // "\(12)" in a value gives "(12)". A backslash before anything else is kept as it is.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '(') {
                ++i;
            } else if (text[i] == '(' && i + 2 < text.size() && Digits(text.substr(i + 1, 2))) {
                // An AI whose bracket is not closed where it should be.
                std::size_t digits = 2;
                while (digits < 4 && i + 1 + digits < text.size() && Digits(text.substr(i + 1 + digits, 1))) ++digits;
                // In "(10)AB(21XY" the second bracket has two digits but no ')', so the message
                // names (21. A bracket not followed by two digits, as in "(A)", is taken as part
                // of the value.
                return fail("error: GS1: missing ')' after (" + std::string(text.substr(i + 1, digits)));
            }
            value += text[i++];
        }
        // Tested before CheckElement so that the message names the cause rather than just an unfit
        // character. At the end of the text no AI follows, and a last space is left to
        // CheckElement.
        if (!value.empty() && value.back() == ' ' && i < text.size()) {
            return fail("error: GS1: a space before (" + std::string(text.substr(i + 1, next - i - 1)) +
                        "): element strings follow one another without one");
        }
        int result = ResultOk;
        if (const std::string why = CheckElement(ai, value, result); !why.empty()) return fail(why, result);
        out.Elements.push_back({ai, value});
        at = i;
    }
    // The elements are handed over only after each has passed alone, because an AI may need one
    // that comes later in the text.
    return FromElements(std::move(out.Elements));
}

// Checks one AI with its value, returns the message or an empty string, and sets result on every
// path. The AI is given without brackets and the value without escapes.
std::string CheckElement(std::string_view ai, std::string_view value, int& result) {
    const Ai* entry = FindAi(ai);
    result = ResultBadCharacters;
    if (entry == nullptr) return "error: (" + std::string(ai) + ") is not a GS1 application identifier";
    result = ResultInvalidInput;
    // An empty value stops here, so CheckValue gets at least one character.
    if (value.empty()) return "error: (" + std::string(ai) + ") has no data";
    std::string why = CheckValue(std::string(ai), *entry, std::string(value));
    // The kind of failure is read back from the wording of the message; failures other than a
    // wrong check digit or pair keep ResultInvalidInput.
    if (why.find(") check ") != std::string::npos) result = ResultBadCheckDigit;
    if (why.size() >= TextCapacity) why.resize(TextCapacity - 1);
    if (why.empty()) result = ResultOk;
    return why;
}

// Tests only how the elements go together, so each value should have passed CheckElement before.
// The vector is taken by value, and removing repeats does not touch a caller's copy.
ElementStrings FromElements(std::vector<Element> elements) {
    ElementStrings out;
    out.Elements = std::move(elements);
    // Has to run before the loop, since it may remove repeated elements and the loop depends on
    // which one is last.
    if (std::string why = CheckAssociations(out.Elements); !why.empty()) {
        if (why.size() >= TextCapacity) why.resize(TextCapacity - 1);
        out.Error = std::move(why);
        out.Result = ResultInvalidInput;
        return out;
    }
    for (std::size_t k = 0; k < out.Elements.size(); ++k) {
        const Element& element = out.Elements[k];
        out.Data += element.AiDigits + element.Value;
        // A reader needs the separator to see where data without a predefined length ends. (10)ABC
        // followed by (21)7 gives "10ABC", the separator and "217"; the last element needs none,
        // as the symbol ends there.
        if (k + 1 < out.Elements.size() && !PredefinedLength(element.AiDigits)) out.Data += Separator;
        out.Caption += "(" + element.AiDigits + ")" + element.Value;
    }
    return out;
}

}  // namespace kestrova::gs1
