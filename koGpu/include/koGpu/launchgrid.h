// What a launch reads of its device, and grids within the device's limits.
//
// The queries here are unchecked, as the operations that launch read them: a failed query is
// recorded by the runtime as the thread's last error, and they clear it again, so that the next
// checked call does not report an error that was handled here.
//
// A grid with more blocks along an axis than the device allows is folded to the limit; the
// kernels launched on it stride over the elements that the fold leaves out, so that every image
// of fewer than 2^31 elements has a grid.
#pragma once

#include <koGpu/cudaplatform.h>

#include <cstdint>

namespace ko {

// The threads per block of every CUDA GPU, and so the most that blocks derived from a device's
// thread limit have: squares of 32 x 32 and rows of 32 threads. The kernels launched with such
// blocks declare them as their launch bounds (KO_LAUNCH_BOUNDS).
constexpr int kMostThreadsPerBlock = 1024;
constexpr int kMostBlockSide = 32;

// The device's properties; all zero when they cannot be read.
inline cudaDeviceProp deviceProperties(int device) {
    cudaDeviceProp prop{};
    if (cudaGetDeviceProperties(&prop, device) != cudaSuccess) {
        (void)cudaGetLastError();
        prop = cudaDeviceProp{};
    }
    return prop;
}

// An attribute of the device; 0 when it cannot be read.
inline int deviceAttribute(cudaDeviceAttr attribute, int device) {
    int value = 0;
    if (cudaDeviceGetAttribute(&value, attribute, device) != cudaSuccess) {
        (void)cudaGetLastError();
        value = 0;
    }
    return value;
}

// `blocks` along one axis, at most `limit` of them. A limit of 0 or less is one the device did
// not report: the count stays, and the launch reports what the device makes of it.
inline unsigned int foldedExtent(std::uint64_t blocks, int limit) {
    if (limit > 0 && blocks > static_cast<std::uint64_t>(limit)) {
        return static_cast<unsigned int>(limit);
    }
    return static_cast<unsigned int>(blocks);
}

inline dim3 foldedGrid(dim3 grid, const cudaDeviceProp& prop) {
    return dim3(foldedExtent(grid.x, prop.maxGridSize[0]),
                foldedExtent(grid.y, prop.maxGridSize[1]),
                foldedExtent(grid.z, prop.maxGridSize[2]));
}

// Device code: where the calling thread of a two-dimensional grid starts, and how far a grid
// reaches along each axis.
struct GridPosition {
    unsigned x0;
    unsigned y0;
    unsigned xStep;
    unsigned yStep;
};
__device__ inline GridPosition gridPosition() {
    return GridPosition{blockIdx.x * blockDim.x + threadIdx.x,
                        blockIdx.y * blockDim.y + threadIdx.y, gridDim.x * blockDim.x,
                        gridDim.y * blockDim.y};
}

// Device code: `at(y, x)` for each element (y, x) of a rows x cols plane that the thread at
// `position` covers beyond its own: on a grid folded to the device's limits, the elements one
// grid further on. A function of its own, which reads no index variable: a thread that has one
// element then pays nothing for the loops.
template <typename At>
KO_NOINLINE __device__ void forElementsBeyond(int rows, int cols, GridPosition position, At at) {
    const unsigned x0 = position.x0;
    const unsigned y0 = position.y0;
    for (unsigned y = y0; y < static_cast<unsigned>(rows); y += position.yStep) {
        for (unsigned x = y == y0 ? x0 + position.xStep : x0; x < static_cast<unsigned>(cols);
             x += position.xStep) {
            at(static_cast<int>(y), static_cast<int>(x));
        }
    }
}

// Device code: the calling block's run [begin, end) of forEachChunkOfTheRun below, empty for
// the blocks beyond the elements.
struct BlockRun {
    std::uint64_t begin;
    std::uint64_t end;
};
template <int Chunk>
__device__ inline BlockRun blockRunOf(std::int64_t n) {
    const std::uint64_t count = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    const std::uint64_t step = static_cast<std::uint64_t>(blockDim.x) * Chunk;
    const std::uint64_t perRun = static_cast<std::uint64_t>(gridDim.x) * step;
    const std::uint64_t run = (count + perRun - 1) / perRun * step;
    const std::uint64_t begin = blockIdx.x * run;
    return BlockRun{begin, begin + run < count ? begin + run : count};
}

// Device code: `at(i)` for each element i below n that the calling thread of a grid-stride
// launch covers. Each block takes a contiguous run of the elements, as many per thread as the
// grid needs, and its threads take chunks of Chunk neighbouring elements in turn: on a GPU a
// warp still reads one stretch of memory per step, and on a CPU, which runs a block's threads
// one after another, a thread meets each cache line of the run once per chunk instead of once
// per element. Every element is still handled by exactly one thread.
template <int Chunk, typename At>
__device__ inline void forEachChunkOfTheRun(std::int64_t n, At at) {
    const BlockRun run = blockRunOf<Chunk>(n);
    const std::uint64_t step = static_cast<std::uint64_t>(blockDim.x) * Chunk;
    for (std::uint64_t c = run.begin + static_cast<std::uint64_t>(threadIdx.x) * Chunk; c < run.end;
         c += step) {
        if (c + Chunk <= run.end) {
            for (int j = 0; j < Chunk; ++j) at(c + j);
        } else {
            for (std::uint64_t i = c; i < run.end; ++i) at(i);
        }
    }
}

// Device code: `at(i)` for each element i below n that the calling thread of a grid-stride
// launch (one-dimensional, a fixed number of blocks) covers. Each block takes a contiguous run
// of the elements, as many per thread as the grid needs, and its threads take every
// blockDim.x-th element of the run: neighbouring threads read neighbouring elements, as a GPU
// wants them, and a block's elements lie together, as the caches of a CPU that runs its
// threads one after another want them.
template <typename At>
__device__ inline void forEachElementOfTheRun(std::int64_t n, At at) {
    forEachChunkOfTheRun<1>(n, at);
}

// The grid of the grid-stride form: 32 blocks per multiprocessor, within the device's limit.
inline dim3 gridStrideGrid(int device) {
    const int multiprocessors = deviceAttribute(cudaDevAttrMultiProcessorCount, device);
    const std::uint64_t blocks =
        32u * static_cast<std::uint64_t>(multiprocessors > 0 ? multiprocessors : 0);
    return dim3(foldedExtent(blocks, deviceAttribute(cudaDevAttrMaxGridDimX, device)), 1, 1);
}

}  // namespace ko
