// Channel operations on the CPU: split into planes, grey to three channels and back.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <type_traits>
#include <utility>

namespace ko {

namespace {

// Luminance back into the pixel type: integers truncate toward zero, float rounds to nearest,
// double keeps the value. The weights add up to 0.9999, so no value in range can overflow.
template <class T>
T fromGrey(double grey) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(grey);
    } else {
        return static_cast<T>(detail::truncateToInt(grey));
    }
}

}  // namespace

template <class T>
std::vector<Image<T>> ImageProcessor<T>::split(const Image<T>& image) {
    std::vector<Image<T>> planes;
    planes.reserve(static_cast<std::size_t>(image.channels()));
    for (int c = 0; c < image.channels(); ++c) {
        // Each plane keeps the input's storage order and layout.
        Image<T> plane(image.width(), image.height(), 1, image.layoutType());
        plane.setData(image.extractChannel(c));
        planes.push_back(std::move(plane));
    }
    return planes;
}

template <class T>
Image<T> ImageProcessor<T>::greyToRGB(const Image<T>& image) {
    Image<T> result(image.width(), image.height(), 3);
    for (int row = 0; row < result.height(); ++row) {
        for (int col = 0; col < result.width(); ++col) {
            const T grey = image.pixelAtChecked(row, col, 0);
            for (int c = 0; c < 3; ++c) {
                result.setPixel(row, col, c, grey);
            }
        }
    }
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::rgbToGrey(const Image<T>& image) {
    Image<T> result(image.width(), image.height(), 1, image.layoutType());
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            const double r =
                static_cast<double>(detail::pixelValue(image.pixelAtChecked(row, col, 0)));
            const double g =
                static_cast<double>(detail::pixelValue(image.pixelAtChecked(row, col, 1)));
            const double b =
                static_cast<double>(detail::pixelValue(image.pixelAtChecked(row, col, 2)));
            const double grey = 0.2989 * r + 0.587 * g + 0.114 * b;
            result.setPixel(row, col, 0, fromGrey<T>(grey));
        }
    }
    return result;
}

#define KO_INSTANTIATE_CHANNELS(T)                                                  \
    template std::vector<Image<T>> ImageProcessor<T>::split(const Image<T>& image); \
    template Image<T> ImageProcessor<T>::greyToRGB(const Image<T>& image);          \
    template Image<T> ImageProcessor<T>::rgbToGrey(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_CHANNELS)
#undef KO_INSTANTIATE_CHANNELS

}  // namespace ko
