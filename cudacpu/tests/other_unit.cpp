#include "other_unit.h"

namespace cudacpu::test {

__device__ __attribute__((noinline)) unsigned gridThreadIndex() {
    const unsigned block = (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
    const unsigned thread = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    return block * blockDim.x * blockDim.y * blockDim.z + thread;
}

}  // namespace cudacpu::test
