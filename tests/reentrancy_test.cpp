// Below the service everything is reentrant: threads that each have their own
// Workspace and RenderSlots encode and render at once, with no lock, and get
// exactly the pictures they would get alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/workspace.h"
#include "render/renderer.h"
#include "service/label.h"

namespace kestrova {
namespace {

struct Label {
    int symbology;
    const char* text;
    int charSize;  // 0: no caption
    const char* face;
    int rotate;
};

// Different families, fonts and sizes, so that the threads' font caches keep
// changing and every encoder's working storage is in use at once.
const Label Labels[] = {
    {20, "KESTROVA-128", 20, "arial", 0},
    {8, "CODE39", 16, "", 0},
    {3, "1234567890", 0, nullptr, 90},
    {18, "A1234B", 24, "DejaVu Sans", 0},
    {23, "Code 16K rows", 12, "arial", 0},
    {47, "80523", -18, "arial", 1},
    {32, "Telepen", 14, "Liberation Serif", 0},
    {53, "64570080", 0, nullptr, 0},
    {25, "code93", 22, "", 180},
};

struct Rendered {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
    bool operator==(const Rendered&) const = default;
};

Rendered Render(const Label& label, Workspace& ws, RenderSlots& slots) {
    ResetWorkspace(ws);
    ws.Symbology = label.symbology;
    CopyText(ws.CodedText, label.text);
    ws.CharSize = label.charSize;
    ws.CharSet = label.face;
    ws.BorderWidth = label.charSize != 0 ? 12 : 0;
    ws.TextAlign = 9;
    ws.RotateAngle = label.rotate;
    Rendered out;
    if (const Bitmap* picture = RenderSymbol(ws, slots)) {
        out.width = picture->Width();
        out.height = picture->Height();
        for (int y = 0; y < out.height; ++y) out.pixels.insert(out.pixels.end(), picture->Row(y), picture->Row(y) + out.width);
    }
    return out;
}

TEST(ThreadedRendering, EightThreadsGetThePicturesEachWouldGetAlone) {
    constexpr int LabelCount = static_cast<int>(std::size(Labels));
    std::vector<Rendered> alone;
    {
        auto ws = std::make_unique<Workspace>();
        RenderSlots slots;
        for (const Label& label : Labels) alone.push_back(Render(label, *ws, slots));
    }
    for (const Rendered& r : alone) ASSERT_FALSE(r.pixels.empty());

    constexpr int Threads = 8;
    constexpr int Rounds = 6;
    std::atomic<int> mismatches{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            auto ws = std::make_unique<Workspace>();
            RenderSlots slots;
            ++ready;
            while (ready < Threads) std::this_thread::yield();
            for (int i = 0; i < Rounds * LabelCount; ++i) {
                const int k = (i + t) % LabelCount;  // each thread starts elsewhere in the table
                if (!(Render(Labels[k], *ws, slots) == alone[static_cast<std::size_t>(k)])) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kestrova
