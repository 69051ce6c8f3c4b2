#include <koGpu/cudautils.h>
#include <koGpu/deviceconvert.h>
#include <koGpu/gpualgorithms.h>
#include <koGpu/gpubuffer.h>
#include <koGpu/launchgrid.h>
#include <koGpu/thrustdevice.h>

#include "mediannetworks.h"

#include <thrust/transform_reduce.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

// The fused multiply-add of the convolution is the processor's own instruction where it has one;
// elsewhere the maths library computes the same correctly rounded result, much more slowly.
// (Clang clones no templates. The clones' resolvers run before the thread sanitizer has started,
// which that build does not survive.)
#if defined(KO_GPU_BACKEND_cpu) && defined(__x86_64__) && defined(__GNUC__) && \
    !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KO_FMA_CLONES __attribute__((target_clones("default", "fma")))
#else
#define KO_FMA_CLONES
#endif

// A kernel that the CPU back end compiles into its loop over a row of threads, whatever its
// size: the row's threads then share what does not change from one thread to the next.
#if defined(KO_GPU_BACKEND_cpu) && defined(__GNUC__)
#define KO_INLINE_KERNEL inline __attribute__((always_inline))
#else
#define KO_INLINE_KERNEL
#endif

// The CPU back end vectorises a kernel inlined into its loop over a row of threads only if no
// call in that loop may read or write memory: else the compiler keeps the thread index in
// memory, reloads the block's indices and cannot unswitch the loop on them. The rare paths'
// calls are therefore declared as results of their arguments alone, which holds for a sum or a
// median of the input: no thread writes the input while the kernel runs.
#if defined(KO_GPU_BACKEND_cpu) && defined(__GNUC__)
#define KO_RESULT_ONLY __attribute__((const))
// Keeps a call whose result is otherwise unused.
#define KO_KEEP(value) asm("" : : "r"(value))
#else
#define KO_RESULT_ONLY
#define KO_KEEP(value) (void)(value)
#endif

// Loops the compiler is to unroll completely.
#if defined(__CUDACC__)
#define KO_UNROLL _Pragma("unroll")
#else
#define KO_UNROLL _Pragma("GCC unroll 64")
#endif

