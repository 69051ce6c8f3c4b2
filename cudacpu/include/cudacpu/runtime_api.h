// Host side of the runtime: error codes, device properties, memory, events and errors, with the
// names, types and codes that CUDA programs use.
#pragma once

#include <cudacpu/export.h>

#include <cstddef>

enum cudaError {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorInsufficientDriver = 35,
    cudaErrorInvalidDeviceFunction = 98,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorInvalidResourceHandle = 400,
    cudaErrorLaunchFailure = 719,
    cudaErrorNotSupported = 801,
};
typedef enum cudaError cudaError_t;

enum cudaMemcpyKind {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,
};

enum cudaFuncCache {
    cudaFuncCachePreferNone = 0,
    cudaFuncCachePreferShared = 1,
    cudaFuncCachePreferL1 = 2,
    cudaFuncCachePreferEqual = 3,
};

enum cudaDeviceAttr {
    cudaDevAttrMaxThreadsPerBlock = 1,
    cudaDevAttrMaxBlockDimX = 2,
    cudaDevAttrMaxBlockDimY = 3,
    cudaDevAttrMaxBlockDimZ = 4,
    cudaDevAttrMaxGridDimX = 5,
    cudaDevAttrMaxGridDimY = 6,
    cudaDevAttrMaxGridDimZ = 7,
    cudaDevAttrMaxSharedMemoryPerBlock = 8,
    cudaDevAttrWarpSize = 10,
    cudaDevAttrMultiProcessorCount = 16,
};

struct uint3 {
    unsigned int x, y, z;
};

struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
        : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

struct cudaDeviceProp {
    char name[256];
    std::size_t totalGlobalMem;
    std::size_t sharedMemPerBlock;
    int warpSize;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    int multiProcessorCount;
};

typedef struct CUevent_st* cudaEvent_t;
typedef struct CUstream_st* cudaStream_t;

extern "C" {
CUDACPU_EXPORT const char* cudaGetErrorName(cudaError_t error);
CUDACPU_EXPORT const char* cudaGetErrorString(cudaError_t error);
CUDACPU_EXPORT cudaError_t cudaGetLastError(void);
CUDACPU_EXPORT cudaError_t cudaPeekAtLastError(void);

CUDACPU_EXPORT cudaError_t cudaGetDeviceCount(int* count);
CUDACPU_EXPORT cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
CUDACPU_EXPORT cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
CUDACPU_EXPORT cudaError_t cudaSetDevice(int device);
CUDACPU_EXPORT cudaError_t cudaGetDevice(int* device);
CUDACPU_EXPORT cudaError_t cudaDeviceSynchronize(void);

CUDACPU_EXPORT cudaError_t cudaMalloc(void** devPtr, std::size_t size);
CUDACPU_EXPORT cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);
CUDACPU_EXPORT cudaError_t cudaFree(void* devPtr);
CUDACPU_EXPORT cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count,
                                      cudaMemcpyKind kind);
CUDACPU_EXPORT cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);

CUDACPU_EXPORT cudaError_t cudaEventCreate(cudaEvent_t* event);
CUDACPU_EXPORT cudaError_t cudaEventDestroy(cudaEvent_t event);
CUDACPU_EXPORT cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = nullptr);
CUDACPU_EXPORT cudaError_t cudaEventSynchronize(cudaEvent_t event);
CUDACPU_EXPORT cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
}

namespace cudacpu {
// cudacpu's own: device memory is host memory here, and host code that reads or writes it
// directly, past the runtime's calls (Thrust on the host's device system), first has the fills
// carried out that the runtime has put off.
CUDACPU_EXPORT void completeDeferredFills();

namespace detail {
CUDACPU_EXPORT cudaError_t funcSetCacheConfig(bool validFunction, cudaFuncCache config);
}  // namespace detail
}  // namespace cudacpu

template <typename T>
inline cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
    return ::cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}

// The cache preference has no effect on a CPU; the call is validated as a GPU validates it.
template <typename T>
inline cudaError_t cudaFuncSetCacheConfig(T* func, cudaFuncCache config) {
    return cudacpu::detail::funcSetCacheConfig(func != nullptr, config);
}
