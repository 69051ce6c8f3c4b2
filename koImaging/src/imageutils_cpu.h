// Private to the image-processing module: what its CPU operations share.
#pragma once

#include <koImaging/image.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

// Hot loops are built twice, for AVX2 and for the baseline, and the loader picks what the CPU
// runs. Both are exact IEEE arithmetic without fused operations, so both give the same bits.
// The thread sanitizer's build has none: its instrumented resolvers would run before the
// sanitizer's runtime is up, while the loader relocates the library.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define KO_HOST_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KO_HOST_CLONES
#endif

namespace ko::detail {

// Truncation toward zero to int. A plain cast is undefined outside the int range; this one
// saturates at the 32-bit limits and sends NaN to 0, as the GPU's conversion does. It is written
// as selects rather than branches so that loops over it vectorise.
template <class F>
int truncateToInt(F value) {
    static_assert(std::is_floating_point_v<F>, "truncateToInt converts float or double");
    constexpr F lower = F(-2147483648.0);
    constexpr F upper = F(2147483648.0);
    // The largest value below 2^31: 2^31 - 128 in float, 2^31 - 1 in double.
    constexpr F top = std::is_same_v<F, float> ? F(2147483520.0f) : F(2147483647.0);
    // NaN fails both comparisons and is sent to 0 at the end.
    F clamped = value > lower ? value : lower;
    clamped = clamped < top ? clamped : top;
    const int truncated = static_cast<int>(clamped);
    const int saturated = value >= upper ? std::numeric_limits<int>::max() : truncated;
    return std::isnan(value) ? 0 : saturated;
}

// The value of a pixel for arithmetic: `long` pixels are 32-bit values whatever the platform's
// long, every other type is taken as it is.
template <class T>
auto pixelValue(T value) {
    if constexpr (std::is_same_v<T, long>) {
        return static_cast<std::int32_t>(value);
    } else {
        return value;
    }
}

// Element (row, col) of one channel plane lies at origin + row * rowStep + col * colStep. Every
// index layout is affine in row and column, so one walk serves them all; steps of 0 reproduce a
// layout value outside the known ones, whose every position maps to element 0.
struct PlaneAddress {
    std::ptrdiff_t origin;
    std::ptrdiff_t rowStep;
    std::ptrdiff_t colStep;

    std::ptrdiff_t at(std::ptrdiff_t row, std::ptrdiff_t col) const {
        return origin + row * rowStep + col * colStep;
    }
};

// Only for an image with at least one element, so that the probes below stay meaningful.
template <class T>
PlaneAddress planeAddress(const Image<T>& image, int chan) {
    const std::ptrdiff_t origin = image.index(0, 0, chan);
    return PlaneAddress{origin, image.index(1, 0, chan) - origin, image.index(0, 1, chan) - origin};
}

// A side computed in 64 bits, failing like any other allocation when it leaves the int range.
inline int checkedSide(std::int64_t side) {
    if (side < 0 || side > std::numeric_limits<int>::max()) {
        throw std::bad_alloc();
    }
    return static_cast<int>(side);
}

// Elements per chunk of work on TBB's workers: below this a call stays on the calling thread.
inline constexpr std::ptrdiff_t kChunkElements = std::ptrdiff_t{1} << 16;

// Runs body(begin, end) over [0, count) in chunks of at least `grain`, spread over TBB's workers
// when there is more than one. Every use writes disjoint outputs per index, so the result does
// not depend on how the range is cut; the call returns when all chunks are done.
template <class Body>
void parallelChunks(std::ptrdiff_t count, std::ptrdiff_t grain, const Body& body) {
    if (count <= 0) {
        return;
    }
    grain = grain < 1 ? 1 : grain;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot see how TBB's scheduler (built without it) orders its work,
    // so that build runs every chunk on the calling thread, as it runs Thrust's algorithms.
    grain = count;
#endif
    if (count <= grain) {
        body(std::ptrdiff_t{0}, count);
        return;
    }
    tbb::parallel_for(
        tbb::blocked_range<std::ptrdiff_t>(0, count, grain),
        [&body](const tbb::blocked_range<std::ptrdiff_t>& r) { body(r.begin(), r.end()); });
}

// Lines of `length` elements each, so many per chunk that a chunk holds about kChunkElements.
inline std::ptrdiff_t linesPerChunk(std::ptrdiff_t length) {
    return length >= kChunkElements ? 1 : kChunkElements / (length < 1 ? 1 : length);
}

// The cloned loops have internal linkage: the loader's resolvers of cloned functions would
// otherwise be exported whatever the visibility.
namespace {

// out[i] = f(in[i]) for i in [0, n): one vectorisable loop.
template <class In, class Out, class F>
KO_HOST_CLONES void mapRun(const In* in, Out* out, std::ptrdiff_t n, F f) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        out[i] = f(in[i]);
    }
}

// out[i] = f(in[i]) for i in [0, n), in chunks on TBB's workers.
template <class In, class Out, class F>
void mapElements(const In* in, Out* out, std::ptrdiff_t n, F f) {
    parallelChunks(n, kChunkElements, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        mapRun(in + begin, out + begin, end - begin, f);
    });
}

// out[i] = table[in[i]] for i in [0, n), for 8- and 16-bit pixels.
template <class T>
KO_HOST_CLONES void lookupRun(const T* in, T* out, std::ptrdiff_t n, const T* table) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        out[i] = table[in[i]];
    }
}

}  // namespace

template <class T>
void lookupElements(const T* in, T* out, std::ptrdiff_t n, const T* table) {
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>,
                  "a table covers 8- and 16-bit pixels");
    parallelChunks(n, kChunkElements, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        lookupRun(in + begin, out + begin, end - begin, table);
    });
}

