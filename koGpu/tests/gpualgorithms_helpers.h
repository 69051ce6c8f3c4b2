// What the tests of GpuAlgorithms share: the element types, planes as vectors, and the plain
// references that the GPU results are compared with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ko::test {

using AlgorithmTypes =
    ::testing::Types<char, unsigned char, short, unsigned short, int, long, float, double>;

template <typename T>
std::vector<T> plane(std::initializer_list<int> values) {
    std::vector<T> result;
    for (int v : values) result.push_back(static_cast<T>(v));
    return result;
}

// A float sum stored in T as the GPU stores it, written out from the rules rather than from the
// library's helpers.
template <typename T>
T referenceStore(float sum) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(sum);
    } else {
        const double t = std::isnan(sum) ? 0.0 : std::trunc(static_cast<double>(sum));
        if constexpr (std::is_signed_v<T>) {
            const auto v = static_cast<std::int64_t>(std::clamp(t, -2147483648.0, 2147483647.0));
            if constexpr (sizeof(T) >= 4) {
                return static_cast<T>(v);
            } else {
                const std::int64_t modulus = std::int64_t{1} << (8 * sizeof(T));
                std::int64_t low = ((v % modulus) + modulus) % modulus;
                if (low >= modulus / 2) low -= modulus;
                return static_cast<T>(low);
            }
        } else {
            const auto v = static_cast<std::uint64_t>(std::clamp(t, 0.0, 4294967295.0));
            return static_cast<T>(v % (std::uint64_t{1} << (8 * sizeof(T))));
        }
    }
}

// convolve2D as plainly as it can be written: edge replicated, weights not mirrored, one fused
// multiply-add per weight, row after row.
template <typename T>
std::vector<T> referenceConvolve(const std::vector<T>& src, int rows, int cols,
                                 const std::vector<float>& weights, int k) {
    std::vector<T> dst(src.size());
    const int r = k / 2;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            float sum = 0.0f;
            for (int i = 0; i < k; ++i) {
                for (int j = 0; j < k; ++j) {
                    const int sy = std::clamp(y + i - r, 0, rows - 1);
                    const int sx = std::clamp(x + j - r, 0, cols - 1);
                    const float v = static_cast<float>(src[sy * cols + sx]);
                    sum = std::fma(v, weights[i * k + j], sum);
                }
            }
            dst[y * cols + x] = referenceStore<T>(sum);
        }
    }
    return dst;
}

template <typename T>
T median(std::vector<T> window) {
    std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
    return window[window.size() / 2];
}

// The 2-D median with 0 outside the plane; `select` takes each window, row after row.
template <typename T, typename Select>
std::vector<T> referenceMedian2D(const std::vector<T>& src, int rows, int cols, int k,
                                 Select select) {
    std::vector<T> dst(src.size());
    const int r = k / 2;
    std::vector<T> window;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            window.clear();
            for (int sy = y - r; sy <= y + r; ++sy) {
                for (int sx = x - r; sx <= x + r; ++sx) {
                    const bool inside = sy >= 0 && sy < rows && sx >= 0 && sx < cols;
                    window.push_back(inside ? src[sy * cols + sx] : T(0));
                }
            }
            dst[y * cols + x] = select(window);
        }
    }
    return dst;
}
template <typename T>
std::vector<T> referenceMedian2D(const std::vector<T>& src, int rows, int cols, int k) {
    return referenceMedian2D(src, rows, cols, k, [](const std::vector<T>& w) { return median(w); });
}

// The 3-D median with the nearest edge element outside the volume.
template <typename T>
std::vector<T> referenceMedian3D(const std::vector<T>& src, int rows, int cols, int slices, int k) {
    std::vector<T> dst(src.size());
    const int r = k / 2;
    std::vector<T> window;
    for (int z = 0; z < slices; ++z) {
        for (int p = 0; p < rows; ++p) {
            for (int q = 0; q < cols; ++q) {
                window.clear();
                for (int dz = -r; dz <= r; ++dz) {
                    for (int dp = -r; dp <= r; ++dp) {
                        for (int dq = -r; dq <= r; ++dq) {
                            const int zz = std::clamp(z + dz, 0, slices - 1);
                            const int pp = std::clamp(p + dp, 0, rows - 1);
                            const int qq = std::clamp(q + dq, 0, cols - 1);
                            window.push_back(src[(zz * rows + pp) * cols + qq]);
                        }
                    }
                }
                dst[(z * rows + p) * cols + q] = median(window);
            }
        }
    }
    return dst;
}

}  // namespace ko::test
