// Flood fill on the CPU: contour points become a two-level mask of the input's size, filled
// 4-connected from each contour's centroid.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// The mask being built: one plane of the input's size and layout, addressed by (x, y).
template <class T>
class Mask {
  public:
    explicit Mask(Image<T>& image)
        : _image(image),
          _address(image.size() > 0 ? detail::planeAddress(image, 0) : detail::PlaneAddress{}) {}

    bool inside(const Point2D<int, int>& p) const {
        return p.x >= 0 && p.x < _image.width() && p.y >= 0 && p.y < _image.height();
    }
    T& at(const Point2D<int, int>& p) { return _image.data()[_address.at(p.y, p.x)]; }

  private:
    Image<T>& _image;
    detail::PlaneAddress _address;
};

// Draws one contour and fills it from its centroid: points are tested when they leave the
// queue, not when they enter it, and the neighbours go in as below, above, left, right.
template <class T>
void fillContour(Mask<T>& mask, const std::vector<Point2D<int, int>>& contour) {
    if (contour.empty()) {
        return;
    }
    const T blank = minIntensity<T>();
    const T full = maxIntensity<T>();
    for (const Point2D<int, int>& p : contour) {
        if (mask.inside(p)) {
            mask.at(p) = full;
        }
    }

    // Where the rounded centroid is itself a contour point, start from the truncated centroid
    // instead, without testing it again.
    const Point2D<double, double> centroid = pointsCentroid(contour);
    Point2D<int, int> start = roundPoint(centroid);
    if (std::find(contour.begin(), contour.end(), start) != contour.end()) {
        start = Point2D<int, int>(truncateToInt(centroid.x), truncateToInt(centroid.y));
    }

    const Point2D<int, int> neighbours[4] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    std::deque<Point2D<int, int>> queue;
    queue.push_back(start);
    while (!queue.empty()) {
        const Point2D<int, int> p = queue.front();
        queue.pop_front();
        if (!mask.inside(p) || mask.at(p) != blank) {
            continue;
        }
        mask.at(p) = full;
        for (const Point2D<int, int>& offset : neighbours) {
            queue.push_back(p + offset);
        }
    }
}

template <class T>
Image<T> blankMask(const Image<T>& image) {
    if (image.channels() != 1) {
        throw Exception("Input image must be greyscale to be flood filled.", -1, "");
    }
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType());
    result.fillSaturated(0);
    return result;
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::floodFill(const Image<T>& image, std::vector<Point2D<int, int>> seeds) {
    Image<T> result = blankMask(image);
    Mask<T> mask(result);
    fillContour(mask, seeds);
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::floodFill(const Image<T>& image,
                                      std::vector<std::vector<Point2D<int, int>>> contours) {
    Image<T> result = blankMask(image);
    Mask<T> mask(result);
    // Each contour is drawn and filled before the next is drawn.
    for (const std::vector<Point2D<int, int>>& contour : contours) {
        fillContour(mask, contour);
    }
    return result;
}

#define KO_INSTANTIATE_FLOOD_FILL(T)                                                      \
    template Image<T> ImageProcessor<T>::floodFill(const Image<T>& image,                 \
                                                   std::vector<Point2D<int, int>> seeds); \
    template Image<T> ImageProcessor<T>::floodFill(                                       \
        const Image<T>& image, std::vector<std::vector<Point2D<int, int>>> contours);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_FLOOD_FILL)
#undef KO_INSTANTIATE_FLOOD_FILL

}  // namespace ko
