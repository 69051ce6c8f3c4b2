// The one place where the two GPU back ends differ: nvcc with the CUDA runtime, or GCC
// with cudacpu. Device code includes this header and nothing else of the runtime.
//
//   KO_LAUNCH(kernel, grid, block, sharedBytes)(args...)   launches on the default stream; the
//       kernel may be a template-id with commas (histogram<1024, 256, T>).
//   KO_DYNAMIC_SHARED(T, name);    inside a kernel: T* name points to the block's dynamic
//       shared memory, of the size the launch gave.
//   ko::deviceMalloc(bytes), ko::deviceFree(ptr)   the device heap, from device code; null when
//       the heap cannot supply the bytes.
//   KO_LAUNCH_BOUNDS(threads)   before a kernel's name: the most threads per block that the code
//       launches it with, so that nvcc keeps its registers within what such a block may use.
//   KO_NOINLINE   a device function kept out of its callers (the rare paths of a kernel, so that
//       the common one stays small).
#pragma once

#include <koGpu/config.h>

#include <cstddef>

// The kernel's own commas (template arguments) are glued back together: the last three
// arguments are the launch configuration.
#define KO_PP_ARG_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, N, ...) N
#define KO_PP_ARG_COUNT(...) KO_PP_ARG_COUNT_(__VA_ARGS__, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KO_PP_CAT_(a, b) a##b
#define KO_PP_CAT(a, b) KO_PP_CAT_(a, b)
#define KO_LAUNCH(...) KO_PP_CAT(KO_LAUNCH_, KO_PP_ARG_COUNT(__VA_ARGS__))(__VA_ARGS__)

#if defined(KO_GPU_BACKEND_cuda)

#include <cuda_runtime.h>

#define KO_LAUNCH_4(k, g, b, s) k<<<g, b, s>>>
#define KO_LAUNCH_5(k1, k2, g, b, s) k1, k2<<<g, b, s>>>
#define KO_LAUNCH_6(k1, k2, k3, g, b, s) k1, k2, k3<<<g, b, s>>>
#define KO_LAUNCH_7(k1, k2, k3, k4, g, b, s) k1, k2, k3, k4<<<g, b, s>>>
#define KO_LAUNCH_8(k1, k2, k3, k4, k5, g, b, s) k1, k2, k3, k4, k5<<<g, b, s>>>

#define KO_LAUNCH_BOUNDS(threads) __launch_bounds__(threads)
#define KO_NOINLINE __noinline__

// One untyped declaration serves every instantiation of a template kernel; typed extern
// declarations of different types would clash.
#define KO_DYNAMIC_SHARED(T, name)                                        \
    extern __shared__ __align__(16) unsigned char koDynamicSharedBytes[]; \
    T* name = reinterpret_cast<T*>(koDynamicSharedBytes)

namespace ko {
__device__ inline void* deviceMalloc(std::size_t bytes) { return malloc(bytes); }
__device__ inline void deviceFree(void* ptr) { free(ptr); }
}  // namespace ko

#else

#include <cudacpu/cuda_runtime.h>

#define KO_LAUNCH_4(k, g, b, s) ::cudacpu::launch<k>(g, b, s)
#define KO_LAUNCH_5(k1, k2, g, b, s) ::cudacpu::launch<k1, k2>(g, b, s)
#define KO_LAUNCH_6(k1, k2, k3, g, b, s) ::cudacpu::launch<k1, k2, k3>(g, b, s)
#define KO_LAUNCH_7(k1, k2, k3, k4, g, b, s) ::cudacpu::launch<k1, k2, k3, k4>(g, b, s)
#define KO_LAUNCH_8(k1, k2, k3, k4, k5, g, b, s) ::cudacpu::launch<k1, k2, k3, k4, k5>(g, b, s)

#define KO_LAUNCH_BOUNDS(threads)
#define KO_NOINLINE __attribute__((noinline))

#define KO_DYNAMIC_SHARED(T, name) T* name = static_cast<T*>(::cudacpu::dynamicSharedMemory())

namespace ko {
inline void* deviceMalloc(std::size_t bytes) { return ::cudacpu::deviceMalloc(bytes); }
inline void deviceFree(void* ptr) { ::cudacpu::deviceFree(ptr); }
}  // namespace ko

#endif
