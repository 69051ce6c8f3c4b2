// Resizing on the CPU: nearest neighbour, bilinear and Catmull-Rom bicubic, in single precision.
// A destination index i maps to the source coordinate scale * i - 0.5 (no pixel-centre offset)
// and interpolated values are truncated before saturation: these are the library's own results,
// kept bit for bit, not those of other libraries.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

namespace ko {

namespace {

using detail::PlaneAddress;
using detail::planeAddress;
using detail::truncateToInt;

float sourceCoordinate(float scale, int i) { return scale * static_cast<float>(i) - 0.5f; }

std::ptrdiff_t clampCoordinate(std::int64_t v, int top) {
    if (v < 0) {
        return 0;
    }
    return v > top ? top : static_cast<std::ptrdiff_t>(v);
}

// Pixel values enter the interpolation as float; long pixels are 32-bit values.
template <class T>
float toFloat(T value) {
    return static_cast<float>(detail::pixelValue(value));
}

// Interpolated values are truncated toward zero, then saturated into the pixel type. Clamping
// to the type's bounds before the truncation gives the same value (the bounds are whole
// numbers, NaN goes to 0) and lets the loops vectorise.
template <class T>
T storeInterpolated(float v) {
    constexpr float bound = static_cast<float>(detail::intensityBound<T>());
    float clamped = v > 0.0f ? v : 0.0f;
    clamped = clamped < bound ? clamped : bound;
    return static_cast<T>(static_cast<int>(clamped));
}

// The value at fraction t between p1 and p2 of the Catmull-Rom cubic through four equally
// spaced samples, in this evaluation order.
float cubicInterpolate(float p0, float p1, float p2, float p3, float t) {
    const float a = ((-p0 / 2.0f + (3.0f * p1) / 2.0f) - (3.0f * p2) / 2.0f) + p3 / 2.0f;
    const float b = ((p0 - (5.0f * p1) / 2.0f) + 2.0f * p2) - p3 / 2.0f;
    const float c = -p0 / 2.0f + p2 / 2.0f;
    return a * t * t * t + b * t * t + c * t + p1;
}

// The interpolating routines first reduce each source row they need along x (into `width`
// floats per row), then combine rows along y. A row's reduction depends only on the source row,
// so computing it once per row gives the same bits as computing it per destination pixel.
// Rows are kept in a few slots, tagged with the (clamped) source row they hold.
template <int Slots>
class RowCache {
  public:
    explicit RowCache(int width) : _values(static_cast<std::size_t>(Slots) * width), _width(width) {
        _tags.fill(-1);
    }

    // Makes sure that every row of `rows` is held, filling missing ones with fill(row, target),
    // and returns the slot of each, in order.
    template <class Fill>
    std::array<const float*, Slots> rows(const std::array<std::ptrdiff_t, Slots>& rows, Fill fill) {
        std::array<bool, Slots> kept{};
        for (int s = 0; s < Slots; ++s) {
            for (std::ptrdiff_t r : rows) {
                kept[s] = kept[s] || _tags[s] == r;
            }
        }
        std::array<const float*, Slots> result{};
        for (int k = 0; k < Slots; ++k) {
            int slot = find(rows[k]);
            if (slot < 0) {
                slot = 0;
                while (kept[slot]) {
                    ++slot;
                }
                fill(rows[k], slotData(slot));
                _tags[slot] = rows[k];
                kept[slot] = true;
            }
            result[k] = slotData(slot);
        }
        return result;
    }

  private:
    int find(std::ptrdiff_t row) const {
        for (int s = 0; s < Slots; ++s) {
            if (_tags[s] == row) {
                return s;
            }
        }
        return -1;
    }

    float* slotData(int slot) { return _values.data() + static_cast<std::size_t>(slot) * _width; }