namespace ko {
namespace {

// Lines of the checked calls, as the CUDA error report gives them.
constexpr int kConvolveSetDeviceLine = 89;
constexpr int kConvolveSynchronizeLine = 121;
constexpr int kConvolveLastErrorLine = 122;
constexpr int kMedian2DSetDeviceLine = 137;
constexpr int kMedian2DCacheConfigLine = 155;
constexpr int kMedian2DPeekLine = 167;
constexpr int kMedian2DSynchronizeLine = 168;
constexpr int kMedian3DSetDeviceLine = 180;
constexpr int kMedian3DSynchronizeLine = 198;
constexpr int kMedian3DLastErrorLine = 199;
constexpr int kMultiplySetDeviceLine = 210;
constexpr int kMultiplySynchronizeLine = 237;
constexpr int kMultiplyLastErrorLine = 238;

// The 2-D median stages blocks of kTile x kTile elements; the 3-D median runs cubes of kCube^3.
constexpr int kTile = 16;
constexpr int kCube = 8;

// ---------------------------------------------------------------------------------------------
// Sizes the kernels cannot work with, rejected before anything touches the device.

[[noreturn]] void reject(const char* operation, const std::string& what) {
    throw std::invalid_argument(std::string(operation) + ": " + what);
}

// The window spans 2 * (k / 2) + 1 positions per axis, which is k only for odd k.
void requireOddPositive(const char* operation, const char* name, int k) {
    if (k <= 0 || k % 2 == 0) {
        reject(operation, std::string(name) + " " + std::to_string(k) + " is not odd and positive");
    }
}

// Element counts are ints on the device and in the buffers.
int elementCount(const char* operation, long long count, const std::string& shape) {
    if (count > INT_MAX) reject(operation, shape + " has more elements than a device buffer holds");
    return static_cast<int>(count);
}

// A null array where elements are to be read or written.
void requireArray(const char* operation, const char* name, const void* array) {
    if (array == nullptr) reject(operation, std::string(name) + " is null");
}

std::string planeShape(int rows, int cols) {
    return "a plane of " + std::to_string(rows) + " x " + std::to_string(cols) + " elements";
}

// ---------------------------------------------------------------------------------------------
// Convolution

__host__ __device__ inline int clampIndex(int i, int extent) {
    return i < 0 ? 0 : (i >= extent ? extent - 1 : i);
}

// The sum over a window that lies inside the plane, from its top left element `window`.
template <typename T>
__device__ inline float convolveInside(const T* window, int cols, const float* weights, int k) {
    float sum = 0.0f;
    for (int i = 0; i < k; ++i, window += cols, weights += k) {
        for (int j = 0; j < k; ++j) sum = fmaf(device::toFloat(window[j]), weights[j], sum);
    }
    return sum;
}

template <int K, typename T>
__device__ inline float convolveInside(const T* window, int cols, const float* weights) {
    float sum = 0.0f;
    KO_UNROLL
    for (int i = 0; i < K; ++i, window += cols, weights += K) {
        KO_UNROLL
        for (int j = 0; j < K; ++j) sum = fmaf(device::toFloat(window[j]), weights[j], sum);
    }
    return sum;
}

// The sum over a window that reaches beyond the plane, clamped to its edges. Rare, and kept out
// of the kernel's common path.
template <typename T>
KO_FMA_CLONES KO_NOINLINE __device__ float convolveAtEdge(const T* src, const float* weights,
                                                          int rows, int cols, int k, int y, int x) {
    const int r = k / 2;
    float sum = 0.0f;
    for (int dy = -r; dy <= r; ++dy) {
        const T* row = src + clampIndex(y + dy, rows) * cols;
        const float* w = weights + (dy + r) * k + r;
        for (int dx = -r; dx <= r; ++dx) {
            sum = fmaf(device::toFloat(row[clampIndex(x + dx, cols)]), w[dx], sum);
        }
    }
    return sum;
}

// The window sizes the compiler does not know.
template <typename T>
KO_FMA_CLONES KO_NOINLINE __device__ float convolveAnySize(const T* window, int cols,
                                                           const float* weights, int k) {
    return convolveInside(window, cols, weights, k);
}

// The output element (y, x). The sum runs over the rows of the window, each from left to right,
// so that both back ends round the same way. Windows that lie inside the plane skip the
// clamping, which changes nothing but the time.
template <typename T>
__device__ inline T convolveAt(const T* src, const float* weights, int rows, int cols, int k, int y,
                               int x) {
    const int r = k / 2;
    if (x < r || y < r || x >= cols - r || y >= rows - r) {
        return device::fromFloat<T>(convolveAtEdge(src, weights, rows, cols, k, y, x));
    }
    const T* window = src + (y - r) * cols + (x - r);
    float sum;
    if (k == 3) {
        sum = convolveInside<3>(window, cols, weights);
    } else if (k == 5) {
        sum = convolveInside<5>(window, cols, weights);
    } else {
        sum = convolveAnySize(window, cols, weights, k);
    }
    return device::fromFloat<T>(sum);
}

// The output element (y, x) of a block row that reaches an edge of the plane. Out of line: the
// rows of threads inside the plane then carry no call that could change what they hold.
template <typename T>
KO_FMA_CLONES KO_NOINLINE __device__ T convolveWithClamps(const T* src, const float* weights,
                                                          int rows, int cols, int k, int y, int x) {
    return convolveAt(src, weights, rows, cols, k, y, x);
}
template <typename T>
KO_RESULT_ONLY KO_NOINLINE __device__ T convolveInBlockRowAtEdge(const T* src, const float* weights,
                                                                 int rows, int cols, int k, int y,
                                                                 int x) {
    return convolveWithClamps(src, weights, rows, cols, k, y, x);
}

// The elements one grid further on (x0, y0), on a grid folded to the device's limits.
template <typename T>
KO_FMA_CLONES KO_NOINLINE __device__ void convolveElementsBeyond(const T* src, T* dst,
                                                                 const float* weights, int rows,
                                                                 int cols, int k, GridPosition at) {
    forElementsBeyond(rows, cols, at, [=](int y, int x) {
        dst[static_cast<std::size_t>(y) * static_cast<unsigned>(cols) + static_cast<unsigned>(x)] =
            convolveAt(src, weights, rows, cols, k, y, x);
    });
}
// Declared a result of its arguments although it writes the output: it writes only elements
// that no other part of the kernel reads or writes, so no reordering around it can change what
// they become, and the row loops of the grids that are not folded stay free of calls that write.
// Returns 0. The position comes as values: an aggregate argument would be memory it reads.
template <typename T>
KO_RESULT_ONLY KO_NOINLINE __device__ int convolveBeyondTheGrid(const T* src, T* dst,
                                                                const float* weights, int rows,
                                                                int cols, int k, unsigned x0,
                                                                unsigned y0, unsigned xStep,
                                                                unsigned yStep) {
    convolveElementsBeyond(src, dst, weights, rows, cols, k, GridPosition{x0, y0, xStep, yStep});
    return 0;
}

template <typename T>
KO_RESULT_ONLY KO_NOINLINE __device__ float convolveInsideOfOtherSize(const T* window, int cols,
                                                                      const float* weights, int k) {
    return convolveAnySize(window, cols, weights, k);
}

// The sum over a window inside the plane, for any window size.
template <typename T>
__device__ inline float convolveInsideOfAnySize(const T* window, int cols, const float* weights,
                                                int k) {
    if (k == 5) return convolveInside<5>(window, cols, weights);
    if (k == 3) return convolveInside<3>(window, cols, weights);
    return convolveInsideOfOtherSize(window, cols, weights, k);
}

// Whether the windows of all the block's threads in plane row y lie inside the plane. The same
// for the whole row of the block, so that a processor running the row's threads one after
// another sees one branch for all of them rather than one per thread.
__device__ inline bool blockRowInside(int rows, int cols, int r, unsigned y) {
    const long long first = static_cast<long long>(blockIdx.x) * blockDim.x;
    const long long row = y;
    // One condition rather than four branches.
    return (row >= r) & (row + r < rows) & (first >= r) & (first + blockDim.x + r <= cols);
}

// One thread per output element (and on a grid folded to the device's limits, the elements one
// grid further on: launchgrid.h).
template <typename T>
KO_INLINE_KERNEL __global__ void KO_LAUNCH_BOUNDS(kMostThreadsPerBlock)
    cudaConvolve(const T* src, T* dst, const float* weights, int rows, int cols, int k) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    const int r = k / 2;
    if (blockRowInside(rows, cols, r, y)) {
        // The element's offset grows with threadIdx.x without wrapping.
        const std::ptrdiff_t self = static_cast<std::ptrdiff_t>(y) * cols +
                                    static_cast<std::ptrdiff_t>(blockIdx.x) * blockDim.x +
                                    threadIdx.x;
        const std::ptrdiff_t corner = self - static_cast<std::ptrdiff_t>(r) * cols - r;
        dst[self] = device::fromFloat<T>(convolveInsideOfAnySize(src + corner, cols, weights, k));
    } else if (x < static_cast<unsigned>(cols) && y < static_cast<unsigned>(rows)) {
        dst[static_cast<std::size_t>(y) * static_cast<unsigned>(cols) + x] =
            convolveInBlockRowAtEdge(src, weights, rows, cols, k, static_cast<int>(y),
                                     static_cast<int>(x));
    }
    const GridPosition at = gridPosition();
    if (at.xStep < static_cast<unsigned>(cols) || at.yStep < static_cast<unsigned>(rows)) {
        KO_KEEP(convolveBeyondTheGrid(src, dst, weights, rows, cols, k, at.x0, at.y0, at.xStep,
                                      at.yStep));
    }
}

// ---------------------------------------------------------------------------------------------
// 2-D median: a kTile x kTile block and its border of r cells in shared memory, 0 outside the
// plane.

// Tile cell (a, b) of the block whose first element is (y0, x0) stands for the plane position
// (y0 - r + a, x0 - r + b).
template <typename T>
__device__ inline void loadCell(T* tile, int side, int a, int b, const T* src, int rows, int cols,
                                int py, int px) {
    tile[a * side + b] =
        (py >= 0 && py < rows && px >= 0 && px < cols) ? src[py * cols + px] : T(0);
}

// Swaps a and b when a > b. Both selections are written as minimum and maximum, which hold for
// NaN too (a comparison with NaN is false: nothing moves) and need no branch.
template <typename T>
__device__ inline void compareSwap(T& a, T& b) {
    const T smaller = b < a ? b : a;
    const T larger = a > b ? a : b;
    a = smaller;
    b = larger;
}

// Copies the k x k cells from `corner` (rows `side` apart) into the working array, row after row,
// and sorts it by selection up to the median's position, (k * k - 1) / 2. A comparison with NaN
// never swaps.
template <typename T>
__device__ inline void selectMedian(T* window, const T* corner, int side, int k) {
    const int n = k * k;
    for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b) window[a * k + b] = corner[a * side + b];
    }
    for (int i = 0; i <= n / 2; ++i) {
        T smallest = window[i];
        for (int j = i + 1; j < n; ++j) compareSwap(smallest, window[j]);
        window[i] = smallest;
    }
}

