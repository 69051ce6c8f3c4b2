// Device memory: allocations accounted against the device's memory, freed memory kept for
// reuse, fills carried out only where still needed, and copies and fills that use every core
// for large sizes.
#include "parallel.h"
#include "state.h"

#include <sys/mman.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CUDACPU_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define CUDACPU_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define CUDACPU_POISON(p, n) ((void)(p), (void)(n))
#define CUDACPU_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace cudacpu {
namespace detail {
namespace {

constexpr std::size_t kAlignment = 256;  // what cudaMalloc guarantees

struct Allocation {
    std::size_t size;
    std::size_t capacity;
    std::shared_ptr<Device> device;
};

class Allocations {
  public:
    void add(void* ptr, std::size_t size, std::size_t capacity, std::shared_ptr<Device> device) {
        std::unique_lock<std::shared_mutex> lock(_mutex);
        _map.emplace(address(ptr), Allocation{size, capacity, std::move(device)});
    }

    // Removes the allocation that starts at `ptr`; false when there is none.
    bool remove(void* ptr, Allocation& removed) {
        std::unique_lock<std::shared_mutex> lock(_mutex);
        auto it = _map.find(address(ptr));
        if (it == _map.end()) return false;
        removed = std::move(it->second);
        _map.erase(it);
        return true;
    }

    // Whether [ptr, ptr + bytes) lies inside one allocation.
    bool contains(const void* ptr, std::size_t bytes) const {
        const std::uintptr_t begin = address(ptr);
        std::shared_lock<std::shared_mutex> lock(_mutex);
        auto it = _map.upper_bound(begin);
        if (it == _map.begin()) return false;
        --it;
        const std::uintptr_t offset = begin - it->first;
        return offset < it->second.size && bytes <= it->second.size - offset;
    }

  private:
    static std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

    mutable std::shared_mutex _mutex;
    std::map<std::uintptr_t, Allocation> _map;
};

// Never destroyed, like the device list.
Allocations& allocations() {
    static Allocations* instance = new Allocations;
    return *instance;
}

// Below this size one core moves the bytes faster than a parallel loop can be started.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

template <typename ChunkOp>
void forEachChunk(std::size_t bytes, ChunkOp op) {
    if (bytes < kParallelBytes) {
        op(0, bytes);
        return;
    }
    const std::size_t chunks = (bytes + kChunkBytes - 1) / kChunkBytes;
    parallelFor(chunks, 1, [&](std::uint64_t first, std::uint64_t last) {
        const std::size_t begin = first * kChunkBytes;
        const std::size_t end = std::min<std::size_t>(bytes, last * kChunkBytes);
        op(begin, end - begin);
    });
}

void copyBytes(void* dst, const void* src, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    if ((d < s + bytes && s < d + bytes) || bytes < kParallelBytes) {
        std::memmove(d, s, bytes);  // overlapping ranges are copied as memmove does
        return;
    }
    forEachChunk(
        bytes, [&](std::size_t offset, std::size_t n) { std::memcpy(d + offset, s + offset, n); });
}

void fillBytes(void* dst, int value, std::size_t bytes) {
    auto* d = static_cast<unsigned char*>(dst);
    forEachChunk(bytes,
                 [&](std::size_t offset, std::size_t n) { std::memset(d + offset, value, n); });
}

// A large cudaMemset is recorded rather than carried out: the program nearly always overwrites
// new memory whole right after filling it, and then the fill would cost a pass over the memory
// for nothing. Every call that reads or writes device memory first settles the recorded fills
// that meet its range: a write forgets what it overwrites, a read carries out what it reads; a
// launch, a wait for the device, or host code that reads device memory directly (Thrust, through
// completeDeferredFills) carries out all of them. The list is short and non-overlapping; small
// fills, and fills beyond the list, happen at once. Recorded fills are carried out with the
// list's lock held, so that no other call can write their range meanwhile.
constexpr std::size_t kDeferredFillBytes = std::size_t{64} << 10;
constexpr std::size_t kMostDeferredFills = 64;

enum class Access { read, overwrite };

class DeferredFills {
  public:
    // Records a fill of [ptr, ptr + bytes), which replaces what was recorded there; false when
    // the list is full (the caller then fills at once).
    bool record(void* ptr, std::size_t bytes, unsigned char value) {
        const std::uintptr_t begin = address(ptr);
        std::lock_guard<std::mutex> lock(_mutex);
        settleLocked(begin, begin + bytes, Access::overwrite);
        const bool kept = keepLocked(begin, begin + bytes, value);
        _count.store(_fills.size(), std::memory_order_release);
        return kept;
    }

    // Before a call reads, or overwrites whole, [ptr, ptr + bytes).
    void settle(const void* ptr, std::size_t bytes, Access access) {
        if (_count.load(std::memory_order_acquire) == 0) return;
        const std::uintptr_t begin = address(ptr);
        std::lock_guard<std::mutex> lock(_mutex);
        settleLocked(begin, begin + bytes, access);
        _count.store(_fills.size(), std::memory_order_release);
    }

