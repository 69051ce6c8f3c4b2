// Brightness and contrast on the CPU: a linear map about the middle of the type's range.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

namespace ko {

template <class T>
Image<T> ImageProcessor<T>::adjustBrightnessContrast(const Image<T>& image, const double& contrast,
                                                     const double& brightness) {
    // Every element is written below, in storage order.
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType(),
                    detail::Uninitialised{});
    // The middle of the range from the integer maximum: 128, 32768, and 1 (not 0.5) for float
    // and double, whose maximum 1.0 is the integer 1.
    const int maximum = static_cast<int>(maxIntensity<T>());
    const double mid = (maximum + 1) / 2.0;
    detail::mapPixels(image.data(), result.data(), image.size(), [=](T value) {
        const double v = static_cast<double>(detail::pixelValue(value));
        const double y = contrast * (v - mid) + mid + brightness;
        return saturateCast<T>(detail::truncateToInt(y));
    });
    return result;
}

#define KO_INSTANTIATE_BRIGHTNESS(T)                               \
    template Image<T> ImageProcessor<T>::adjustBrightnessContrast( \
        const Image<T>& image, const double& contrast, const double& brightness);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_BRIGHTNESS)
#undef KO_INSTANTIATE_BRIGHTNESS

}  // namespace ko
