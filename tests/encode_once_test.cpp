// A label is encoded once on its way to a file or to bytes, whatever asks for
// it: the layout, the warnings and the check that its rows are shown all
// read that one encoding.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/label_job.h"
#include "service/encode_service.h"
#include "service/label.h"
#include "symbologies/encode_observer.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

std::atomic<int> Encodings{0};

class EncodeOnceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Encodings = 0;
        SetEncodeObserver([] { ++Encodings; });
    }
    void TearDown() override { SetEncodeObserver(nullptr); }
    std::string File(const std::string& name) const { return folder_ / name; }

    const testing::TemporaryFolder folder_{"kestrova-encode-once"};
};

cli::Request CaptionedRequest(std::int16_t symbology, const char* text, std::string output) {
    cli::Request request;
    request.Symbology = symbology;
    request.CodedText = std::u16string(text, text + std::char_traits<char>::length(text));
    request.Caption = true;
    request.OutputName = std::move(output);
    return request;
}

TEST_F(EncodeOnceTest, EveryWayToALabelEncodesItOnce) {
    auto label = std::make_unique<LabelState>();
    InitLabel(*label);
    label->Workspace.Symbology = 20;
    CopyText(label->Workspace.CodedText, "ABC");
    label->Workspace.CharSize = 14;
    EncodeLabel(*label, ChooseOutputFile(File("label.png")), SaveWhen::Drawn);
    EXPECT_EQ(Encodings.exchange(0), 1) << "EncodeLabel";

    EncodeService service;
    service.InitWorkspace();
    service.put_Symbology(23);
    service.put_CodedText(u"CODE16K");
    const std::string serviceFile = File("service.bmp");
    EXPECT_EQ(service.Encode2File(std::u16string(serviceFile.begin(), serviceFile.end())), 1);
    EXPECT_EQ(Encodings.exchange(0), 1) << "Encode2File";

    // The command and each batch line: a label with a caption, whose
    // warnings are looked for, written as a file.
    for (const std::string name : {"command.png", "command.svg", "command.gif"}) {
        const cli::LabelOutcome outcome = cli::MakeLabel(CaptionedRequest(72, "1234567890123", File(name)), *label);
        EXPECT_EQ(outcome.Status, cli::ExitWritten) << name;
        EXPECT_EQ(Encodings.exchange(0), 1) << name;
    }

    // The server: drawn, then turned into bytes.
    const cli::DrawnLabel drawn = cli::DrawLabel(CaptionedRequest(8, "KESTROVA", ""), *label);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(cli::LabelBytes(drawn.Report, FormatPng, {}, bytes), nullptr);
    EXPECT_EQ(Encodings.exchange(0), 1) << "DrawLabel and LabelBytes";
    ReleaseRender(label->Render);
}

}  // namespace
}  // namespace kestrova
