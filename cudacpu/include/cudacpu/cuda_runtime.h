// cudacpu: the CUDA runtime subset that ko uses, run on the CPU.
#pragma once

#define CUDACPU_EXPORT __attribute__((visibility("default")))

extern "C" CUDACPU_EXPORT int cudacpuVersion();
