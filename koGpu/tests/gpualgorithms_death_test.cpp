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

// Planes and volumes long enough along one axis that the grid exceeds the 65535 blocks the
// runtime allows along y.
void convolveTallPlane() {
    const int rows = 65535 * 32 + 1;
    std::vector<unsigned char> plane(rows);
    const float weight = 1.0f;
    GpuAlgorithms<unsigned char>::convolve2D(plane.data(), plane.data(), rows, 1, &weight, 1);
}

void medianTallPlane() {
    const int rows = 65535 * 16 + 1;
    std::vector<unsigned char> plane(rows);
    GpuAlgorithms<unsigned char>::medianFilter2D(plane.data(), plane.data(), rows, 1, 3);
}

void medianWideVolume() {
    const int cols = 65535 * 8 + 1;
    std::vector<unsigned char> volume(cols);
    GpuAlgorithms<unsigned char>::medianFilter3D(volume.data(), volume.data(), 1, cols, 1, 3);
}

// 32 blocks per multiprocessor: beyond the 2^31 - 1 blocks of a grid's x axis.
void multiplyOnAHugeDevice() {
    cudacpu::DeviceConfig device = cudacpu::machineDevice();
    device.multiProcessorCount = 1 << 26;
    cudacpu::installDevices({device});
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
        {"convolve2DRefusedLaunch", convolveTallPlane, refusedAt(122, "cudaGetLastError()")},
        {"medianFilter2DRefusedLaunch", medianTallPlane, refusedAt(167, "cudaPeekAtLastError()")},
        {"medianFilter3DRefusedLaunch", medianWideVolume, refusedAt(199, "cudaGetLastError()")},
        {"multiplyScalarAndClampRefusedLaunch", multiplyOnAHugeDevice,
         refusedAt(238, "cudaGetLastError()")},
    };
}

INSTANTIATE_TEST_SUITE_P(CheckedCalls, GpuAlgorithmsDeathTest, ::testing::ValuesIn(checkedCalls()),
                         [](const ::testing::TestParamInfo<CheckedCall>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ko
