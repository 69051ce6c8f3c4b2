#include <koGpu/cudautils.h>

#include <cstddef>

namespace ko {
namespace CudaUtils {

int selectDevice() {
    int count = 0;
    // A runtime that cannot count its devices has none to offer; the caller's checked
    // cudaSetDevice(0) then reports why.
    if (cudaGetDeviceCount(&count) != cudaSuccess) count = 0;
    if (count <= 1) return 0;

    int best = 0;
    std::size_t bestMemory = 0;
    for (int device = 0; device < count; ++device) {
        cudaDeviceProp prop{};
        (void)cudaGetDeviceProperties(&prop, device);
        // Strictly more: the first of several equal devices wins.
        if (prop.totalGlobalMem > bestMemory) {
            bestMemory = prop.totalGlobalMem;
            best = device;
        }
    }
    return best;
}

dim3 getGridSize(dim3 block, int rows, int cols) {
    return dim3(static_cast<unsigned int>(divUp(cols, static_cast<int>(block.x))),
                static_cast<unsigned int>(divUp(rows, static_cast<int>(block.y))), 1);
}

int divUp(int a, int b) {
    // The sum wraps as 32-bit arithmetic does instead of overflowing.
    const int sum =
        static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b) - 1u);
    return sum / b;
}

unsigned int nextPow2(unsigned int x) {
    --x;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return ++x;
}

}  // namespace CudaUtils
}  // namespace ko