    std::vector<float> _values;
    std::array<std::ptrdiff_t, Slots> _tags;
    int _width;
};

// Pixel values as the interpolation reads them: float, except double pixels, which bilinear
// combines in double precision.
template <class T>
using RowValue = std::conditional_t<std::is_same_v<T, double>, double, float>;

// One source row converted for the interpolation, whatever the layout's column step.
template <class T>
KO_HOST_CLONES void loadRow(const T* in, std::ptrdiff_t colStep, int width,
                            RowValue<T>* __restrict out) {
    if (colStep == 1) {
        for (int k = 0; k < width; ++k) {
            out[k] = static_cast<RowValue<T>>(detail::pixelValue(in[k]));
        }
    } else {
        for (int k = 0; k < width; ++k) {
            out[k] = static_cast<RowValue<T>>(detail::pixelValue(in[k * colStep]));
        }
    }
}

// Writes one result row from `values`, contiguous or along the layout's column step.
template <class T>
void storeRow(const T* values, int width, T* out, std::ptrdiff_t colStep) {
    if (colStep == 1) {
        std::copy_n(values, width, out);
    } else {
        for (int x = 0; x < width; ++x) {
            out[x * colStep] = values[x];
        }
    }
}

// The frame of the interpolating routines, for one plane: result rows are cut into chunks
// spread over TBB's workers, each with its own cache of reduced source rows, so every result
// row is computed from the same reductions in every chunking. rowsOf(y) names the (clamped)
// source rows that result row y needs; reduce(row, target) reduces one converted source row
// along x into `width` floats; combine(y, rows, out) writes result row y from the reductions.
template <class T, int Slots, class RowsOf, class Reduce, class Combine>
void interpolatePlane(const T* in, PlaneAddress src, int srcWidth, T* out, PlaneAddress dst,
                      const ImageSize& size, RowsOf rowsOf, Reduce reduce, Combine combine) {
    const int w = size.width;
    // Chunks of several times the usual size: each chunk reduces its first source rows afresh.
    detail::parallelChunks(size.height, 4 * detail::linesPerChunk(w),
                           [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                               RowCache<Slots> cache(w);
                               std::vector<RowValue<T>> row(static_cast<std::size_t>(srcWidth));
                               std::vector<T> values(static_cast<std::size_t>(w));
                               const auto fill = [&](std::ptrdiff_t r, float* target) {
                                   loadRow(in + src.at(r, 0), src.colStep, srcWidth, row.data());
                                   reduce(row.data(), target);
                               };
                               for (std::ptrdiff_t y = begin; y < end; ++y) {
                                   const auto rows = cache.rows(rowsOf(static_cast<int>(y)), fill);
                                   T* target = out + dst.at(y, 0);
                                   if (dst.colStep == 1) {
                                       combine(static_cast<int>(y), rows, target);
                                   } else {
                                       combine(static_cast<int>(y), rows, values.data());
                                       storeRow(values.data(), w, target, dst.colStep);
                                   }
                               }
                           });
}

// The frame of every routine: a result of the target size with the source's channels and
// layout, every element of which is written once, plane by plane, by
// plane(in, src, out, dst, scaleX, scaleY). The scales are source side / target side in float.
template <class T, class Plane>
Image<T> resizeFrame(const Image<T>& image, const ImageSize& size, Plane plane) {
    Image<T> result =
        detail::resultImage<T>(size.width, size.height, image.channels(), image.layoutType());
    if (result.size() > 0) {
        const float scaleX = static_cast<float>(image.width()) / static_cast<float>(size.width);
        const float scaleY = static_cast<float>(image.height()) / static_cast<float>(size.height);
        for (int c = 0; c < image.channels(); ++c) {
            plane(image.data(), planeAddress(image, c), result.data(), planeAddress(result, c),
                  scaleX, scaleY);
        }
    }
    return result;
}

// out[x] = in[cols[x]] for x in [0, n).
template <class T>
KO_HOST_CLONES void gatherRow(const T* in, const std::ptrdiff_t* cols, T* __restrict out, int n) {
    for (int x = 0; x < n; ++x) {
        out[x] = in[cols[x]];
    }
}

template <class T>
Image<T> resizeNearest(const Image<T>& image, const ImageSize& size) {
    const int w = size.width;
    return resizeFrame(
        image, size,
        [&](const T* in, PlaneAddress src, T* out, PlaneAddress dst, float scaleX, float scaleY) {
            // Truncation, not rounding. The clamp only guards float rounding on
            // huge sides: for every size that float resolves, the coordinates
            // already lie inside the source.
            std::vector<std::ptrdiff_t> cols(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x) {
                cols[x] =
                    clampCoordinate(truncateToInt(sourceCoordinate(scaleX, x)), image.width() - 1) *
                    src.colStep;
            }
            detail::parallelChunks(
                size.height, detail::linesPerChunk(w),
                [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                    // The gathered row, kept while following result rows read the same source
                    // row.
                    std::vector<T> values(static_cast<std::size_t>(w));
                    std::ptrdiff_t previous = -1;
                    for (std::ptrdiff_t y = begin; y < end; ++y) {
                        const std::ptrdiff_t row = clampCoordinate(
                            truncateToInt(sourceCoordinate(scaleY, static_cast<int>(y))),
                            image.height() - 1);
                        if (row != previous) {
                            gatherRow(in + src.at(row, 0), cols.data(), values.data(), w);
                            previous = row;
                        }
                        storeRow(values.data(), w, out + dst.at(y, 0), dst.colStep);
                    }
                });
        });
}

// Result row y of the bilinear routine: wy0 * top + wy1 * bottom, truncated and saturated.
template <class T>
KO_HOST_CLONES void bilinearRow(const float* top, const float* bottom, float wy0, float wy1,
                                T* __restrict out, int n) {
    for (int x = 0; x < n; ++x) {
        out[x] = storeInterpolated<T>(wy0 * top[x] + wy1 * bottom[x]);
    }
}

// One source row combined along x: wx0 * Q(x0) + wx1 * Q(x1), stored as float; double pixels
// are combined in double precision and then rounded.
template <class V>
KO_HOST_CLONES void bilinearReduce(const V* row, const int* col0, const int* col1, const float* wx0,
                                   const float* wx1, float* __restrict target, int n) {
    for (int x = 0; x < n; ++x) {
        if constexpr (std::is_same_v<V, double>) {
            target[x] = static_cast<float>(wx0[x] * row[col0[x]] + wx1[x] * row[col1[x]]);
        } else {
            target[x] = wx0[x] * row[col0[x]] + wx1[x] * row[col1[x]];
        }
    }
}

template <class T>
Image<T> resizeBilinear(const Image<T>& image, const ImageSize& size) {
    const int w = size.width;
    return resizeFrame(
        image, size,
        [&](const T* in, PlaneAddress src, T* out, PlaneAddress dst, float scaleX, float scaleY) {
            // x0 and x1 = x0 + 1 are truncated, not floored, so the first columns extrapolate from
            // source columns 0 and 1. The weights' divisor (float)(x1 - x0) is 1 and is left out.
            std::vector<int> col0(static_cast<std::size_t>(w));
            std::vector<int> col1(static_cast<std::size_t>(w));
            std::vector<float> wx0(static_cast<std::size_t>(w));
            std::vector<float> wx1(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x) {
                const float sx = sourceCoordinate(scaleX, x);
                const int x0 = truncateToInt(sx);
                const std::int64_t x1 = std::int64_t{x0} + 1;
                col0[x] = static_cast<int>(clampCoordinate(x0, image.width() - 1));
                col1[x] = static_cast<int>(clampCoordinate(x1, image.width() - 1));
                wx0[x] = static_cast<float>(x1) - sx;
                wx1[x] = sx - static_cast<float>(x0);
            }
            const auto weights = [scaleY](int y) {
                const float sy = sourceCoordinate(scaleY, y);
                const int y0 = truncateToInt(sy);
                const std::int64_t y1 = std::int64_t{y0} + 1;
                return std::make_tuple(y0, y1, static_cast<float>(y1) - sy,
                                       sy - static_cast<float>(y0));
            };
            interpolatePlane<T, 2>(
                in, src, image.width(), out, dst, size,
                [&](int y) {
                    const auto [y0, y1, wy0, wy1] = weights(y);
                    return std::array<std::ptrdiff_t, 2>{clampCoordinate(y0, image.height() - 1),
                                                         clampCoordinate(y1, image.height() - 1)};
                },
                [&](const RowValue<T>* row, float* target) {
                    bilinearReduce(row, col0.data(), col1.data(), wx0.data(), wx1.data(), target,
                                   w);
                },
                [&](int y, const std::array<const float*, 2>& rows, T* values) {
                    const auto [y0, y1, wy0, wy1] = weights(y);
                    bilinearRow(rows[0], rows[1], wy0, wy1, values, w);
                });
        });
}

// Result row y of the bicubic routine: the cubic along the column through the four reductions.
template <class T>
KO_HOST_CLONES void bicubicRow(const std::array<const float*, 4>& q, float fy, T* __restrict out,
                               int n) {
    const float* q0 = q[0];
    const float* q1 = q[1];
    const float* q2 = q[2];
    const float* q3 = q[3];
    for (int x = 0; x < n; ++x) {
        out[x] = storeInterpolated<T>(cubicInterpolate(q0[x], q1[x], q2[x], q3[x], fy));
    }
}

// One source row along x: cubic(p[-1], p[0], p[1], p[2], fx).
KO_HOST_CLONES void bicubicReduce(const float* row, const std::array<int, 4>* cols, const float* fx,
                                  float* __restrict target, int n) {
    for (int x = 0; x < n; ++x) {
        target[x] = cubicInterpolate(row[cols[x][0]], row[cols[x][1]], row[cols[x][2]],
                                     row[cols[x][3]], fx[x]);
    }
}

template <class T>
Image<T> resizeBicubic(const Image<T>& image, const ImageSize& size) {
    const int w = size.width;
    return resizeFrame(
        image, size,
        [&](const T* in, PlaneAddress src, T* out, PlaneAddress dst, float scaleX, float scaleY) {
            // The four source columns ix - 1 .. ix + 2 (clamped) and the fraction of each column.
            std::vector<std::array<int, 4>> cols(static_cast<std::size_t>(w));
            std::vector<float> fx(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x) {
                const float sx = sourceCoordinate(scaleX, x);
                const int ix = truncateToInt(std::floor(sx));
                fx[x] = sx - std::floor(sx);
                for (int k = 0; k < 4; ++k) {
                    cols[x][k] = static_cast<int>(
                        clampCoordinate(std::int64_t{ix} + k - 1, image.width() - 1));
                }
            }
            interpolatePlane<T, 4>(
                in, src, image.width(), out, dst, size,
                [&](int y) {
                    const int iy = truncateToInt(std::floor(sourceCoordinate(scaleY, y)));
                    std::array<std::ptrdiff_t, 4> wanted{};
                    for (int r = 0; r < 4; ++r) {
                        wanted[r] = clampCoordinate(std::int64_t{iy} + r - 1, image.height() - 1);
                    }
                    return wanted;
                },
                [&](const RowValue<T>* row, float* target) {
                    if constexpr (std::is_same_v<T, double>) {
                        // Double pixels enter the cubic rounded to float, like every other type.
                        std::vector<float> narrow(row, row + image.width());
                        bicubicReduce(narrow.data(), cols.data(), fx.data(), target, w);
                    } else {
                        bicubicReduce(row, cols.data(), fx.data(), target, w);
                    }
                },
                [&](int y, const std::array<const float*, 4>& q, T* values) {
                    const float sy = sourceCoordinate(scaleY, y);
                    bicubicRow(q, sy - std::floor(sy), values, w);
                });
        });
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::resize(const Image<T>& image, const ImageSize& size,
                                   ResizeMethod method, bool keepAspect) {
    using Routine = Image<T> (*)(const Image<T>&, const ImageSize&);
    if (method < AUTOMATIC || method > BICUBIC) {
        return Image<T>(0, 0, 0);
    }

    int w = size.width;
    int h = size.height;
    if (keepAspect) {
        if (image.width() == 0) {
            throw Exception("resize: keepAspect needs a source with a width above 0", -1, "");
        }
        const float aspect = static_cast<float>(image.height()) / static_cast<float>(image.width());
        h = truncateToInt(std::ceil(aspect * static_cast<float>(w)));
    }
    if (w < 0 || h < 0) {
        throw Exception("resize: the target width and height must not be negative", -1, "");
    }
    const bool sourceHasPixels = image.width() > 0 && image.height() > 0;
    if (!sourceHasPixels && w > 0 && h > 0) {
        throw Exception("resize: a source without pixels cannot fill a target with pixels", -1, "");
    }
    if (image.channels() == 0) {
        return Image<T>(w, h, 0, image.layoutType());
    }

    // The automatic choice compares with the source's element count, channels included. A
    // product that leaves the int range could not be allocated anyway.
    const std::int64_t n = std::int64_t{w} * h;
    Routine routine = nullptr;
    switch (method) {
        case AUTOMATIC:
            routine = n >= image.size() ? &resizeBicubic<T> : &resizeNearest<T>;
            break;
        case NEAREST:
            routine = &resizeNearest<T>;
            break;
        case BILINEAR:
            routine = &resizeBilinear<T>;
            break;
        case BICUBIC:
            routine = &resizeBicubic<T>;
            break;
    }

    const ImageSize target(w, h);
    if (image.channels() == 1) {
        return routine(image, target);
    }
    std::vector<Image<T>> planes = split(image);
    std::vector<Image<T>> resized;
    resized.reserve(planes.size());
    for (const Image<T>& plane : planes) {
        resized.push_back(routine(plane, target));
    }
    return merge(resized);
}

#define KO_INSTANTIATE_RESIZE(T)                                                              \
    template Image<T> ImageProcessor<T>::resize(const Image<T>& image, const ImageSize& size, \
                                                ResizeMethod method, bool keepAspect);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_RESIZE)
#undef KO_INSTANTIATE_RESIZE

}  // namespace ko
