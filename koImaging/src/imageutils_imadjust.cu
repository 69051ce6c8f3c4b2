// Contrast stretching: [lowIn, highIn] spread over the type's range, optionally with lowIn and
// highIn taken from percentiles of the sorted-pixel histogram. The mapping runs on the CPU.
#include "imageutils_cpu.h"
#include "imageutils_sortedhist.h"

#include <thrust/copy.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace ko {
namespace {

struct InputRange {
    int lowIn;
    int highIn;
};

// The first bins whose cumulative counts reach percent and 100 - percent of one plane's pixels:
// the first bin i whose exclusive prefix sum of the sorted-pixel histogram reaches the count, or
// the bin count when none does. That sum is 0 for bin 0 and the number of elements not above
// i - 1 for the others, which the sorted elements give without the bins, so that the memory
// follows the pixels rather than the largest value. The counts are formed in 64 bits, so
// planes of any size work.
template <class T>
InputRange percentileRange(const Image<T>& image, int percent) {
    std::vector<detail::SortKey<T>> keys;
    int numBins = 0;
    {
        DeviceArray<T> data(image.data(), static_cast<std::size_t>(image.size()));
        const detail::SortedKeys<T> sorted = detail::sortedKeys(std::move(data));
        numBins = sorted.numBins;
        keys.resize(sorted.keys.size());
        sorted.keys.copyTo(keys.data());
    }
    const int count = static_cast<int>(keys.size());
    const std::int64_t n = std::int64_t{image.width()} * image.height();
    const std::int64_t lowCount = n * percent / 100;
    const std::int64_t highCount = n * (100 - percent) / 100;
    const auto firstReaching = [&](std::int64_t reach) {
        if (numBins == 0 || reach <= 0) return 0;
        int lo = 1;
        int hi = numBins;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (detail::countNotAbove(keys.data(), count, mid - 1) >= reach) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    return InputRange{firstReaching(lowCount), firstReaching(highCount)};
}

// v - lowIn as an int, not below 0: exact for the integer types, truncated (saturating, NaN to 0)
// for float and double.
template <class T>
std::int64_t offsetFromLow(T v, int lowIn) {
    if constexpr (std::is_floating_point_v<T>) {
        const int d = detail::truncateToInt(v - static_cast<T>(lowIn));
        return d < 0 ? 0 : d;
    } else {
        const std::int64_t d = std::int64_t{detail::pixelValue(v)} - lowIn;
        return d < 0 ? 0 : d;
    }
}

// The stretch of one pixel value. An empty input range is a step at lowIn: values above it go to
// highOut, also floating values less than 1 above it, whose truncated offset is 0.
template <class T>
struct Stretch {
    int lowIn;
    std::int64_t width;
    float scale;
    int lowOut;
    int highOut;

    T operator()(T v) const {
        std::int64_t t = 0;
        if (width == 0) {
            bool above = false;
            if constexpr (std::is_floating_point_v<T>) {
                above = v > static_cast<T>(lowIn);
            } else {
                above = detail::pixelValue(v) > lowIn;
            }
            t = above ? highOut : lowOut;
        } else {
            const std::int64_t d = offsetFromLow(v, lowIn);
            t = std::int64_t{detail::truncateToInt(static_cast<float>(d) * scale + 0.5f)} + lowOut;
        }
        if (t > highOut) {
            t = highOut;
        }
        const int clamped = static_cast<int>(std::clamp<std::int64_t>(
            t, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        return saturateCast<T>(clamped);
    }
};

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::imadjust(const Image<T>& image, int percent, int lowIn, int highIn,
                                     int lowOut, int highOut) {
    percent = std::clamp(percent, 0, 100);
    if (percent > 0) {
        const InputRange range = percentileRange(image, percent);
        lowIn = range.lowIn;
        highIn = range.highIn;
    }

    // The width of the input range in 64 bits: an int difference could wrap.
    const std::int64_t width = std::int64_t{highIn} - lowIn;
    const float scale = static_cast<float>(maxIntensity<T>()) / static_cast<float>(width);
    const Stretch<T> stretch{lowIn, width, scale, lowOut, highOut};
    if (!detail::knownLayout(image.layoutType())) {
        // Every position is element 0: it alone is remapped.
        Image<T> result = image.clone();
        if (image.size() > 0) {
            result[0] = stretch(image.data()[0]);
        }
        return result;
    }
    // Channel 0 is the first width x height elements in every known layout, and the stretch
    // depends on the value alone: that plane is mapped element by element, the others copied.
    Image<T> result =
        detail::resultImage<T>(image.width(), image.height(), image.channels(), image.layoutType());
    const std::ptrdiff_t plane =
        std::min<std::ptrdiff_t>(std::ptrdiff_t{image.width()} * image.height(), image.size());
    detail::mapPixels(image.data(), result.data(), plane, stretch);
    detail::copyElements(image.data() + plane, result.data() + plane, image.size() - plane);
    return result;
}

#define KO_INSTANTIATE_IMADJUST(T)                                                               \
    template Image<T> ImageProcessor<T>::imadjust(const Image<T>& image, int percent, int lowIn, \
                                                  int highIn, int lowOut, int highOut);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_IMADJUST)
#undef KO_INSTANTIATE_IMADJUST

}  // namespace ko
