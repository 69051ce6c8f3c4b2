#include <koGpu/export.h>

// Asks hybrid-graphics notebooks to run the process on the discrete GPU.
extern "C" {
KO_GPU_EXPORT int NvOptimusEnablementCuda = 1;
}
