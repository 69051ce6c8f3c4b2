// Device code compiled in a translation unit of its own, called from the kernels of another.
#pragma once

#include <cudacpu/cuda_runtime.h>

namespace cudacpu::test {

// The calling thread's index in its grid, counted thread after thread, block after block.
__device__ unsigned gridThreadIndex();

}  // namespace cudacpu::test
