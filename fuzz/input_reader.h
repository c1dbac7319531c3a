// Reads a fuzz input front to back; past its end every value is zero and
// every text empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/raster.h"

namespace kestrova::fuzzing {

struct InputReader {
    const std::uint8_t* data;
    std::size_t size;

    template <class T>
    T Next() {
        T value{};
        if (size >= sizeof value) {
            std::memcpy(&value, data, sizeof value);
            data += sizeof value;
            size -= sizeof value;
        } else {
            size = 0;
        }
        return value;
    }

    // Three bytes: red, green, blue.
    Colour NextColour() {
        const auto red = Next<std::uint8_t>();
        const auto green = Next<std::uint8_t>();
        return MakeColour(red, green, Next<std::uint8_t>());
    }

    // The bytes up to the next zero byte or the end, cut to fit buffer.
    template <std::size_t N>
    void NextText(char (&buffer)[N]) {
        buffer[0] = '\0';
        if (size == 0) return;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
        const std::size_t length = zero != nullptr ? static_cast<std::size_t>(zero - data) : size;
        const std::size_t kept = length < N - 1 ? length : N - 1;
        std::memcpy(buffer, data, kept);
        buffer[kept] = '\0';
        const std::size_t used = zero != nullptr ? length + 1 : length;
        data += used;
        size -= used;
    }
};

}  // namespace kestrova::fuzzing
