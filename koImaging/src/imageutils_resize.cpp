// Resizing on the CPU: nearest neighbour, bilinear and Catmull-Rom bicubic, in single precision.
// A destination index i maps to the source coordinate scale * i - 0.5 (no pixel-centre offset)
// and interpolated values are truncated before saturation: these are the library's own results,
// kept bit for bit, not those of other libraries.
#include "imageutils_cpu.h"
#include "imageutilsgpu.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Interpolated values are truncated toward zero, then saturated into the pixel type.
template <class T>
T storeInterpolated(float v) {
    return saturateCast<T>(truncateToInt(v));
}

// The value at fraction t between p1 and p2 of the Catmull-Rom cubic through four equally
// spaced samples, in this evaluation order.
float cubicInterpolate(float p0, float p1, float p2, float p3, float t) {
    const float a = ((-p0 / 2.0f + (3.0f * p1) / 2.0f) - (3.0f * p2) / 2.0f) + p3 / 2.0f;
    const float b = ((p0 - (5.0f * p1) / 2.0f) + 2.0f * p2) - p3 / 2.0f;
    const float c = -p0 / 2.0f + p2 / 2.0f;
    return a * t * t * t + b * t * t + c * t + p1;
}

// Writes row y of one plane of the result: out(y, x) = value(x) for x in [0, width). The
// unit-step case (ROW_MAJOR and its mirror) is split off so that the compiler can vectorise it.
template <class T, class Value>
void writeRow(T* out, const PlaneAddress& dst, int y, int width, Value value) {
    T* row = out + dst.at(y, 0);
    if (dst.colStep == 1) {
        for (int x = 0; x < width; ++x) {
            row[x] = value(x);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            row[x * dst.colStep] = value(x);
        }
    }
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

// The frame of every routine: a result of the target size with the source's channels and
// layout (constructed zero-filled), in which every element is then written once by
// fill(result, scaleX, scaleY, colStep). The scales are source side / target side in float;
// colStep is the element distance of neighbouring source columns, the same in every plane.
template <class T, class Fill>
Image<T> resizeFrame(const Image<T>& image, const ImageSize& size, Fill fill) {
    Image<T> result(size.width, size.height, image.channels(), image.layoutType());
    if (result.size() > 0) {
        const float scaleX = static_cast<float>(image.width()) / static_cast<float>(size.width);
        const float scaleY = static_cast<float>(image.height()) / static_cast<float>(size.height);
        fill(result, scaleX, scaleY, planeAddress(image, 0).colStep);
    }
    return result;
}

// Runs plane(in, src, out, dst) for each channel plane of the source and the result.
template <class T, class Plane>
void forEachPlane(const Image<T>& image, Image<T>& result, Plane plane) {
    for (int c = 0; c < image.channels(); ++c) {
        plane(image.data(), planeAddress(image, c), result.data(), planeAddress(result, c));
    }
}

template <class T>
Image<T> resizeNearest(const Image<T>& image, const ImageSize& size) {
    return resizeFrame(
        image, size, [&](Image<T>& result, float scaleX, float scaleY, std::ptrdiff_t colStep) {
            const int w = size.width;
            // Truncation, not rounding. The clamp only guards float rounding on huge sides: for
            // every size that float resolves, the coordinates already lie inside the source.
            std::vector<std::ptrdiff_t> cols(w);
            for (int x = 0; x < w; ++x) {
                cols[x] =
                    clampCoordinate(truncateToInt(sourceCoordinate(scaleX, x)), image.width() - 1) *
                    colStep;
            }
            forEachPlane(
                image, result, [&](const T* in, PlaneAddress src, T* out, PlaneAddress dst) {
                    std::ptrdiff_t previous = -1;
                    for (int y = 0; y < size.height; ++y) {
                        const std::ptrdiff_t row = clampCoordinate(
                            truncateToInt(sourceCoordinate(scaleY, y)), image.height() - 1);
                        if (row == previous) {
                            // Same source row as the row above: copy that result row.
                            const T* above = out + dst.at(y - 1, 0);
                            writeRow(out, dst, y, w, [&](int x) { return above[x * dst.colStep]; });
                            continue;
                        }
                        const T* srcRow = in + src.at(row, 0);
                        writeRow(out, dst, y, w, [&](int x) { return srcRow[cols[x]]; });
                        previous = row;
                    }
                });
        });
}

template <class T>
Image<T> resizeBilinear(const Image<T>& image, const ImageSize& size) {
    return resizeFrame(
        image, size, [&](Image<T>& result, float scaleX, float scaleY, std::ptrdiff_t colStep) {
            const int w = size.width;
            // x0 and x1 = x0 + 1 are truncated, not floored, so the first columns extrapolate from
            // source columns 0 and 1. The weights' divisor (float)(x1 - x0) is 1 and is left out.
            std::vector<std::ptrdiff_t> col0(w);
            std::vector<std::ptrdiff_t> col1(w);
            std::vector<float> wx0(w);
            std::vector<float> wx1(w);
            for (int x = 0; x < w; ++x) {
                const float sx = sourceCoordinate(scaleX, x);
                const int x0 = truncateToInt(sx);
                const std::int64_t x1 = std::int64_t{x0} + 1;
                col0[x] = clampCoordinate(x0, image.width() - 1) * colStep;
                col1[x] = clampCoordinate(x1, image.width() - 1) * colStep;
                wx0[x] = static_cast<float>(x1) - sx;
                wx1[x] = sx - static_cast<float>(x0);
            }
            forEachPlane(
                image, result, [&](const T* in, PlaneAddress src, T* out, PlaneAddress dst) {
                    // One source row combined along x: wx0 * Q(x0) + wx1 * Q(x1), stored as float.
                    // Double pixels are combined in double precision and then rounded.
                    auto reduceRow = [&](std::ptrdiff_t row, float* target) {
                        const T* srcRow = in + src.at(row, 0);
                        const std::ptrdiff_t* c0 = col0.data();
                        const std::ptrdiff_t* c1 = col1.data();
                        const float* w0 = wx0.data();
                        const float* w1 = wx1.data();
                        for (int x = 0; x < w; ++x) {
                            const T q0 = srcRow[c0[x]];
                            const T q1 = srcRow[c1[x]];
                            if constexpr (std::is_same_v<T, double>) {
                                target[x] = static_cast<float>(w0[x] * q0 + w1[x] * q1);
                            } else {
                                target[x] = w0[x] * toFloat(q0) + w1[x] * toFloat(q1);
                            }
                        }
                    };
                    RowCache<2> cache(w);
                    for (int y = 0; y < size.height; ++y) {
                        const float sy = sourceCoordinate(scaleY, y);
                        const int y0 = truncateToInt(sy);
                        const std::int64_t y1 = std::int64_t{y0} + 1;
                        const float wy0 = static_cast<float>(y1) - sy;
                        const float wy1 = sy - static_cast<float>(y0);
                        const auto rows = cache.rows({clampCoordinate(y0, image.height() - 1),
                                                      clampCoordinate(y1, image.height() - 1)},
                                                     reduceRow);
                        const float* top = rows[0];
                        const float* bottom = rows[1];
                        writeRow(out, dst, y, w, [&](int x) {
                            return storeInterpolated<T>(wy0 * top[x] + wy1 * bottom[x]);
                        });
                    }
                });
        });
}

template <class T>
Image<T> resizeBicubic(const Image<T>& image, const ImageSize& size) {
    return resizeFrame(
        image, size, [&](Image<T>& result, float scaleX, float scaleY, std::ptrdiff_t colStep) {
            const int w = size.width;
            // The four source columns ix - 1 .. ix + 2 (clamped, as element offsets) and the
            // fraction of each column.
            std::vector<std::array<std::ptrdiff_t, 4>> cols(w);
            std::vector<float> fx(w);
            for (int x = 0; x < w; ++x) {
                const float sx = sourceCoordinate(scaleX, x);
                const int ix = truncateToInt(std::floor(sx));
                fx[x] = sx - std::floor(sx);
                for (int k = 0; k < 4; ++k) {
                    cols[x][k] =
                        clampCoordinate(std::int64_t{ix} + k - 1, image.width() - 1) * colStep;
                }
            }
            forEachPlane(
                image, result, [&](const T* in, PlaneAddress src, T* out, PlaneAddress dst) {
                    // Along the row first: q = cubic(p[-1], p[0], p[1], p[2], fx).
                    auto reduceRow = [&](std::ptrdiff_t row, float* target) {
                        const T* srcRow = in + src.at(row, 0);
                        const std::array<std::ptrdiff_t, 4>* k = cols.data();
                        const float* f = fx.data();
                        for (int x = 0; x < w; ++x) {
                            target[x] = cubicInterpolate(
                                toFloat(srcRow[k[x][0]]), toFloat(srcRow[k[x][1]]),
                                toFloat(srcRow[k[x][2]]), toFloat(srcRow[k[x][3]]), f[x]);
                        }
                    };
                    RowCache<4> cache(w);
                    for (int y = 0; y < size.height; ++y) {
                        const float sy = sourceCoordinate(scaleY, y);
                        const int iy = truncateToInt(std::floor(sy));
                        const float fy = sy - std::floor(sy);
                        std::array<std::ptrdiff_t, 4> wanted{};
                        for (int r = 0; r < 4; ++r) {
                            wanted[r] =
                                clampCoordinate(std::int64_t{iy} + r - 1, image.height() - 1);
                        }
                        const auto q = cache.rows(wanted, reduceRow);
                        writeRow(out, dst, y, w, [&](int x) {
                            return storeInterpolated<T>(
                                cubicInterpolate(q[0][x], q[1][x], q[2][x], q[3][x], fy));
                        });
                    }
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