    void completeAll() {
        if (_count.load(std::memory_order_acquire) == 0) return;
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& [begin, fill] : _fills) fillNow(begin, fill.end - begin, fill.value);
        _fills.clear();
        _count.store(0, std::memory_order_release);
    }

    std::size_t pendingBytes() {
        std::lock_guard<std::mutex> lock(_mutex);
        std::size_t bytes = 0;
        for (const auto& [begin, fill] : _fills) bytes += fill.end - begin;
        return bytes;
    }

  private:
    struct Fill {
        std::uintptr_t end;
        unsigned char value;
    };

    static std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

    // The thread holds the lock while the workers fill; it must not pick up other work meanwhile,
    // which could be a call that waits for the same lock.
    static void fillNow(std::uintptr_t begin, std::size_t bytes, unsigned char value) {
        tbb::this_task_arena::isolate(
            [&] { fillBytes(reinterpret_cast<void*>(begin), value, bytes); });
    }

    bool keepLocked(std::uintptr_t begin, std::uintptr_t end, unsigned char value) {
        if (_fills.size() >= kMostDeferredFills) return false;
        _fills.emplace(begin, Fill{end, value});
        return true;
    }

    // The parts of the fills outside [begin, end) stay recorded.
    void settleLocked(std::uintptr_t begin, std::uintptr_t end, Access access) {
        auto it = _fills.upper_bound(begin);
        if (it != _fills.begin() && std::prev(it)->second.end > begin) --it;
        while (it != _fills.end() && it->first < end) {
            const std::uintptr_t first = it->first;
            const Fill fill = it->second;
            it = _fills.erase(it);
            if (access == Access::read) {
                const std::uintptr_t from = std::max(first, begin);
                fillNow(from, std::min(fill.end, end) - from, fill.value);
            }
            if (first < begin) _fills.emplace(first, Fill{begin, fill.value});
            if (fill.end > end && !keepLocked(end, fill.end, fill.value)) {
                fillNow(end, fill.end - end, fill.value);
            }
        }
    }

    std::mutex _mutex;
    std::map<std::uintptr_t, Fill> _fills;
    std::atomic<std::size_t> _count{0};
};

// Never destroyed, like the device list.
DeferredFills& deferredFills() {
    static DeferredFills* instance = new DeferredFills;
    return *instance;
}

// Freed memory goes to its device's pool, so that a program that allocates the same sizes call
// after call (every ko operation does) touches no fresh pages: fresh pages fault in one by one at
// first touch, which costs more than the copy that fills them. Sizes are rounded up to classes a
// quarter of a power of two apart, so that close sizes share blocks; the pages beyond the size
// asked for are never touched. The pool keeps at most a quarter of the device's memory, and at
// most 1 GiB, and gives everything back when the host cannot allocate or the devices are
// replaced. The sanitizer build poisons pooled memory, so a use after cudaFree still shows.
std::size_t capacityFor(std::size_t size) {
    if (size <= 2 * kAlignment) return (size + kAlignment - 1) / kAlignment * kAlignment;
    std::size_t power = std::size_t{1} << (63 - __builtin_clzll(size));
    const std::size_t quarter = power / 4;
    if (size > SIZE_MAX - quarter) return SIZE_MAX;
    return (size + quarter - 1) / quarter * quarter;
}

std::size_t poolLimit(const Device& device) {
    return std::min<std::size_t>(device.prop.totalGlobalMem / 4, std::size_t{1} << 30);
}

void* takePooled(Device& device, std::size_t capacity) {
    std::lock_guard<std::mutex> lock(device.poolMutex);
    const auto it = device.pool.find(capacity);
    if (it == device.pool.end()) return nullptr;
    void* block = it->second;
    device.pool.erase(it);
    device.pooledBytes -= capacity;
    return block;
}

void givePooled(Device& device, void* block, std::size_t capacity) {
    std::vector<std::pair<void*, std::size_t>> released;
    {
        std::lock_guard<std::mutex> lock(device.poolMutex);
        const std::size_t limit = poolLimit(device);
        if (capacity > limit) {
            released.emplace_back(block, capacity);
        } else {
            // The largest blocks go first when the pool is full.
            while (device.pooledBytes + capacity > limit) {
                const auto largest = std::prev(device.pool.end());
                device.pooledBytes -= largest->first;
                released.emplace_back(largest->second, largest->first);
                device.pool.erase(largest);
            }
            CUDACPU_POISON(block, capacity);
            device.pool.emplace(capacity, block);
            device.pooledBytes += capacity;
        }
    }
    for (const auto& [p, bytes] : released) {
        CUDACPU_UNPOISON(p, bytes);
        std::free(p);
    }
}

// Large blocks are aligned for huge pages, which fault in 512 times less often.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* allocateFresh(std::size_t capacity) {
    const std::size_t alignment = capacity >= 4 * kHugePage ? kHugePage : kAlignment;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, capacity) != 0) return nullptr;
    if (alignment == kHugePage) madvise(block, capacity / kHugePage * kHugePage, MADV_HUGEPAGE);
    return block;
}

}  // namespace

