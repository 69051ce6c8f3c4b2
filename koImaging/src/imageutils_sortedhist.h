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

// One int bin per whole number from 0 to the largest element: bin 0 counts the elements at or
// below 0, bin i the elements in (i - 1, i]. `data` is left as it is. Without elements, or with
// a largest element below 0, the histogram has no bins. A NaN element, or a largest element
// whose bin count an int cannot hold, throws ko::Exception.
template <class T>
void histogramBySort(const DeviceVector<T>& data, DeviceVector<int>& histogram);

}  // namespace ko::detail
