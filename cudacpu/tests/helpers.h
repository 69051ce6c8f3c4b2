// Small helpers for the runtime's tests: device arrays and installed devices.
#pragma once

#include <cudacpu/cuda_runtime.h>
#include <cudacpu/devices.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace cudacpu::test {

// Device memory for `n` elements, copied from and to host vectors.
template <typename T>
class DeviceArray {
  public:
    explicit DeviceArray(std::size_t n) : _n(n) {
        EXPECT_EQ(cudaMalloc(&_data, n * sizeof(T)), cudaSuccess);
    }
    explicit DeviceArray(const std::vector<T>& host) : DeviceArray(host.size()) { upload(host); }
    ~DeviceArray() { cudaFree(_data); }
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;

    void upload(const std::vector<T>& host) {
        EXPECT_EQ(cudaMemcpy(_data, host.data(), _n * sizeof(T), cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    std::vector<T> download() const {
        std::vector<T> host(_n);
        EXPECT_EQ(cudaMemcpy(host.data(), _data, _n * sizeof(T), cudaMemcpyDeviceToHost),
                  cudaSuccess);
        return host;
    }
    T* get() const { return _data; }

  private:
    T* _data = nullptr;
    std::size_t _n;
};

inline DeviceConfig deviceWithMemory(std::size_t bytes) {
    DeviceConfig config = machineDevice();
    config.totalGlobalMem = bytes;
    return config;
}

// Gives the machine's device back, and a clean last error, after each test.
class RuntimeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        installMachineDevice();
        (void)cudaGetLastError();
    }
};

inline void useThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace cudacpu::test
