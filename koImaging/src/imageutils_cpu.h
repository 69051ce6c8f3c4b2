// Private to the image-processing module: what its CPU operations share.
#pragma once

#include <koImaging/image.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

namespace ko::detail {

// Truncation toward zero to int. A plain cast is undefined outside the int range; this one
// saturates at the 32-bit limits and sends NaN to 0, as the GPU's conversion does. It is written
// as selects rather than branches so that loops over it vectorise.
template <class F>
int truncateToInt(F value) {
    static_assert(std::is_floating_point_v<F>, "truncateToInt converts float or double");
    constexpr F lower = F(-2147483648.0);
    constexpr F upper = F(2147483648.0);
    // The largest value below 2^31: 2^31 - 128 in float, 2^31 - 1 in double.
    constexpr F top = std::is_same_v<F, float> ? F(2147483520.0f) : F(2147483647.0);
    // NaN fails both comparisons and is sent to 0 at the end.
    F clamped = value > lower ? value : lower;
    clamped = clamped < top ? clamped : top;
    const int truncated = static_cast<int>(clamped);
    const int saturated = value >= upper ? std::numeric_limits<int>::max() : truncated;
    return std::isnan(value) ? 0 : saturated;
}

// The value of a pixel for arithmetic: `long` pixels are 32-bit values whatever the platform's
// long, every other type is taken as it is.
template <class T>
auto pixelValue(T value) {
    if constexpr (std::is_same_v<T, long>) {
        return static_cast<std::int32_t>(value);
    } else {
        return value;
    }
}

// Element (row, col) of one channel plane lies at origin + row * rowStep + col * colStep. Every
// index layout is affine in row and column, so one walk serves them all; steps of 0 reproduce a
// layout value outside the known ones, whose every position maps to element 0.
struct PlaneAddress {
    std::ptrdiff_t origin;
    std::ptrdiff_t rowStep;
    std::ptrdiff_t colStep;

    std::ptrdiff_t at(std::ptrdiff_t row, std::ptrdiff_t col) const {
        return origin + row * rowStep + col * colStep;
    }
};

// Only for an image with at least one element, so that the probes below stay meaningful.
template <class T>
PlaneAddress planeAddress(const Image<T>& image, int chan) {
    const std::ptrdiff_t origin = image.index(0, 0, chan);
    return PlaneAddress{origin, image.index(1, 0, chan) - origin, image.index(0, 1, chan) - origin};
}

// A side computed in 64 bits, failing like any other allocation when it leaves the int range.
inline int checkedSide(std::int64_t side) {
    if (side < 0 || side > std::numeric_limits<int>::max()) {
        throw std::bad_alloc();
    }
    return static_cast<int>(side);
}

}  // namespace ko::detail
