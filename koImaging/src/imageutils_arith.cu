// Element-wise arithmetic on the GPU (two images, or an image and a scalar) and the pixel sum of
// one image through Thrust. Integer elements wrap as 32-bit (or 8- and 16-bit unsigned) values
// do on the GPU; `long` elements are 32-bit values.
#include "imageutilsgpu_launch.h"

#include <koGpu/thrustdevice.h>

#include <thrust/functional.h>
#include <thrust/transform_reduce.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace ko {
namespace {

// Lines of the assertions and of the checked CUDA calls, as the reports give them.
struct ShapeLines {
    int width;
    int height;
    int channels;
};
constexpr ShapeLines kSumShapeLines{375, 376, 377};
constexpr int kSumSetDeviceLine = 388;
constexpr int kSumSyncLine = 407;
constexpr ShapeLines kSubtractShapeLines{416, 417, 418};
constexpr int kSubtractSetDeviceLine = 432;
constexpr int kSubtractSyncLine = 454;
constexpr int kDivideValueLine = 463;
constexpr int kDivideSetDeviceLine = 473;
constexpr int kDivideSyncLine = 494;
constexpr int kScalarSetDeviceLine = 511;
constexpr int kScalarPendingErrorLine = 520;
constexpr int kScalarPendingSyncLine = 521;
constexpr int kScalarLaunchLine = 534;
constexpr int kScalarDownloadLine = 536;

// The 32 bits of an integer element; the value of a `long` element is its low 32 bits.
template <class T>
__host__ __device__ std::uint32_t bits32(T v) {
    return static_cast<std::uint32_t>(v);
}

template <class T>
__host__ __device__ T fromBits32(std::uint32_t bits) {
    return static_cast<T>(static_cast<std::int32_t>(bits));
}

template <class T>
__host__ __device__ T added(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a + b;
    } else if constexpr (std::is_unsigned_v<T>) {
        return static_cast<T>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b));
    } else {
        return fromBits32<T>(bits32(a) + bits32(b));
    }
}

template <class T>
__host__ __device__ T subtracted(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a - b;
    } else if constexpr (std::is_unsigned_v<T>) {
        return static_cast<T>(static_cast<unsigned int>(a) - static_cast<unsigned int>(b));
    } else {
        return fromBits32<T>(bits32(a) - bits32(b));
    }
}

// The divisor is never 0 for integer types: the host refuses it.
template <class T>
__host__ __device__ T divided(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return a / b;
    } else if constexpr (std::is_unsigned_v<T>) {
        return static_cast<T>(static_cast<unsigned int>(a) / static_cast<unsigned int>(b));
    } else {
        const std::int32_t divisor = static_cast<std::int32_t>(bits32(b));
        // -2^31 / -1 is the one quotient beyond 32 bits: it wraps to -2^31, as negation does,
        // where a CPU's division instruction would trap.
        if (divisor == -1) return fromBits32<T>(0u - bits32(a));
        return static_cast<T>(static_cast<std::int32_t>(bits32(a)) / divisor);
    }
}

// The thread's first element in the two-dimensional form: the threads of the grid numbered row
// of threads after row of threads, without gaps. In 64 bits, so that the last blocks of a grid
// larger than the image cannot wrap around onto its elements.
__device__ inline std::int64_t elementIndex() {
    const std::int64_t row =
        static_cast<std::int64_t>(blockIdx.y) * blockDim.y + static_cast<std::int64_t>(threadIdx.y);
    return (row * gridDim.x + blockIdx.x) * blockDim.x + threadIdx.x;
}

// `at(i)` for the thread's element, and on a grid folded to the device's limits (launchgrid.h)
// for the elements that lie as many threads further on as the grid has. The stride is read
// before the first store, which the compiler cannot tell from the index variables.
template <class At>
__device__ inline void forEachElement(int rows, int cols, At at) {
    const std::int64_t n = static_cast<std::int64_t>(rows) * cols;
    std::int64_t i = elementIndex();
    if (i >= n) return;
    const std::int64_t threads =
        static_cast<std::int64_t>(gridDim.x) * gridDim.y * blockDim.x * blockDim.y;
    do {
        at(i);
        i += threads;
    } while (i < n);
}