// The selection of `selectMedian` on n values held in registers.
template <int N, typename U>
__device__ inline void selectInRegisters(U (&cells)[N]) {
    KO_UNROLL
    for (int i = 0; i <= N / 2; ++i) {
        KO_UNROLL
        for (int j = i + 1; j < N; ++j) compareSwap(cells[i], cells[j]);
    }
}

// An integer with the order of a floating value: for values other than NaN, a < b exactly when
// key(a) < key(b), -0 lies just below +0, and equal keys are equal bits. Compilers compare and
// select integers without a branch (min/max keys; the 3-D median's order).
template <typename T>
struct SortKeyOf;
template <>
struct SortKeyOf<float> {
    using type = std::int32_t;
    static constexpr type kMagnitude = INT32_MAX;
};
template <>
struct SortKeyOf<double> {
    using type = std::int64_t;
    static constexpr type kMagnitude = INT64_MAX;
};
template <typename T>
using SortKey = typename SortKeyOf<T>::type;

// The key of a value: its bits as a signed integer, with the magnitude bits of negative values
// flipped, so that keys order as the values do (-0 just below +0). Without a branch.
template <typename T>
__host__ __device__ inline SortKey<T> sortKey(T v) {
    SortKey<T> bits;
    memcpy(&bits, &v, sizeof v);
    constexpr int kShift = 8 * sizeof(bits) - 1;
    return bits ^ ((bits >> kShift) & SortKeyOf<T>::kMagnitude);
}

