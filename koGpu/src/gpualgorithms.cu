#include <koGpu/cudautils.h>
#include <koGpu/deviceconvert.h>
#include <koGpu/gpualgorithms.h>
#include <koGpu/gpubuffer.h>

#include <thrust/device_vector.h>
#include <thrust/execution_policy.h>
#include <thrust/sort.h>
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

// One thread per output element; the sum runs over the rows of the window, each from left to
// right, so that both back ends round the same way. Threads whose window lies inside the plane
// skip the clamping, which changes nothing but the time.
template <typename T>
KO_FMA_CLONES __global__ void cudaConvolve(const T* src, T* dst, const float* weights, int rows,
                                           int cols, int k) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= cols || y >= rows) return;
    const int r = k / 2;
    float sum = 0.0f;
    if (x >= r && y >= r && x < cols - r && y < rows - r) {
        const T* window = src + (y - r) * cols + (x - r);
        if (k == 3) {
            sum = convolveInside<3>(window, cols, weights);
        } else if (k == 5) {
            sum = convolveInside<5>(window, cols, weights);
        } else {
            sum = convolveInside(window, cols, weights, k);
        }
    } else {
        for (int dy = -r; dy <= r; ++dy) {
            const T* row = src + clampIndex(y + dy, rows) * cols;
            const float* w = weights + (dy + r) * k + r;
            for (int dx = -r; dx <= r; ++dx) {
                sum = fmaf(device::toFloat(row[clampIndex(x + dx, cols)]), w[dx], sum);
            }
        }
    }
    dst[y * cols + x] = device::fromFloat<T>(sum);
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

// An integer with the order of a floating value: for values other than NaN and -0, a < b exactly
// when key(a) < key(b), and equal keys are equal values. Compilers select integers without a
// branch, and the selection then moves exactly what it moves on the floating values.
template <typename T>
struct SortKeyOf;
template <>
struct SortKeyOf<float> {
    using type = std::int32_t;
    static constexpr type kSignBit = INT32_MIN;  // the bits of -0
    static constexpr type kMagnitude = INT32_MAX;
};
template <>
struct SortKeyOf<double> {
    using type = std::int64_t;
    static constexpr type kSignBit = INT64_MIN;
    static constexpr type kMagnitude = INT64_MAX;
};
template <typename T>
using SortKey = typename SortKeyOf<T>::type;

template <typename T>
__device__ inline SortKey<T> sortKey(T v, bool& ordinary) {
    SortKey<T> bits;
    memcpy(&bits, &v, sizeof v);
    ordinary = ordinary && v == v && bits != SortKeyOf<T>::kSignBit;
    return bits < 0 ? bits ^ SortKeyOf<T>::kMagnitude : bits;
}

