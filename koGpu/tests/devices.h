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

// Sanitizers make every thread of a kernel many times dearer; tests that launch billions of
// threads (or millions of them on fibers) run in the other builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

#define KO_SKIP_WHEN_SANITIZED()                                            \
    if (::ko::test::kSanitizedBuild) {                                      \
        GTEST_SKIP() << "too many kernel threads for the sanitizers' pace"; \
    }

}  // namespace ko::test
