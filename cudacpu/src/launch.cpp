// Kernel launch: validation as on a GPU, then the blocks of the grid in parallel on TBB's
// workers, one block at a time per worker.
#include "blockrunner.h"
#include "parallel.h"

#include <cudacpu/device.h>
#include <cudacpu/launch.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

CUDACPU_EXPORT __thread cudacpu::detail::IndexVariables cudacpuIndexVariables;

namespace cudacpu {
namespace detail {

// Hands the heap budget that the calling worker set aside back to its device.
void releaseHeapReserve();

namespace {

// Thrown by __trap(): ends the kernel's thread and fails the launch.
struct KernelTrap {};

cudaError_t validate(const Device& device, dim3 grid, dim3 block, std::size_t sharedBytes) {
    const cudaDeviceProp& p = device.prop;
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0) {
        return cudaErrorInvalidConfiguration;
    }
    if (block.x > static_cast<unsigned>(p.maxThreadsDim[0]) ||
        block.y > static_cast<unsigned>(p.maxThreadsDim[1]) ||
        block.z > static_cast<unsigned>(p.maxThreadsDim[2]) ||
        static_cast<std::uint64_t>(block.x) * block.y * block.z >
            static_cast<std::uint64_t>(p.maxThreadsPerBlock)) {
        return cudaErrorInvalidConfiguration;
    }
    if (grid.x > static_cast<unsigned>(p.maxGridSize[0]) ||
        grid.y > static_cast<unsigned>(p.maxGridSize[1]) ||
        grid.z > static_cast<unsigned>(p.maxGridSize[2])) {
        return cudaErrorInvalidConfiguration;
    }
    if (sharedBytes > p.sharedMemPerBlock) return cudaErrorInvalidValue;
    return cudaSuccess;
}

uint3 blockIndex(std::uint64_t linear, dim3 grid) {
    const std::uint64_t x = linear % grid.x;
    const std::uint64_t yz = linear / grid.x;
    return uint3{static_cast<unsigned>(x), static_cast<unsigned>(yz % grid.y),
                 static_cast<unsigned>(yz / grid.y)};
}

// Blocks of more than one row of threads whose first thread reaches no barrier run their rows
// interleaved with those of the blocks beside them (BlockRunner::runRows), in groups that span
// up to this many threads along x: a 2-D kernel then walks each row of an image in runs of
// several pages, which the hardware prefetches, rather than one piece of a block's width after
// another.
constexpr unsigned kRowGroupThreads = 16384;
constexpr unsigned kMaxRowGroup = 512;

void runBlocks(LaunchState& launch, std::uint64_t begin, std::uint64_t end) {
    BlockRunner& runner = BlockRunner::forThisThread();
    runner.begin(launch);
    const dim3 grid = launch.grid;
    const dim3 block = launch.block;
    const unsigned group = block.y * block.z == 1
                               ? 1
                               : std::max(1u, std::min(kMaxRowGroup, kRowGroupThreads / block.x));
    uint3 plain[kMaxRowGroup];
    for (std::uint64_t b = begin; b < end;) {
        if (launch.failed.load(std::memory_order_relaxed)) break;
        const uint3 first = blockIndex(b, grid);
        if (group == 1) {
            cudacpuIndexVariables.block = first;
            runner.run();
            ++b;
            continue;
        }
        // Blocks of one row of the grid, the next `size` of them in this range.
        const std::uint64_t size =
            std::min<std::uint64_t>({group, end - b, std::uint64_t{grid.x} - first.x});
        std::size_t count = 0;
        for (std::uint64_t i = 0; i < size; ++i) {
            const uint3 index{first.x + static_cast<unsigned>(i), first.y, first.z};
            cudacpuIndexVariables.block = index;
            if (runner.runFirstThread()) plain[count++] = index;
        }
        if (count > 0) runner.runRows(plain, count);
        b += size;
    }
    runner.end();
    releaseHeapReserve();
}

}  // namespace

void launchKernel(dim3 grid, dim3 block, std::size_t sharedBytes, const KernelCall& call) {
    // Blocks run on the worker that picks them up; a launch from inside a block would have that
    // worker start other blocks in the middle of its own.
    if (BlockRunner::active() != nullptr) {
        record(cudaErrorNotSupported);
        return;
    }
    std::shared_ptr<Device> device;
    if (const cudaError_t e = currentDevice(device); e != cudaSuccess) {
        record(e);
        return;
    }
    if (const cudaError_t e = validate(*device, grid, block, sharedBytes); e != cudaSuccess) {
        record(e);
        return;
    }

    completeFills();
    LaunchState launch;
    launch.call = &call;
    launch.grid = grid;
    launch.block = block;
    launch.sharedBytes = sharedBytes;
    launch.device = device.get();

    const std::uint64_t blocks = static_cast<std::uint64_t>(grid.x) * grid.y * grid.z;
    if (blocks == 1) {
        runBlocks(launch, 0, 1);
    } else {
        parallelFor(blocks, 1, [&launch](std::uint64_t begin, std::uint64_t end) {
            runBlocks(launch, begin, end);
        });
    }
    if (launch.failed.load()) {
        int none = cudaSuccess;
        device->pendingFault.compare_exchange_strong(none, cudaErrorLaunchFailure);
    }
}

}  // namespace detail

