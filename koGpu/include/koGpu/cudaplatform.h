// The one place where the two GPU back ends differ: nvcc with the CUDA runtime, or GCC
// with cudacpu. Device code includes this header and nothing else of the runtime.
#pragma once

#include <koGpu/config.h>

#if defined(KO_GPU_BACKEND_cuda)
#include <cuda_runtime.h>
#else
#include <cudacpu/cuda_runtime.h>
#endif
