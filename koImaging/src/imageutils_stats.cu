// Image statistics: the mean through the pixel sum, the extremes through koGpu.
#include "imageutilsgpu.h"

#include <koGpu/gpualgorithms.h>

namespace ko {

template <class T>
double ImageProcessor<T>::mean(const Image<T>& image) {
    // Three channels average their luminance; any other count averages every element. No
    // elements give 0 / 0, NaN.
    if (image.channels() == 3) {
        const Image<T> grey = rgbToGrey(image);
        return static_cast<double>(sum(grey)) / static_cast<double>(grey.size());
    }
    return static_cast<double>(sum(image)) / static_cast<double>(image.size());
}

// Over every element of every channel, on the calling thread's current device. An image without
// elements has no extremes: it is refused rather than leaving the outputs as they were.
template <class T>
void ImageProcessor<T>::minMax(const Image<T>& image, T* min, T* max) {
    if (min == nullptr || max == nullptr) {
        throw Exception("minMax: the outputs must not be null", -1, "");
    }
    if (image.size() == 0) {
        throw Exception("minMax: the image has no elements", -1, "");
    }
    GpuAlgorithms<T>::minMax(image.data(), image.size(), min, max);
}

#define KO_INSTANTIATE_STATISTICS(T)                                \
    template double ImageProcessor<T>::mean(const Image<T>& image); \
    template void ImageProcessor<T>::minMax(const Image<T>& image, T* min, T* max);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_STATISTICS)
#undef KO_INSTANTIATE_STATISTICS

}  // namespace ko
