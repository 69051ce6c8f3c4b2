// Device memory: allocations accounted against the device's memory, and copies and fills that
// use every core for large sizes.
#include "parallel.h"
#include "state.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace cudacpu {
namespace detail {
namespace {

constexpr std::size_t kAlignment = 256;  // what cudaMalloc guarantees

struct Allocation {
    std::size_t size;
    std::shared_ptr<Device> device;
};

class Allocations {
  public:
    void add(void* ptr, std::size_t size, std::shared_ptr<Device> device) {
        std::unique_lock<std::shared_mutex> lock(_mutex);
        _map.emplace(address(ptr), Allocation{size, std::move(device)});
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

}  // namespace
}  // namespace detail
}  // namespace cudacpu

using cudacpu::detail::allocations;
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
    void* ptr = nullptr;
    if (posix_memalign(&ptr, cudacpu::detail::kAlignment, size) != 0) {
        device->allocated -= size;
        return record(cudaErrorMemoryAllocation);
    }
    if (device->config.uninitializedByte >= 0) {
        cudacpu::detail::fillBytes(ptr, device->config.uninitializedByte, size);
    }
    allocations().add(ptr, size, device);
    *devPtr = ptr;
    return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
    if (devPtr == nullptr) return cudaSuccess;
    cudacpu::detail::Allocation removed;
    if (!allocations().remove(devPtr, removed)) return record(cudaErrorInvalidValue);
    std::free(devPtr);
    removed.device->allocated -= removed.size;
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
    cudacpu::detail::copyBytes(dst, src, count);
    return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    if (count == 0) return cudaSuccess;
    if (devPtr == nullptr || !allocations().contains(devPtr, count)) {
        return record(cudaErrorInvalidValue);
    }
    cudacpu::detail::fillBytes(devPtr, value, count);
    return cudaSuccess;
}

}  // extern "C"
