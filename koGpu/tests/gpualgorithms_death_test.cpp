// The CUDA error report of each algorithm's checked calls: file, line, error and call text.
#include "devices.h"

#include <koGpu/gpualgorithms.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ko {
namespace {

struct CheckedCall {
    const char* name;
    std::function<void()> run;
    std::string report;
};

const char* const kNoDriver =
    "cudaErrorInsufficientDriver CUDA driver version is insufficient for CUDA runtime version "
    "cudaSetDevice(device)\n";

std::string noDriverAt(int line) {
    return "CUDA error at: koGpu/src/gpualgorithms.cu:" + std::to_string(line) + "\n" + kNoDriver;
}

std::string refusedAt(int line, const char* call) {
    return "CUDA error at: koGpu/src/gpualgorithms.cu:" + std::to_string(line) +
           "\ncudaErrorInvalidConfiguration invalid configuration argument " + call + "\n";
}

// A device whose blocks hold fewer threads than the algorithm's fixed block, or whose square
// block derived from its thread limit is wider than a block may be: the launch is refused.
void installDeviceWithThreadsPerBlock(int threads) {
    cudacpu::DeviceConfig device = cudacpu::machineDevice();
    device.maxThreadsPerBlock = threads;
    cudacpu::installDevices({device});
}

constexpr int kTooWideSquare = 1 << 22;  // a square block of 2048 x 2048

void convolveWithTooWideBlocks() {
    installDeviceWithThreadsPerBlock(kTooWideSquare);
    std::vector<unsigned char> plane(4);
    const float weight = 1.0f;
    GpuAlgorithms<unsigned char>::convolve2D(plane.data(), plane.data(), 2, 2, &weight, 1);
}

void median2DWithSmallBlocks() {
    installDeviceWithThreadsPerBlock(128);  // below 16 x 16
    std::vector<unsigned char> plane(4);
    GpuAlgorithms<unsigned char>::medianFilter2D(plane.data(), plane.data(), 2, 2, 3);
}

void median3DWithSmallBlocks() {
    installDeviceWithThreadsPerBlock(256);  // below 8 x 8 x 8
    std::vector<unsigned char> volume(8);
    GpuAlgorithms<unsigned char>::medianFilter3D(volume.data(), volume.data(), 2, 2, 2, 3);
}

void multiplyWithTooWideBlocks() {
    installDeviceWithThreadsPerBlock(kTooWideSquare);
    int element = 1;
    GpuAlgorithms<int>::multiplyScalarAndClamp(&element, &element, 1, 2, 10);
}

void PrintTo(const CheckedCall& c, std::ostream* os) { *os << c.name; }

class GpuAlgorithmsDeathTest : public ::testing::TestWithParam<CheckedCall> {
  protected:
    void SetUp() override { test::useThreadsafeDeathTests(); }
};

TEST_P(GpuAlgorithmsDeathTest, ReportsTheCallAndEndsTheProcess) {
    const CheckedCall& c = GetParam();
    EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), ::testing::StrEq(c.report));
}

// Without a driver cudaSetDevice fails; the algorithm's own plane is enough to get there.
template <typename F>
std::function<void()> withoutDriver(F algorithm) {
    return [algorithm] {
        cudacpu::installDriverFailure(cudaErrorInsufficientDriver);
        std::vector<short> plane(4);
        algorithm(plane.data());
    };
}

std::vector<CheckedCall> checkedCalls() {
    using A = GpuAlgorithms<short>;
    return {
        {"convolve2DSetDevice", withoutDriver([](short* p) {
             const float weight = 1.0f;
             A::convolve2D(p, p, 2, 2, &weight, 1);
         }),
         noDriverAt(89)},
        {"medianFilter2DSetDevice",
         withoutDriver([](short* p) { A::medianFilter2D(p, p, 2, 2, 1); }), noDriverAt(137)},
        {"medianFilter3DSetDevice",
         withoutDriver([](short* p) { A::medianFilter3D(p, p, 2, 2, 1, 1); }), noDriverAt(180)},
        {"multiplyScalarAndClampSetDevice",
         withoutDriver([](short* p) { A::multiplyScalarAndClamp(p, p, 4, 2, 9); }),
         noDriverAt(210)},
        {"convolve2DRefusedLaunch", convolveWithTooWideBlocks,
         refusedAt(122, "cudaGetLastError()")},
        {"medianFilter2DRefusedLaunch", median2DWithSmallBlocks,
         refusedAt(167, "cudaPeekAtLastError()")},
        {"medianFilter3DRefusedLaunch", median3DWithSmallBlocks,
         refusedAt(199, "cudaGetLastError()")},
        {"multiplyScalarAndClampRefusedLaunch", multiplyWithTooWideBlocks,
         refusedAt(238, "cudaGetLastError()")},
    };
}

INSTANTIATE_TEST_SUITE_P(CheckedCalls, GpuAlgorithmsDeathTest, ::testing::ValuesIn(checkedCalls()),
                         [](const ::testing::TestParamInfo<CheckedCall>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ko