void trimPool(Device& device) {
    std::multimap<std::size_t, void*> pool;
    {
        std::lock_guard<std::mutex> lock(device.poolMutex);
        pool.swap(device.pool);
        device.pooledBytes = 0;
    }
    for (const auto& [capacity, block] : pool) {
        CUDACPU_UNPOISON(block, capacity);
        std::free(block);
    }
}

namespace {

void* allocate(Device& device, std::size_t size, std::size_t& capacity) {
    capacity = capacityFor(size);
    if (void* block = takePooled(device, capacity)) {
        CUDACPU_UNPOISON(block, size);
        return block;
    }
    void* block = allocateFresh(capacity);
    if (block == nullptr) {
        // The host is short of memory: what the pools keep is the first to go.
        trimEveryPool();
        block = allocateFresh(capacity);
    }
    if (block != nullptr) CUDACPU_POISON(static_cast<char*>(block) + size, capacity - size);
    return block;
}

}  // namespace

void completeFills() { deferredFills().completeAll(); }

}  // namespace detail

void completeDeferredFills() { detail::completeFills(); }

std::size_t deferredFillBytes() { return detail::deferredFills().pendingBytes(); }

}  // namespace cudacpu

using cudacpu::detail::Access;
using cudacpu::detail::allocations;
using cudacpu::detail::deferredFills;
using cudacpu::detail::record;

extern "C" {

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    if (devPtr == nullptr) return record(cudaErrorInvalidValue);
    std::shared_ptr<cudacpu::detail::Device> device;
    if (const cudaError_t e = cudacpu::detail::currentDevice(device); e != cudaSuccess) {
        return record(e);
    }
    if (size == 0) {
        *devPtr = nullptr;
        return cudaSuccess;
    }
    if (!cudacpu::detail::reserve(device->allocated, size, device->prop.totalGlobalMem)) {
        return record(cudaErrorMemoryAllocation);
    }
    std::size_t capacity = 0;
    void* ptr = cudacpu::detail::allocate(*device, size, capacity);
    if (ptr == nullptr) {
        device->allocated -= size;
        return record(cudaErrorMemoryAllocation);
    }
    if (device->config.uninitializedByte >= 0) {
        cudacpu::detail::fillBytes(ptr, device->config.uninitializedByte, size);
    }
    allocations().add(ptr, size, capacity, device);
    *devPtr = ptr;
    return cudaSuccess;
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
    if (free == nullptr || total == nullptr) return record(cudaErrorInvalidValue);
    std::shared_ptr<cudacpu::detail::Device> device;
    if (const cudaError_t e = cudacpu::detail::currentDevice(device); e != cudaSuccess) {
        return record(e);
    }
    *total = device->prop.totalGlobalMem;
    *free = *total - std::min(*total, device->allocated.load());
    return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
    if (devPtr == nullptr) return cudaSuccess;
    cudacpu::detail::Allocation removed;
    if (!allocations().remove(devPtr, removed)) return record(cudaErrorInvalidValue);
    removed.device->allocated -= removed.size;
    // What was recorded for the block must not reach its next owner.
    deferredFills().settle(devPtr, removed.size, Access::overwrite);
    cudacpu::detail::givePooled(*removed.device, devPtr, removed.capacity);
    return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) {
        return record(cudaErrorInvalidMemcpyDirection);
    }
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return record(cudaErrorInvalidValue);
    const bool dstOnDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool srcOnDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    if ((dstOnDevice && !allocations().contains(dst, count)) ||
        (srcOnDevice && !allocations().contains(src, count))) {
        return record(cudaErrorInvalidValue);
    }
    // A copy waits for the device, so it is where a failed kernel shows.
    std::shared_ptr<cudacpu::detail::Device> device;
    if (const cudaError_t e = cudacpu::detail::currentDevice(device); e != cudaSuccess) {
        return record(e);
    }
    if (const cudaError_t e = cudacpu::detail::takePendingFault(*device); e != cudaSuccess) {
        return record(e);
    }
    deferredFills().settle(src, count, Access::read);
    deferredFills().settle(dst, count, Access::overwrite);
    cudacpu::detail::copyBytes(dst, src, count);
    return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    if (count == 0) return cudaSuccess;
    if (devPtr == nullptr || !allocations().contains(devPtr, count)) {
        return record(cudaErrorInvalidValue);
    }
    if (count >= cudacpu::detail::kDeferredFillBytes &&
        deferredFills().record(devPtr, count, static_cast<unsigned char>(value))) {
        return cudaSuccess;
    }
    deferredFills().settle(devPtr, count, Access::overwrite);
    cudacpu::detail::fillBytes(devPtr, value, count);
    return cudaSuccess;
}

}  // extern "C"
