#include "app/symbology_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestrova::cli {
namespace {

TEST(SymbologyNames, NamesGiveTheirNumbers) {
    const struct {
        std::string Name;
        int Code;
    } cases[] = {
        {"code128", 20},         {"gs1-128", 16},       {"code128-no-c", 60},     {"sscc18", 75},
        {"ean13", 13},           {"ean8", 13},          {"upca", 34},             {"upce", 37},
        {"isbn", 69},            {"code39", 8},         {"code39-mod43", 105},    {"code39-full-ascii", 9},
        {"logmars", 50},         {"pzn", 52},           {"code93", 25},           {"code11", 1},
        {"matrix-2of5", 2},      {"industrial-2of5", 7}, {"iata-2of5", 4},        {"datalogic-2of5", 6},
        {"itf", 3},              {"itf14", 72},         {"leitcode", 21},         {"identcode", 22},
        {"codabar", 18},         {"plessey", 86},       {"msi", 47},              {"msi-mod10", 101},
        {"msi-mod11-mod10", 104}, {"telepen", 32},      {"telepen-numeric", 100}, {"pharmacode", 51},
        {"pharmacode-2track", 53}, {"flattermarken", 28}, {"fim", 49},            {"postnet", 40},
        {"planet", 82},          {"auspost", 63},       {"rm4scc", 70},           {"usps-imb", 85},
        {"code16k", 23},         {"code39-full-ascii-mod43", 106},
        // Case, '-' and '_' do not count.
        {"Code128", 20},         {"CODE-128", 20},      {"gs1_128", 16},          {"GS1128", 16},
        {"USPS_IMB", 85},        {"pharmacode2track", 53}, {"-itf-14-", 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SymbologyCode(c.Name), c.Code);
    }
    // A name without a number (QR Code's) gives none.
    for (const std::string unknown : {"", "-", "20", "code", "code1280", "ean-14", "qr", "qrcode"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(SymbologyCode(unknown), std::nullopt);
    }
}

TEST(SymbologyNames, NoTwoNamesMatchTheSameText) {
    std::set<int> codes;
    std::set<std::string> named;
    for (const SymbologyName& entry : SymbologyNames()) {
        codes.insert(entry.Code);
        if (entry.Name.empty()) continue;
        EXPECT_EQ(SymbologyCode(entry.Name), entry.Code) << entry.Name;
        std::string folded;
        for (const char c : entry.Name) {
            if (c != '-') folded += c;
        }
        EXPECT_TRUE(named.insert(folded).second) << entry.Name;
        EXPECT_EQ(entry.Name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos)
            << entry.Name;
    }
    EXPECT_EQ(codes.size(), 106u);
    EXPECT_EQ(*codes.begin(), 1);
    EXPECT_EQ(*codes.rbegin(), 106);
}

TEST(SymbologyNames, AnUnknownNameFindsTheNearest) {
    const struct {
        std::string Name;
        std::vector<std::string> Nearest;
    } cases[] = {
        {"code12", {"code11", "code128", "code128-no-c", "code39"}},
        {"pharma", {"pharmacode", "pharmacode-2track"}},
        {"Telepn", {"telepen"}},
        {"rm4sc", {"rm4scc"}},
        {"ean-14", {"ean13", "ean8", "ean"}},
        {"qr-code", {"qrcode", "gs1-qrcode", "gs1-dl-qrcode"}},
        {"imb", {"usps-imb", "itf", "fim", "isbn"}},  // a part of a name comes first
        {"xyzzy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(NearestSymbologyNames(c.Name), c.Nearest);
    }
}

}  // namespace
}  // namespace kestrova::cli