template <typename T>
__host__ __device__ inline T fromSortKey(SortKey<T> key) {
    constexpr int kShift = 8 * sizeof(key) - 1;
    const SortKey<T> bits = key ^ ((key >> kShift) & SortKeyOf<T>::kMagnitude);
    T v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Neither NaN nor -0: a value that `<` orders against every other such value.
template <typename T>
__device__ inline bool ordinaryValue(T v) {
    SortKey<T> bits;
    memcpy(&bits, &v, sizeof v);
    return v == v && bits != -SortKeyOf<T>::kMagnitude - 1;
}

// The median that `selectMedian` leaves at (K * K - 1) / 2, for a window size known to the
// compiler, with the cells in registers. Integers, and floating windows without NaN and -0, have
// a total order: their median is one value whichever way it is found, and a median network
// finds it (on floats as minimum and maximum instructions). NaN and -0 take the selection
// itself, whose comparisons decide where they end up.
template <int K, typename T>
__device__ inline T medianOfCells(T (&cells)[K * K]) {
    constexpr int n = K * K;
    if constexpr (n == 1) {
        return cells[0];
    } else {
        if constexpr (std::is_floating_point_v<T>) {
            bool ordinary = true;
            KO_UNROLL
            for (int i = 0; i < n; ++i) ordinary = ordinary & ordinaryValue(cells[i]);
            if (ordinary) {
                T values[n];
                KO_UNROLL
                for (int i = 0; i < n; ++i) values[i] = cells[i];
                return median::medianOf(values);
            }
            selectInRegisters(cells);
            return cells[(n - 1) / 2];
        } else if constexpr (sizeof(T) < sizeof(int)) {
            // Compared as ints, which the processor compares and moves without partial registers.
            int wide[n];
            KO_UNROLL
            for (int i = 0; i < n; ++i) wide[i] = cells[i];
            return static_cast<T>(median::medianOf(wide));
        } else {
            return median::medianOf(cells);
        }
    }
}

// The median of the K x K window around (y, x), gathered straight from the plane with 0 outside
// it, row after row: the tile's cells for that element, without the tile. Windows that reach
// outside the plane are rare, and kept out of the common path.
template <int K, typename T>
KO_NOINLINE __device__ T medianAtEdge(const T* src, int rows, int cols, int y, int x) {
    constexpr int r = K / 2;
    T cells[K * K];
    for (int a = 0; a < K; ++a) {
        const int py = y - r + a;
        for (int b = 0; b < K; ++b) {
            const int px = x - r + b;
            const bool inside = py >= 0 && py < rows && px >= 0 && px < cols;
            cells[a * K + b] =
                inside ? src[static_cast<std::size_t>(py) * static_cast<unsigned>(cols) +
                             static_cast<unsigned>(px)]
                       : T(0);
        }
    }
    return medianOfCells<K>(cells);
}

// The median of the window whose top left element is `corner`, a window inside the plane.
// `InOwnWidth`: integers narrower than int compare in their own width, which gives a row of
// threads that the CPU back end vectorises more of them per instruction (and the same median:
// the order is the same).
template <int K, bool InOwnWidth = false, typename T>
__device__ inline T medianInside(const T* corner, std::size_t stride) {
    T cells[K * K];
    KO_UNROLL
    for (int a = 0; a < K; ++a, corner += stride) {
        KO_UNROLL
        for (int b = 0; b < K; ++b) cells[a * K + b] = corner[b];
    }
    if constexpr (InOwnWidth && K > 1 && std::is_integral_v<T> && sizeof(T) < sizeof(int)) {
        return median::medianOf(cells);
    } else {
        return medianOfCells<K>(cells);
    }
}

template <int K, typename T>
__device__ inline T medianAt(const T* src, int rows, int cols, int y, int x) {
    constexpr int r = K / 2;
    if (y < r || x < r || y >= rows - r || x >= cols - r) {
        return medianAtEdge<K>(src, rows, cols, y, x);
    }
    const std::size_t stride = static_cast<unsigned>(cols);
    const std::size_t self = static_cast<std::size_t>(y) * stride + static_cast<unsigned>(x);
    return medianInside<K>(src + (self - r * stride - r), stride);
}

// The elements of the thread at (x0, y0) in a block row that reaches an edge of the plane, or
// on a grid folded to the device's limits: its own and those one grid further on. Declared a
// result of its arguments although it writes the output, as convolveBeyondTheGrid. Returns 0.
template <int K, typename T>
KO_RESULT_ONLY KO_NOINLINE __device__ int medianOfTheThread(const T* src, T* dst, int rows,
                                                            int cols, unsigned x0, unsigned y0,
                                                            unsigned xStep, unsigned yStep) {
    const auto at = [=](int y, int x) {
        dst[static_cast<std::size_t>(y) * static_cast<unsigned>(cols) + static_cast<unsigned>(x)] =
            medianAt<K>(src, rows, cols, y, x);
    };
    if (x0 < static_cast<unsigned>(cols) && y0 < static_cast<unsigned>(rows)) {
        at(static_cast<int>(y0), static_cast<int>(x0));
    }
    if (xStep < static_cast<unsigned>(cols) || yStep < static_cast<unsigned>(rows)) {
        forElementsBeyond(rows, cols, GridPosition{x0, y0, xStep, yStep}, at);
    }
    return 0;
}

// The common windows: each thread gathers its window itself and selects it in registers. Every
// cell is the one the tile would hold, and the selection gives the same median, so the results
// are those of the tile; the block needs no barrier and no thread a working array from the heap.
// As in cudaConvolve, a block row whose windows all lie inside the plane takes one branch, here
// together with the grid's fold: one condition for the whole row.
template <int K, typename T>
__device__ inline void medianDirect(const T* src, T* dst, int rows, int cols) {
    constexpr int r = K / 2;
    const GridPosition at = gridPosition();
    const bool folded =
        (at.xStep < static_cast<unsigned>(cols)) | (at.yStep < static_cast<unsigned>(rows));
    if (blockRowInside(rows, cols, r, at.y0) & !folded) {
        // The element's offset grows with threadIdx.x without wrapping.
        const std::ptrdiff_t self = static_cast<std::ptrdiff_t>(at.y0) * cols +
                                    static_cast<std::ptrdiff_t>(blockIdx.x) * blockDim.x +
                                    threadIdx.x;
        const std::ptrdiff_t corner = self - static_cast<std::ptrdiff_t>(r) * cols - r;
        dst[self] = medianInside<K, true>(src + corner, static_cast<unsigned>(cols));
    } else {
        KO_KEEP(medianOfTheThread<K>(src, dst, rows, cols, at.x0, at.y0, at.xStep, at.yStep));
    }
}

// The tile of the block whose first element is (y0, x0), 0 outside the plane. Every cell is
// written by exactly one thread: its own cell by each, the side bands by the threads along that
// side, the corner squares by the corner threads.
template <typename T>
__device__ inline void loadTile(T* tile, const T* src, int rows, int cols, int r, int y0, int x0,
                                int tx, int ty) {
    const int side = kTile + 2 * r;
    const int top = y0 - r;   // plane row of tile row 0
    const int left = x0 - r;  // plane column of tile column 0
    const int x = x0 + tx;
    const int y = y0 + ty;
    const int last = kTile - 1;
    const int after = r + kTile;  // the first border cell after the block's own cells

    loadCell(tile, side, r + ty, r + tx, src, rows, cols, y, x);
    if (tx == 0) {
        for (int b = 0; b < r; ++b) loadCell(tile, side, r + ty, b, src, rows, cols, y, left + b);
    }
    if (tx == last) {
        for (int b = after; b < side; ++b) {
            loadCell(tile, side, r + ty, b, src, rows, cols, y, left + b);
        }
    }
    if (ty == 0) {
        for (int a = 0; a < r; ++a) loadCell(tile, side, a, r + tx, src, rows, cols, top + a, x);
    }
    if (ty == last) {
        for (int a = after; a < side; ++a) {
            loadCell(tile, side, a, r + tx, src, rows, cols, top + a, x);
        }
    }
    if ((tx == 0 || tx == last) && (ty == 0 || ty == last)) {
        const int a0 = ty == 0 ? 0 : after;
        const int b0 = tx == 0 ? 0 : after;
        for (int a = a0; a < a0 + r; ++a) {
            for (int b = b0; b < b0 + r; ++b) {
                loadCell(tile, side, a, b, src, rows, cols, top + a, left + b);
            }
        }
    }
}

// The median of the window around the cell (ty, tx) of the tile, written to (y, x).
template <typename T>
__device__ inline void medianOfTile(const T* tile, T* dst, int cols, int k, int y, int x, int tx,
                                    int ty) {
    const int r = k / 2;
    const int side = kTile + 2 * r;
    const std::size_t self =
        static_cast<std::size_t>(y) * static_cast<unsigned>(cols) + static_cast<unsigned>(x);
    const int n = k * k;
    T* window = static_cast<T*>(deviceMalloc(static_cast<std::size_t>(n) * sizeof(T)));
    if (window == nullptr) {
        // The heap is exhausted: the element stays as it is rather than taking a made-up value.
        dst[self] = tile[(r + ty) * side + (r + tx)];
        return;
    }
    selectMedian(window, tile + ty * side + tx, side, k);
    dst[self] = window[(n - 1) / 2];
    deviceFree(window);
}

// A block filters the kTile x kTile elements of its tile, staged with its border in shared
// memory. On a grid folded to the device's limits (launchgrid.h) it goes on to the tiles one
// grid further on, with a barrier before each further tile is loaded; the loops are the same for
// every thread of the block.
//
// Declared and kept as convolveBeyondTheGrid is, so that the blocks of the common windows run
// their rows of threads without a call that writes memory. What it writes (the tile, the
// output, the heap) nothing else of the kernel reads; it reads no index variable but its
// arguments, which stay the thread's own across its barriers. Returns 0.
template <typename T>
KO_RESULT_ONLY KO_NOINLINE __device__ int medianTiled(const T* src, T* dst, int rows, int cols,
                                                      int k, unsigned tx, unsigned ty,
                                                      unsigned blockX, unsigned blockY,
                                                      unsigned gridX, unsigned gridY) {
    KO_DYNAMIC_SHARED(T, tile);
    const int r = k / 2;
    const unsigned tilesDown = (static_cast<unsigned>(rows) + kTile - 1) / kTile;
    const unsigned tilesAcross = (static_cast<unsigned>(cols) + kTile - 1) / kTile;
    bool first = true;
    for (unsigned by = blockY; by < tilesDown; by += gridY) {
        for (unsigned bx = blockX; bx < tilesAcross; bx += gridX) {
            if (!first) __syncthreads();
            first = false;
            const int y0 = static_cast<int>(by) * kTile;
            const int x0 = static_cast<int>(bx) * kTile;
            loadTile(tile, src, rows, cols, r, y0, x0, static_cast<int>(tx), static_cast<int>(ty));
            __syncthreads();
            const int x = x0 + static_cast<int>(tx);
            const int y = y0 + static_cast<int>(ty);
            if (x < cols && y < rows) {
                medianOfTile(tile, dst, cols, k, y, x, static_cast<int>(tx), static_cast<int>(ty));
            }
        }
    }
    return 0;
}

// The windows of 3 x 3 and 5 x 5 are gathered by each thread itself, the others staged in tiles.
// k is the same for every thread of the grid, so a block reaches the tiles' barriers or none.
template <typename T>
KO_INLINE_KERNEL __global__ void KO_LAUNCH_BOUNDS(kTile* kTile)
    cuda2DMedianFilter(const T* src, T* dst, int rows, int cols, int k) {
    // Conditions rather than a switch: a compiler splits a loop over threads on the former.
    if (k == 3) {
        medianDirect<3>(src, dst, rows, cols);
    } else if (k == 5) {
        medianDirect<5>(src, dst, rows, cols);
    } else if (k == 1) {
        medianDirect<1>(src, dst, rows, cols);
    } else {
        KO_KEEP(medianTiled(src, dst, rows, cols, k, threadIdx.x, threadIdx.y, blockIdx.x,
                            blockIdx.y, gridDim.x, gridDim.y));
    }
}

// ---------------------------------------------------------------------------------------------
// 3-D median: the neighbours straight from the volume, clamped to its edges, and the one that a
// sort would put in the middle.

// The order of the 3-D median, a total one: integers by value, floating values as their bits
// order them (as a radix sort orders them): -0 below +0, NaN above every number, or below every
// number with its sign bit set. Equal keys are equal bits, so every selection by this order
// gives the same element.
template <typename T>
struct BitOrder {
    using Key = T;
    __device__ static Key key(T v) { return v; }
    __device__ static T value(Key key) { return key; }
};
template <typename T>
struct FloatingBitOrder {
    using Key = SortKey<T>;
    __device__ static Key key(T v) {
        Key bits;
        memcpy(&bits, &v, sizeof v);
        return bits < 0 ? bits ^ SortKeyOf<T>::kMagnitude : bits;
    }
    __device__ static T value(Key key) { return fromSortKey<T>(key); }
};
template <>
struct BitOrder<float> : FloatingBitOrder<float> {};
template <>
struct BitOrder<double> : FloatingBitOrder<double> {};

template <typename K>
__device__ inline void swapKeys(K& a, K& b) {
    const K t = a;
    a = b;
    b = t;
}

template <typename K>
__device__ inline void insertionSort(K* a, std::ptrdiff_t lo, std::ptrdiff_t hi) {
    for (std::ptrdiff_t i = lo + 1; i <= hi; ++i) {
        const K v = a[i];
        std::ptrdiff_t j = i;
        for (; j > lo && v < a[j - 1]; --j) a[j] = a[j - 1];
        a[j] = v;
    }
}

template <typename K>
__device__ inline void siftDown(K* a, std::ptrdiff_t root, std::ptrdiff_t count) {
    for (std::ptrdiff_t child = 2 * root + 1; child < count; child = 2 * root + 1) {
        if (child + 1 < count && a[child] < a[child + 1]) ++child;
        if (!(a[root] < a[child])) return;
        swapKeys(a[root], a[child]);
        root = child;
    }
}

template <typename K>
__device__ inline void heapSort(K* a, std::ptrdiff_t count) {
    for (std::ptrdiff_t i = count / 2; i-- > 0;) siftDown(a, i, count);
    for (std::ptrdiff_t end = count - 1; end > 0; --end) {
        swapKeys(a[0], a[end]);
        siftDown(a, 0, end);
    }
}

// The key that would stand at `nth` if a[0, n) were sorted. In place and without recursion, so
// that the stack stays small for every window: quickselect, and a heapsort of what is left if
// the partitions keep coming out lopsided.
template <typename K>
__device__ inline K selectNth(K* a, std::ptrdiff_t n, std::ptrdiff_t nth) {
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = n - 1;
    int rounds = 2;
    for (std::ptrdiff_t m = n; m > 1; m /= 2) rounds += 2;
    while (hi - lo >= 16) {
        if (rounds-- == 0) {
            heapSort(a + lo, hi - lo + 1);
            return a[nth];
        }
        // The median of three is the pivot; the first and last then stop both scans.
        const std::ptrdiff_t mid = lo + (hi - lo) / 2;
        if (a[mid] < a[lo]) swapKeys(a[mid], a[lo]);
        if (a[hi] < a[lo]) swapKeys(a[hi], a[lo]);
        if (a[hi] < a[mid]) swapKeys(a[hi], a[mid]);
        const K pivot = a[mid];
        std::ptrdiff_t i = lo;
        std::ptrdiff_t j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (pivot < a[j]) --j;
            if (i <= j) {
                swapKeys(a[i], a[j]);
                ++i;
                --j;
            }
        }
        // a[lo, j] <= pivot, a[i, hi] >= pivot, and everything between equals it.
        if (nth <= j) {
            hi = j;
        } else if (nth >= i) {
            lo = i;
        } else {
            return a[nth];
        }
    }
    insertionSort(a, lo, hi);
    return a[nth];
}

