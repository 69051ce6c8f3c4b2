// cudacpu: the part of the CUDA runtime that ko uses, run on the CPU. Host code and device code
// include this header where they would include <cuda_runtime.h> under nvcc.
#pragma once

#include <cudacpu/device.h>       // IWYU pragma: export
#include <cudacpu/launch.h>       // IWYU pragma: export
#include <cudacpu/runtime_api.h>  // IWYU pragma: export
