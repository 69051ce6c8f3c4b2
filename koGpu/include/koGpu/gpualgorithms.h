// Convolution, median filters, min/max and multiply-and-clamp on the GPU, over host arrays that
// the caller owns. Every call selects and sets the device (minMax excepted: it runs on the
// calling thread's current device), moves the arrays to the device and back, and keeps nothing.
//
// Planes are rows x cols elements, row after row; volumes are slices of such planes. A plane or
// volume without elements, or an element count of 0 or less, returns at once and leaves the
// output untouched. Sizes that cannot work, and null arrays where there are elements to read or
// write, are rejected with std::invalid_argument, whose message names them; CUDA failures end
// the process with the CUDA error report. Every size of fewer than 2^31 elements has a grid.
#pragma once

#include <koGpu/export.h>

namespace ko {

template <typename T>
class KO_GPU_EXPORT GpuAlgorithms {
  public:
    GpuAlgorithms() = delete;

    // dst(y, x) = sum of weights[i * k + j] * src(y + i - k/2, x + j - k/2), the edge replicated
    // outward, accumulated in float with one fused multiply-add per weight, row after row. The
    // sum is stored as the GPU converts a float to T: integers truncate toward zero; int and
    // long saturate at the 32-bit limits; the narrower types keep the low bits of a 32-bit
    // integer (unsigned types: negative sums give 0). k must be odd and positive.
    static void convolve2D(const T* src, T* dst, int rows, int cols, const float* weights, int k);

    // The median of every k x k neighbourhood; positions outside the plane count as 0. k must be
    // odd and positive, and a 16 x 16 tile with its border of k/2 must fit in the shared memory
    // of a block: (16 + 2 * (k/2))^2 * sizeof(T) bytes.
    static void medianFilter2D(const T* src, T* dst, int rows, int cols, int k);

    // The median of every k x k x k neighbourhood of a volume of slices x rows x cols elements;
    // positions outside take the nearest edge element. k must be odd and positive. Floating
    // values are ordered as their bits order them: -0 below +0, NaN above every number, or below
    // every number with its sign bit set.
    static void medianFilter3D(const T* src, T* dst, int rows, int cols, int slices, int k);

    // The smallest and largest of n elements; -0 counts as below +0, and a long as its 32-bit
    // value. NaN elements take part only when all are NaN (the first then stands for them).
    // Device memory for the copy comes from cudaMalloc: on a device without room for it, the
    // std::bad_alloc of Thrust's allocations.
    static void minMax(const T* data, int n, T* min, T* max);

    // dst[i] = src[i] * scalar, capped at maxValue (no lower bound). int and long form the
    // product in 64 bits and store it capped, and at least the 32-bit minimum; float and double
    // multiply their values truncated to 32-bit integers; char and short keep the low bits of
    // products below the cap.
    static void multiplyScalarAndClamp(const T* src, T* dst, int n, T scalar, T maxValue);
};

extern template class GpuAlgorithms<char>;
extern template class GpuAlgorithms<unsigned char>;
extern template class GpuAlgorithms<short>;
extern template class GpuAlgorithms<unsigned short>;
extern template class GpuAlgorithms<int>;
extern template class GpuAlgorithms<long>;
extern template class GpuAlgorithms<float>;
extern template class GpuAlgorithms<double>;

}  // namespace ko
