// Flood fill on the CPU: contour points become a two-level mask of the input's size, filled
// 4-connected from each contour's centroid.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// The mask being built: one byte per pixel of a row-major plane, `on` where set and 0 where
// blank, so that the fill runs over contiguous rows whatever the result's type and layout.
class Mask {
  public:
    Mask(unsigned char* bytes, int width, int height, unsigned char on)
        : _bytes(bytes), _width(width), _height(height), _on(on) {}

    bool inside(const Point2D<int, int>& p) const {
        return p.x >= 0 && p.x < _width && p.y >= 0 && p.y < _height;
    }
    unsigned char* row(int y) { return _bytes + static_cast<std::ptrdiff_t>(y) * _width; }
    unsigned char& at(const Point2D<int, int>& p) { return row(p.y)[p.x]; }
    int width() const { return _width; }
    int height() const { return _height; }
    unsigned char on() const { return _on; }

  private:
    unsigned char* _bytes;
    int _width;
    int _height;
    unsigned char _on;
};

// Searches of a mask row for the first byte in [from, end) that is (Set) or is not (blank)
// set, eight bytes at a time; `end` where there is none.
constexpr std::uint64_t kLowBits = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

template <bool Set>
int findForward(const unsigned char* row, int from, int end) {
    int x = from;
    for (; x + 8 <= end; x += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, row + x, sizeof(word));
        // Set bytes: any bit; blank bytes: the lowest zero byte of the word is flagged exactly.
        const std::uint64_t hits = Set ? word : (word - kLowBits) & ~word & kHighBits;
        if (hits != 0) {
            return x + __builtin_ctzll(hits) / 8;
        }
    }
    for (; x < end; ++x) {
        if ((row[x] != 0) == Set) {
            return x;
        }
    }
    return end;
}

// The last set byte before `from` and at or after `begin`; begin - 1 where there is none.
int findSetBackward(const unsigned char* row, int from, int begin) {
    int x = from;
    for (; x - 8 >= begin; x -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, row + x - 8, sizeof(word));
        if (word != 0) {
            return x - 8 + (63 - __builtin_clzll(word)) / 8;
        }
    }
    for (; x > begin; --x) {
        if (row[x - 1] != 0) {
            return x - 1;
        }
    }
    return begin - 1;
}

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
        const int left = findSetBackward(row, p.x, 0) + 1;
        const int right = findForward<true>(row, p.x + 1, w) - 1;
        std::fill(row + left, row + right + 1, mask.on());
        // One seed per run of blank pixels beside the span, above and below.
        for (const int y : {p.y - 1, p.y + 1}) {
            if (y < 0 || y >= mask.height()) {
                continue;
            }
            const unsigned char* next = mask.row(y);
            int x = findForward<false>(next, left, right + 1);
            while (x <= right) {
                seeds.emplace_back(x, y);
                x = findForward<true>(next, x + 1, right + 1);
                x = findForward<false>(next, x, right + 1);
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
            mask.at(p) = mask.on();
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

// The mask of the input's size and layout, filled by draw(mask): the maximum where set, 0
// elsewhere. An 8-bit ROW_MAJOR result is itself the mask; other results are written from a
// byte mask.
template <class T, class Draw>
Image<T> filledMask(const Image<T>& image, Draw draw) {
    if (image.channels() != 1) {
        throw Exception("Input image must be greyscale to be flood filled.", -1, "");
    }
    const int w = image.width();
    const int h = image.height();
    const std::ptrdiff_t count = std::ptrdiff_t{w} * h;
    if constexpr (std::is_same_v<T, unsigned char>) {
        if (image.layoutType() == ImageLayout::ROW_MAJOR) {
            Image<T> result(w, h, 1, ImageLayout::ROW_MAJOR, detail::Uninitialised{});
            detail::fillElements(result.data(), count, T(0));
            Mask mask(result.data(), w, h, maxIntensity<T>());
            draw(mask);
            return result;
        }
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count), 0);
    Mask mask(bytes.data(), w, h, 1);
    draw(mask);
    const T full = maxIntensity<T>();
    if (image.layoutType() == ImageLayout::ROW_MAJOR) {
        Image<T> result(w, h, 1, ImageLayout::ROW_MAJOR, detail::Uninitialised{});
        detail::mapElements(bytes.data(), result.data(), count,
                            [full](unsigned char set) { return set != 0 ? full : T(0); });
        return result;
    }
    // Other layouts pixel by pixel; one outside the known ones keeps element 0 alone.
    Image<T> result(w, h, 1, image.layoutType());
    if (result.size() == 0) {
        return result;
    }
    const detail::PlaneAddress address = detail::planeAddress(result, 0);
    T* out = result.data();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = mask.row(y);
        for (int x = 0; x < w; ++x) {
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
    return filledMask(image, [&seeds](Mask& mask) { fillContour(mask, seeds); });
}

template <class T>
Image<T> ImageProcessor<T>::floodFill(const Image<T>& image,
                                      std::vector<std::vector<Point2D<int, int>>> contours) {
    return filledMask(image, [&contours](Mask& mask) {
        // Each contour is drawn and filled before the next is drawn.
        for (const std::vector<Point2D<int, int>>& contour : contours) {
            fillContour(mask, contour);
        }
    });
}

#define KO_INSTANTIATE_FLOOD_FILL(T)                                                      \
    template Image<T> ImageProcessor<T>::floodFill(const Image<T>& image,                 \
                                                   std::vector<Point2D<int, int>> seeds); \
    template Image<T> ImageProcessor<T>::floodFill(                                       \
        const Image<T>& image, std::vector<std::vector<Point2D<int, int>>> contours);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_FLOOD_FILL)
#undef KO_INSTANTIATE_FLOOD_FILL

}  // namespace ko
