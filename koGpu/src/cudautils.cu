#include <koGpu/cudautils.h>

#include <koGpu/launchgrid.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ko {
namespace CudaUtils {

int selectDevice() {
    int count = 0;
    // A runtime that cannot count its devices has none to offer; the caller's checked
    // cudaSetDevice(0) then reports why. The failed query is not left for that check to find.
    if (cudaGetDeviceCount(&count) != cudaSuccess) {
        (void)cudaGetLastError();
        count = 0;
    }
    if (count <= 1) return 0;

    int best = 0;
    std::size_t bestMemory = 0;
    for (int device = 0; device < count; ++device) {
        const cudaDeviceProp prop = deviceProperties(device);
        // Strictly more: the first of several equal devices wins.
        if (prop.totalGlobalMem > bestMemory) {
            bestMemory = prop.totalGlobalMem;
            best = device;
        }
    }
    return best;
}

dim3 getGridSize(dim3 block, int rows, int cols) {
    if (block.x == 0 || block.y == 0) {
        throw std::invalid_argument("getGridSize: a block of " + std::to_string(block.x) + " x " +
                                    std::to_string(block.y) + " threads covers nothing");
    }
    return dim3(static_cast<unsigned int>(divUp(cols, static_cast<int>(block.x))),
                static_cast<unsigned int>(divUp(rows, static_cast<int>(block.y))), 1);
}

int divUp(int a, int b) {
    if (b == 0) throw std::invalid_argument("divUp: division of " + std::to_string(a) + " by 0");
    // The sum wraps as 32-bit arithmetic does instead of overflowing, and so does the one
    // quotient beyond 32 bits, -2^31 / -1, where the processor's division would trap.
    const int sum =
        static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b) - 1u);
    if (b == -1) return static_cast<int>(0u - static_cast<unsigned int>(sum));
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
