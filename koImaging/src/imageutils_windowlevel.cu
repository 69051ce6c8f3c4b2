// Window/level: a lookup table of one entry per intensity, built on the GPU, then applied to
// every element of every channel.
#include "imageutilsgpu_launch.h"

#include <cstdint>
#include <type_traits>

namespace ko {
namespace {

// Lines of the checked CUDA calls, as the reports give them.
constexpr int kSetDeviceLine = 755;
constexpr int kTableSyncLine = 774;
constexpr int kTableErrorLine = 775;
constexpr int kApplySyncLine = 804;
constexpr int kApplyErrorLine = 805;

// Entry i: 0 below the window, a ramp over it, size - 1 above it. The bounds are computed in 64
// bits, so that no window and level overflow; the ramp is only reached with a window of at least
// 1, so there is no division by 0.
__device__ inline int tableEntry(std::int64_t i, int size, int level, int window) {
    const std::int64_t start = static_cast<std::int64_t>(level) - window / 2;
    const std::int64_t lower = start > 1 ? start : 1;
    if (i < lower) return 0;
    const std::int64_t top = lower + window > size - 1 ? size - 2 : lower + window - 1;
    if (i > top) return size - 1;
    const double step = static_cast<double>(size - 1) / static_cast<double>(window);
    return device::toInt32(static_cast<double>(i - lower) * step);
}

// One thread per entry; on a grid folded to the device's limits (launchgrid.h) a thread goes on
// to the entries one grid further on.
__global__ void KO_LAUNCH_BOUNDS(kMostThreadsPerBlock)
    generateLookupTable(int* lut, int size, int level, int window) {
    const std::int64_t stride = static_cast<std::int64_t>(gridDim.x) * blockDim.x;
    for (std::int64_t i = static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
         i < size; i += stride) {
        lut[i] = tableEntry(i, size, level, window);
    }
}

// The table index of an element: integers as their 32-bit value, floating values truncated
// toward zero (saturating; NaN gives 0).
template <class T>
__device__ std::int32_t tableIndex(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return device::toInt32(v);
    } else {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
}

// Negative elements take entry 0 instead of reading before the table; elements past its end
// take the last value.
template <class T>
__global__ void KO_LAUNCH_BOUNDS(kMostBlockSide)
    applyLookupTable(const int* lut, const T* in, T* out, int lutSize, int n) {
    forEachChunkOfTheRun<detail::kChunkOf<T>>(n, [=](std::uint64_t i) {
        const std::int32_t v = tableIndex(in[i]);
        const int entry = v < 0 ? lut[0] : v > lutSize - 1 ? lutSize - 1 : lut[v];
        out[i] = static_cast<T>(entry);
    });
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::windowLevel(const Image<T>& image, const int& window,
                                        const int& level) {
    // The download writes every element, so the result needs no copy of the input first.
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType(),
                    detail::Uninitialised{});
    const int n = result.size();
    // No device work for no elements: the empty grid-stride loop has nothing to map.
    if (n == 0) return result;
    const int tableSize = static_cast<int>(maxIntensity<T>()) + 1;

    const int device = detail::setSelectedDevice(kSetDeviceLine);
    const auto table = GpuBuffer<int>::create(tableSize, 0);
    const int threads = detail::maxThreadsPerBlock(device);
    const unsigned int side = detail::squareSide(threads);

    const dim3 tableGrid(
        foldedExtent(static_cast<std::uint64_t>(CudaUtils::divUp(tableSize, threads)),
                     deviceAttribute(cudaDevAttrMaxGridDimX, device)),
        1, 1);
    KO_LAUNCH(generateLookupTable, tableGrid, dim3(static_cast<unsigned int>(threads), 1, 1), 0)
    (table->getData(), tableSize, level, window);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", kTableSyncLine);
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kTableErrorLine);

    const auto input = detail::uploadedImage(image);
    // The kernel writes every element of the output, so nothing is uploaded into it.
    const auto output = GpuBuffer<T>::create(n, T(0));
    KO_LAUNCH(applyLookupTable<T>, detail::gridStrideGrid(device), dim3(side, 1, 1), 0)
    (table->getData(), input->getData(), output->getData(), tableSize, n);
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", kApplySyncLine);
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kApplyErrorLine);

    output->copyFrom(result.data());
    return result;
}

#define KO_INSTANTIATE_WINDOW_LEVEL(T)                                                         \
    template Image<T> ImageProcessor<T>::windowLevel(const Image<T>& image, const int& window, \
                                                     const int& level);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_WINDOW_LEVEL)
#undef KO_INSTANTIATE_WINDOW_LEVEL

}  // namespace ko
