// Thresholds on the CPU: a two-level image at a given threshold or at Otsu's, which comes from the
// 256-bin GPU histogram.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <cstdint>
#include <type_traits>

namespace ko {
namespace {

// Up to this many pixels wB x wF x 255^2 stays below 2^63, so 64 bits hold every variance.
constexpr std::int64_t kOtsu64BitPixels = 23'000'000;

__extension__ typedef __int128 Int128;

// Otsu's method in exact integer arithmetic: the candidate t with the largest between-class
// variance, the smallest t among equal maxima, 0 when no variance is above 0. `Wide` holds
// wB x wF x (mB - mF)^2 for every candidate.
template <class Wide>
int otsuThreshold(const ImageHistogram& h, std::int64_t n) {
    std::int64_t sum = 0;
    for (int t = 0; t < h.size(); ++t) {
        sum += std::int64_t{t} * h[t];
    }
    std::int64_t wB = 0;
    std::int64_t sumB = 0;
    Wide varMax = 0;
    int threshold = 0;
    for (int t = 0; t < h.size(); ++t) {
        wB += h[t];
        if (wB == 0) {
            continue;
        }
        const std::int64_t wF = n - wB;
        if (wF == 0) {
            continue;
        }
        sumB += std::int64_t{t} * h[t];
        const std::int64_t mB = sumB / wB;
        const std::int64_t mF = (sum - sumB) / wF;
        const Wide d = mB - mF;
        const Wide varB = Wide(wB) * Wide(wF) * d * d;
        if (varB > varMax) {
            varMax = varB;
            threshold = t;
        }
    }
    return threshold;
}

}  // namespace

template <class T>
T ImageProcessor<T>::thresholdOtsu(const Image<T>& image) {
    if (image.channels() > 1) {
        throw Exception("Input image for thresholding must be grayscale.", -1, "");
    }
    if constexpr (!std::is_same_v<T, unsigned char>) {
        throw Exception("Input image for Otsu threshold must be eight bit.", -1, "");
    } else {
        const ImageHistogram h = hist256(image);
        const std::int64_t n = image.size();
        const int threshold =
            n <= kOtsu64BitPixels ? otsuThreshold<std::int64_t>(h, n) : otsuThreshold<Int128>(h, n);
        return static_cast<T>(threshold);
    }
}

template <class T>
Image<T> ImageProcessor<T>::threshold(const Image<T>& image, const int& thresholdValue) {
    const int thr = thresholdValue == -1 ? static_cast<int>(thresholdOtsu(image))
                                         : static_cast<int>(saturateCast<T>(thresholdValue));
    // Every element is written below, in storage order.
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType(),
                    detail::Uninitialised{});
    const T top = maxIntensity<T>();
    if constexpr (std::is_floating_point_v<T>) {
        // NaN is never at or above the threshold.
        const T limit = static_cast<T>(thr);
        detail::mapElements(image.data(), result.data(), image.size(),
                            [=](T v) { return v >= limit ? top : T(0); });
    } else if constexpr (sizeof(T) <= 2) {
        // The threshold lies within the type's range, so the comparison can stay in the type.
        const T limit = static_cast<T>(thr);
        detail::mapElements(image.data(), result.data(), image.size(),
                            [=](T v) { return v >= limit ? top : T(0); });
    } else {
        detail::mapElements(image.data(), result.data(), image.size(),
                            [=](T v) { return detail::pixelValue(v) >= thr ? top : T(0); });
    }
    return result;
}

#define KO_INSTANTIATE_THRESHOLD(T)                                            \
    template Image<T> ImageProcessor<T>::threshold(const Image<T>& image,      \
                                                   const int& thresholdValue); \
    template T ImageProcessor<T>::thresholdOtsu(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_THRESHOLD)
#undef KO_INSTANTIATE_THRESHOLD

}  // namespace ko
