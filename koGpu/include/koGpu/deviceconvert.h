// Conversions between element types in device code, written out so that both back ends give
// the same bits: a plain C++ cast of an out-of-range or NaN floating value to an integer is
// undefined, while the GPU's conversion saturates and sends NaN to 0. These helpers do what
// the GPU does, on the host and on the device alike.
#pragma once

#include <koGpu/cudaplatform.h>

#include <cstdint>

namespace ko {
namespace device {

// Truncation toward zero to a signed 32-bit integer, saturating at its limits; NaN gives 0.
__host__ __device__ inline std::int32_t toInt32(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
__host__ __device__ inline std::int32_t toInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Truncation toward zero to an unsigned 32-bit integer: negative values and NaN give 0, values
// of 2^32 and above the largest value.
__host__ __device__ inline std::uint32_t toUint32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    return static_cast<std::uint32_t>(v);
}
__host__ __device__ inline std::uint32_t toUint32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967296.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(v);
}

// Rounds to the nearest float; values beyond float's range become infinities, as on the GPU.
__host__ __device__ inline float toFloat(double v) {
    if (v > 3.4028234663852886e38) {
        const double beyond = 3.4028235677973366e38;  // halfway to the next power of two
        return v >= beyond ? __builtin_huge_valf() : 3.4028234663852886e38f;
    }
    if (v < -3.4028234663852886e38) {
        const double beyond = -3.4028235677973366e38;
        return v <= beyond ? -__builtin_huge_valf() : -3.4028234663852886e38f;
    }
    return static_cast<float>(v);
}

// The 32-bit value that a `long` element stands for: long is a 32-bit pixel type in ko,
// whatever the platform's width, so arithmetic on it wraps at 32 bits.
__host__ __device__ inline long wrapLong(long long v) {
    return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

}  // namespace device
}  // namespace ko
