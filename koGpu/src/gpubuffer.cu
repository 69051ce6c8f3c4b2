#include <koGpu/cudautils.h>
#include <koGpu/gpubuffer.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ko {
namespace {

// Lines of the checked calls, as the CUDA error report gives them.
constexpr int kMemsetLine = 17;
constexpr int kFreeLine = 27;
constexpr int kCopyToLine = 35;
constexpr int kCopyFromLine = 41;
constexpr int kMallocLine = 54;

// The fill value truncated toward zero to int; floating values beyond int saturate and NaN
// gives 0, as the GPU converts, instead of the undefined plain cast.
template <typename T>
int truncatedToInt(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value)) return 0;
        if (!(static_cast<double>(value) < 2147483648.0)) return INT_MAX;
        if (!(static_cast<double>(value) > -2147483649.0)) return INT_MIN;
    }
    return static_cast<int>(value);
}

// The count is sign-extended first, so that a negative count asks for more than any device has.
template <typename T>
std::size_t byteCount(int size) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(size)) * sizeof(T);
}

}  // namespace

template <typename T>
std::unique_ptr<GpuBuffer<T>> GpuBuffer<T>::create(int size, T initialValue) {
    std::unique_ptr<GpuBuffer<T>> ptr(new GpuBuffer<T>(size));
    if (initialValue == static_cast<T>(-1)) return ptr;
    checkCudaCall(cudaMemset(ptr->getData(), truncatedToInt(initialValue), byteCount<T>(size)),
                  "cudaMemset(ptr->getData(), static_cast<int>(initialValue), size*sizeof(T))",
                  __FILE__, kMemsetLine);
    return ptr;
}

template <typename T>
GpuBuffer<T>::~GpuBuffer() {
    if (_data != nullptr) {
        checkCudaCall(cudaFree(_data), "cudaFree(_data)", __FILE__, kFreeLine);
        _data = nullptr;
    }
}

template <typename T>
void GpuBuffer<T>::copyTo(const T* src) {
    checkCudaCall(cudaMemcpy(_data, src, byteCount<T>(_size), cudaMemcpyHostToDevice),
                  "cudaMemcpy(_data, src, sizeof(T)*_size, cudaMemcpyHostToDevice)", __FILE__,
                  kCopyToLine);
}

template <typename T>
void GpuBuffer<T>::copyFrom(T* dst) {
    checkCudaCall(cudaMemcpy(dst, _data, byteCount<T>(_size), cudaMemcpyDeviceToHost),
                  "cudaMemcpy(dst, _data, sizeof(T)*_size, cudaMemcpyDeviceToHost)", __FILE__,
                  kCopyFromLine);
}

template <typename T>
T* GpuBuffer<T>::getData() const {
    return _data;
}

template <typename T>
GpuBuffer<T>::GpuBuffer(int size) : _data(nullptr), _size(size) {
    checkCudaCall(cudaMalloc(&_data, byteCount<T>(size)), "cudaAlloc(_data, size)", __FILE__,
                  kMallocLine);
}

template class GpuBuffer<char>;
template class GpuBuffer<unsigned char>;
template class GpuBuffer<short>;
template class GpuBuffer<unsigned short>;
template class GpuBuffer<int>;
template class GpuBuffer<long>;
template class GpuBuffer<float>;
template class GpuBuffer<double>;

}  // namespace ko
