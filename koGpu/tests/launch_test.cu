// The dialect macros of cudaplatform.h, on a kernel of this file, and the report of a refused
// launch.
#include "devices.h"

#include <koGpu/cudautils.h>

#include <gtest/gtest.h>

#include <vector>

namespace ko {
namespace {

template <int Scale, int Offset, typename T>
__global__ void scaleThroughShared(const T* in, T* out, int n) {
    KO_DYNAMIC_SHARED(T, tile);
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    tile[threadIdx.x] = i < n ? in[i] : T(0);
    __syncthreads();
    // Each thread reads its neighbour's element: the barrier makes it visible.
    const unsigned neighbour = (threadIdx.x + 1) % blockDim.x;
    if (i < n) out[i] = tile[neighbour] * Scale + Offset;
}

__global__ void heapCopy(const int* in, int* out, int n) {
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

template <typename T>
std::vector<T> runScale(const std::vector<T>& in, unsigned block) {
    const int n = static_cast<int>(in.size());
    T* dIn = nullptr;
    T* dOut = nullptr;
    EXPECT_EQ(cudaMalloc(&dIn, in.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&dOut, in.size() * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(dIn, in.data(), in.size() * sizeof(T), cudaMemcpyHostToDevice),
              cudaSuccess);
    const dim3 grid(static_cast<unsigned>(CudaUtils::divUp(n, static_cast<int>(block))));
    KO_LAUNCH(scaleThroughShared<3, 1, T>, grid, dim3(block), block * sizeof(T))(dIn, dOut, n);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<T> out(in.size());
    EXPECT_EQ(cudaMemcpy(out.data(), dOut, in.size() * sizeof(T), cudaMemcpyDeviceToHost),
              cudaSuccess);
    cudaFree(dIn);
    cudaFree(dOut);
    return out;
}

TEST(Platform, TemplateKernelWithDynamicSharedMemoryAndBarrier) {
    std::vector<double> in(200);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i);
    const std::vector<double> out = runScale(in, 64);
    for (int i = 0; i < 200; ++i) {
        const int blockStart = i / 64 * 64;
        const int neighbour = blockStart + (i - blockStart + 1) % 64;
        const double expected = neighbour < 200 ? 3.0 * neighbour + 1 : 1.0;
        EXPECT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
    }
    EXPECT_EQ(runScale(std::vector<float>{2.0f}, 1), std::vector<float>{7.0f});
}

class PlatformHeap : public test::DevicesTest {};

TEST_F(PlatformHeap, DeviceMallocInKernelsAndAnEmptyHeap) {
    for (std::size_t heap : {std::size_t{8} << 20, std::size_t{0}}) {
        cudacpu::DeviceConfig device = cudacpu::machineDevice();
        device.mallocHeapSize = heap;
        cudacpu::installDevices({device});
        const int n = 5000;
        std::vector<int> in(n);
        for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = i * 7;
        int* dIn = nullptr;
        int* dOut = nullptr;
        ASSERT_EQ(cudaMalloc(&dIn, n * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&dOut, n * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(dIn, in.data(), n * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
        KO_LAUNCH(heapCopy, dim3(CudaUtils::divUp(n, 128)), dim3(128), 0)(dIn, dOut, n);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        std::vector<int> out(n);
        ASSERT_EQ(cudaMemcpy(out.data(), dOut, n * sizeof(int), cudaMemcpyDeviceToHost),
                  cudaSuccess);
        EXPECT_EQ(out, heap == 0 ? std::vector<int>(n, -1) : in);
        EXPECT_EQ(cudacpu::heapBytes(0), 0u);
        cudaFree(dIn);
        cudaFree(dOut);
    }
}

TEST(PlatformDeathTest, RefusedLaunchIsReportedByTheNextErrorCheck) {
    test::useThreadsafeDeathTests();
    EXPECT_EXIT(
        {
            KO_LAUNCH(heapCopy, CudaUtils::getGridSize(dim3(16, 16), 0, 16), dim3(16, 16), 0)
            (nullptr, nullptr, 0);
            checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()",
                          "koGpu/src/gpualgorithms.cu", 121);
            checkCudaCall(cudaGetLastError(), "cudaGetLastError()", "koGpu/src/gpualgorithms.cu",
                          122);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gpualgorithms.cu:122\n"
                         "cudaErrorInvalidConfiguration invalid configuration argument "
                         "cudaGetLastError()\n"));
}

}  // namespace
}  // namespace ko
