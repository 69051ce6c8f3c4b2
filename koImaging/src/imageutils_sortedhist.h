// Private to the image-processing module: the sort-based histogram that hist, equalizeHistogram
// and imadjust share. Device code only.
#pragma once

#include "imageutilsgpu.h"

#include <koGpu/cudaplatform.h>
#include <koGpu/thrustdevice.h>

#include <cstdint>
#include <type_traits>

namespace ko::detail {

// What a pixel is sorted and counted as: a `long` pixel is its 32-bit value.
template <class T>
using SortKey = std::conditional_t<std::is_same_v<T, long>, std::int32_t, T>;

// The elements as keys in ascending order, and the bins of their histogram: one per whole number
// from 0 to the largest element, none without elements or with every element below 0. A NaN
// element, or a largest element whose bin count an int cannot hold, throws ko::Exception.
template <class T>
struct SortedKeys {
    DeviceArray<SortKey<T>> keys;
    int numBins = 0;
};

// `data` is left as it is.
template <class T>
SortedKeys<T> sortedKeys(const DeviceArray<T>& data);
// `data` becomes the keys where the elements are their own keys, saving a copy.
template <class T>
SortedKeys<T> sortedKeys(DeviceArray<T>&& data);

// numBins int counts: bin 0 counts the elements at or below 0, bin i the elements in (i - 1, i];
// elements above numBins - 1 (the fractions above the largest whole number) are not counted.
template <class T>
void histogramBySort(const SortedKeys<T>& sorted, DeviceVector<int>& histogram);

// The elements of `sorted` that are not above `value`, compared as the histogram compares them
// (`value` in the element's arithmetic). With it, the elements of the bins below i are
// countNotAbove(i - 1) for i of 1 and more, without the bins themselves.
template <class K>
__host__ __device__ inline int countNotAbove(const K* sorted, int n, int value) {
    int lo = 0;
    int hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (value < sorted[mid]) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

}  // namespace ko::detail