// out[i] = f(in[i]) for i in [0, n), f a function of the pixel value alone. 8- and 16-bit pixels
// go through a table of f over every value when the image is large enough to repay building it.
template <class T, class F>
void mapPixels(const T* in, T* out, std::ptrdiff_t n, F f) {
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
        constexpr std::ptrdiff_t values = std::ptrdiff_t{1} << (8 * sizeof(T));
        if (n >= values / 4) {
            std::vector<T> table(static_cast<std::size_t>(values));
            T* entries = table.data();
            parallelChunks(values, 4096, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                for (std::ptrdiff_t v = begin; v < end; ++v) {
                    entries[v] = f(static_cast<T>(v));
                }
            });
            lookupElements(in, out, n, entries);
            return;
        }
    }
    mapElements(in, out, n, f);
}

inline bool knownLayout(ImageLayout::Type layout) {
    return layout >= ImageLayout::ROW_MAJOR && layout <= ImageLayout::COLUMN_MAJOR_FLIPPED;
}

// A result that the operation fills completely. Its elements start undefined in the known
// layouts, where every plane position is a distinct element; a layout outside them maps every
// position to element 0, so there the elements start at 0 as in any constructed image.
template <class T>
Image<T> resultImage(int width, int height, int channels, ImageLayout::Type layout) {
    if (knownLayout(layout)) {
        return Image<T>(width, height, channels, layout, Uninitialised{});
    }
    return Image<T>(width, height, channels, layout);
}

// Copies n contiguous elements, in chunks on TBB's workers.
template <class T>
void copyElements(const T* in, T* out, std::ptrdiff_t n) {
    parallelChunks(n, kChunkElements, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        std::copy(in + begin, in + end, out + begin);
    });
}

// Sets n contiguous elements to `value`, in chunks on TBB's workers.
template <class T>
void fillElements(T* out, std::ptrdiff_t n, T value) {
    parallelChunks(n, kChunkElements, [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        std::fill(out + begin, out + end, value);
    });
}

// A rectangle of one plane: pixel (r, k) of the block is element at(r, k) of the plane's
// address, shifted by the block's first row and column.
struct PlaneBlock {
    PlaneAddress address;
    int row;
    int col;

    std::ptrdiff_t at(std::ptrdiff_t r, std::ptrdiff_t k) const {
        return address.at(row + r, col + k);
    }
};

// Side of the tiles in which blocks of different element orders are copied, so that reads and
// writes both stay within a few cache lines per row of the tile.
inline constexpr int kTile = 32;

// to(r, k) = from(r, k) for r < rows and k < cols. Rows or columns that are contiguous on both
// sides are copied whole; other pairs of layouts go tile by tile. A destination whose positions
// all share element 0 (a layout outside the known ones) is written in row order on the calling
// thread, so that the last position wins as it always has.
template <class T>
void copyBlock(const T* in, const PlaneBlock& from, T* out, const PlaneBlock& to, int rows,
               int cols) {
    if (rows <= 0 || cols <= 0) {
        return;
    }
    const PlaneAddress& s = from.address;
    const PlaneAddress& d = to.address;
    if (d.rowStep == 0 && d.colStep == 0) {
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < cols; ++k) {
                out[to.at(r, k)] = in[from.at(r, k)];
            }
        }
    } else if (s.colStep == 1 && d.colStep == 1) {
        parallelChunks(rows, linesPerChunk(cols), [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            for (std::ptrdiff_t r = begin; r < end; ++r) {
                std::copy_n(in + from.at(r, 0), cols, out + to.at(r, 0));
            }
        });
    } else if (s.rowStep == 1 && d.rowStep == 1) {
        parallelChunks(cols, linesPerChunk(rows), [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            for (std::ptrdiff_t k = begin; k < end; ++k) {
                std::copy_n(in + from.at(0, k), rows, out + to.at(0, k));
            }
        });
    } else {
        const std::ptrdiff_t tileRows = (rows + kTile - 1) / kTile;
        parallelChunks(tileRows, linesPerChunk(std::ptrdiff_t{kTile} * cols),
                       [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                           for (std::ptrdiff_t t = begin; t < end; ++t) {
                               const int r0 = static_cast<int>(t) * kTile;
                               const int r1 = std::min(rows, r0 + kTile);
                               for (int k0 = 0; k0 < cols; k0 += kTile) {
                                   const int k1 = std::min(cols, k0 + kTile);
                                   for (int r = r0; r < r1; ++r) {
                                       for (int k = k0; k < k1; ++k) {
                                           out[to.at(r, k)] = in[from.at(r, k)];
                                       }
                                   }
                               }
                           }
                       });
    }
}

// to(r, k) = value for r < rows and k < cols, along whichever axis is contiguous.
template <class T>
void fillBlock(T* out, const PlaneBlock& to, int rows, int cols, T value) {
    if (rows <= 0 || cols <= 0) {
        return;
    }
    const PlaneAddress& d = to.address;
    if (d.rowStep == 0 && d.colStep == 0) {
        out[to.at(0, 0)] = value;
    } else if (d.colStep == 1) {
        parallelChunks(rows, linesPerChunk(cols), [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            for (std::ptrdiff_t r = begin; r < end; ++r) {
                std::fill_n(out + to.at(r, 0), cols, value);
            }
        });
    } else {
        parallelChunks(cols, linesPerChunk(rows), [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
            for (std::ptrdiff_t k = begin; k < end; ++k) {
                std::fill_n(out + to.at(0, k), rows, value);
            }
        });
    }
}

}  // namespace ko::detail