template <typename T>
__device__ inline T fromSortKey(SortKey<T> key) {
    const SortKey<T> bits = key < 0 ? key ^ SortKeyOf<T>::kMagnitude : key;
    T v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// `selectMedian` for a window size known to the compiler: the cells stay in registers while the
// selection runs and reach the working array in the order it leaves them. Floating windows
// without NaN and -0 are selected on their keys.
template <int K, typename T>
__device__ inline void selectMedian(T* window, const T* corner, int side) {
    constexpr int n = K * K;
    if constexpr (std::is_floating_point_v<T>) {
        SortKey<T> keys[n];
        bool ordinary = true;
        KO_UNROLL
        for (int a = 0; a < K; ++a) {
            KO_UNROLL
            for (int b = 0; b < K; ++b) keys[a * K + b] = sortKey(corner[a * side + b], ordinary);
        }
        if (ordinary) {
            selectInRegisters(keys);
            KO_UNROLL
            for (int i = 0; i < n; ++i) window[i] = fromSortKey<T>(keys[i]);
            return;
        }
    }
    T cells[n];
    KO_UNROLL
    for (int a = 0; a < K; ++a) {
        KO_UNROLL
        for (int b = 0; b < K; ++b) cells[a * K + b] = corner[a * side + b];
    }
    selectInRegisters(cells);
    KO_UNROLL
    for (int i = 0; i < n; ++i) window[i] = cells[i];
}

template <typename T>
__global__ void cuda2DMedianFilter(const T* src, T* dst, int rows, int cols, int k) {
    KO_DYNAMIC_SHARED(T, tile);
    const int r = k / 2;
    const int side = kTile + 2 * r;
    const int tx = static_cast<int>(threadIdx.x);
    const int ty = static_cast<int>(threadIdx.y);
    const int top = static_cast<int>(blockIdx.y) * kTile - r;   // plane row of tile row 0
    const int left = static_cast<int>(blockIdx.x) * kTile - r;  // plane column of tile column 0
    const int x = left + r + tx;
    const int y = top + r + ty;
    const int last = kTile - 1;
    const int after = r + kTile;  // the first border cell after the block's own cells

    // Every cell is written by exactly one thread: its own cell by each, the side bands by the
    // threads along that side, the corner squares by the corner threads.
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
    __syncthreads();
    if (x >= cols || y >= rows) return;

    const int n = k * k;
    T* window = static_cast<T*>(deviceMalloc(static_cast<std::size_t>(n) * sizeof(T)));
    if (window == nullptr) {
        // The heap is exhausted: the element stays as it is rather than taking a made-up value.
        dst[y * cols + x] = tile[(r + ty) * side + (r + tx)];
        return;
    }
    const T* corner = tile + ty * side + tx;
    // The common windows with their sizes known to the compiler, which unrolls them.
    if (k == 3) {
        selectMedian<3>(window, corner, side);
    } else if (k == 5) {
        selectMedian<5>(window, corner, side);
    } else {
        selectMedian(window, corner, side, k);
    }
    dst[y * cols + x] = window[(n - 1) / 2];
    deviceFree(window);
}

// ---------------------------------------------------------------------------------------------
// 3-D median: the neighbours straight from the volume, clamped to its edges, sorted whole.

template <typename T>
__global__ void cuda3DMedianFilter(const T* src, T* dst, int rows, int cols, int slices, int k) {
    const int p = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);  // row
    const int q = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);  // column
    const int z = static_cast<int>(blockIdx.z * blockDim.z + threadIdx.z);  // slice
    if (p >= rows || q >= cols || z >= slices) return;
    const int self = (z * rows + p) * cols + q;
    const int r = k / 2;

    // k^3 elements may not even have a byte count; such a window is one the heap cannot supply.
    const unsigned long long side = static_cast<unsigned long long>(k);
    const unsigned long long n = side * side * side;
    const bool countable = side <= (1ull << 20);
    T* window = countable ? static_cast<T*>(deviceMalloc(static_cast<std::size_t>(n) * sizeof(T)))
                          : nullptr;
    if (window == nullptr) {
        dst[self] = src[self];
        return;
    }
    T* out = window;
    for (int dp = -r; dp <= r; ++dp) {
        const int pp = clampIndex(p + dp, rows);
        for (int dq = -r; dq <= r; ++dq) {
            const int qq = clampIndex(q + dq, cols);
            for (int dz = -r; dz <= r; ++dz) {
                *out++ = src[(clampIndex(z + dz, slices) * rows + pp) * cols + qq];
            }
        }
    }
    thrust::sort(thrust::seq, window, window + n);
    dst[self] = window[n / 2];
    deviceFree(window);
}

// ---------------------------------------------------------------------------------------------
// min/max: one transform-reduce with the library's own pair and functors.

// For floating types: NaN loses against any number, and -0 counts as below +0, so that the
// result does not depend on the order in which the reduction meets the elements.
template <typename T>
__host__ __device__ inline bool takeSmaller(T current, T candidate) {
    if constexpr (std::is_floating_point_v<T>) {
        if (current != current) return true;
        if (candidate == current && candidate == T(0)) return T(1) / candidate < T(0);
    }
    return candidate < current;
}

template <typename T>
__host__ __device__ inline bool takeLarger(T current, T candidate) {
    if constexpr (std::is_floating_point_v<T>) {
        if (current != current) return true;
        if (candidate == current && candidate == T(0)) return T(1) / candidate > T(0);
    }
    return current < candidate;
}

template <typename T>
struct minmax_pair {
    T min_val;
    T max_val;
};

template <typename T>
struct minmax_unary_op {
    __host__ __device__ minmax_pair<T> operator()(const T& x) const { return {x, x}; }
};

