// Our own 32-bit raster: the picture the renderer draws and the writers save.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/workspace.h"

namespace kestrova {

inline constexpr Colour White = 0xFFFFFF;

constexpr std::uint8_t RedOf(Colour c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GreenOf(Colour c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(Colour c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr Colour MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Colour>(red) | (static_cast<Colour>(green) << 8) | (static_cast<Colour>(blue) << 16);
}

// Leaves new pixels unset where the vector would zero them: a picture that
// is about to be painted whole need not be written twice.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Pixels are 0x00BBGGRR, stored top row first, left to right. The top byte of
// every pixel is kept zero.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, Colour fill);

    // A picture whose every pixel the caller paints before reading any.
    static Bitmap ToBePainted(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return pixels_.empty(); }

    Colour Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
    void SetPixel(int x, int y, Colour colour) { pixels_[Index(x, y)] = colour & 0xFFFFFF; }
    const Colour* Row(int y) const { return pixels_.data() + Index(0, y); }
    Colour* Row(int y) { return pixels_.data() + Index(0, y); }
    void Fill(Colour colour);

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Colour, UnsetAllocator<Colour>> pixels_;
};

}  // namespace kestrova
