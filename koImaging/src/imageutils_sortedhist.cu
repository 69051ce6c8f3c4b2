// Histograms by sorting: one bin per whole number up to the largest value, and the sorted pixels.
// Thrust alone, on the calling thread's current device.
#include "imageutils_sortedhist.h"

#include <thrust/adjacent_difference.h>
#include <thrust/binary_search.h>
#include <thrust/copy.h>
#include <thrust/functional.h>
#include <thrust/inner_product.h>
#include <thrust/iterator/counting_iterator.h>
#include <thrust/sort.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace ko {
namespace {

// 1 GiB of counts, on the device and again in the result.
constexpr int kMostHistogramBins = 1 << 28;

}  // namespace

namespace detail {
namespace {

[[noreturn]] void throwTooManyBins() {
    throw Exception("histogram: the largest pixel value needs more bins than an int can count", -1,
                    "");
}

// The largest element plus 1 in the element's arithmetic, truncated: 0 below 0, and refused
// where an int cannot hold it, instead of asking for an absurd allocation.
template <class K>
int binCount(K largest) {
    if constexpr (std::is_floating_point_v<K>) {
        const K bins = largest + K(1);
        if (bins >= K(2147483648.0)) {
            throwTooManyBins();
        }
        return bins > K(0) ? static_cast<int>(bins) : 0;
    } else {
        const std::int64_t bins = static_cast<std::int64_t>(largest) + 1;
        if (bins > std::numeric_limits<int>::max()) {
            throwTooManyBins();
        }
        return bins > 0 ? static_cast<int>(bins) : 0;
    }
}

template <class T>
void requireNumbers(const DeviceArray<T>& data) {
    if constexpr (std::is_floating_point_v<T>) {
        // NaN has no place in the order of the values, so there would be no largest one.
        const bool anyNan =
            thrust::inner_product(thrustDevice(), data.begin(), data.end(), data.begin(), false,
                                  thrust::logical_or<bool>(), thrust::not_equal_to<T>());
        if (anyNan) {
            throw Exception("histogram: a pixel value is not a number", -1, "");
        }
    }
}

template <class T>
SortedKeys<T> sortKeys(DeviceArray<SortKey<T>>&& keys) {
    thrust::sort(thrustDevice(), keys.begin(), keys.end());
    const int numBins = keys.empty() ? 0 : binCount(keys.at(keys.size() - 1));
    return SortedKeys<T>{std::move(keys), numBins};
}

}  // namespace

template <class T>
SortedKeys<T> sortedKeys(const DeviceArray<T>& data) {
    requireNumbers(data);
    DeviceArray<SortKey<T>> keys(data.size());
    thrust::copy(thrustDevice(), data.begin(), data.end(), keys.begin());
    return sortKeys<T>(std::move(keys));
}

template <class T>
SortedKeys<T> sortedKeys(DeviceArray<T>&& data) {
    if constexpr (std::is_same_v<SortKey<T>, T>) {
        requireNumbers(data);
        return sortKeys<T>(std::move(data));
    } else {
        return sortedKeys(static_cast<const DeviceArray<T>&>(data));
    }
}

template <class T>
void histogramBySort(const SortedKeys<T>& sorted, DeviceVector<int>& histogram) {
    histogram.resize(sorted.numBins);
    // Elements not above i, then the differences of neighbours: the count of each bin.
    thrust::upper_bound(thrustDevice(), sorted.keys.begin(), sorted.keys.end(),
                        thrust::counting_iterator<int>(0),
                        thrust::counting_iterator<int>(sorted.numBins), histogram.begin());
    thrust::adjacent_difference(thrustDevice(), histogram.begin(), histogram.end(),
                                histogram.begin());
}

#define KO_INSTANTIATE_HISTOGRAM_BY_SORT(T)                           \
    template SortedKeys<T> sortedKeys<T>(const DeviceArray<T>& data); \
    template SortedKeys<T> sortedKeys<T>(DeviceArray<T> && data);     \
    template void histogramBySort<T>(const SortedKeys<T>& sorted, DeviceVector<int>& histogram);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_HISTOGRAM_BY_SORT)
#undef KO_INSTANTIATE_HISTOGRAM_BY_SORT

}  // namespace detail

template <class T>
ImageHistogram ImageProcessor<T>::hist(const Image<T>& image) {
    DeviceArray<T> data(image.data(), static_cast<std::size_t>(image.size()));
    const detail::SortedKeys<T> sorted = detail::sortedKeys(std::move(data));
    // The bins follow the largest value, not the pixels: a single bright pixel of a small image
    // could ask for gigabytes of them.
    if (sorted.numBins > kMostHistogramBins) {
        throw Exception("hist: the largest pixel value needs " + std::to_string(sorted.numBins) +
                            " bins (" + std::to_string(std::int64_t{sorted.numBins} * 4) +
                            " bytes); a histogram has at most " +
                            std::to_string(kMostHistogramBins),
                        -1, "");
    }
    DeviceVector<int> histogram;
    detail::histogramBySort(sorted, histogram);
    ImageHistogram result(static_cast<int>(histogram.size()));
    // Without bins there is no array to copy into.
    if (!histogram.empty()) {
        thrust::copy(histogram.begin(), histogram.end(), result.data());
    }
    return result;
}

template <class T>
Buffer<T> ImageProcessor<T>::getSortedPixels(const Image<T>& image) {
    using K = detail::SortKey<T>;
    Buffer<T> result(image.size());
    if (image.size() == 0) return result;
    DeviceArray<T> data(image.data(), static_cast<std::size_t>(image.size()));
    if constexpr (std::is_same_v<K, T>) {
        thrust::sort(thrustDevice(), data.begin(), data.end());
        data.copyTo(result.data());
    } else {
        DeviceArray<K> keys(data.size());
        thrust::copy(thrustDevice(), data.begin(), data.end(), keys.begin());
        thrust::sort(thrustDevice(), keys.begin(), keys.end());
        thrust::copy(keys.begin(), keys.end(), result.data());
    }
    return result;
}

#define KO_INSTANTIATE_SORTED_HISTOGRAM(T)                                  \
    template ImageHistogram ImageProcessor<T>::hist(const Image<T>& image); \
    template Buffer<T> ImageProcessor<T>::getSortedPixels(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_SORTED_HISTOGRAM)
#undef KO_INSTANTIATE_SORTED_HISTOGRAM

}  // namespace ko