template <typename T>
struct minmax_binary_op {
    __host__ __device__ minmax_pair<T> operator()(const minmax_pair<T>& a,
                                                  const minmax_pair<T>& b) const {
        return {takeSmaller(a.min_val, b.min_val) ? b.min_val : a.min_val,
                takeLarger(a.max_val, b.max_val) ? b.max_val : a.max_val};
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
__global__ void cudaScalarMultiplyClamp(const T* src, T* dst, int n, T scalar, T maxValue) {
    const unsigned stride = gridDim.x * blockDim.x;
    for (unsigned i = blockIdx.x * blockDim.x + threadIdx.x; i < static_cast<unsigned>(n);
         i += stride) {
        dst[i] = multiplyClamp(src[i], scalar, maxValue);
    }
}

// The square block that the device's thread limit allows: 32 x 32 for 1024 threads.
unsigned squareBlockSide(int device) {
    cudaDeviceProp prop{};
    (void)cudaGetDeviceProperties(&prop, device);
    return static_cast<unsigned>(std::sqrt(static_cast<double>(prop.maxThreadsPerBlock)));
}

}  // namespace

template <typename T>
void GpuAlgorithms<T>::convolve2D(const T* src, T* dst, int rows, int cols, const float* weights,
                                  int k) {
    constexpr const char* kOperation = "convolve2D";
    requireOddPositive(kOperation, "kernel size", k);
    if (rows <= 0 || cols <= 0) return;
    const int count =
        elementCount(kOperation, static_cast<long long>(rows) * cols, planeShape(rows, cols));
    const int weightCount = elementCount(kOperation, static_cast<long long>(k) * k,
                                         "a kernel of size " + std::to_string(k));

    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kConvolveSetDeviceLine);
    const unsigned s = squareBlockSide(device);
    const dim3 block(s, s, 1);
    const dim3 grid = CudaUtils::getGridSize(block, rows, cols);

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
    const int count =
        elementCount(kOperation, static_cast<long long>(rows) * cols, planeShape(rows, cols));

    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kMedian2DSetDeviceLine);

    // The tile holds exactly what the kernel reads; a launch with more shared memory than a block
    // has would be refused.
    const unsigned long long side = kTile + 2ull * static_cast<unsigned>(k / 2);
    const unsigned long long tileBytes = side * side * sizeof(T);
    cudaDeviceProp prop{};
    (void)cudaGetDeviceProperties(&prop, device);
    if (tileBytes > prop.sharedMemPerBlock) {
        reject(kOperation, "window size " + std::to_string(k) + " needs " +
                               std::to_string(tileBytes) +
                               " bytes of shared memory for its tile; " + "a block has " +
                               std::to_string(prop.sharedMemPerBlock));
    }

    const dim3 block(kTile, kTile, 1);
    const dim3 grid = CudaUtils::getGridSize(block, rows, cols);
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
    const int count =
        elementCount(kOperation, static_cast<long long>(rows) * cols * slices,
                     "a volume of " + std::to_string(slices) + " x " + std::to_string(rows) +
                         " x " + std::to_string(cols) + " elements");

    const dim3 block(kCube, kCube, kCube);
    const dim3 grid(static_cast<unsigned>(CudaUtils::divUp(rows, kCube)),
                    static_cast<unsigned>(CudaUtils::divUp(cols, kCube)),
                    static_cast<unsigned>(CudaUtils::divUp(slices, kCube)));
    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kMedian3DSetDeviceLine);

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
    if (n <= 0) return;
    thrust::device_vector<T> elements(data, data + n);
    const T first = elements[0];
    const minmax_pair<T> result =
        thrust::transform_reduce(elements.begin(), elements.end(), minmax_unary_op<T>(),
                                 minmax_pair<T>{first, first}, minmax_binary_op<T>());
    *min = result.min_val;
    *max = result.max_val;
}

template <typename T>
void GpuAlgorithms<T>::multiplyScalarAndClamp(const T* src, T* dst, int n, T scalar, T maxValue) {
    if (n <= 0) return;
    const int device = CudaUtils::selectDevice();
    checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", __FILE__, kMultiplySetDeviceLine);
    const dim3 block(squareBlockSide(device), 1, 1);
    int multiprocessors = 0;
    (void)cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, device);
    const dim3 grid(32u * static_cast<unsigned>(multiprocessors), 1, 1);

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