namespace {

struct HeapHeader {
    detail::Device* device;
    std::size_t bytes;
};
static_assert(sizeof(HeapHeader) % alignof(std::max_align_t) == 0, "keeps malloc's alignment");

detail::Device* heapDevice() {
    if (detail::BlockRunner* runner = detail::BlockRunner::active()) return runner->device();
    std::shared_ptr<detail::Device> current;
    // Devices are never destroyed (see Machine), so the raw pointer stays valid.
    return detail::currentDevice(current) == cudaSuccess ? current.get() : nullptr;
}

// The heap budget a worker has taken from a device in advance (see deviceMalloc).
struct HeapReserve {
    detail::Device* device = nullptr;
    std::size_t spare = 0;
};
thread_local HeapReserve tHeapReserve;

// A worker never sets aside more than two chunks, and a chunk is a small share of the heap, so
// small test heaps keep their exact limits in practice.
std::size_t heapChunk(const detail::Device& device) {
    return std::min<std::size_t>(16 * 1024, device.config.mallocHeapSize / 256);
}

bool takeHeapBudget(detail::Device& device, std::size_t bytes) {
    const std::size_t limit = device.config.mallocHeapSize;
    if (detail::BlockRunner::active() == nullptr) {
        return detail::reserve(device.heapUsed, bytes, limit);
    }
    HeapReserve& r = tHeapReserve;
    if (r.device != &device) {
        detail::releaseHeapReserve();
        r.device = &device;
    }
    if (r.spare >= bytes) {
        r.spare -= bytes;
        return true;
    }
    const std::size_t need = bytes - r.spare;
    const std::size_t grab = std::max(need, heapChunk(device));
    if (detail::reserve(device.heapUsed, grab, limit)) {
        r.spare += grab - bytes;
        return true;
    }
    if (detail::reserve(device.heapUsed, need, limit)) {
        r.spare = 0;
        return true;
    }
    return false;
}

void returnHeapBudget(detail::Device& device, std::size_t bytes) {
    HeapReserve& r = tHeapReserve;
    if (detail::BlockRunner::active() == nullptr || r.device != &device) {
        device.heapUsed -= bytes;
        return;
    }
    r.spare += bytes;
    const std::size_t chunk = heapChunk(device);
    if (r.spare > 2 * chunk) {
        device.heapUsed -= r.spare - chunk;
        r.spare = chunk;
    }
}

}  // namespace

void detail::releaseHeapReserve() {
    HeapReserve& r = tHeapReserve;
    if (r.device != nullptr && r.spare != 0) r.device->heapUsed -= r.spare;
    r = HeapReserve{};
}

// Per-thread allocations of the glibc heap, with the device's budget kept in one atomic counter.
// Inside kernels each worker takes budget from the counter in small chunks and serves its
// threads' allocations from that reserve, since thousands of threads allocating and freeing
// working arrays would otherwise all contend for one cache line. The reserve goes back to the
// device when the worker's share of the launch ends (releaseHeapReserve), so outside kernels the
// counter is exact; inside, at most a few chunks per worker are set aside, as a GPU's heap
// under pressure also fails allocations that the bytes in use alone would allow.
void* deviceMalloc(std::size_t bytes) {
    detail::Device* device = heapDevice();
    if (device == nullptr || !takeHeapBudget(*device, bytes)) {
        return nullptr;
    }
    void* block = std::malloc(sizeof(HeapHeader) + bytes);
    if (block == nullptr) {
        returnHeapBudget(*device, bytes);
        return nullptr;
    }
    auto* header = static_cast<HeapHeader*>(block);
    header->device = device;
    header->bytes = bytes;
    return header + 1;
}

void deviceFree(void* ptr) {
    if (ptr == nullptr) return;
    auto* header = static_cast<HeapHeader*>(ptr) - 1;
    returnHeapBudget(*header->device, header->bytes);
    std::free(header);
}

void* dynamicSharedMemory() {
    detail::BlockRunner* runner = detail::BlockRunner::active();
    return runner ? runner->sharedMemory() : nullptr;
}

}  // namespace cudacpu

void __trap() { throw cudacpu::detail::KernelTrap{}; }
