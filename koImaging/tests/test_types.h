// Shared helpers of the image model's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <type_traits>

namespace ko::test {

using PixelTypes = ::testing::Types<unsigned char, unsigned short, int, long, float, double>;

// Position of T in PixelTypes: selects T's column in a table of expected values.
template <class T>
constexpr std::size_t pixelTypeIndex() {
    if constexpr (std::is_same_v<T, unsigned char>) return 0;
    if constexpr (std::is_same_v<T, unsigned short>) return 1;
    if constexpr (std::is_same_v<T, int>) return 2;
    if constexpr (std::is_same_v<T, long>) return 3;
    if constexpr (std::is_same_v<T, float>) return 4;
    if constexpr (std::is_same_v<T, double>) return 5;
}

// An element whose construction fails on demand, as an allocation would.
struct Flaky {
    static inline int constructionsLeft = -1;  // -1: no limit
    int value = 0;
    Flaky() {
        if (constructionsLeft == 0) {
            throw std::bad_alloc();
        }
        if (constructionsLeft > 0) {
            --constructionsLeft;
        }
    }
};

}  // namespace ko::test
