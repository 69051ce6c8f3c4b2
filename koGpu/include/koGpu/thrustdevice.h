// Thrust on the device through the runtime's own device memory: containers and the temporaries of
// algorithms are allocated with cudaMalloc and released with cudaFree, on both back ends. The
// device's memory limit then holds for Thrust's work as for every other allocation, and running
// out of it is the same std::bad_alloc wherever the code runs. For ko's own sources.
#pragma once

#include <koGpu/cudaplatform.h>

#include <thrust/device_ptr.h>
#include <thrust/device_vector.h>
#include <thrust/execution_policy.h>
#include <thrust/system/detail/bad_alloc.h>
#include <thrust/system/error_code.h>
#include <thrust/system/system_error.h>

#include <cstddef>
#include <string>

namespace ko {
namespace detail {

// CUDA's errors as Thrust reports them: "cudaErrorMemoryAllocation: out of memory".
class CudaErrorCategory final : public thrust::error_category {
  public:
    const char* name() const override { return "cuda"; }
    std::string message(int ev) const override {
        const cudaError_t error = static_cast<cudaError_t>(ev);
        return std::string(cudaGetErrorName(error)) + ": " + cudaGetErrorString(error);
    }
};

inline const thrust::error_category& cudaErrorCategory() {
    static const CudaErrorCategory category;
    return category;
}

}  // namespace detail

template <class T>
class DeviceAllocator {
  public:
    using value_type = T;
    using pointer = thrust::device_ptr<T>;
    using const_pointer = thrust::device_ptr<const T>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    template <class U>
    struct rebind {
        using other = DeviceAllocator<U>;
    };

    DeviceAllocator() = default;
    template <class U>
    DeviceAllocator(const DeviceAllocator<U>&) {}

    // A failed allocation leaves no error behind for the next checked call.
    pointer allocate(size_type n) {
        void* p = nullptr;
        const cudaError_t status = cudaMalloc(&p, n * sizeof(T));
        if (status != cudaSuccess) {
            (void)cudaGetLastError();
            throw thrust::system::detail::bad_alloc(detail::cudaErrorCategory().message(status));
        }
        return pointer(static_cast<T*>(p));
    }

    void deallocate(pointer p, size_type) {
        const cudaError_t status = cudaFree(thrust::raw_pointer_cast(p));
        if (status != cudaSuccess) {
            (void)cudaGetLastError();
            throw thrust::system_error(status, detail::cudaErrorCategory(), "CUDA free failed");
        }
    }

    friend bool operator==(const DeviceAllocator&, const DeviceAllocator&) { return true; }
    friend bool operator!=(const DeviceAllocator&, const DeviceAllocator&) { return false; }
};

template <class T>
using DeviceVector = thrust::device_vector<T, DeviceAllocator<T>>;

namespace detail {

// A failed copy leaves no error behind either; it is Thrust's system error, as in its own copies.
inline void copyBytes(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
    if (bytes == 0) return;
    const cudaError_t status = cudaMemcpy(dst, src, bytes, kind);
    if (status != cudaSuccess) {
        (void)cudaGetLastError();
        throw thrust::system_error(status, cudaErrorCategory(), "cudaMemcpy");
    }
}

}  // namespace detail

// n elements on the device in DeviceAllocator's memory, left uninitialised: for arrays that are
// copied in whole. Their copies go through cudaMemcpy, which moves the bytes on every core of
// the cpu back end, where Thrust's copies between host and device run on one.
template <class T>
class DeviceArray {
  public:
    using pointer = thrust::device_ptr<T>;

    explicit DeviceArray(std::size_t n)
        : _size(n), _data(n > 0 ? _allocator.allocate(n) : pointer()) {}
    // A copy of n host elements.
    DeviceArray(const T* host, std::size_t n) : DeviceArray(n) {
        detail::copyBytes(data(), host, n * sizeof(T), cudaMemcpyHostToDevice);
    }
    ~DeviceArray() {
        if (_size > 0) _allocator.deallocate(_data, _size);
    }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;
    DeviceArray(DeviceArray&& other) noexcept : _size(other._size), _data(other._data) {
        other._size = 0;
        other._data = pointer();
    }
    DeviceArray& operator=(DeviceArray&&) = delete;

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    pointer begin() const { return _data; }
    pointer end() const { return _data + _size; }
    T* data() const { return thrust::raw_pointer_cast(_data); }

    // The elements into a host array of size() elements.
    void copyTo(T* host) const {
        detail::copyBytes(host, data(), _size * sizeof(T), cudaMemcpyDeviceToHost);
    }
    // Element i, read back from the device.
    T at(std::size_t i) const {
        T value;
        detail::copyBytes(&value, data() + i, sizeof(T), cudaMemcpyDeviceToHost);
        return value;
    }

  private:
    DeviceAllocator<T> _allocator;
    std::size_t _size;
    pointer _data;
};

// The device system with its temporaries from DeviceAllocator: the first argument of every
// Thrust algorithm that ko runs on device data. On the cpu back end Thrust reads and writes
// device memory directly, so the fills that the runtime has put off are carried out first.
inline auto thrustDevice() {
#if !defined(KO_GPU_BACKEND_cuda)
    cudacpu::completeDeferredFills();
#endif
    return thrust::device(DeviceAllocator<char>());
}

}  // namespace ko
