// Cropping and padding on the CPU. Every operation keeps the input's channels and layout.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ko {

namespace {

using detail::planeAddress;
using detail::PlaneBlock;

// dst(r + dstRow, k + dstCol) = src(r + srcRow, k + srcCol) in every plane, for r < rows and
// k < cols; both rectangles lie inside their images, which share their layout.
template <class T>
void copyPlanes(const Image<T>& src, int srcRow, int srcCol, Image<T>& dst, int dstRow, int dstCol,
                int rows, int cols) {
    if (src.size() == 0 || dst.size() == 0) {
        return;
    }
    for (int c = 0; c < src.channels(); ++c) {
        detail::copyBlock(src.data(), PlaneBlock{planeAddress(src, c), srcRow, srcCol}, dst.data(),
                          PlaneBlock{planeAddress(dst, c), dstRow, dstCol}, rows, cols);
    }
}

// dst(r + row, k + col) = value in every plane, for r < rows and k < cols.
template <class T>
void fillPlanes(Image<T>& dst, int row, int col, int rows, int cols, T value) {
    if (dst.size() == 0) {
        return;
    }
    for (int c = 0; c < dst.channels(); ++c) {
        detail::fillBlock(dst.data(), PlaneBlock{planeAddress(dst, c), row, col}, rows, cols,
                          value);
    }
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::crop(const Image<T>& image, Rect rect) {
    if (rect.width < 0 || rect.height < 0) {
        throw Exception("crop: the rectangle's width and height must not be negative", -1, "");
    }
    Image<T> result =
        detail::resultImage<T>(rect.width, rect.height, image.channels(), image.layoutType());
    if (result.size() == 0) {
        return result;
    }
    const std::int64_t firstRow = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t firstCol = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t endRow =
        std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, image.height());
    const std::int64_t endCol =
        std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, image.width());
    const bool inside = firstRow == rect.y && firstCol == rect.x &&
                        endRow == std::int64_t{rect.y} + rect.height &&
                        endCol == std::int64_t{rect.x} + rect.width;
    if (!inside || !detail::knownLayout(image.layoutType())) {
        // Every position outside the image reads as the out-of-range value of pixelAtChecked,
        // also past the right edge, where the linear index would still fall inside the next row.
        detail::fillElements(result.data(), result.size(), static_cast<T>(-1));
    }
    if (firstRow < endRow && firstCol < endCol) {
        copyPlanes(image, static_cast<int>(firstRow), static_cast<int>(firstCol), result,
                   static_cast<int>(firstRow - rect.y), static_cast<int>(firstCol - rect.x),
                   static_cast<int>(endRow - firstRow), static_cast<int>(endCol - firstCol));
    }
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::padImage(const Image<T>& image, const int& pad, const T& value) {
    if (pad < 0) {
        throw Exception("padImage: the pad must not be negative", -1, "");
    }
    const std::int64_t border = 2 * std::int64_t{pad};
    Image<T> result = detail::resultImage<T>(detail::checkedSide(image.width() + border),
                                             detail::checkedSide(image.height() + border),
                                             image.channels(), image.layoutType());
    // The border value as fillSaturated writes it: capped at the largest value of T.
    constexpr T cap = detail::largestValue<T>();
    const T fill = value > cap ? cap : value;
    if (!detail::knownLayout(image.layoutType())) {
        result.fillSaturated(value);
    } else {
        const int w = image.width();
        const int h = image.height();
        fillPlanes(result, 0, 0, pad, result.width(), fill);
        fillPlanes(result, pad + h, 0, pad, result.width(), fill);
        fillPlanes(result, pad, 0, h, pad, fill);
        fillPlanes(result, pad, pad + w, h, pad, fill);
    }
    copyPlanes(image, 0, 0, result, pad, pad, image.height(), image.width());
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::removePadding(const Image<T>& image, const int& pad) {
    const std::int64_t border = 2 * std::int64_t{pad};
    if (pad < 0 || border > image.width() || border > image.height()) {
        throw Exception("removePadding: the pad must lie between 0 and half the width and height",
                        -1, "");
    }
    Image<T> result = detail::resultImage<T>(static_cast<int>(image.width() - border),
                                             static_cast<int>(image.height() - border),
                                             image.channels(), image.layoutType());
    copyPlanes(image, pad, pad, result, 0, 0, result.height(), result.width());
    return result;
}

template <class T>
void ImageProcessor<T>::clampPoint(Point2D<int, int>& point, int minX, int maxX, int minY,
                                   int maxY) {
    // The lower bound first: with min above max the coordinate ends at max.
    if (point.x < minX) {
        point.x = minX;
    }
    if (point.x > maxX) {
        point.x = maxX;
    }
    if (point.y < minY) {
        point.y = minY;
    }
    if (point.y > maxY) {
        point.y = maxY;
    }
}

#define KO_INSTANTIATE_CROP(T)                                                                 \
    template Image<T> ImageProcessor<T>::crop(const Image<T>& image, Rect rect);               \
    template Image<T> ImageProcessor<T>::padImage(const Image<T>& image, const int& pad,       \
                                                  const T& value);                             \
    template Image<T> ImageProcessor<T>::removePadding(const Image<T>& image, const int& pad); \
    template void ImageProcessor<T>::clampPoint(Point2D<int, int>& point, int minX, int maxX,  \
                                                int minY, int maxY);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_CROP)
#undef KO_INSTANTIATE_CROP

}  // namespace ko
