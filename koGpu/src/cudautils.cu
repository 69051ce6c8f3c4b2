#include <koGpu/cudaplatform.h>
