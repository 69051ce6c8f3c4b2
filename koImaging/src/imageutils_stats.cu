// Image statistics: the mean through the pixel sum, the extremes through koGpu.
#include "imageutilsgpu.h"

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

#define KO_INSTANTIATE_STATISTICS(T) template double ImageProcessor<T>::mean(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_STATISTICS)
#undef KO_INSTANTIATE_STATISTICS

}  // namespace ko
