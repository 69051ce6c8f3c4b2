// Device selection, launch geometry and the fatal check of CUDA runtime calls.
#pragma once

#include <koGpu/cudaplatform.h>
#include <koGpu/export.h>

#include <cstdio>
#include <cstdlib>

namespace ko {
namespace CudaUtils {

// The device with the most global memory (the first of equals); 0 with one device or none, or
// when the runtime cannot tell how many there are.
KO_GPU_EXPORT int selectDevice();

// A grid covering `cols` columns along x and `rows` rows along y with blocks of `block`; z is 1.
// A block without threads along x or y throws std::invalid_argument.
KO_GPU_EXPORT dim3 getGridSize(dim3 block, int rows, int cols);

// (a + b - 1) / b in wrapping 32-bit arithmetic: a / b rounded up for positive operands. A
// divisor of 0 throws std::invalid_argument.
KO_GPU_EXPORT int divUp(int a, int b);

// The next power of two at or above x; 0 for 0 and for values above 2^31.
KO_GPU_EXPORT unsigned int nextPow2(unsigned int x);

}  // namespace CudaUtils

// Returns when `status` is cudaSuccess; otherwise writes where the call failed, the runtime's
// name and description of the error and the call's text to standard error, and ends the process
// with exit status 1. Not exported: every library that includes this header has its own copy.
inline void checkCudaCall(cudaError_t status, const char* callText, const char* file, int line) {
    if (status == cudaSuccess) return;
    std::fprintf(stderr, "CUDA error at: %s:%d\n", file, line);
    std::fflush(stderr);
    std::fprintf(stderr, "%s %s %s\n", cudaGetErrorName(status), cudaGetErrorString(status),
                 callText);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace ko
