// Private to gpualgorithms.cu (and its tests): comparator networks that leave the median of 9 or
// 25 values in the middle position, for values with a total order (integers, and floating
// values without NaN and -0). The median of such values is one value whatever finds it, so the
// networks give the bits of any other selection, with far fewer comparisons than a selection
// sort: 19 for 9 values (Paeth's network), 113 for 25 (Batcher's odd-even merge sort of 32,
// pruned to what reaches the middle). Both are checked on every input of zeros and ones, which
// by the 0-1 principle covers every input.
#pragma once

#include <koGpu/cudaplatform.h>

namespace ko::median {

// Which outputs of a comparator the median still needs: both, the smaller only (left at
// `low`), or the larger only (left at `high`).
enum Keep : signed char { kBoth, kMin, kMax };

struct Comparator {
    signed char low;
    signed char high;
    Keep keep;
};

__device__ constexpr Comparator kNetwork9[] = {
    {1, 2, kBoth}, {4, 5, kBoth}, {7, 8, kBoth}, {0, 1, kBoth}, {3, 4, kBoth},
    {6, 7, kBoth}, {1, 2, kBoth}, {4, 5, kBoth}, {7, 8, kBoth}, {0, 3, kMax},
    {5, 8, kMin},  {4, 7, kBoth}, {3, 6, kMax},  {1, 4, kMax},  {2, 5, kMin},
    {4, 7, kMin},  {4, 2, kBoth}, {6, 4, kMax},  {4, 2, kMin}};

__device__ constexpr Comparator kNetwork25[] = {
    {0, 1, kBoth},   {2, 3, kBoth},   {4, 5, kBoth},   {6, 7, kBoth},   {8, 9, kBoth},
    {10, 11, kBoth}, {12, 13, kBoth}, {14, 15, kBoth}, {16, 17, kBoth}, {18, 19, kBoth},
    {20, 21, kBoth}, {22, 23, kBoth}, {0, 2, kBoth},   {1, 3, kBoth},   {4, 6, kBoth},
    {5, 7, kBoth},   {8, 10, kBoth},  {9, 11, kBoth},  {12, 14, kBoth}, {13, 15, kBoth},
    {16, 18, kBoth}, {17, 19, kBoth}, {20, 22, kBoth}, {21, 23, kBoth}, {1, 2, kBoth},
    {5, 6, kBoth},   {9, 10, kBoth},  {13, 14, kBoth}, {17, 18, kBoth}, {21, 22, kBoth},
    {0, 4, kBoth},   {1, 5, kBoth},   {2, 6, kBoth},   {3, 7, kBoth},   {8, 12, kBoth},
    {9, 13, kBoth},  {10, 14, kBoth}, {11, 15, kBoth}, {16, 20, kBoth}, {17, 21, kBoth},
    {18, 22, kBoth}, {19, 23, kBoth}, {2, 4, kBoth},   {3, 5, kBoth},   {10, 12, kBoth},
    {11, 13, kBoth}, {18, 20, kBoth}, {19, 21, kBoth}, {1, 2, kBoth},   {3, 4, kBoth},
    {5, 6, kBoth},   {9, 10, kBoth},  {11, 12, kBoth}, {13, 14, kBoth}, {17, 18, kBoth},
    {19, 20, kBoth}, {21, 22, kBoth}, {0, 8, kBoth},   {1, 9, kBoth},   {2, 10, kBoth},
    {3, 11, kBoth},  {4, 12, kBoth},  {5, 13, kBoth},  {6, 14, kBoth},  {7, 15, kMin},
    {16, 24, kBoth}, {4, 8, kBoth},   {5, 9, kBoth},   {6, 10, kBoth},  {7, 11, kBoth},
    {20, 24, kBoth}, {2, 4, kBoth},   {3, 5, kBoth},   {6, 8, kBoth},   {7, 9, kBoth},
    {10, 12, kBoth}, {11, 13, kBoth}, {18, 20, kBoth}, {19, 21, kBoth}, {22, 24, kBoth},
    {1, 2, kBoth},   {3, 4, kBoth},   {5, 6, kBoth},   {7, 8, kBoth},   {9, 10, kBoth},
    {11, 12, kBoth}, {13, 14, kMin},  {17, 18, kBoth}, {19, 20, kBoth}, {21, 22, kBoth},
    {23, 24, kBoth}, {0, 16, kMax},   {1, 17, kMax},   {2, 18, kMax},   {3, 19, kMax},
    {4, 20, kMax},   {5, 21, kMax},   {6, 22, kMin},   {7, 23, kMin},   {8, 24, kMin},
    {8, 16, kMax},   {9, 17, kMax},   {10, 18, kMin},  {11, 19, kMin},  {12, 20, kMin},
    {13, 21, kMin},  {6, 10, kMax},   {7, 11, kMax},   {12, 16, kMin},  {13, 17, kMin},
    {10, 12, kMax},  {11, 13, kMin},  {11, 12, kMax}};

template <int N>
struct Network;
template <>
struct Network<9> {
    static constexpr int kSize = sizeof(kNetwork9) / sizeof(Comparator);
    __device__ static constexpr const Comparator& at(int i) { return kNetwork9[i]; }
};
template <>
struct Network<25> {
    static constexpr int kSize = sizeof(kNetwork25) / sizeof(Comparator);
    __device__ static constexpr const Comparator& at(int i) { return kNetwork25[i]; }
};

// The median of the N values, which the network leaves at (N - 1) / 2; the other positions
// hold what the network left there.
template <int N, typename U>
__device__ inline U medianOf(U (&v)[N]) {
#if defined(__CUDACC__)
#pragma unroll
#else
#pragma GCC unroll 128
#endif
    for (int i = 0; i < Network<N>::kSize; ++i) {
        const Comparator c = Network<N>::at(i);
        const U a = v[c.low];
        const U b = v[c.high];
        // Two comparisons, not one shared: each is then a select of its own (a minimum or a
        // maximum instruction for floats) rather than a branch that swaps.
        if (c.keep != kMax) v[c.low] = b < a ? b : a;
        if (c.keep != kMin) v[c.high] = a < b ? b : a;
    }
    return v[(N - 1) / 2];
}

}  // namespace ko::median
