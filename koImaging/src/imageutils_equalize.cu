// Histogram equalisation: every element mapped through the cumulative histogram of all elements.
#include "imageutils_hist.h"
#include "imageutils_sortedhist.h"
#include "imageutilsgpu_launch.h"

#include <thrust/functional.h>
#include <thrust/reduce.h>
#include <thrust/scan.h>
#include <thrust/transform.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace ko {
namespace {

constexpr int kLineSetDevice = 905;
constexpr int kLineSynchronize = 932;
constexpr int kLineLastError = 933;

// The cdf index of an element: its whole-number part, and 0 for anything below 0 (there is no
// bin below 0). A `long` element is its 32-bit value.
template <class T>
__host__ __device__ inline int cdfIndex(T v) {
    int idx = 0;
    if constexpr (std::is_floating_point_v<T>) {
        idx = device::toInt32(v);
    } else {
        idx = static_cast<int>(static_cast<std::int32_t>(v));
    }
    return idx < 0 ? 0 : idx;
}

// m, a value from 0 up to maxValue, as an element: truncated for the integer types, rounded to
// the nearest float for float.
template <class T>
__host__ __device__ inline T fromMapped(double m) {
    if constexpr (std::is_same_v<T, double>) {
        return m;
    } else if constexpr (std::is_same_v<T, float>) {
        return device::toFloat(m);
    } else {
        return static_cast<T>(device::toInt32(m));
    }
}

// An element mapped by the count of the elements in the bins below its own.
template <class T>
__host__ __device__ inline T equalized(int below, int cdfMin, int n, int maxValue) {
    const double q = static_cast<double>(below - cdfMin) / static_cast<double>(n);
    const double m = static_cast<double>(maxValue) * q;
    return fromMapped<T>(m);
}

// Maps the thread's 8-bit elements through `mapped`, the block's table of what each value
// becomes. A function of its own, so that the table's address is found once (shared memory is
// thread-local storage of a shared library on the cpu back end).
KO_OPAQUE_FUNCTION __device__ void mapThroughTable(const unsigned char* mapped,
                                                   const unsigned char* in, unsigned char* out,
                                                   int n) {
    constexpr int kChunk = detail::kChunkOf<unsigned char>;
    const BlockRun run = blockRunOf<kChunk>(n);
    const std::uint64_t step = static_cast<std::uint64_t>(blockDim.x) * kChunk;
    for (std::uint64_t c = run.begin + static_cast<std::uint64_t>(threadIdx.x) * kChunk;
         c < run.end; c += step) {
        const std::uint64_t last = c + kChunk < run.end ? c + kChunk : run.end;
        std::uint64_t i = c;
        // Eight elements per load and store (little-endian: element k is byte k of the word).
#if defined(__BYTE_ORDER__)
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "element k is byte k of a word");
#endif
        for (; i + 8 <= last; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, in + i, 8);
            std::uint64_t result = 0;
            for (int k = 0; k < 8; ++k) {
                result |= std::uint64_t{mapped[(word >> (8 * k)) & 0xff]} << (8 * k);
            }
            std::memcpy(out + i, &result, 8);
        }
        for (; i < last; ++i) out[i] = mapped[in[i]];
    }
}

// An 8-bit image's cdf has an entry for every value (the caller's part), so each block works
// out the 256 results once and then looks its elements up, instead of dividing per element.
template <class T>
__global__ void KO_LAUNCH_BOUNDS(kMostBlockSide)
    applyCdf(T* in, T* out, int* cdf, int n, int cdfMin, int maxValue) {
    if constexpr (std::is_same_v<T, unsigned char>) {
        // A block without elements needs no table (the whole block leaves, before the barrier).
        const BlockRun run = blockRunOf<detail::kChunkOf<T>>(n);
        if (run.begin >= run.end) return;
        __shared__ unsigned char mapped[256];
        for (unsigned v = threadIdx.x; v < 256; v += blockDim.x) {
            mapped[v] = equalized<T>(cdf[v], cdfMin, n, maxValue);
        }
        __syncthreads();
        mapThroughTable(mapped, in, out, n);
    } else {
        forEachChunkOfTheRun<detail::kChunkOf<T>>(n, [=](std::uint64_t i) {
            out[i] = equalized<T>(cdf[cdfIndex(in[i])], cdfMin, n, maxValue);
        });
    }
}

