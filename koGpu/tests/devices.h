// Installs virtual devices for one test and gives the machine's device back afterwards.
#pragma once

#include <cudacpu/devices.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace ko::test {

inline cudacpu::DeviceConfig deviceWithMemory(std::size_t bytes) {
    cudacpu::DeviceConfig config = cudacpu::machineDevice();
    config.totalGlobalMem = bytes;
    return config;
}

class DevicesTest : public ::testing::Test {
  protected:
    void TearDown() override { cudacpu::installMachineDevice(); }
};

// Death tests run while TBB's workers exist; the threadsafe style starts a fresh process.
inline void useThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

constexpr std::size_t kGiB = std::size_t{1} << 30;

}  // namespace ko::test
