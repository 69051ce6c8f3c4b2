// The 256-bin GPU histogram: per-block partial histograms counted in shared memory, then summed
// bin by bin.
#include "imageutils_hist.h"
#include "imageutilsgpu_launch.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ko {
namespace {

// Fixed launch: 16 x 16 blocks of 32 x 4 threads count; 8 blocks of 128 threads sum.
constexpr int kHistBins = 256;
constexpr int kPartialStride = 1024;  // ints between the slots of two consecutive blocks
constexpr unsigned kCountGridSide = 16;
constexpr int kCountBlocks = kCountGridSide * kCountGridSide;
constexpr int kCountThreads = 32 * 4;
static_assert(kCountThreads == detail::kHistCountThreads);
static_assert(kCountBlocks * kPartialStride == detail::kHistPartialInts);
constexpr int kSumThreads = 128;

constexpr int kLineSetDevice = 610;
constexpr int kLineSynchronize = 645;
constexpr int kLineLastError = 646;

// The pixel on the single-precision scale of the bins; a `long` pixel is its 32-bit value.
template <class T>
__host__ __device__ inline float binValue(T v) {
    if constexpr (std::is_same_v<T, long>) {
        return static_cast<float>(static_cast<std::int32_t>(device::wrapLong(v)));
    } else if constexpr (std::is_same_v<T, double>) {
        return device::toFloat(v);
    } else {
        return static_cast<float>(v);
    }
}

// The bin of a pixel; a bin outside the histogram (a value outside the type's range, NaN) is
// clamped into the first or the last bin.
template <int Bins, class T>
__device__ inline int binOf(T v, float scale) {
    const int bin = device::toInt32(scale * binValue(v));
    return bin < 0 ? 0 : (bin > Bins - 1 ? Bins - 1 : bin);
}

// Adds the pixels i of [begin, end) that the thread takes to `counts`, the block's shared
// histogram: chunks of Chunk neighbouring pixels, the block's threads taking them in turn.
template <int Bins, int Chunk, class T, class BinOf>
__device__ inline void countRun(int* counts, const T* in, std::uint64_t begin, std::uint64_t end,
                                int t, int nt, BinOf bin) {
    const std::uint64_t step = static_cast<std::uint64_t>(nt) * Chunk;
    for (std::uint64_t c = begin + static_cast<std::uint64_t>(t) * Chunk; c < end; c += step) {
        if (c + Chunk <= end) {
            for (int j = 0; j < Chunk; ++j) atomicAdd(&counts[bin(in[c + j])], 1);
        } else {
            for (std::uint64_t i = c; i < end; ++i) atomicAdd(&counts[bin(in[i])], 1);
        }
    }
}

// Adds the thread's pixels to `counts`, the block's shared histogram. The pixels lie in runs,
// counted in 64 bits: block g takes the g-th run of the image's elements, as many per thread as
// the grid needs, and its threads chunks of neighbouring pixels of the run in turn. A warp reads
// one stretch of memory per step, as a GPU wants it, and a block's pixels lie together, as a CPU
// that runs the block's threads one after another wants them; every pixel is counted by exactly
// one thread. A function of its own that the compiler may not specialise for its caller's
// arguments, so that the array's address is found once: on the cpu back end shared memory is
// thread-local storage of a shared library, which takes a call to find.
template <int Bins, class T>
KO_OPAQUE_FUNCTION __device__ void countPixels(int* counts, const T* in, int width, int height,
                                               T maxValue, int g, int t, int nt) {
    constexpr int kChunk = detail::kChunkOf<T>;
    const float scale = 255.0f / binValue(maxValue);
    const std::uint64_t n = static_cast<std::uint64_t>(width > 0 ? width : 0) *
                            static_cast<std::uint64_t>(height > 0 ? height : 0);
    const std::uint64_t perRun = static_cast<std::uint64_t>(gridDim.x) * gridDim.y * nt * kChunk;
    const std::uint64_t run = (n + perRun - 1) / perRun * nt * kChunk;
    const std::uint64_t begin = g * run;
    const std::uint64_t end = begin + run < n ? begin + run : n;
    if constexpr (std::is_same_v<T, unsigned char>) {
        // With a scale of exactly 1 each 8-bit value is its own bin.
        if (scale == 1.0f) {
            countRun<Bins, kChunk>(counts, in, begin, end, t, nt,
                                   [](unsigned char v) { return static_cast<int>(v); });
            return;
        }
    }
    countRun<Bins, kChunk>(counts, in, begin, end, t, nt,
                           [scale](T v) { return binOf<Bins>(v, scale); });
}

// Each block counts the pixels its threads visit into its own shared histogram and copies it
// to its slot of `partial`. Bins outside the histogram are clamped (binOf), so shared memory is
// never indexed outside it.
template <int Stride, int Bins, class T>
__global__ void KO_LAUNCH_BOUNDS(kCountThreads)
    histogram_smem_atomics(T* in, int width, int height, T maxValue, int* partial) {
    __shared__ int smem[Bins];
    const int t = static_cast<int>(threadIdx.y * blockDim.x + threadIdx.x);
    const int nt = static_cast<int>(blockDim.x * blockDim.y);
    for (int i = t; i < Bins; i += nt) {
        smem[i] = 0;
    }
    __syncthreads();

    const int g = static_cast<int>(blockIdx.y * gridDim.x + blockIdx.x);
    countPixels<Bins>(smem, in, width, height, maxValue, g, t, nt);
    __syncthreads();

    for (int i = t; i < Bins; i += nt) {
        partial[g * Stride + i] = smem[i];
    }
}

// bins[i] is the sum of bin i over the first n slots of `partial`.
template <int Stride, int Bins>
__global__ void KO_LAUNCH_BOUNDS(kSumThreads)
    histogram_smem_accum(const int* partial, int n, int* bins) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= Bins) {
        return;
    }
    int total = 0;
    for (int j = 0; j < n; ++j) {
        total += partial[j * Stride + i];
    }
    bins[i] = total;
}

