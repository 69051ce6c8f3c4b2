// Device side of the runtime: the CUDA keywords, the built-in index variables, barriers,
// atomics and the device heap, for kernels compiled as plain C++.
#pragma once

#include <cudacpu/export.h>
#include <cudacpu/runtime_api.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
// The default TLS model, not initial-exec: a library with initial-exec variables cannot be
// dlopen()ed once they outgrow glibc's small static TLS reserve (hist256's 1 KiB already does).
#ifndef __shared__
#define __shared__ static thread_local
#endif

namespace cudacpu {
namespace detail {
// The built-in index variables of the thread that runs, as one object. The runtime rewrites them
// whenever another thread of a kernel runs; within a thread they never change. A trivial type:
// a constructor would take the object's address (see below).
struct IndexVariables {
    uint3 thread;
    uint3 block;
    uint3 blockSize;
    uint3 gridSize;
    // Memory that only the running block reaches, as start and size (empty outside a kernel):
    // the worker's static thread-local storage, which holds its copy of every __shared__
    // variable, and the block's dynamic shared memory.
    std::uintptr_t staticShared;
    std::uintptr_t staticSharedSize;
    std::uintptr_t dynamicShared;
    std::uintptr_t dynamicSharedSize;
};
}  // namespace detail
}  // namespace cudacpu

// Kernels in other libraries read them on every thread, hence the cheap initial-exec access.
//
// Outside cudacpu, GCC reaches the object through a weak reference of internal linkage: one
// object for the whole process still, but one whose address the translation unit never takes,
// so the compiler knows that a kernel's stores through pointers (a byte store may alias any
// object whose address may be known) leave it alone, and keeps the indices in registers. Calls to
// other translation units may still rewrite it (a barrier switches threads), and the compiler
// assumes they do. Clang drops the thread-local storage of such a reference, so it takes the
// object itself.
#if defined(CUDACPU_BUILDING) || !defined(__GNUC__) || defined(__clang__)
CUDACPU_EXPORT extern __thread __attribute__((tls_model("initial-exec")))
cudacpu::detail::IndexVariables cudacpuIndexVariables;
#define CUDACPU_INDEX_VARIABLES cudacpuIndexVariables
#else
static __thread cudacpu::detail::IndexVariables cudacpuIndexView
    __attribute__((weakref("cudacpuIndexVariables"), tls_model("initial-exec")));
#define CUDACPU_INDEX_VARIABLES cudacpuIndexView
#endif
// Values, as on a GPU, where kernels may neither assign the built-in variables nor take their
// addresses; only the runtime writes CUDACPU_INDEX_VARIABLES. They are built from the members:
// copying a whole member would take the object's address, and with it the compiler's certainty.
#define CUDACPU_INDEX_VALUE(T, member)                                       \
    (::T{CUDACPU_INDEX_VARIABLES.member.x, CUDACPU_INDEX_VARIABLES.member.y, \
         CUDACPU_INDEX_VARIABLES.member.z})
#define threadIdx CUDACPU_INDEX_VALUE(uint3, thread)
#define blockIdx CUDACPU_INDEX_VALUE(uint3, block)
#define blockDim CUDACPU_INDEX_VALUE(dim3, blockSize)
#define gridDim CUDACPU_INDEX_VALUE(dim3, gridSize)

// Waits until every thread of the block that has not returned has arrived. Outside a kernel it
// ends the process with a message: there is no block to wait for.
//
// On x86-64 the thread leaves its stack without a call: it jumps to the runtime with the address
// where it goes on in rax, and the runtime keeps that, the stack and the frame pointer and jumps
// to where the next thread goes on. A call and a return would pair the return with another
// thread's call, which the processor predicts wrong at every switch, and each misprediction
// costs more than the switch itself. The asm tells the compiler that every register but the
// stack and frame pointers is lost (other threads run in between, as in a call that saves
// nothing); nothing is written on the thread's stack, so its red zone stays as it was.
#if defined(__x86_64__) && defined(__GNUC__)
#if defined(__AVX512F__)
#define CUDACPU_AVX512_CLOBBERS                                                                   \
    , "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",   \
        "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31", "k1", "k2", "k3", "k4", "k5", "k6", \
        "k7"
#else
#define CUDACPU_AVX512_CLOBBERS
#endif
// Leaves the running thread of a block through the runtime's switch entry `target`.
#define CUDACPU_SUSPEND(target)                                                                    \
    asm volatile(                                                                                  \
        "lea 1f(%%rip), %%rax\n\t"                                                                 \
        "jmp " target                                                                              \
        "\n"                                                                                       \
        "1:"                                                                                       \
        :                                                                                          \
        :                                                                                          \
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", \
          "r15", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",   \
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st", "st(1)", "st(2)", "st(3)",   \
          "st(4)", "st(5)", "st(6)", "st(7)", "memory", "cc" CUDACPU_AVX512_CLOBBERS)
__device__ inline void __syncthreads() {
    CUDACPU_SUSPEND("*cudacpuSwitchAtBarrier@GOTPCREL(%%rip)");
}
#else
CUDACPU_EXPORT void cudacpuBarrier();
__device__ inline void __syncthreads() { cudacpuBarrier(); }
#endif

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
//
// The threads of a block never run at the same time (one worker runs them one after another), so
// on memory that only the running block reaches a plain read-modify-write is atomic for every
// thread that can see it; a shared histogram then costs no locked instruction per count.
__device__ inline bool cudacpuBlockPrivate(const void* address) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    return (a - CUDACPU_INDEX_VARIABLES.staticShared < CUDACPU_INDEX_VARIABLES.staticSharedSize) |
           (a - CUDACPU_INDEX_VARIABLES.dynamicShared < CUDACPU_INDEX_VARIABLES.dynamicSharedSize);
}
template <typename T>
__device__ inline T cudacpuAtomicAddInteger(T* address, T val) {
    if (cudacpuBlockPrivate(address)) {
        using U = std::make_unsigned_t<T>;
        const T old = *address;
        *address = static_cast<T>(static_cast<U>(old) + static_cast<U>(val));  // wraps
        return old;
    }
    return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
__device__ inline int atomicAdd(int* address, int val) {
    return cudacpuAtomicAddInteger(address, val);
}
__device__ inline unsigned int atomicAdd(unsigned int* address, unsigned int val) {
    return cudacpuAtomicAddInteger(address, val);
}
__device__ inline unsigned long long int atomicAdd(unsigned long long int* address,
                                                   unsigned long long int val) {
    return cudacpuAtomicAddInteger(address, val);
}
template <typename F>
__device__ inline F cudacpuAtomicAddFloating(F* address, F val) {
    if (cudacpuBlockPrivate(address)) {
        const F old = *address;
        *address = old + val;
        return old;
    }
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
