#include "image/png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrova {

namespace {

constexpr int BytesPerPixel = 3;

// libpng's adaptive choice: the filter whose output has the smallest sum of
// bytes taken as signed magnitudes, the earlier filter winning a tie.
std::uint64_t SignedSum(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

void ToRgb(const Colour* pixels, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x, rgb += 3) {
        const Colour colour = pixels[x];
        rgb[0] = RedOf(colour);
        rgb[1] = GreenOf(colour);
        rgb[2] = BlueOf(colour);
    }
}

}  // namespace

bool SameRow(const Bitmap& picture, int y) {
    return std::memcmp(picture.Row(y), picture.Row(y - 1), sizeof(Colour) * static_cast<std::size_t>(picture.Width())) == 0;
}

// libpng leaves out the filters that look at the row above in a picture of
// one row, and those that look to the left in a picture one pixel wide.
PngRowFilter::PngRowFilter(const Bitmap& picture)
    : picture_(picture),
      left_(picture.Width() > 1),
      above_(picture.Height() > 1),
      row_(BytesPerPixel * static_cast<std::size_t>(picture.Width())),
      prior_(row_.size(), 0),
      trial_(row_.size()),
      filtered_(row_.size() + 1) {}

const std::uint8_t* PngRowFilter::FilterRow(int y) {
    std::uint8_t* out = filtered_.data();
    const std::size_t count = row_.size();
    if (y > 0 && SameRow(picture_, y)) {
        // Up gives all zeros, which the adaptive choice takes unless None
        // gives zeros as well.
        const bool allZero = std::all_of(prior_.begin(), prior_.end(), [](std::uint8_t b) { return b == 0; });
        out[0] = allZero ? PngFilterNone : PngFilterUp;
        std::fill(out + 1, out + 1 + count, 0);
        return out;
    }
    ToRgb(picture_.Row(y), picture_.Width(), row_.data());
    const std::uint8_t* row = row_.data();
    const std::uint8_t* prior = prior_.data();
    out[0] = PngFilterNone;
    std::memcpy(out + 1, row, count);
    std::uint64_t best = SignedSum(row, count);
    const auto consider = [&](PngFilter filter, auto predict) {
        for (std::size_t i = 0; i < count; ++i) {
            const int a = i >= BytesPerPixel ? row[i - BytesPerPixel] : 0;
            const int c = i >= BytesPerPixel ? prior[i - BytesPerPixel] : 0;
            trial_[i] = static_cast<std::uint8_t>(row[i] - predict(a, prior[i], c));
        }
        const std::uint64_t sum = SignedSum(trial_.data(), count);
        if (sum < best) {
            best = sum;
            out[0] = filter;
            std::memcpy(out + 1, trial_.data(), count);
        }
    };
    if (left_) consider(PngFilterSub, [](int a, int, int) { return a; });
    if (above_) consider(PngFilterUp, [](int, int b, int) { return b; });
    if (left_ && above_) {
        consider(PngFilterAverage, [](int a, int b, int) { return (a + b) >> 1; });
        consider(PngFilterPaeth, PaethPredictor);
    }
    std::swap(row_, prior_);
    return out;
}

}  // namespace kestrova
