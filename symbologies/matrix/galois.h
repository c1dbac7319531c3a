// Arithmetic in the binary fields GF(2^m) that the matrix symbologies'
// Reed-Solomon codes work over, and the check words of those codes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/thread_cache.h"

namespace kestrova {

// GF(2^Bits) built from a primitive polynomial (its bit pattern, the x^Bits
// term included), with the antilogarithms stored twice over so that a
// product needs no reduction of the summed logarithms.
template <int Bits, int Primitive>
struct GaloisField {
    static constexpr int Size = 1 << Bits;
    std::array<std::uint16_t, 2 * Size> Exp{};
    std::array<std::uint16_t, Size> Log{};

    constexpr GaloisField() {
        int value = 1;
        for (int power = 0; power < Size - 1; ++power) {
            Exp[static_cast<std::size_t>(power)] = static_cast<std::uint16_t>(value);
            Log[static_cast<std::size_t>(value)] = static_cast<std::uint16_t>(power);
            value <<= 1;
            if (value & Size) value ^= Primitive;
        }
        for (int power = Size - 1; power < 2 * Size; ++power) {
            Exp[static_cast<std::size_t>(power)] = Exp[static_cast<std::size_t>(power - (Size - 1))];
        }
    }

    constexpr int Multiply(int a, int b) const {
        if (a == 0 || b == 0) return 0;
        return Exp[static_cast<std::size_t>(Log[static_cast<std::size_t>(a)] + Log[static_cast<std::size_t>(b)])];
    }
    constexpr int Power(int exponent) const { return Exp[static_cast<std::size_t>(exponent % (Size - 1))]; }
};

// The generator polynomial (x - a^first)(x - a^(first+1))...(x - a^(first+count-1)),
// its coefficients from the highest power down, the leading 1 left out.
template <class Field>
std::vector<int> GeneratorPolynomial(const Field& field, int count, int first) {
    std::vector<int> generator(static_cast<std::size_t>(count) + 1, 0);
    generator[0] = 1;
    for (int i = 0; i < count; ++i) {
        const int root = field.Power(first + i);
        // Multiplied by (x - root); in GF(2^m) minus is plus.
        for (int k = i + 1; k > 0; --k) {
            generator[static_cast<std::size_t>(k)] =
                generator[static_cast<std::size_t>(k - 1)] ^ field.Multiply(generator[static_cast<std::size_t>(k)], root);
        }
        generator[0] = field.Multiply(generator[0], root);
        // Coefficients are kept lowest power first while building.
    }
    // Lowest power first -> highest first, without the leading 1.
    std::vector<int> coefficients(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) coefficients[static_cast<std::size_t>(k)] = generator[static_cast<std::size_t>(count - 1 - k)];
    return coefficients;
}

// The check words of data: the remainder of data(x) x^count divided by the
// generator, highest power first, written to check (count words). Each step
// multiplies by the generator through logarithms taken once.
template <class Field>
void ReedSolomonCheck(const Field& field, std::span<const int> generator, std::span<const int> data,
                      std::span<int> check) {
    const std::size_t count = generator.size();
    struct GeneratorLogs {
        std::vector<int> Logs;
    };
    std::vector<int>& logs = ThreadCache<GeneratorLogs>().Logs;
    logs.resize(count);
    for (std::size_t k = 0; k < count; ++k) logs[k] = generator[k] == 0 ? -1 : field.Log[static_cast<std::size_t>(generator[k])];
    std::fill(check.begin(), check.end(), 0);
    for (const int word : data) {
        const int feedback = word ^ check[0];
        std::copy(check.begin() + 1, check.end(), check.begin());
        check[count - 1] = 0;
        if (feedback == 0) continue;
        const int log = field.Log[static_cast<std::size_t>(feedback)];
        for (std::size_t k = 0; k < count; ++k) {
            if (logs[k] >= 0) check[k] ^= field.Exp[static_cast<std::size_t>(log + logs[k])];
        }
    }
}

}  // namespace kestrova
