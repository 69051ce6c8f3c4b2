// Boundary tracing on the CPU: a row-by-row scan that follows the border of each new object
// with an 8-neighbour (Moore) walk, clockwise on screen around an object's outer border.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ko {

namespace {

// The input's first plane as a ROW_MAJOR single-channel image, addressed by (row, column), so
// that every layout is traced by what its pixels mean rather than by where they are stored.
template <class T>
Image<T> firstPlaneRowMajor(const Image<T>& image) {
    Image<T> plane(image.width(), image.height(), 1);
    const detail::PlaneAddress from = detail::planeAddress(image, 0);
    const T* in = image.data();
    T* out = plane.data();
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            out[static_cast<std::ptrdiff_t>(row) * image.width() + col] = in[from.at(row, col)];
        }
    }
    return plane;
}

// Blocks of this many positions are tested at once while the scan looks for its next event.
constexpr int kScanBlock = 64;

// From column k on, skips the whole blocks of kScanBlock pixels in which no pixel equals
// `value`, and returns the column where the first block with such a pixel (or the last, shorter
// run) starts. Within a block the hits are or-ed into an integer of the pixel's width, which
// the compiler vectorises (a bool reduction it does not).
template <class T>
KO_HOST_CLONES int skipBlocks(const T* row, int k, int width, T value) {
    using Hits = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    for (; k + kScanBlock <= width; k += kScanBlock) {
        Hits hits = 0;
        for (int j = 0; j < kScanBlock; ++j) {
            hits |= static_cast<Hits>(row[k + j] == value);
        }
        if (hits != 0) {
            break;
        }
    }
    return k;
}

// One scan over a plane padded by one pixel of the pad value. The padding is not stored: the
// scan reads the rows of `plane` (width x height elements, row by row) and the walk, which
// works in indices of the padded plane, reads the pad value on the border.
template <class T>
class BoundaryScan {
  public:
    BoundaryScan(const T* plane, int width, int height, T value, T padValue)
        : _plane(plane),
          _width(width),
          _height(height),
          _stride(static_cast<std::ptrdiff_t>(width) + 2),
          _value(value),
          _padValue(padValue),
          _marked(static_cast<std::size_t>(_stride * (static_cast<std::ptrdiff_t>(height) + 2)),
                  false) {
        // Directions 1 to 8 clockwise from west; entry 0 is unused.
        const std::ptrdiff_t s = _stride;
        const std::ptrdiff_t offsets[9] = {0, -1, -(s + 1), -s, -(s - 1), 1, s + 1, s, s - 1};
        for (int d = 0; d < 9; ++d) {
            _offset[d] = offsets[d];
        }
    }

    // Pad pixels change nothing at the start of a padded row (the flag is clear there) and
    // clear the flag at its end, and the first and last padded rows hold only pad pixels, so
    // the scan runs over the image's rows alone. Outside an object only an object pixel
    // changes anything: a marked one (the scan enters an object traced before) or an unmarked
    // one (a new object); inside one, only a pad pixel does. The scan jumps from one such event
    // to the next.
    std::vector<std::vector<Point2D<int, int>>> run() {
        std::vector<std::vector<Point2D<int, int>>> contours;
        for (int r = 0; r < _height; ++r) {
            const T* row = _plane + static_cast<std::ptrdiff_t>(r) * _width;
            const std::ptrdiff_t first = (r + 1) * _stride + 1;
            _inside = false;
            int k = 0;
            while (k < _width) {
                if (!_inside) {
                    k = next(row, k, _value);
                    if (k == _width) {
                        break;
                    }
                    if (_marked[first + k]) {
                        _inside = true;
                    } else {
                        contours.push_back(trace(first + k));
                    }
                } else {
                    k = next(row, k, _padValue);
                    if (k == _width) {
                        break;
                    }
                    _inside = false;
                }
                ++k;
            }
        }
        return contours;
    }

  private:
    // The first column from k on whose pixel equals `value`; the width where there is none.
    int next(const T* row, int k, T value) const {
        for (k = skipBlocks(row, k, _width, value); k < _width; ++k) {
            if (row[k] == value) {
                return k;
            }
        }
        return _width;
    }

    // The pixel at index i of the padded plane.
    T pixel(std::ptrdiff_t i) const {
        const std::ptrdiff_t row = i / _stride - 1;
        const std::ptrdiff_t col = i % _stride - 1;
        if (row < 0 || row >= _height || col < 0 || col >= _width) {
            return _padValue;
        }
        return _plane[row * _width + col];
    }

    Point2D<int, int> point(std::ptrdiff_t i) const {
        return Point2D<int, int>(static_cast<int>(i % _stride) - 1,
                                 static_cast<int>(i / _stride) - 1);
    }

    // The walk from start index s. After a step in direction d the search goes on from
    // next[d]; it ends on returning to the start moving north or north-east, at the third
    // return, or after ten misses in a row (an isolated pixel).
    std::vector<Point2D<int, int>> trace(std::ptrdiff_t s) {
        static constexpr int next[9] = {0, 7, 7, 1, 1, 3, 3, 5, 5};
        std::vector<Point2D<int, int>> contour;
        _marked[s] = true;
        contour.push_back(point(s));
        std::ptrdiff_t c = s;
        int d = 1;
        int returns = 0;
        int misses = 0;
        for (;;) {
            const std::ptrdiff_t n = c + _offset[d];
            if (pixel(n) == _value) {
                if (n == s) {
                    ++returns;
                    if (next[d] == 1 || returns >= 3) {
                        _inside = true;
                        return contour;
                    }
                }
                d = next[d];
                c = n;
                misses = 0;
                _marked[n] = true;
                contour.push_back(point(n));
            } else {
                d = d % 8 + 1;
                if (misses > 8) {
                    return contour;
                }
                ++misses;
            }
        }
    }

    const T* _plane;
    int _width;
    int _height;
    std::ptrdiff_t _stride;
    T _value;
    T _padValue;
    // One bit per padded position: the scan reads it only where an object pixel stops it.
    std::vector<bool> _marked;
    std::ptrdiff_t _offset[9];
    bool _inside = false;
};

}  // namespace

template <class T>
std::vector<std::vector<Point2D<int, int>>> ImageProcessor<T>::traceBoundary(const Image<T>& image,
                                                                             const T& value) {
    if (image.channels() == 0 || image.width() == 0 || image.height() == 0) {
        return {};
    }
    // NaN compares false, so it pads with the maximum too; the pad value never equals `value`.
    const T padValue = value > T(0) ? T(0) : maxIntensity<T>();
    // The first plane of a ROW_MAJOR image lies row by row at the start of its elements.
    if (image.layoutType() == ImageLayout::ROW_MAJOR) {
        return BoundaryScan<T>(image.data(), image.width(), image.height(), value, padValue).run();
    }
    const Image<T> plane = firstPlaneRowMajor(image);
    return BoundaryScan<T>(plane.data(), image.width(), image.height(), value, padValue).run();
}

#define KO_INSTANTIATE_TRACE_BOUNDARY(T)                                                   \
    template std::vector<std::vector<Point2D<int, int>>> ImageProcessor<T>::traceBoundary( \
        const Image<T>& image, const T& value);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_TRACE_BOUNDARY)
#undef KO_INSTANTIATE_TRACE_BOUNDARY

}  // namespace ko
