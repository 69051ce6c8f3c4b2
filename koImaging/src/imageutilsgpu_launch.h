// Private to the image-processing module: the steps that every operation launching the
// module's own kernels shares (device, block side, grid-stride grid, checks). Device code only.
#pragma once

#include "imageutilsgpu.h"

#include <koGpu/cudaplatform.h>
#include <koGpu/cudautils.h>
#include <koGpu/deviceconvert.h>
#include <koGpu/gpubuffer.h>

#include <cmath>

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

// The square root of the device's threads per block, truncated: 32 for 1024, 22 for 512.
inline unsigned int blockSide(int device) {
    cudaDeviceProp prop{};
    cudaGetDeviceProperties(&prop, device);
    return static_cast<unsigned int>(std::sqrt(static_cast<double>(prop.maxThreadsPerBlock)));
}

// The grid of the grid-stride form: 32 blocks per multiprocessor.
inline dim3 gridStrideGrid(int device) {
    int multiprocessors = 0;
    cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, device);
    return dim3(static_cast<unsigned int>(32 * multiprocessors), 1, 1);
}

}  // namespace ko::detail
