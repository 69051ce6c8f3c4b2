// Flood fill on the CPU: contour points become a two-level mask of the input's size, filled
// 4-connected from each contour's centroid.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ko {

namespace {

using detail::truncateToInt;

// Mean of the points; the list must not be empty. The sums are taken in 64 bits so that no
// list of int coordinates can overflow them.
Point2D<double, double> pointsCentroid(const std::vector<Point2D<int, int>>& points) {
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    for (const Point2D<int, int>& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    const double count = static_cast<double>(points.size());
    return Point2D<double, double>(static_cast<double>(sumX) / count,
                                   static_cast<double>(sumY) / count);
}

// Halves away from zero, as std::round does.
Point2D<int, int> roundPoint(const Point2D<double, double>& p) {
    return Point2D<int, int>(truncateToInt(std::round(p.x)), truncateToInt(std::round(p.y)));
}

// The mask being built, one byte per pixel of a row-major plane (1 where set), so that the fill
// runs over contiguous rows whatever the pixel type and layout of the result.
class Mask {
  public:
    Mask(int width, int height)
        : _width(width),
          _height(height),
          _set(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    bool inside(const Point2D<int, int>& p) const {
        return p.x >= 0 && p.x < _width && p.y >= 0 && p.y < _height;
    }
    unsigned char* row(int y) { return _set.data() + static_cast<std::ptrdiff_t>(y) * _width; }
    unsigned char& at(const Point2D<int, int>& p) { return row(p.y)[p.x]; }
    int width() const { return _width; }
    int height() const { return _height; }

  private:
    int _width;
    int _height;
    std::vector<unsigned char> _set;
};

// Sets the 4-connected region of blank pixels that holds `start`, span by span: the region is
// the same whatever order its pixels are visited in.
void fillRegion(Mask& mask, const Point2D<int, int>& start) {
    if (!mask.inside(start) || mask.at(start) != 0) {
        return;
    }
    std::vector<Point2D<int, int>> seeds{start};
    const int w = mask.width();
    while (!seeds.empty()) {
        const Point2D<int, int> p = seeds.back();
        seeds.pop_back();
        unsigned char* row = mask.row(p.y);
        if (row[p.x] != 0) {
            continue;
        }
        int left = p.x;
        while (left > 0 && row[left - 1] == 0) {
            --left;
        }
        int right = p.x;
        while (right + 1 < w && row[right + 1] == 0) {
            ++right;
        }
        std::fill(row + left, row + right + 1, static_cast<unsigned char>(1));
        // One seed per run of blank pixels beside the span, above and below.
        for (const int y : {p.y - 1, p.y + 1}) {
            if (y < 0 || y >= mask.height()) {
                continue;
            }
            const unsigned char* next = mask.row(y);
            int x = left;
            while (x <= right) {
                while (x <= right && next[x] != 0) {
                    ++x;
                }
                if (x > right) {
                    break;
                }
                seeds.emplace_back(x, y);
                while (x <= right && next[x] == 0) {
                    ++x;
                }
            }
        }
    }
}

// Draws one contour and fills the blank 4-connected region around its centroid.
void fillContour(Mask& mask, const std::vector<Point2D<int, int>>& contour) {
    if (contour.empty()) {
        return;
    }
    for (const Point2D<int, int>& p : contour) {
        if (mask.inside(p)) {
            mask.at(p) = 1;
        }
    }

    // Where the rounded centroid is itself a contour point, start from the truncated centroid
    // instead, without testing it again.
    const Point2D<double, double> centroid = pointsCentroid(contour);
    Point2D<int, int> start = roundPoint(centroid);
    if (std::find(contour.begin(), contour.end(), start) != contour.end()) {
        start = Point2D<int, int>(truncateToInt(centroid.x), truncateToInt(centroid.y));
    }
    fillRegion(mask, start);
}

template <class T>
void requireOneChannel(const Image<T>& image) {
    if (image.channels() != 1) {
        throw Exception("Input image must be greyscale to be flood filled.", -1, "");
    }
}

// The mask as an image of the input's size and layout: the maximum where set, 0 elsewhere.
template <class T>
Image<T> maskImage(const Image<T>& image, Mask& mask) {
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType());
    if (result.size() == 0) {
        return result;
    }
    const T full = maxIntensity<T>();
    const detail::PlaneAddress address = detail::planeAddress(result, 0);
    T* out = result.data();
    const auto store = [full](unsigned char set) { return set != 0 ? full : T(0); };
    if (address.colStep == 1 && address.rowStep == mask.width()) {
        detail::mapElements(mask.row(0), out, result.size(), store);
        return result;
    }
    // Other layouts pixel by pixel; one outside the known ones keeps element 0 alone.
    for (int y = 0; y < mask.height(); ++y) {
        const unsigned char* row = mask.row(y);
        for (int x = 0; x < mask.width(); ++x) {
            if (row[x] != 0) {
                out[address.at(y, x)] = full;
            }
        }
    }
    return result;
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::floodFill(const Image<T>& image, std::vector<Point2D<int, int>> seeds) {
    requireOneChannel(image);
    Mask mask(image.width(), image.height());
    fillContour(mask, seeds);
    return maskImage(image, mask);
}

template <class T>
Image<T> ImageProcessor<T>::floodFill(const Image<T>& image,
                                      std::vector<std::vector<Point2D<int, int>>> contours) {
    requireOneChannel(image);
    Mask mask(image.width(), image.height());
    // Each contour is drawn and filled before the next is drawn.
    for (const std::vector<Point2D<int, int>>& contour : contours) {
        fillContour(mask, contour);
    }
    return maskImage(image, mask);
}

#define KO_INSTANTIATE_FLOOD_FILL(T)                                                      \
    template Image<T> ImageProcessor<T>::floodFill(const Image<T>& image,                 \
                                                   std::vector<Point2D<int, int>> seeds); \
    template Image<T> ImageProcessor<T>::floodFill(                                       \
        const Image<T>& image, std::vector<std::vector<Point2D<int, int>>> contours);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_FLOOD_FILL)
#undef KO_INSTANTIATE_FLOOD_FILL

}  // namespace ko
