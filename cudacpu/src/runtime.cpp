#include <cudacpu/cuda_runtime.h>

extern "C" int cudacpuVersion() { return 1; }
