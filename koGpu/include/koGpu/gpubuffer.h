// Device memory for a fixed number of elements, with whole-array copies to and from the host.
#pragma once

#include <koGpu/export.h>

#include <memory>

namespace ko {

template <typename T>
class KO_GPU_EXPORT GpuBuffer {
  public:
    // Allocates `size` elements on the calling thread's current device, uninitialised. A failed
    // allocation (also for a negative size) ends the process with the CUDA error report.
    explicit GpuBuffer(int size);
    ~GpuBuffer();

    // Two buffers would free the same device memory.
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    // A buffer of `size` elements whose bytes are all the low byte of `initialValue` truncated to
    // int (every element is 0 for 0); T(-1) leaves the memory uninitialised.
    static std::unique_ptr<GpuBuffer<T>> create(int size, T initialValue);

    // Host to device: `src` holds at least the buffer's element count.
    void copyTo(const T* src);
    // Device to host: `dst` holds at least the buffer's element count.
    void copyFrom(T* dst);

    // The device address of the first element, for kernels.
    T* getData() const;

  private:
    T* _data;
    int _size;
};

extern template class GpuBuffer<char>;
extern template class GpuBuffer<unsigned char>;
extern template class GpuBuffer<short>;
extern template class GpuBuffer<unsigned short>;
extern template class GpuBuffer<int>;
extern template class GpuBuffer<long>;
extern template class GpuBuffer<float>;
extern template class GpuBuffer<double>;

}  // namespace ko
