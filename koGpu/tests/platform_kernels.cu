#include "platform_kernels.h"

#include <koGpu/cudautils.h>

#include <thrust/execution_policy.h>
#include <thrust/sort.h>

namespace ko::test {
namespace {

template <int Scale, int Offset, typename T>
__global__ void scaleKernel(const T* in, T* out, int n) {
    KO_DYNAMIC_SHARED(T, tile);
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    tile[threadIdx.x] = i < n ? in[i] : T(0);
    __syncthreads();
    const unsigned neighbour = (threadIdx.x + 1) % blockDim.x;
    if (i < n) out[i] = tile[neighbour] * Scale + Offset;
}

__global__ void heapKernel(const int* in, int* out, int n) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= n) return;
    int* scratch = static_cast<int*>(deviceMalloc(4 * sizeof(int)));
    if (scratch == nullptr) {
        out[i] = -1;
        return;
    }
    scratch[3] = in[i];
    out[i] = scratch[3];
    deviceFree(scratch);
}

__global__ void medianKernel(const int* in, int* medians, int n) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= n) return;
    int window[9];
    for (int j = 0; j < 9; ++j) window[j] = in[(i + j) % n];
    thrust::sort(thrust::seq, window, window + 9);
    medians[i] = window[4];
}

template <typename T>
void scale(const T* in, T* out, int n, unsigned block) {
    const dim3 grid(static_cast<unsigned>(CudaUtils::divUp(n, static_cast<int>(block))));
    KO_LAUNCH(scaleKernel<3, 1, T>, grid, dim3(block), block * sizeof(T))(in, out, n);
}

}  // namespace

void scaleThroughShared(const float* in, float* out, int n, unsigned block) {
    scale(in, out, n, block);
}

void scaleThroughShared(const double* in, double* out, int n, unsigned block) {
    scale(in, out, n, block);
}

void copyThroughHeap(const int* in, int* out, int n) {
    KO_LAUNCH(heapKernel, dim3(CudaUtils::divUp(n, 128)), dim3(128), 0)(in, out, n);
}

void mediansOfNine(const int* in, int* medians, int n) {
    KO_LAUNCH(medianKernel, dim3(CudaUtils::divUp(n, 64)), dim3(64), 0)(in, medians, n);
}

void launchOnEmptyPlane() {
    const dim3 block(16, 16);
    KO_LAUNCH(heapKernel, CudaUtils::getGridSize(block, 0, 16), block, 0)(nullptr, nullptr, 0);
}

}  // namespace ko::test