// One thread per element: the thread's x index is the row p, its y index the column q and its z
// index the slice z. On a grid folded to the device's limits (launchgrid.h) a thread goes on to
// the elements one grid further on along each folded axis.
template <typename T>
__device__ inline void median3DAt(const T* src, T* dst, int rows, int cols, int slices, int k,
                                  int p, int q, int z) {
    using Order = BitOrder<T>;
    using Key = typename Order::Key;
    static_assert(sizeof(Key) == sizeof(T), "keys take the place of the elements");
    const std::size_t self =
        (static_cast<std::size_t>(z) * static_cast<unsigned>(rows) + static_cast<unsigned>(p)) *
            static_cast<unsigned>(cols) +
        static_cast<unsigned>(q);
    const int r = k / 2;

    // k^3 elements may not even have a byte count; such a window is one the heap cannot supply.
    const unsigned long long side = static_cast<unsigned long long>(k);
    const unsigned long long n = side * side * side;
    const bool countable = side <= (1ull << 20);
    Key* window = countable
                      ? static_cast<Key*>(deviceMalloc(static_cast<std::size_t>(n) * sizeof(Key)))
                      : nullptr;
    if (window == nullptr) {
        dst[self] = src[self];
        return;
    }
    Key* out = window;
    for (int dp = -r; dp <= r; ++dp) {
        const std::size_t pp = static_cast<std::size_t>(clampIndex(p + dp, rows));
        for (int dq = -r; dq <= r; ++dq) {
            const std::size_t qq = static_cast<std::size_t>(clampIndex(q + dq, cols));
            for (int dz = -r; dz <= r; ++dz) {
                const std::size_t zz = static_cast<std::size_t>(clampIndex(z + dz, slices));
                *out++ = Order::key(
                    src[(zz * static_cast<unsigned>(rows) + pp) * static_cast<unsigned>(cols) +
                        qq]);
            }
        }
    }
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
    dst[self] = Order::value(selectNth(window, count, count / 2));
    deviceFree(window);
}

