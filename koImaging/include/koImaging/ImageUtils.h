// Image processing: ko::ImageProcessor<T>, the stateless operations over ko::Image<T>.
// Instantiated and exported for unsigned char, unsigned short, int, long (32-bit values),
// float and double. Every operation takes its input by const reference and returns a new
// result; the GPU operations select and set the device themselves and free their device
// memory before they return.
#pragma once

#include <koImaging/exception.h>
#include <koImaging/export.h>
#include <koImaging/geometry.h>
#include <koImaging/image.h>
#include <koImaging/imagefilter.h>
#include <koImaging/imagehistogram.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ko {

// Interpolation of ImageProcessor<T>::resize.
enum ResizeMethod : std::int32_t { AUTOMATIC = 0, NEAREST = 1, BILINEAR = 2, BICUBIC = 3 };

template <class T>
class KO_IMAGING_EXPORT ImageProcessor {
  public:
    // Element-wise arithmetic on the GPU over every channel plane.
    static Image<T> sum(const Image<T>& first, const Image<T>& second);
    static std::uint64_t sum(const Image<T>& image);
    // second - first, element by element.
    static Image<T> subtract(const Image<T>& first, const Image<T>& second);
    static Image<T> subtract(const Image<T>& image, T value);
    static Image<T> divide(const Image<T>& image, T value);

    // Filtering through koGpu.
    static Image<T> applyFilter(const Image<T>& image, const ImageFilter2D& filter);
    static Image<T> gaussianBlur(const Image<T>& image, const int& size, const float& sigma);
    static Image<T> medianFilter(const Image<T>& image, const int& size);
    static Image<T> compressImage(const Image<T>& image);

    // Intensity mapping.
    static Image<T> windowLevel(const Image<T>& image, const int& window, const int& level);
    static Image<T> adjustBrightnessContrast(const Image<T>& image, const double& contrast,
                                             const double& brightness);
    static Image<T> imadjust(const Image<T>& image, int percent, int lowIn, int highIn, int lowOut,
                             int highOut);

    // Histograms.
    static ImageHistogram hist256(const Image<T>& image);
    static ImageHistogram hist(const Image<T>& image);
    static Buffer<T> getSortedPixels(const Image<T>& image);
    static Image<T> equalizeHistogram(const Image<T>& image);

    // Segmentation.
    static Image<T> threshold(const Image<T>& image, const int& thresholdValue);
    static T thresholdOtsu(const Image<T>& image);
    static Image<T> floodFill(const Image<T>& image, std::vector<Point2D<int, int>> seeds);
    static Image<T> floodFill(const Image<T>& image,
                              std::vector<std::vector<Point2D<int, int>>> contours);
    static std::vector<std::vector<Point2D<int, int>>> traceBoundary(const Image<T>& image,
                                                                     const T& value);

    // Geometry.
    static Image<T> resize(const Image<T>& image, const ImageSize& size, ResizeMethod method,
                           bool keepAspect);
    static Image<T> crop(const Image<T>& image, Rect rect);
    static Image<T> padImage(const Image<T>& image, const int& pad, const T& value);
    static Image<T> removePadding(const Image<T>& image, const int& pad);

    // Channels.
    static std::vector<Image<T>> split(const Image<T>& image);
    static Image<T> merge(const std::vector<Image<T>>& chans);
    static Image<T> greyToRGB(const Image<T>& image);
    static Image<T> rgbToGrey(const Image<T>& image);

    // Statistics.
    static double mean(const Image<T>& image);
    static void minMax(const Image<T>& image, T* min, T* max);

  private:
    static void clampPoint(Point2D<int, int>& point, int minX, int maxX, int minY, int maxY);
};

// Stacks channel 0 of each plane into one image of chans.size() channels, in the first plane's
// layout. Planes whose width or height differ from the first's are refused rather than read
// out of range.
template <class T>
Image<T> ImageProcessor<T>::merge(const std::vector<Image<T>>& chans) {
    assert(chans.size() > 0);
    if (chans.empty()) {
        return Image<T>(0, 0, 0);
    }
    const Image<T>& first = chans[0];
    for (const Image<T>& plane : chans) {
        if (plane.width() != first.width() || plane.height() != first.height()) {
            throw Exception("merge: every plane must have the size of the first plane", -1, "");
        }
    }
    const int n = static_cast<int>(chans.size());
    const ImageLayout::Type layout = first.layoutType();
    const bool knownLayout =
        layout >= ImageLayout::ROW_MAJOR && layout <= ImageLayout::COLUMN_MAJOR_FLIPPED;
    if (!knownLayout) {
        // Every position of the result is element 0: written pixel by pixel, the last one wins.
        Image<T> result(first.width(), first.height(), n, layout);
        for (int row = 0; row < result.height(); ++row) {
            for (int col = 0; col < result.width(); ++col) {
                for (int c = 0; c < n; ++c) {
                    result.setPixel(row, col, c, chans[c].pixelAtChecked(row, col, 0));
                }
            }
        }
        return result;
    }
    // Every element is written below, plane by plane.
    Image<T> result(first.width(), first.height(), n, layout, detail::Uninitialised{});
    const std::ptrdiff_t count = std::ptrdiff_t{first.width()} * first.height();
    for (int c = 0; c < n; ++c) {
        const Image<T>& plane = chans[c];
        if (plane.layoutType() == layout && plane.size() >= count) {
            // Channel 0 of a plane in the result's layout holds its pixels in the order of
            // channel c of the result.
            std::copy_n(plane.data(), count, result.data() + c * count);
            continue;
        }
        for (int row = 0; row < result.height(); ++row) {
            for (int col = 0; col < result.width(); ++col) {
                result.setPixel(row, col, c, plane.pixelAtChecked(row, col, 0));
            }
        }
    }
    return result;
}

}  // namespace ko
