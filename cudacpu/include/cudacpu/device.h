// Device side of the runtime: the CUDA keywords, the built-in index variables, barriers,
// atomics and the device heap, for kernels compiled as plain C++.
#pragma once

#include <cudacpu/export.h>
#include <cudacpu/runtime_api.h>

#include <cmath>
#include <cstddef>

// Execution-space keywords mean nothing to a CPU compiler. Thrust defines __host__ and
// __device__ the same way when they are missing, so either header may come first.
#ifndef __host__
#define __host__
#endif
#ifndef __device__
#define __device__
#endif
#ifndef __global__
#define __global__
#endif
#ifndef __forceinline__
#define __forceinline__ inline __attribute__((always_inline))
#endif
#ifndef __constant__
#define __constant__
#endif
// Every thread of a block runs on one worker thread, which runs one block with barriers at a
// time, so a per-thread static is one copy per block. (Blocks without barriers, whose rows a worker
// interleaves, share nothing among their threads.) Dynamic shared memory has its own accessor.
#ifndef __shared__
#define __shared__ static thread_local
#endif

// The scheduler rewrites these at every switch between the threads of a block. They are read
// from other libraries' kernels on every thread, hence the cheap initial-exec access.
#define CUDACPU_INDEX_VARIABLE \
    CUDACPU_EXPORT __attribute__((tls_model("initial-exec"))) extern __thread
CUDACPU_INDEX_VARIABLE uint3 threadIdx;
CUDACPU_INDEX_VARIABLE uint3 blockIdx;
CUDACPU_INDEX_VARIABLE dim3 blockDim;
CUDACPU_INDEX_VARIABLE dim3 gridDim;
#undef CUDACPU_INDEX_VARIABLE

// Waits until every thread of the block that has not returned has arrived. Outside a kernel it
// ends the process with a message: there is no block to wait for.
CUDACPU_EXPORT void __syncthreads();

// Aborts the kernel: the launch fails with cudaErrorLaunchFailure, reported by the next
// synchronising call.
[[noreturn]] CUDACPU_EXPORT void __trap();

namespace cudacpu {
// The device heap of the device that runs the kernel (outside a kernel: the current device).
// Returns null when the heap cannot supply the bytes, as device-side malloc does.
CUDACPU_EXPORT void* deviceMalloc(std::size_t bytes);
CUDACPU_EXPORT void deviceFree(void* ptr);

// The block's dynamic shared memory, of the size that the launch asked for.
CUDACPU_EXPORT void* dynamicSharedMemory();
}  // namespace cudacpu

// Atomics are relaxed, as on the GPU; they are atomic across the worker threads.
__device__ inline int atomicAdd(int* address, int val) {
    return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
__device__ inline unsigned int atomicAdd(unsigned int* address, unsigned int val) {
    return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
__device__ inline unsigned long long int atomicAdd(unsigned long long int* address,
                                                   unsigned long long int val) {
    return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
template <typename F>
__device__ inline F cudacpuAtomicAddFloating(F* address, F val) {
    F old;
    __atomic_load(address, &old, __ATOMIC_RELAXED);
    F desired;
    do {
        desired = old + val;
    } while (!__atomic_compare_exchange(address, &old, &desired, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
    return old;
}
__device__ inline float atomicAdd(float* address, float val) {
    return cudacpuAtomicAddFloating(address, val);
}
__device__ inline double atomicAdd(double* address, double val) {
    return cudacpuAtomicAddFloating(address, val);
}

// The minimum and maximum functions that CUDA code calls unqualified; the floating ones follow
// fminf/fmaxf (a NaN operand gives the other operand), as on the GPU.
#define CUDACPU_MIN_MAX(T)                                               \
    __host__ __device__ inline T min(T a, T b) { return b < a ? b : a; } \
    __host__ __device__ inline T max(T a, T b) { return a < b ? b : a; }
CUDACPU_MIN_MAX(int)
CUDACPU_MIN_MAX(unsigned int)
CUDACPU_MIN_MAX(long long int)
CUDACPU_MIN_MAX(unsigned long long int)
#undef CUDACPU_MIN_MAX
__host__ __device__ inline float min(float a, float b) { return std::fmin(a, b); }
__host__ __device__ inline float max(float a, float b) { return std::fmax(a, b); }
__host__ __device__ inline double min(double a, double b) { return std::fmin(a, b); }
__host__ __device__ inline double max(double a, double b) { return std::fmax(a, b); }