// Its launch names no template parameter of hist256, and GCC then leaves the kernel, a template
// argument of the cpu back end's launch, uninstantiated.
template __global__ void histogram_smem_accum<kPartialStride, kHistBins>(const int* partial, int n,
                                                                         int* bins);

// Counts width x height elements into the 256 bins, through the partial histograms; fixed
// launches: 16 x 16 blocks of 32 x 4 threads count, 8 blocks of 128 threads sum.
template <class T>
void launchCounting(T* in, int width, int height, int* partial, int* bins) {
    const dim3 countBlock(32, kCountThreads / 32, 1);
    const dim3 countGrid(kCountGridSide, kCountGridSide, 1);
    const dim3 sumBlock(kSumThreads, 1, 1);
    const dim3 sumGrid(8, 1, 1);
    KO_LAUNCH(histogram_smem_atomics<kPartialStride, kHistBins, T>, countGrid, countBlock, 0)
    (in, width, height, maxIntensity<T>(), partial);
    KO_LAUNCH(histogram_smem_accum<kPartialStride, kHistBins>, sumGrid, sumBlock, 0)
    (partial, kCountBlocks, bins);
}

}  // namespace

namespace detail {

void countEightBitElements(const unsigned char* elements, int n, int* partial, int* bins) {
    // The kernel only reads its input.
    launchCounting(const_cast<unsigned char*>(elements), n, 1, partial, bins);
}

}  // namespace detail

template <class T>
ImageHistogram ImageProcessor<T>::hist256(const Image<T>& image) {
    if (image.channels() != 1) {
        throw Exception("Input image must be grayscale for histogram calculation.", -1, "");
    }
    ImageHistogram result(kHistBins);
    detail::setSelectedDevice(kLineSetDevice);

    auto partial = GpuBuffer<int>::create(kCountBlocks * kPartialStride, 0);
    auto bins = GpuBuffer<int>::create(kHistBins, 0);
    auto input = GpuBuffer<T>::create(image.size(), T(0));
    input->copyTo(image.data());

    launchCounting(input->getData(), image.width(), image.height(), partial->getData(),
                   bins->getData());

    detail::checkImageUtils(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", kLineSynchronize);
    detail::checkImageUtils(cudaGetLastError(), "cudaGetLastError()", kLineLastError);

    bins->copyFrom(result.data());
    // The buffers go in reverse order of creation: input, bins, partial.
    return result;
}

#define KO_INSTANTIATE_HIST256(T) \
    template ImageHistogram ImageProcessor<T>::hist256(const Image<T>& image);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_HIST256)
#undef KO_INSTANTIATE_HIST256

}  // namespace ko