template <class T>
__global__ void KO_LAUNCH_BOUNDS(kMostThreadsPerBlock)
    cudaAdd(T* first, T* second, T* output, int rows, int cols) {
    forEachElement(rows, cols, [=](std::int64_t i) { output[i] = added(first[i], second[i]); });
}

template <class T>
__global__ void KO_LAUNCH_BOUNDS(kMostThreadsPerBlock)
    cudaSubtract(T* first, T* second, T* output, int rows, int cols) {
    forEachElement(rows, cols,
                   [=](std::int64_t i) { output[i] = subtracted(second[i], first[i]); });
}

template <class T>
__global__ void KO_LAUNCH_BOUNDS(kMostThreadsPerBlock)
    cudaSubtractScalar(T* elements, T value, T* output, int rows, int cols) {
    forEachElement(rows, cols, [=](std::int64_t i) { output[i] = subtracted(elements[i], value); });
}

template <class T>
__global__ void KO_LAUNCH_BOUNDS(kMostThreadsPerBlock)
    cudaDivideScalar(T* elements, T value, T* output, int rows, int cols) {
    forEachElement(rows, cols, [=](std::int64_t i) { output[i] = divided(elements[i], value); });
}

// The two-dimensional form over every element: height rows of width x channels columns.
struct ElementLaunch {
    dim3 grid;
    dim3 block;
    int rows;
    int cols;
};

template <class T>
ElementLaunch elementLaunch(const Image<T>& image, int device) {
    const cudaDeviceProp prop = deviceProperties(device);
    const unsigned int side = detail::squareSide(prop.maxThreadsPerBlock);
    const dim3 block(side, side, 1);
    const int rows = image.height();
    const int cols = image.width() * image.channels();
    return ElementLaunch{foldedGrid(CudaUtils::getGridSize(block, rows, cols), prop), block, rows,
                         cols};
}

// The device steps of an operation on two images of one shape: the device, both inputs uploaded,
// one launch of the kernel, the wait, the download into `result`.
template <class T, void (*Kernel)(T*, T*, T*, int, int)>
void combineOnDevice(const Image<T>& first, const Image<T>& second, Image<T>& result,
                     int setDeviceLine, int syncLine) {
    const int device = detail::setSelectedDevice(setDeviceLine);
    const ElementLaunch launch = elementLaunch(first, device);
    const auto firstBuffer = detail::uploadedImage(first);
    const auto secondBuffer = detail::uploadedImage(second);
    const auto output = GpuBuffer<T>::create(result.size(), T(0));
    KO_LAUNCH(Kernel, launch.grid, launch.block, 0)
    (firstBuffer->getData(), secondBuffer->getData(), output->getData(), launch.rows, launch.cols);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", syncLine);
    output->copyFrom(result.data());
}

// Debug builds assert each dimension; every build refuses images of different sizes, whose
// elements would otherwise be read beyond the smaller one.
template <class T>
void requireSameShape(const Image<T>& first, const Image<T>& second, const ShapeLines& lines,
                      const char* operation) {
    detail::assertImageUtils(first.width() == second.width(), "first.width() == second.width()",
                             lines.width);
    detail::assertImageUtils(first.height() == second.height(), "first.height() == second.height()",
                             lines.height);
    detail::assertImageUtils(first.channels() == second.channels(),
                             "first.channels() == second.channels()", lines.channels);
    if (first.width() != second.width() || first.height() != second.height() ||
        first.channels() != second.channels()) {
        const auto shape = [](const Image<T>& image) {
            return std::to_string(image.width()) + " x " + std::to_string(image.height()) + " x " +
                   std::to_string(image.channels());
        };
        throw Exception(std::string(operation) + ": the images differ in size (" + shape(first) +
                            " and " + shape(second) + ")",
                        -1, "");
    }
}

