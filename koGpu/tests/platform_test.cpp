// The dialect macros of cudaplatform.h at work, and the report of a refused launch.
#include "devices.h"
#include "platform_kernels.h"

#include <koGpu/cudautils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ko {
namespace {

template <typename T>
class DeviceVector {
  public:
    explicit DeviceVector(const std::vector<T>& host) : _n(host.size()) {
        EXPECT_EQ(cudaMalloc(&_data, _n * sizeof(T)), cudaSuccess);
        EXPECT_EQ(cudaMemcpy(_data, host.data(), _n * sizeof(T), cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    ~DeviceVector() { cudaFree(_data); }
    DeviceVector(const DeviceVector&) = delete;
    DeviceVector& operator=(const DeviceVector&) = delete;
    std::vector<T> download() const {
        std::vector<T> host(_n);
        EXPECT_EQ(cudaMemcpy(host.data(), _data, _n * sizeof(T), cudaMemcpyDeviceToHost),
                  cudaSuccess);
        return host;
    }
    T* get() const { return _data; }
    int size() const { return static_cast<int>(_n); }

  private:
    T* _data = nullptr;
    std::size_t _n;
};

template <typename T>
std::vector<T> scaled(const std::vector<T>& in, unsigned block) {
    DeviceVector<T> dIn(in);
    DeviceVector<T> dOut(in);
    test::scaleThroughShared(dIn.get(), dOut.get(), dIn.size(), block);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    return dOut.download();
}

TEST(Platform, TemplateKernelWithDynamicSharedMemoryAndBarrier) {
    std::vector<double> in(200);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i);
    const std::vector<double> out = scaled(in, 64);
    for (int i = 0; i < 200; ++i) {
        const int blockStart = i / 64 * 64;
        const int neighbour = blockStart + (i - blockStart + 1) % 64;
        const double expected = neighbour < 200 ? 3.0 * neighbour + 1 : 1.0;
        EXPECT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
    }
    EXPECT_EQ(scaled(std::vector<float>{2.0f}, 1), std::vector<float>{7.0f});
}

class PlatformHeap : public test::DevicesTest {};

TEST_F(PlatformHeap, DeviceMallocInKernelsAndAnEmptyHeap) {
    for (std::size_t heap : {std::size_t{8} << 20, std::size_t{0}}) {
        cudacpu::DeviceConfig device = cudacpu::machineDevice();
        device.mallocHeapSize = heap;
        cudacpu::installDevices({device});
        std::vector<int> in(5000);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int>(i) * 7;
        DeviceVector<int> dIn(in);
        DeviceVector<int> dOut(in);
        test::copyThroughHeap(dIn.get(), dOut.get(), dIn.size());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        EXPECT_EQ(dOut.download(), heap == 0 ? std::vector<int>(in.size(), -1) : in);
        EXPECT_EQ(cudacpu::heapBytes(0), 0u);
    }
}

TEST(Platform, SequentialThrustInsideKernels) {
    std::vector<int> in(1000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int>(i * 7919 % 1000);
    DeviceVector<int> dIn(in);
    DeviceVector<int> dOut(in);
    test::mediansOfNine(dIn.get(), dOut.get(), dIn.size());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> out = dOut.download();
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::vector<int> window;
        for (std::size_t j = 0; j < 9; ++j) window.push_back(in[(i + j) % in.size()]);
        std::sort(window.begin(), window.end());
        ASSERT_EQ(out[i], window[4]) << i;
    }
}

TEST(PlatformDeathTest, RefusedLaunchIsReportedByTheNextErrorCheck) {
    test::useThreadsafeDeathTests();
    EXPECT_EXIT(
        {
            test::launchOnEmptyPlane();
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
