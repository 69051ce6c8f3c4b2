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

// The float that an element stands for in single-precision arithmetic: exact for the 8- and
// 16-bit types, rounded to nearest for 32-bit integers (long by its 32-bit value) and double.
__host__ __device__ inline float toFloat(char v) { return static_cast<float>(v); }
__host__ __device__ inline float toFloat(unsigned char v) { return static_cast<float>(v); }
__host__ __device__ inline float toFloat(short v) { return static_cast<float>(v); }
__host__ __device__ inline float toFloat(unsigned short v) { return static_cast<float>(v); }
__host__ __device__ inline float toFloat(int v) { return static_cast<float>(v); }
__host__ __device__ inline float toFloat(long v) {
    return static_cast<float>(static_cast<std::int32_t>(wrapLong(v)));
}
__host__ __device__ inline float toFloat(float v) { return v; }

// A float result stored in an element as the GPU stores it: float keeps it and double widens it
// exactly; int and long truncate toward zero and saturate at the 32-bit limits; short and char
// truncate to a signed 32-bit integer and keep its low bits; unsigned short and unsigned char
// truncate to an unsigned 32-bit integer (negative values and NaN give 0) and keep its low bits.
template <typename T>
__host__ __device__ T fromFloat(float v);
template <>
__host__ __device__ inline float fromFloat<float>(float v) {
    return v;
}
template <>
__host__ __device__ inline double fromFloat<double>(float v) {
    return static_cast<double>(v);
}
template <>
__host__ __device__ inline int fromFloat<int>(float v) {
    return toInt32(v);
}
template <>
__host__ __device__ inline long fromFloat<long>(float v) {
    return toInt32(v);
}
template <>
__host__ __device__ inline short fromFloat<short>(float v) {
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(toInt32(v))));
}
template <>
__host__ __device__ inline char fromFloat<char>(float v) {
    return static_cast<char>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(toInt32(v))));
}
template <>
__host__ __device__ inline unsigned short fromFloat<unsigned short>(float v) {
    return static_cast<unsigned short>(toUint32(v));
}
template <>
__host__ __device__ inline unsigned char fromFloat<unsigned char>(float v) {
    return static_cast<unsigned char>(toUint32(v));
}

}  // namespace device
}  // namespace ko