// A pixel as an unsigned 64-bit addend, converted as the GPU converts: integers sign-extended
// from their 32-bit value, floating values truncated toward zero, with negative values and NaN
// giving 0 and values of 2^64 and above the largest count.
template <class T>
struct AsUnsigned64 {
    __host__ __device__ std::uint64_t operator()(T v) const {
        if constexpr (std::is_floating_point_v<T>) {
            if (!(v > T(0))) return 0;
            if (v >= T(18446744073709551616.0)) return UINT64_MAX;
            return static_cast<std::uint64_t>(v);
        } else if constexpr (std::is_unsigned_v<T>) {
            return v;
        } else {
            return static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(bits32(v))));
        }
    }
};

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::sum(const Image<T>& first, const Image<T>& second) {
    requireSameShape(first, second, kSumShapeLines, "sum");
    // The download writes every element (zeros where a launch failed), so the result needs no
    // fill of its own.
    Image<T> result(first.width(), first.height(), first.channels(), first.layoutType(),
                    detail::Uninitialised{});
    // No device work for no elements: the empty grid would be refused.
    if (result.size() == 0) return result;
    combineOnDevice<T, cudaAdd<T>>(first, second, result, kSumSetDeviceLine, kSumSyncLine);
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::subtract(const Image<T>& first, const Image<T>& second) {
    requireSameShape(first, second, kSubtractShapeLines, "subtract");
    Image<T> result(first.width(), first.height(), first.channels(), first.layoutType(),
                    detail::Uninitialised{});
    if (result.size() == 0) return result;
    combineOnDevice<T, cudaSubtract<T>>(first, second, result, kSubtractSetDeviceLine,
                                        kSubtractSyncLine);
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::subtract(const Image<T>& image, T value) {
    Image<T> result = image.clone();
    result.fillSaturated(0);
    if (result.size() == 0) return result;

    const int device = detail::setSelectedDevice(kScalarSetDeviceLine);
    const ElementLaunch launch = elementLaunch(image, device);
    const auto input = detail::uploadedImage(image);
    const auto output = GpuBuffer<T>::create(result.size(), T(0));
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kScalarPendingErrorLine);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()",
                            kScalarPendingSyncLine);
    KO_LAUNCH(cudaSubtractScalar<T>, launch.grid, launch.block, 0)
    (input->getData(), value, output->getData(), launch.rows, launch.cols);
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kScalarLaunchLine);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", kScalarLaunchLine);
    output->copyFrom(result.data());
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kScalarDownloadLine);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()",
                            kScalarDownloadLine);
    return result;
}

template <class T>
Image<T> ImageProcessor<T>::divide(const Image<T>& image, T value) {
    if constexpr (std::is_floating_point_v<T>) {
        detail::assertImageUtils(value > static_cast<T>(0), "value > static_cast<T>(0)",
                                 kDivideValueLine);
    } else {
        // Integer elements divide as 32-bit values, so the divisor's 32-bit value counts.
        const std::int32_t divisor = static_cast<std::int32_t>(bits32(value));
        detail::assertImageUtils(divisor > 0, "value > static_cast<T>(0)", kDivideValueLine);
        if (divisor == 0) throw Exception("divide: integer division by zero", -1, "");
    }
    Image<T> result = image.clone();
    if (result.size() == 0) return result;

    const int device = detail::setSelectedDevice(kDivideSetDeviceLine);
    const ElementLaunch launch = elementLaunch(image, device);
    const auto input = detail::uploadedImage(image);
    const auto output = GpuBuffer<T>::create(result.size(), T(0));
    KO_LAUNCH(cudaDivideScalar<T>, launch.grid, launch.block, 0)
    (input->getData(), value, output->getData(), launch.rows, launch.cols);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", kDivideSyncLine);
    output->copyFrom(result.data());
    return result;
}

template <class T>
std::uint64_t ImageProcessor<T>::sum(const Image<T>& image) {
    // On the calling thread's current device; the sum wraps modulo 2^64.
    const DeviceArray<T> elements(image.data(), static_cast<std::size_t>(image.size()));
    return thrust::transform_reduce(thrustDevice(), elements.begin(), elements.end(),
                                    AsUnsigned64<T>(), std::uint64_t{0},
                                    thrust::plus<std::uint64_t>());
}

#define KO_INSTANTIATE_ARITHMETIC(T)                                                              \
    template Image<T> ImageProcessor<T>::sum(const Image<T>& first, const Image<T>& second);      \
    template std::uint64_t ImageProcessor<T>::sum(const Image<T>& image);                         \
    template Image<T> ImageProcessor<T>::subtract(const Image<T>& first, const Image<T>& second); \
    template Image<T> ImageProcessor<T>::subtract(const Image<T>& image, T value);                \
    template Image<T> ImageProcessor<T>::divide(const Image<T>& image, T value);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_ARITHMETIC)
#undef KO_INSTANTIATE_ARITHMETIC

}  // namespace ko