template <typename T>
__global__ void KO_LAUNCH_BOUNDS(kCube* kCube* kCube)
    cuda3DMedianFilter(const T* src, T* dst, int rows, int cols, int slices, int k) {
    for (unsigned z = blockIdx.z * blockDim.z + threadIdx.z; z < static_cast<unsigned>(slices);
         z += gridDim.z * blockDim.z) {
        for (unsigned q = blockIdx.y * blockDim.y + threadIdx.y; q < static_cast<unsigned>(cols);
             q += gridDim.y * blockDim.y) {
            for (unsigned p = blockIdx.x * blockDim.x + threadIdx.x;
                 p < static_cast<unsigned>(rows); p += gridDim.x * blockDim.x) {
                median3DAt(src, dst, rows, cols, slices, k, static_cast<int>(p),
                           static_cast<int>(q), static_cast<int>(z));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// min/max: one transform-reduce with the library's own pair and functors, over keys that every
// processor compares without a branch.

// What min/max compares: integers by value (a `long` element by its 32-bit value), floating
// values by the keys that order as the values do, with -0 below +0, so that the result does not
// depend on the order in which the reduction meets the elements. A NaN stands above every
// number in the minimum and below every number in the maximum: it loses against any number.
// The result takes the keys back to elements; where only NaN took part it is `nan`, one of them.
template <typename T>
struct MinMaxOrder {
    using Key = T;
    __host__ __device__ static Key low(T v) {
        if constexpr (std::is_same_v<T, long>) {
            return device::wrapLong(v);
        } else {
            return v;
        }
    }
    __host__ __device__ static Key high(T v) { return low(v); }
    __host__ __device__ static T lowValue(Key key, T) { return key; }
    __host__ __device__ static T highValue(Key key, T) { return key; }
};
template <typename T>
struct FloatingMinMaxOrder {
    using Key = SortKey<T>;
    // Keys of NaN: no number has them.
    static constexpr Key kAboveAll = SortKeyOf<T>::kMagnitude;
    static constexpr Key kBelowAll = -SortKeyOf<T>::kMagnitude - 1;
    __host__ __device__ static Key low(T v) { return v == v ? sortKey(v) : kAboveAll; }
    __host__ __device__ static Key high(T v) { return v == v ? sortKey(v) : kBelowAll; }
    __host__ __device__ static T lowValue(Key key, T nan) {
        return key == kAboveAll ? nan : fromSortKey<T>(key);
    }
    __host__ __device__ static T highValue(Key key, T nan) {
        return key == kBelowAll ? nan : fromSortKey<T>(key);
    }
};
template <>
struct MinMaxOrder<float> : FloatingMinMaxOrder<float> {};
template <>
struct MinMaxOrder<double> : FloatingMinMaxOrder<double> {};

template <typename T>
struct minmax_pair {
    typename MinMaxOrder<T>::Key min_val;
    typename MinMaxOrder<T>::Key max_val;
};

template <typename T>
struct minmax_unary_op {
    __host__ __device__ minmax_pair<T> operator()(const T& x) const {
        return {MinMaxOrder<T>::low(x), MinMaxOrder<T>::high(x)};
    }
};

template <typename T>
struct minmax_binary_op {
    __host__ __device__ minmax_pair<T> operator()(const minmax_pair<T>& a,
                                                  const minmax_pair<T>& b) const {
        return {b.min_val < a.min_val ? b.min_val : a.min_val,
                a.max_val < b.max_val ? b.max_val : a.max_val};
    }
};

// ---------------------------------------------------------------------------------------------
// Multiply and clamp

template <typename T>
__device__ inline T multiplyClamp(T p, T scalar, T maxValue) {
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>) {
        const std::uint32_t product = std::uint32_t{p} * std::uint32_t{scalar};
        return product > std::uint32_t{maxValue} ? maxValue : static_cast<T>(product);
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, short>) {
        const std::int32_t product = std::int32_t{p} * std::int32_t{scalar};
        if (product > std::int32_t{maxValue}) return maxValue;
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(product));
    } else if constexpr (std::is_integral_v<T>) {
        // int and long (by its 32-bit value): the product in 64 bits cannot wrap below the cap.
        const std::int64_t product =
            std::int64_t{static_cast<std::int32_t>(device::wrapLong(p))} *
            std::int64_t{static_cast<std::int32_t>(device::wrapLong(scalar))};
        const std::int64_t cap = static_cast<std::int32_t>(device::wrapLong(maxValue));
        const std::int64_t capped = product < cap ? product : cap;
        return static_cast<T>(capped < INT32_MIN ? std::int64_t{INT32_MIN} : capped);
    } else {
        const std::int64_t product =
            std::int64_t{device::toInt32(p)} * std::int64_t{device::toInt32(scalar)};
        return product > std::int64_t{device::toInt32(maxValue)} ? maxValue
                                                                 : static_cast<T>(product);
    }
}

template <typename T>
__global__ void KO_LAUNCH_BOUNDS(kMostBlockSide)
    cudaScalarMultiplyClamp(const T* src, T* dst, int n, T scalar, T maxValue) {
    forEachElementOfTheRun(
        n, [=](std::uint64_t i) { dst[i] = multiplyClamp(src[i], scalar, maxValue); });
}

// The square block that the device's thread limit allows: 32 x 32 for 1024 threads.
unsigned squareBlockSide(const cudaDeviceProp& prop) {
    return static_cast<unsigned>(std::sqrt(static_cast<double>(prop.maxThreadsPerBlock)));
}

}  // namespace

template <typename T>
void GpuAlgorithms<T>::convolve2D(const T* src, T* dst, int rows, int cols, const float* weights,
                                  int k) {
    constexpr const char* kOperation = "convolve2D";
    requireOddPositive(kOperation, "kernel size", k);
    if (rows <= 0 || cols <= 0) return;
    requireArray(kOperation, "the source", src);
    requireArray(kOperation, "the destination", dst);
    requireArray(kOperation, "the weights", weights);
    const int count =
        elementCount(kOperation, static_cast<long long>(rows) * cols, planeShape(rows, cols));
    const int weightCount = elementCount(kOperation, static_cast<long long>(k) * k,
                                         "a kernel of size " + std::to_string(k));

    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kConvolveSetDeviceLine);
    const cudaDeviceProp prop = deviceProperties(device);
    const unsigned s = squareBlockSide(prop);
    const dim3 block(s, s, 1);
    const dim3 grid = foldedGrid(CudaUtils::getGridSize(block, rows, cols), prop);

    auto weightBuffer = GpuBuffer<float>::create(weightCount, 0.0f);
    weightBuffer->copyTo(weights);
    auto input = GpuBuffer<T>::create(count, T(0));
    auto output = GpuBuffer<T>::create(count, T(0));
    input->copyTo(src);
    output->copyTo(dst);

    KO_LAUNCH(cudaConvolve<T>, grid, block, 0)
    (input->getData(), output->getData(), weightBuffer->getData(), rows, cols, k);
    checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__,
                  kConvolveSynchronizeLine);
    checkCudaCall(cudaGetLastError(), "cudaGetLastError()", __FILE__, kConvolveLastErrorLine);

    output->copyFrom(dst);
}

