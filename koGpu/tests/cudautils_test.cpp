#include "devices.h"

#include <koGpu/cudautils.h>
#include <koGpu/gpualgorithms.h>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

namespace ko {
namespace {

using test::deviceWithMemory;
using test::kGiB;

class SelectDevice : public test::DevicesTest {};

TEST_F(SelectDevice, OneDeviceIsDeviceZeroWithoutReadingProperties) {
    cudacpu::installDevices({deviceWithMemory(4 * kGiB)});
    EXPECT_EQ(CudaUtils::selectDevice(), 0);
    EXPECT_EQ(cudacpu::propertyQueries(), 0u);
}

TEST_F(SelectDevice, NoDeviceGivesZero) {
    cudacpu::installDevices({});
    EXPECT_EQ(CudaUtils::selectDevice(), 0);
    EXPECT_EQ(cudacpu::propertyQueries(), 0u);
}

TEST_F(SelectDevice, FailedCountQueryCountsAsNoDevice) {
    cudacpu::installDriverFailure(cudaErrorInsufficientDriver);
    EXPECT_EQ(CudaUtils::selectDevice(), 0);
    EXPECT_EQ(cudacpu::propertyQueries(), 0u);
}

// The failed count query is handled, so it leaves nothing for a later check: an algorithm run
// once the devices are back works.
TEST_F(SelectDevice, FailedCountQueryLeavesNoErrorBehind) {
    for (const bool driverFails : {true, false}) {
        SCOPED_TRACE(driverFails ? "no driver" : "no device");
        if (driverFails) {
            cudacpu::installDriverFailure(cudaErrorInsufficientDriver);
        } else {
            cudacpu::installDevices({});
        }
        EXPECT_EQ(CudaUtils::selectDevice(), 0);
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
        cudacpu::installMachineDevice();
        std::vector<int> element = {3};
        GpuAlgorithms<int>::multiplyScalarAndClamp(element.data(), element.data(), 1, 2, 10);
        EXPECT_EQ(element[0], 6);
    }
}

struct Selection {
    std::vector<std::size_t> memory;
    int expected;
};

void PrintTo(const Selection& s, std::ostream* os) {
    for (std::size_t bytes : s.memory) *os << (bytes >> 30) << "GiB_";
    *os << "gives_" << s.expected;
}

class SelectAmong : public test::DevicesTest, public ::testing::WithParamInterface<Selection> {};

TEST_P(SelectAmong, MostMemoryFirstOfEqualsWins) {
    std::vector<cudacpu::DeviceConfig> devices;
    for (std::size_t bytes : GetParam().memory) devices.push_back(deviceWithMemory(bytes));
    cudacpu::installDevices(devices);
    EXPECT_EQ(CudaUtils::selectDevice(), GetParam().expected);
    EXPECT_EQ(cudacpu::propertyQueries(), GetParam().memory.size());
}

INSTANTIATE_TEST_SUITE_P(Devices, SelectAmong,
                         ::testing::Values(Selection{{4 * kGiB, 8 * kGiB, 8 * kGiB}, 1},
                                           Selection{{8 * kGiB, 4 * kGiB}, 0},
                                           Selection{{2 * kGiB, 2 * kGiB, 2 * kGiB}, 0},
                                           Selection{{1 * kGiB, 2 * kGiB, 3 * kGiB}, 2},
                                           Selection{{0, 0}, 0}));

TEST(GridSize, CoversColumnsAlongXAndRowsAlongY) {
    const dim3 a = CudaUtils::getGridSize(dim3(32, 32, 1), 100, 50);
    EXPECT_EQ(a.x, 2u);
    EXPECT_EQ(a.y, 4u);
    EXPECT_EQ(a.z, 1u);
    const dim3 b = CudaUtils::getGridSize(dim3(16, 16, 4), 16, 16);
    EXPECT_EQ(b.x, 1u);
    EXPECT_EQ(b.y, 1u);
    EXPECT_EQ(b.z, 1u);
    const dim3 c = CudaUtils::getGridSize(dim3(16, 8, 1), 0, 17);
    EXPECT_EQ(c.x, 2u);
    EXPECT_EQ(c.y, 0u);
}

TEST(DivUp, RoundsUpPositiveAndTruncatesTowardZero) {
    struct Case {
        int a, b, expected;
    };
    for (const Case& c : {Case{10, 4, 3}, Case{8, 4, 2}, Case{0, 4, 0}, Case{-5, 4, 0},
                          Case{1, 1, 1}, Case{2147483647, 1, 2147483647},
                          // the sum wraps like 32-bit arithmetic
                          Case{2147483647, 2, -1073741824}}) {
        EXPECT_EQ(CudaUtils::divUp(c.a, c.b), c.expected) << c.a << " / " << c.b;
    }
}

TEST(DivUp, DivisorOfZeroIsABadArgument) {
    for (int a : {0, 7, -7, 2147483647}) {
        EXPECT_THROW(CudaUtils::divUp(a, 0), std::invalid_argument) << a;
    }
    // The one quotient beyond 32 bits wraps instead of trapping.
    EXPECT_EQ(CudaUtils::divUp(-2147483647 + 1, -1), -2147483648);
}

TEST(GridSize, BlockWithoutThreadsAlongAnAxisIsABadArgument) {
    EXPECT_THROW(CudaUtils::getGridSize(dim3(0, 32, 1), 10, 10), std::invalid_argument);
    EXPECT_THROW(CudaUtils::getGridSize(dim3(32, 0, 1), 10, 10), std::invalid_argument);
    // z plays no part.
    EXPECT_EQ(CudaUtils::getGridSize(dim3(32, 32, 0), 10, 10).x, 1u);
}

TEST(NextPow2, NextPowerOfTwoOrWrapsToZero) {
    struct Case {
        unsigned int x, expected;
    };
    for (const Case& c : {Case{0u, 0u}, Case{1u, 1u}, Case{2u, 2u}, Case{3u, 4u}, Case{5u, 8u},
                          Case{64u, 64u}, Case{65u, 128u}, Case{2147483648u, 2147483648u},
                          Case{2147483649u, 0u}, Case{4294967295u, 0u}}) {
        EXPECT_EQ(CudaUtils::nextPow2(c.x), c.expected) << c.x;
    }
}

TEST(CheckCudaCall, SuccessWritesNothingAndReturns) {
    ::testing::internal::CaptureStderr();
    checkCudaCall(cudaSuccess, "cudaSetDevice(device)", "koGpu/src/x.cu", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CheckCudaCallDeathTest, FailureReportsTwoLinesAndExitsWithOne) {
    test::useThreadsafeDeathTests();
    EXPECT_EXIT(checkCudaCall(cudaErrorInvalidDevice, "cudaSetDevice(device)",
                              "koImaging/src/imageutilsgpu.cu", 610),
                ::testing::ExitedWithCode(1),
                ::testing::StrEq("CUDA error at: koImaging/src/imageutilsgpu.cu:610\n"
                                 "cudaErrorInvalidDevice invalid device ordinal "
                                 "cudaSetDevice(device)\n"));
}

TEST(CheckCudaCallDeathTest, UnknownCodeIsNamedAsTheRuntimeNamesIt) {
    test::useThreadsafeDeathTests();
    EXPECT_EXIT(checkCudaCall(static_cast<cudaError_t>(12345), "x()", "f.cu", 3),
                ::testing::ExitedWithCode(1),
                ::testing::StrEq("CUDA error at: f.cu:3\n"
                                 "unrecognized error code unrecognized error code x()\n"));
}

TEST(CheckCudaCallDeathTest, SetDeviceWithoutDriverIsReported) {
    test::useThreadsafeDeathTests();
    EXPECT_EXIT(
        {
            cudacpu::installDriverFailure(cudaErrorInsufficientDriver);
            const int device = CudaUtils::selectDevice();
            checkCudaCall(cudaSetDevice(device), "cudaSetDevice(device)", "g.cu", 9);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: g.cu:9\n"
                         "cudaErrorInsufficientDriver CUDA driver version is insufficient for "
                         "CUDA runtime version cudaSetDevice(device)\n"));
}

}  // namespace
}  // namespace ko
