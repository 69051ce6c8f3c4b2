// Shared by the tests of the histogram operations: random 8-bit images, device fixtures.
#pragma once

#include "../../koGpu/tests/devices.h"
#include "cpu_test_support.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace ko::test {

// Pixels from `low` to `high` (inclusive), the same for the same seed.
inline Image<unsigned char> randomImage(int width, int height, unsigned seed, int low = 0,
                                        int high = 255) {
    Image<unsigned char> image(width, height, 1);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(low, high);
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(value(rng));
    }
    return image;
}

// The plain count of each value of an 8-bit image.
inline std::array<std::int64_t, 256> countValues(const Image<unsigned char>& image) {
    std::array<std::int64_t, 256> counts{};
    for (int i = 0; i < image.size(); ++i) {
        ++counts[image.data()[i]];
    }
    return counts;
}

// Device tests that end the process run each in a fresh one.
class DeviceDeathTest : public DevicesTest {
  protected:
    void SetUp() override { useThreadsafeDeathTests(); }

    // `call` on a machine whose driver finds no device ends the process with the report of the
    // module's cudaSetDevice check at `line`.
    template <class F>
    static void expectSetDeviceFailureAt(int line, F call) {
        const std::string expected =
            "CUDA error at: koImaging/src/imageutilsgpu.cu:" + std::to_string(line) +
            "\ncudaErrorNoDevice no CUDA-capable device is detected "
            "cudaSetDevice(device)\n";
        EXPECT_EXIT(
            {
                cudacpu::installDriverFailure(cudaErrorNoDevice);
                call();
            },
            ::testing::ExitedWithCode(1), ::testing::StrEq(expected));
    }
};

}  // namespace ko::test
