// Private to the image-processing module: the steps that every operation launching the
// module's own kernels shares (device, block side, grid-stride grid, checks). Device code only.
#pragma once

#include "imageutilsgpu.h"

#include <koGpu/cudaplatform.h>
#include <koGpu/cudautils.h>
#include <koGpu/deviceconvert.h>
#include <koGpu/gpubuffer.h>
#include <koGpu/launchgrid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// A device function that stays a call and that the compiler may not specialise for the
// arguments of its one caller: GCC clones a function that is not inlined for a constant
// argument such as the address of a __shared__ array, and the clone then finds that address
// (thread-local storage on the cpu back end) again at every use.
#if defined(__CUDACC__) || defined(__clang__) || !defined(__GNUC__)
#define KO_OPAQUE_FUNCTION KO_NOINLINE
#else
#define KO_OPAQUE_FUNCTION __attribute__((noipa))
#endif

namespace ko::detail {

// The fatal check with this module's file name; `line` is the check's fixed line number.
inline void checkImageUtils(cudaError_t status, const char* callText, int line) {
    checkCudaCall(status, callText, kImageUtilsFile, line);
}

// Selects the device and makes it the calling thread's current one, before any device memory
// of the call exists.
inline int setSelectedDevice(int line) {
    const int device = CudaUtils::selectDevice();
    checkImageUtils(cudaSetDevice(device), "cudaSetDevice(device)", line);
    return device;
}

// The device's limit of threads per block (its properties are read unchecked).
inline int maxThreadsPerBlock(int device) { return deviceProperties(device).maxThreadsPerBlock; }

// The square root of a thread count, truncated: 32 for 1024, 22 for 512.
inline unsigned int squareSide(int threads) {
    return static_cast<unsigned int>(std::sqrt(static_cast<double>(threads)));
}

// The block side of the device: the square root of its threads per block, truncated.
inline unsigned int blockSide(int device) { return squareSide(maxThreadsPerBlock(device)); }

// The grid of the grid-stride form: 32 blocks per multiprocessor, within the device's limit.
inline dim3 gridStrideGrid(int device) { return ko::gridStrideGrid(device); }

// Elements of T in a chunk. On the cpu back end 256 bytes (four cache lines, which the CPU's
// prefetchers fetch together), one at least; on a GPU one element, so that the loads of a warp's
// threads at each step lie side by side and coalesce.
#if defined(KO_GPU_BACKEND_cpu)
template <class T>
inline constexpr int kChunkOf = sizeof(T) >= 256 ? 1 : static_cast<int>(256 / sizeof(T));
#else
template <class T>
inline constexpr int kChunkOf = 1;
#endif

// A device buffer holding the image's elements: zero-filled, then uploaded whole.
template <class T>
std::unique_ptr<GpuBuffer<T>> uploadedImage(const Image<T>& image) {
    std::unique_ptr<GpuBuffer<T>> buffer = GpuBuffer<T>::create(image.size(), T(0));
    buffer->copyTo(image.data());
    return buffer;
}

// A precondition that an operation asserts in debug builds, reported like assert() with the
// condition's text and its fixed line in the module. Builds without assertions skip it; the
// operations refuse what would be unsafe there with a ko::Exception of their own.
#ifdef NDEBUG
inline void assertImageUtils(bool, const char*, int) {}
#else
inline void assertImageUtils(bool holds, const char* condition, int line) {
    if (holds) return;
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", kImageUtilsFile, line, condition);
    std::fflush(stderr);
    std::abort();
}
#endif

}  // namespace ko::detail
