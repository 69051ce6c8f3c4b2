#include "helpers.h"

#include <tbb/info.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace cudacpu::test {
namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;

class Devices : public RuntimeTest {};

TEST_F(Devices, DefaultIsOneDeviceSizedFromTheMachine) {
    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    ASSERT_EQ(count, 1);
    cudaDeviceProp prop{};
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    EXPECT_EQ(prop.totalGlobalMem, static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
                                       static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)));
    EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
    EXPECT_EQ(prop.sharedMemPerBlock, 48u * 1024u);
    EXPECT_EQ(prop.multiProcessorCount, tbb::info::default_concurrency());
    EXPECT_EQ(prop.warpSize, 32);
    EXPECT_EQ(prop.maxThreadsDim[0], 1024);
    EXPECT_EQ(prop.maxThreadsDim[1], 1024);
    EXPECT_EQ(prop.maxThreadsDim[2], 64);
    EXPECT_EQ(prop.maxGridSize[1], 65535);
    EXPECT_STREQ(prop.name, "cudacpu");
    int processors = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&processors, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
    EXPECT_EQ(processors, prop.multiProcessorCount);
}

TEST_F(Devices, InstalledDevicesAreReportedInOrder) {
    DeviceConfig small = deviceWithMemory(4 * kGiB);
    small.name = "small";
    small.maxThreadsPerBlock = 512;
    small.multiProcessorCount = 3;
    DeviceConfig large = deviceWithMemory(8 * kGiB);
    large.name = "large";
    installDevices({small, large});

    int count = 0;
    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    ASSERT_EQ(count, 2);
    cudaDeviceProp prop{};
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
    EXPECT_STREQ(prop.name, "small");
    EXPECT_EQ(prop.totalGlobalMem, 4 * kGiB);
    EXPECT_EQ(prop.maxThreadsPerBlock, 512);
    int value = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrMultiProcessorCount, 0), cudaSuccess);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrMaxThreadsPerBlock, 0), cudaSuccess);
    EXPECT_EQ(value, 512);
    ASSERT_EQ(cudaGetDeviceProperties(&prop, 1), cudaSuccess);
    EXPECT_STREQ(prop.name, "large");
    EXPECT_EQ(prop.totalGlobalMem, 8 * kGiB);
    EXPECT_EQ(propertyQueries(), 2u);

    EXPECT_EQ(cudaGetDeviceProperties(&prop, 2), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrMultiProcessorCount, -1),
              cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(9999), 0),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaGetDeviceCount(nullptr), cudaErrorInvalidValue);
}

// Launch geometry is worked out from these; they are a GPU's whatever device is installed.
TEST_F(Devices, GridAndBlockLimitsAreAGpus) {
    DeviceConfig small = deviceWithMemory(kGiB);
    small.maxThreadsPerBlock = 256;
    installDevices({machineDevice(), small});
    for (int device : {0, 1}) {
        cudaDeviceProp prop{};
        ASSERT_EQ(cudaGetDeviceProperties(&prop, device), cudaSuccess);
        EXPECT_EQ(prop.maxGridSize[0], 2147483647);
        EXPECT_EQ(prop.maxGridSize[1], 65535);
        EXPECT_EQ(prop.maxGridSize[2], 65535);
        EXPECT_EQ(prop.maxThreadsDim[0], 1024);
        EXPECT_EQ(prop.maxThreadsDim[1], 1024);
        EXPECT_EQ(prop.maxThreadsDim[2], 64);
        const struct {
            cudaDeviceAttr attr;
            int expected;
        } attributes[] = {{cudaDevAttrMaxGridDimX, 2147483647},
                          {cudaDevAttrMaxGridDimY, 65535},
                          {cudaDevAttrMaxGridDimZ, 65535},
                          {cudaDevAttrMaxBlockDimX, 1024},
                          {cudaDevAttrMaxBlockDimY, 1024},
                          {cudaDevAttrMaxBlockDimZ, 64},
                          {cudaDevAttrWarpSize, 32}};
        for (const auto& a : attributes) {
            int value = 0;
            ASSERT_EQ(cudaDeviceGetAttribute(&value, a.attr, device), cudaSuccess);
            EXPECT_EQ(value, a.expected) << a.attr;
        }
    }
}

TEST_F(Devices, ImpossibleDeviceIsRejected) {
    DeviceConfig none = machineDevice();
    none.maxThreadsPerBlock = 0;
    EXPECT_THROW(installDevices({none}), std::invalid_argument);
}

TEST_F(Devices, NoDeviceAtAll) {
    installDevices({});
    int count = -1;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cudaSetDevice(0), cudaErrorNoDevice);
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorNoDevice);
}

TEST_F(Devices, BrokenDriverFailsEveryDeviceCall) {
    installDriverFailure(cudaErrorInsufficientDriver);
    int count = 0;
    EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorInsufficientDriver);
    EXPECT_EQ(cudaSetDevice(0), cudaErrorInsufficientDriver);
    int device = 0;
    EXPECT_EQ(cudaGetDevice(&device), cudaErrorInsufficientDriver);
    cudaDeviceProp prop{};
    EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaErrorInsufficientDriver);
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorInsufficientDriver);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorInsufficientDriver);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInsufficientDriver);
}

TEST_F(Devices, CurrentDeviceBelongsToTheCallingThread) {
    installDevices({deviceWithMemory(kGiB), deviceWithMemory(kGiB), deviceWithMemory(kGiB)});
    int device = -1;
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 0);
    ASSERT_EQ(cudaSetDevice(2), cudaSuccess);
    int elsewhere = -1;
    std::thread([&] {
        EXPECT_EQ(cudaGetDevice(&elsewhere), cudaSuccess);
        EXPECT_EQ(cudaSetDevice(1), cudaSuccess);
    }).join();
    EXPECT_EQ(elsewhere, 0);
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 2);
    EXPECT_EQ(cudaSetDevice(3), cudaErrorInvalidDevice);
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 2);
}

TEST_F(Devices, InstallingDevicesMakesDeviceZeroCurrentAgain) {
    installDevices({deviceWithMemory(kGiB), deviceWithMemory(kGiB)});
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    installDevices({deviceWithMemory(kGiB), deviceWithMemory(kGiB)});
    int device = -1;
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 0);
}

TEST_F(Devices, CacheConfigurationIsAcceptedForKernels) {
    void (*kernel)(int*) = [](int*) {};
    EXPECT_EQ(cudaFuncSetCacheConfig(kernel, cudaFuncCachePreferShared), cudaSuccess);
    EXPECT_EQ(cudaFuncSetCacheConfig(kernel, cudaFuncCachePreferL1), cudaSuccess);
    EXPECT_EQ(cudaFuncSetCacheConfig(kernel, static_cast<cudaFuncCache>(7)), cudaErrorInvalidValue);
    kernel = nullptr;
    EXPECT_EQ(cudaFuncSetCacheConfig(kernel, cudaFuncCachePreferShared),
              cudaErrorInvalidDeviceFunction);
}

}  // namespace
}  // namespace cudacpu::test
