// scripts/gallery, run into a folder of the test's own: it writes a sample
// of each family and a table of them, and every sample scans wherever a
// decoder reads its symbology.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tests/support/decode.h"
#include "tests/support/picture_files.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using ZXing::BarcodeFormat;

// Decoded need only occur within what the decoder returns, so a symbol may read as more than its
// entry says. FullAscii stays off unless an entry sets it.
struct Scan {
    BarcodeFormat Format;
    std::string Decoded;
    bool FullAscii = false;
};

// The samples that a decoder reads, and what it reads.
const std::map<std::string, Scan> Scanned = {
    {"code128.png", {BarcodeFormat::Code128, "Kestrova 128"}},
    {"gs1-128.png", {BarcodeFormat::Code128, "0112345678901231"}},
    {"ean13.png", {BarcodeFormat::EAN13, "4006381333931"}},
    {"ean8.png", {BarcodeFormat::EAN8, "96385074"}},
    {"upca.png", {BarcodeFormat::UPCA, "012345678905"}},
    {"upce.png", {BarcodeFormat::UPCE, "01234565"}},
    {"isbn.png", {BarcodeFormat::EAN13, "9780306406157"}},
    {"code39.png", {BarcodeFormat::Code39, "KESTROVA-39"}},
    {"code39-full-ascii.png", {BarcodeFormat::Code39, "Kestrova 39", true}},
    {"pzn.png", {BarcodeFormat::Code39, "-1234562"}},
    {"code93.png", {BarcodeFormat::Code93, "Kestrova 93"}},
    {"itf.png", {BarcodeFormat::ITF, "12345678"}},
    {"itf14.png", {BarcodeFormat::ITF, "15400141288763"}},
    {"leitcode.png", {BarcodeFormat::ITF, "21308326031015"}},
    {"identcode.png", {BarcodeFormat::ITF, "213480750167"}},
    {"codabar.png", {BarcodeFormat::Codabar, "A40156B"}},
    {"qrcode.png", {BarcodeFormat::QRCode, "https://kestrova.example/labels"}},
    {"datamatrix.png", {BarcodeFormat::DataMatrix, "SN 4711-2026-KESTROVA1"}},
    {"gs1-datamatrix.png", {BarcodeFormat::DataMatrix, "0109501101530003172801311" "0AB-123\x1D" "21SN123"}},
    {"aztec.png", {BarcodeFormat::Aztec, "Kestrova boarding pass LH 400 FRA-JFK 17A"}},
    {"pdf417.png", {BarcodeFormat::PDF417, "SHIP TO: KESTROVA LABELS, 1200 MAIN ST, SPRINGFIELD IL 62704"}},
    {"pdf417-compact.png", {BarcodeFormat::PDF417, "Kestrova compact PDF417"}},
    {"databar.png", {BarcodeFormat::DataBar, "09501101530003"}},
    {"databar-expanded.png", {BarcodeFormat::DataBarExpanded, "(01)98898765432106(3103)001750(15)261231"}},
    {"gs1-dl-qrcode.png", {BarcodeFormat::QRCode, "https://id.gs1.org/01/09506000134352/10/ABC123?17=261231"}},
};

// The samples of symbologies that no decoder we have reads.
const std::set<std::string> Unscanned = {
    "code16k.png",   "code11.png",          "matrix-2of5.png", "industrial-2of5.png", "iata-2of5.png",
    "datalogic-2of5.png", "plessey.png",    "msi-mod10.png",   "telepen.png",         "telepen-numeric.png",
    "pharmacode.png", "pharmacode-2track.png", "flattermarken.png", "fim.png",        "postnet.png",
    "planet.png",    "auspost.png",         "rm4scc.png",      "usps-imb.png",
};

// Each file in the gallery folder must have its row in the table and its name in Scanned or
// Unscanned; only those in Scanned are decoded.
TEST(Gallery, EverySampleIsListedAndScansWhereADecoderReadsIt) {
    const testing::TemporaryFolder temporary("kestrova-gallery");
    const fs::path& folder = temporary.Path();
    // The script gets the program to run in the variable KESTROVA and the folder to write to as
    // its argument. Single quotes keep a path with spaces in one piece. What it prints to stderr
    // goes to a file, so that a failure can show it.
    const std::string command = "KESTROVA='" KESTROVA_COMMAND "' '" KESTROVA_SOURCE "/scripts/gallery' '" +
                                folder.string() + "' 2> '" + (folder / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not the exit code: WEXITSTATUS means something only after
    // WIFEXITED has ruled out an end by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::ReadFile(folder / "stderr");
    // A run that exits with 0 must have been silent too.
    EXPECT_EQ(testing::ReadFile(folder / "stderr"), "");

    const std::string table = testing::ReadFile(folder / "gallery.md");
    std::set<std::string> samples;
    for (const auto& entry : fs::directory_iterator(folder / "gallery")) {
        const std::string name = entry.path().filename().string();
        samples.insert(name);
        SCOPED_TRACE(name);
        // For code128.png the table must show the image under the name code128, and a cell of code
        // that ends in the path gallery/code128.png.
        EXPECT_NE(table.find("| ![" + entry.path().stem().string() + "](gallery/" + name + ") |"), std::string::npos);
        EXPECT_NE(table.find(" gallery/" + name + "` |"), std::string::npos);
        const auto scan = Scanned.find(name);
        if (scan == Scanned.end()) {
            // A new sample fails here until it is entered in one of the two lists.
            EXPECT_TRUE(Unscanned.count(name)) << "a sample the test does not know";
            continue;
        }
        const std::optional<Bitmap> picture = testing::ReadPng(testing::ReadFile(entry.path()));
        ASSERT_TRUE(picture.has_value());
        ZXing::DecodeHints hints;
        // Plain Code 39 has no small letters. The extended mode turns pairs such as +E back into
        // e, which "Kestrova 39" needs.
        hints.setTryCode39ExtendedMode(scan->second.FullAscii);
        // Without this the start and stop letters are dropped, and A40156B would come back as
        // 40156.
        hints.setReturnCodabarStartEnd(true);
        const std::optional<std::string> decoded = testing::DecodeBytes(*picture, scan->second.Format, hints);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_NE(decoded->find(scan->second.Decoded), std::string::npos) << *decoded;
    }
    // The loop has looked up each file in the lists; the count finds listed samples that were not
    // written. 25 scanned and 19 unscanned make 44.
    EXPECT_EQ(samples.size(), Scanned.size() + Unscanned.size());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrova
