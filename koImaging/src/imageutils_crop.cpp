// Cropping and padding on the CPU. Every operation keeps the input's channels and layout.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ko {

namespace {

using detail::PlaneAddress;
using detail::planeAddress;

// dst(r + dstRow, k + dstCol) = src(r + srcRow, k + srcCol) for every plane, r < rows and
// k < cols; both rectangles lie inside their images. ROW_MAJOR rows are contiguous runs and are
// copied whole; other layouts are placed through their index formula.
template <class T>
void copyBlock(const Image<T>& src, int srcRow, int srcCol, Image<T>& dst, int dstRow, int dstCol,
               int rows, int cols) {
    if (rows <= 0 || cols <= 0 || src.size() == 0 || dst.size() == 0) {
        return;
    }
    const T* in = src.data();
    T* out = dst.data();
    for (int c = 0; c < src.channels(); ++c) {
        const PlaneAddress from = planeAddress(src, c);
        const PlaneAddress to = planeAddress(dst, c);
        for (int r = 0; r < rows; ++r) {
            const T* s = in + from.at(srcRow + r, srcCol);
            T* d = out + to.at(dstRow + r, dstCol);
            if (from.colStep == 1 && to.colStep == 1) {
                std::copy_n(s, cols, d);
            } else {
                for (int k = 0; k < cols; ++k) {
                    d[k * to.colStep] = s[k * from.colStep];
                }
            }
        }
    }
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::crop(const Image<T>& image, Rect rect) {
    if (rect.width < 0 || rect.height < 0) {
        throw Exception("crop: the rectangle's width and height must not be negative", -1, "");
    }
    Image<T> result(rect.width, rect.height, image.channels(), image.layoutType());
    if (result.size() == 0) {
        return result;
    }
    // Every position outside the image reads as the out-of-range value of pixelAtChecked, also
    // past the right edge, where the linear index would still fall inside the next row.
    result.fillSaturated(static_cast<T>(-1));
    const std::int64_t firstRow = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t firstCol = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t endRow =
        std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, image.height());
    const std::int64_t endCol =
        std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, image.width());
    if (firstRow < endRow && firstCol < endCol) {
        copyBlock(image, static_cast<int>(firstRow), static_cast<int>(firstCol), result,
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
    Image<T> result(detail::checkedSide(image.width() + border),
                    detail::checkedSide(image.height() + border), image.channels(),
                    image.layoutType());
    result.fillSaturated(value);
    copyBlock(image, 0, 0, result, pad, pad, image.height(), image.width());
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::removePadding(const Image<T>& image, const int& pad) {
    const std::int64_t border = 2 * std::int64_t{pad};
    if (pad < 0 || border > image.width() || border > image.height()) {
        throw Exception("removePadding: the pad must lie between 0 and half the width and height",
                        -1, "");
    }
    Image<T> result(static_cast<int>(image.width() - border),
                    static_cast<int>(image.height() - border), image.channels(),
                    image.layoutType());
    result.fillSaturated(0);
    copyBlock(image, pad, pad, result, 0, 0, result.height(), result.width());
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
