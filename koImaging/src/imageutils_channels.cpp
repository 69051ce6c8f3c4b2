// Channel operations on the CPU: split into planes, grey to three channels and back.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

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

// The luminance of one pixel from its three channel values, in this order of operations.
template <class T>
T greyOf(T r, T g, T b) {
    const double grey = 0.2989 * static_cast<double>(detail::pixelValue(r)) +
                        0.587 * static_cast<double>(detail::pixelValue(g)) +
                        0.114 * static_cast<double>(detail::pixelValue(b));
    return fromGrey<T>(grey);
}

// out[i] = grey of (r[i], g[i], b[i]) for i in [0, n).
template <class T>
KO_HOST_CLONES void greyRun(const T* r, const T* g, const T* b, T* out, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        out[i] = greyOf(r[i], g[i], b[i]);
    }
}

}  // namespace

template <class T>
std::vector<Image<T>> ImageProcessor<T>::split(const Image<T>& image) {
    std::vector<Image<T>> planes;
    planes.reserve(static_cast<std::size_t>(image.channels()));
    const std::ptrdiff_t count = std::ptrdiff_t{image.width()} * image.height();
    for (int c = 0; c < image.channels(); ++c) {
        // Each plane keeps the input's storage order and layout: its elements are copied as
        // they lie, whatever the layout.
        Image<T> plane(image.width(), image.height(), 1, image.layoutType(),
                       detail::Uninitialised{});
        detail::copyElements(image.data() + c * count, plane.data(), count);
        planes.push_back(std::move(plane));
    }
    return planes;
}

template <class T>
Image<T> ImageProcessor<T>::greyToRGB(const Image<T>& image) {
    Image<T> result(image.width(), image.height(), 3, ImageLayout::ROW_MAJOR,
                    detail::Uninitialised{});
    const std::ptrdiff_t count = std::ptrdiff_t{image.width()} * image.height();
    if (count == 0) {
        return result;
    }
    T* out = result.data();
    if (image.size() == 0) {
        // No channel to read: every position reads the out-of-range value.
        detail::fillElements(out, result.size(), static_cast<T>(-1));
        return result;
    }
    detail::copyBlock(image.data(), detail::PlaneBlock{detail::planeAddress(image, 0), 0, 0}, out,
                      detail::PlaneBlock{detail::planeAddress(result, 0), 0, 0}, image.height(),
                      image.width());
    detail::copyElements(out, out + count, count);
    detail::copyElements(out, out + 2 * count, count);
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::rgbToGrey(const Image<T>& image) {
    const std::ptrdiff_t count = std::ptrdiff_t{image.width()} * image.height();
    if (!detail::knownLayout(image.layoutType())) {
        // Every position is element 0, read and written.
        Image<T> result(image.width(), image.height(), 1, image.layoutType());
        if (count > 0) {
            const T v = image.pixelAtChecked(0, 0, 0);
            result.setPixel(0, 0, 0, greyOf(v, v, v));
        }
        return result;
    }
    Image<T> result(image.width(), image.height(), 1, image.layoutType(), detail::Uninitialised{});
    // The result's plane lies in the input's element order, so channel c of pixel i is element
    // c x count + i. Channels the input does not have read as the out-of-range value.
    const T missing = static_cast<T>(-1);
    std::vector<T> fill(image.channels() < 3 ? static_cast<std::size_t>(count) : 0, missing);
    const T* planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c] = c < image.channels() ? image.data() + c * count : fill.data();
    }
    T* out = result.data();
    detail::parallelChunks(count, detail::kChunkElements,
                           [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                               greyRun(planes[0] + begin, planes[1] + begin, planes[2] + begin,
                                       out + begin, end - begin);
                           });
    return result;
}

#define KO_INSTANTIATE_CHANNELS(T)                                                  \
    template std::vector<Image<T>> ImageProcessor<T>::split(const Image<T>& image); \
    template Image<T> ImageProcessor<T>::greyToRGB(const Image<T>& image);          \
    template Image<T> ImageProcessor<T>::rgbToGrey(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_CHANNELS)
#undef KO_INSTANTIATE_CHANNELS

}  // namespace ko