// What applyCdf makes of an element, with the count of the bins below it taken from the sorted
// keys themselves; cdfMin is 0, as the minimum of a cdf that starts at 0 always is.
template <class T>
struct EqualizedFromSorted {
    const detail::SortKey<T>* sorted;
    int n;
    int maxValue;

    __host__ __device__ T operator()(T v) const {
        const int idx = cdfIndex(v);
        const int below = idx == 0 ? 0 : detail::countNotAbove(sorted, n, idx - 1);
        return equalized<T>(below, 0, n, maxValue);
    }
};

// Up to this many bins (or as many as there are elements) the cdf is built bin by bin; beyond,
// the bins would far outnumber the elements (one bright pixel of 2e9 asks for 8 GB of them).
constexpr int kDenseBins = 1 << 16;

// The bins of 8-bit elements counted without sorting them: 256 bins, those above the largest
// element 0, so the cdf entries that any element reads are those of the sorted histogram. False
// where the counting launch does not fit the device (or the elements are no 8-bit values).
template <class T>
bool countedHistogram(const DeviceArray<T>& data, int device, DeviceVector<int>& histogram) {
    if constexpr (std::is_same_v<T, unsigned char>) {
        if (detail::maxThreadsPerBlock(device) >= detail::kHistCountThreads) {
            const DeviceArray<int> partial(detail::kHistPartialInts);
            histogram.resize(256);
            detail::countEightBitElements(data.data(), static_cast<int>(data.size()),
                                          partial.data(),
                                          thrust::raw_pointer_cast(histogram.data()));
            return true;
        }
    }
    return false;
}

}  // namespace

template <class T>
Image<T> ImageProcessor<T>::equalizeHistogram(const Image<T>& image) {
    // The download writes every element, so the result needs no copy of the input first.
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType(),
                    detail::Uninitialised{});
    const int device = detail::setSelectedDevice(kLineSetDevice);
    const int n = image.size();
    if (n == 0) {
        return result;
    }
    const int maxValue = static_cast<int>(maxIntensity<T>());

    const DeviceArray<T> data(image.data(), static_cast<std::size_t>(n));
    std::unique_ptr<GpuBuffer<T>> output;
    DeviceVector<int> histogram;
    DeviceVector<int> cdf;  // read by the kernel until the wait
    if (!countedHistogram(data, device, histogram)) {
        const detail::SortedKeys<T> sorted = detail::sortedKeys(data);
        if (sorted.numBins > std::max(n, kDenseBins)) {
            output = GpuBuffer<T>::create(n, T(0));
            thrust::transform(thrustDevice(), data.begin(), data.end(),
                              thrust::device_pointer_cast(output->getData()),
                              EqualizedFromSorted<T>{sorted.keys.data(), n, maxValue});
        } else {
            detail::histogramBySort(sorted, histogram);
        }
    }
    if (output == nullptr) {
        // One entry beyond the last bin, the count of every bin: a float of 2^24 or more is its
        // own bin count (v + 1 rounds to v), one past the last bin. cdf[0] is 0 even without
        // bins.
        // applyCdf reads the entry of every 8-bit value.
        const std::size_t bins = std::is_same_v<T, unsigned char>
                                     ? std::max<std::size_t>(histogram.size(), 256)
                                     : histogram.size();
        histogram.resize(bins + 1, 0);
        cdf.resize(histogram.size(), 0);
        thrust::exclusive_scan(thrustDevice(), histogram.begin(), histogram.end(), cdf.begin(), 0);

        // The kernel writes every element of the output, so nothing is uploaded into it.
        output = GpuBuffer<T>::create(n, T(0));

        const dim3 block(detail::blockSide(device), 1, 1);
        const dim3 grid = detail::gridStrideGrid(device);
        const int cdfMin =
            thrust::reduce(thrustDevice(), cdf.begin(), cdf.end(), 0, thrust::minimum<int>());

        KO_LAUNCH(applyCdf<T>, grid, block, 0)
        (data.data(), output->getData(), thrust::raw_pointer_cast(cdf.data()), n, cdfMin, maxValue);
    }
    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", kLineSynchronize);
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kLineLastError);

    output->copyFrom(result.data());
    return result;
}

#define KO_INSTANTIATE_EQUALIZE(T) \
    template Image<T> ImageProcessor<T>::equalizeHistogram(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_EQUALIZE)
#undef KO_INSTANTIATE_EQUALIZE

}  // namespace ko
