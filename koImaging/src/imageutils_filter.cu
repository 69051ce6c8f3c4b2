// Filtering and intensity compression through koGpu: one GPU call per channel plane, or one for
// the whole element array. koGpu selects and sets the device and checks its own CUDA calls.
#include "imageutilsgpu.h"

#include <koGpu/gpualgorithms.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ko {
namespace {

// koGpu's windows span size / 2 elements on either side, which matches size x size weights or
// values only for an odd size of at least 1; anything else is refused before koGpu is called.
void requireOddSize(int size, const char* operation, const char* what) {
    if (size < 1 || size % 2 == 0) {
        throw Exception(std::string(operation) + ": the " + what +
                            " size must be odd and positive, got " + std::to_string(size),
                        -1, "");
    }
}

// What koGpu refuses only once it knows the device (a median window whose tile does not fit in
// a block's shared memory) is bad input too: it reaches the caller as a ko::Exception.
template <class Call>
void callGpu(const char* operation, Call call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        throw Exception(std::string(operation) + ": " + e.what(), -1, "");
    }
}

// The result: the input's shape and layout. The GPU calls below write every element of it (each
// channel plane whole, or the whole array), and a failed call throws it away, so its elements
// start undefined: a copy of the input set to 0 cost two passes over the image for nothing.
template <class T>
Image<T> resultLike(const Image<T>& image) {
    return Image<T>(image.width(), image.height(), image.channels(), image.layoutType(),
                    detail::Uninitialised{});
}

// Runs `filterPlane(source plane, result plane)` for every channel plane, whatever the channel
// count; an image without elements makes no call.
template <class T, class FilterPlane>
void forEachPlane(const char* operation, const Image<T>& image, Image<T>& result,
                  FilterPlane filterPlane) {
    const std::ptrdiff_t plane = std::ptrdiff_t{image.width()} * image.height();
    if (plane == 0) return;
    for (int c = 0; c < image.channels(); ++c) {
        callGpu(operation,
                [&] { filterPlane(image.data() + c * plane, result.data() + c * plane); });
    }
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::applyFilter(const Image<T>& image, const ImageFilter2D& filter) {
    requireOddSize(filter.size(), "applyFilter", "filter");
    Image<T> result = resultLike(image);
    forEachPlane("applyFilter", image, result, [&](const T* source, T* destination) {
        GpuAlgorithms<T>::convolve2D(source, destination, image.height(), image.width(),
                                     filter.filter(), filter.size());
    });
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::gaussianBlur(const Image<T>& image, const int& size,
                                         const float& sigma) {
    Image<T> result = resultLike(image);
    // Refuses an even or non-positive size with a ko::Exception.
    const GaussianFilter gaussian(size, sigma);
    forEachPlane("gaussianBlur", image, result, [&](const T* source, T* destination) {
        GpuAlgorithms<T>::convolve2D(source, destination, image.height(), image.width(),
                                     gaussian.filter(), gaussian.size());
    });
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::medianFilter(const Image<T>& image, const int& size) {
    requireOddSize(size, "medianFilter", "window");
    Image<T> result = resultLike(image);
    forEachPlane("medianFilter", image, result, [&](const T* source, T* destination) {
        GpuAlgorithms<T>::medianFilter2D(source, destination, image.height(), image.width(), size);
    });
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::compressImage(const Image<T>& image) {
    Image<T> result = resultLike(image);
    if (result.size() == 0) return result;
    const T top = maxIntensity<T>();
    GpuAlgorithms<T>::multiplyScalarAndClamp(image.data(), result.data(), image.size(), top, top);
    return result;
}

#define KO_INSTANTIATE_FILTERS(T)                                                              \
    template Image<T> ImageProcessor<T>::applyFilter(const Image<T>& image,                    \
                                                     const ImageFilter2D& filter);             \
    template Image<T> ImageProcessor<T>::gaussianBlur(const Image<T>& image, const int& size,  \
                                                      const float& sigma);                     \
    template Image<T> ImageProcessor<T>::medianFilter(const Image<T>& image, const int& size); \
    template Image<T> ImageProcessor<T>::compressImage(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_FILTERS)
#undef KO_INSTANTIATE_FILTERS

}  // namespace ko