template <typename T>
void GpuAlgorithms<T>::medianFilter2D(const T* src, T* dst, int rows, int cols, int k) {
    constexpr const char* kOperation = "medianFilter2D";
    requireOddPositive(kOperation, "window size", k);
    if (rows <= 0 || cols <= 0) return;
    requireArray(kOperation, "the source", src);
    requireArray(kOperation, "the destination", dst);
    const int count =
        elementCount(kOperation, static_cast<long long>(rows) * cols, planeShape(rows, cols));

    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kMedian2DSetDeviceLine);

    // The tile holds exactly what the kernel reads; a launch with more shared memory than a block
    // has would be refused.
    const unsigned long long side = kTile + 2ull * static_cast<unsigned>(k / 2);
    const unsigned long long tileBytes = side * side * sizeof(T);
    const cudaDeviceProp prop = deviceProperties(device);
    if (tileBytes > prop.sharedMemPerBlock) {
        reject(kOperation, "window size " + std::to_string(k) + " needs " +
                               std::to_string(tileBytes) +
                               " bytes of shared memory for its tile; " + "a block has " +
                               std::to_string(prop.sharedMemPerBlock));
    }

    const dim3 block(kTile, kTile, 1);
    const dim3 grid = foldedGrid(CudaUtils::getGridSize(block, rows, cols), prop);
    auto input = GpuBuffer<T>::create(count, T(0));
    auto output = GpuBuffer<T>::create(count, T(0));
    input->copyTo(src);

    checkCudaCall(cudaFuncSetCacheConfig(cuda2DMedianFilter<T>, cudaFuncCachePreferShared),
                  "cudaFuncSetCacheConfig(cuda2DMedianFilter<T>, cudaFuncCachePreferShared)",
                  __FILE__, kMedian2DCacheConfigLine);
    KO_LAUNCH(cuda2DMedianFilter<T>, grid, block, static_cast<std::size_t>(tileBytes))
    (input->getData(), output->getData(), rows, cols, k);
    checkCudaCall(cudaPeekAtLastError(), "cudaPeekAtLastError()", __FILE__, kMedian2DPeekLine);
    checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__,
                  kMedian2DSynchronizeLine);

    output->copyFrom(dst);
}

