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
#include <cstdio>
#include <cstdlib>
#include <memory>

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
