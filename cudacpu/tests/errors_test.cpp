#include "helpers.h"

#include <ostream>
#include <string>
#include <thread>

namespace cudacpu::test {
namespace {

struct Text {
    cudaError_t code;
    int value;
    const char* name;
    const char* description;
};

void PrintTo(const Text& t, std::ostream* os) { *os << t.name; }

class ErrorText : public ::testing::TestWithParam<Text> {};

TEST_P(ErrorText, CodeNameAndDescriptionAreTheRuntimes) {
    const Text& t = GetParam();
    EXPECT_EQ(static_cast<int>(t.code), t.value);
    EXPECT_STREQ(cudaGetErrorName(t.code), t.name);
    EXPECT_STREQ(cudaGetErrorString(t.code), t.description);
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, ErrorText,
    ::testing::Values(
        Text{cudaSuccess, 0, "cudaSuccess", "no error"},
        Text{cudaErrorInvalidValue, 1, "cudaErrorInvalidValue", "invalid argument"},
        Text{cudaErrorMemoryAllocation, 2, "cudaErrorMemoryAllocation", "out of memory"},
        Text{cudaErrorInvalidConfiguration, 9, "cudaErrorInvalidConfiguration",
             "invalid configuration argument"},
        Text{cudaErrorInvalidMemcpyDirection, 21, "cudaErrorInvalidMemcpyDirection",
             "invalid copy direction for memcpy"},
        Text{cudaErrorInsufficientDriver, 35, "cudaErrorInsufficientDriver",
             "CUDA driver version is insufficient for CUDA runtime version"},
        Text{cudaErrorInvalidDeviceFunction, 98, "cudaErrorInvalidDeviceFunction",
             "invalid device function"},
        Text{cudaErrorNoDevice, 100, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
        Text{cudaErrorInvalidDevice, 101, "cudaErrorInvalidDevice", "invalid device ordinal"},
        Text{cudaErrorInvalidResourceHandle, 400, "cudaErrorInvalidResourceHandle",
             "invalid resource handle"},
        Text{cudaErrorLaunchFailure, 719, "cudaErrorLaunchFailure", "unspecified launch failure"},
        Text{cudaErrorNotSupported, 801, "cudaErrorNotSupported", "operation not supported"}));

TEST(ErrorText, UnknownCodesAreUnrecognized) {
    for (int code : {-1, 3, 17, 99, 718, 1000}) {
        EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(code)), "unrecognized error code");
        EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(code)), "unrecognized error code");
    }
}

class LastError : public RuntimeTest {};

TEST_F(LastError, FailedCallIsKeptUntilRead) {
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaSetDevice(7), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
    // Successful calls leave it alone.
    EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

TEST_F(LastError, LatestFailureWins) {
    EXPECT_EQ(cudaSetDevice(-1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x1000)), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

TEST_F(LastError, BelongsToTheCallingThread) {
    EXPECT_EQ(cudaSetDevice(5), cudaErrorInvalidDevice);
    cudaError_t seenElsewhere = cudaErrorLaunchFailure;
    std::thread([&] { seenElsewhere = cudaPeekAtLastError(); }).join();
    EXPECT_EQ(seenElsewhere, cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

}  // namespace
}  // namespace cudacpu::test