template <typename T>
void GpuAlgorithms<T>::medianFilter3D(const T* src, T* dst, int rows, int cols, int slices, int k) {
    constexpr const char* kOperation = "medianFilter3D";
    requireOddPositive(kOperation, "window size", k);
    if (rows <= 0 || cols <= 0 || slices <= 0) return;
    requireArray(kOperation, "the source", src);
    requireArray(kOperation, "the destination", dst);
    const int count =
        elementCount(kOperation, static_cast<long long>(rows) * cols * slices,
                     "a volume of " + std::to_string(slices) + " x " + std::to_string(rows) +
                         " x " + std::to_string(cols) + " elements");

    const dim3 block(kCube, kCube, kCube);
    const dim3 unfolded(static_cast<unsigned>(CudaUtils::divUp(rows, kCube)),
                        static_cast<unsigned>(CudaUtils::divUp(cols, kCube)),
                        static_cast<unsigned>(CudaUtils::divUp(slices, kCube)));
    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kMedian3DSetDeviceLine);
    const dim3 grid = foldedGrid(unfolded, deviceProperties(device));

    auto input = GpuBuffer<T>::create(count, T(0));
    auto output = GpuBuffer<T>::create(count, T(0));
    input->copyTo(src);

    KO_LAUNCH(cuda3DMedianFilter<T>, grid, block, 0)
    (input->getData(), output->getData(), rows, cols, slices, k);
    checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__,
                  kMedian3DSynchronizeLine);
    checkCudaCall(cudaGetLastError(), "cudaGetLastError()", __FILE__, kMedian3DLastErrorLine);

    output->copyFrom(dst);
}

template <typename T>
void GpuAlgorithms<T>::minMax(const T* data, int n, T* min, T* max) {
    constexpr const char* kOperation = "minMax";
    if (n <= 0) return;
    requireArray(kOperation, "the data", data);
    requireArray(kOperation, "the minimum's output", min);
    requireArray(kOperation, "the maximum's output", max);
    const DeviceArray<T> elements(data, static_cast<std::size_t>(n));
    const T first = elements.at(0);
    const minmax_pair<T> result = thrust::transform_reduce(
        thrustDevice(), elements.begin(), elements.end(), minmax_unary_op<T>(),
        minmax_unary_op<T>()(first), minmax_binary_op<T>());
    // Every element NaN: the first stands for them.
    *min = MinMaxOrder<T>::lowValue(result.min_val, first);
    *max = MinMaxOrder<T>::highValue(result.max_val, first);
}

template <typename T>
void GpuAlgorithms<T>::multiplyScalarAndClamp(const T* src, T* dst, int n, T scalar, T maxValue) {
    constexpr const char* kOperation = "multiplyScalarAndClamp";
    if (n <= 0) return;
    requireArray(kOperation, "the source", src);
    requireArray(kOperation, "the destination", dst);
    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kMultiplySetDeviceLine);
    const dim3 block(squareBlockSide(deviceProperties(device)), 1, 1);
    const dim3 grid = gridStrideGrid(device);

    auto input = GpuBuffer<T>::create(n, T(0));
    auto output = GpuBuffer<T>::create(n, T(0));
    input->copyTo(src);

    KO_LAUNCH(cudaScalarMultiplyClamp<T>, grid, block, 0)
    (input->getData(), output->getData(), n, scalar, maxValue);
    checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__,
                  kMultiplySynchronizeLine);
    checkCudaCall(cudaGetLastError(), "cudaGetLastError()", __FILE__, kMultiplyLastErrorLine);

    output->copyFrom(dst);
}

template class GpuAlgorithms<char>;
template class GpuAlgorithms<unsigned char>;
template class GpuAlgorithms<short>;
template class GpuAlgorithms<unsigned short>;
template class GpuAlgorithms<int>;
template class GpuAlgorithms<long>;
template class GpuAlgorithms<float>;
template class GpuAlgorithms<double>;

}  // namespace ko
