// Null arrays where an algorithm reads or writes elements are bad arguments, like the sizes it
// refuses: std::invalid_argument naming the array, before anything touches the device.
#include "devices.h"

#include <koGpu/gpualgorithms.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ko {
namespace {

struct NullArgument {
    const char* call;
    std::function<void(short*, short*, const float*)> run;  // the call with two arrays and weights
};

// Each case passes one array as null and every other as a valid one.
std::vector<NullArgument> nullArguments() {
    using A = GpuAlgorithms<short>;
    return {
        {"convolve2D", [](short* s, short* d, const float* w) { A::convolve2D(s, d, 2, 2, w, 1); }},
        {"medianFilter2D",
         [](short* s, short* d, const float*) { A::medianFilter2D(s, d, 2, 2, 1); }},
        {"medianFilter3D",
         [](short* s, short* d, const float*) { A::medianFilter3D(s, d, 2, 2, 1, 1); }},
        {"multiplyScalarAndClamp",
         [](short* s, short* d, const float*) { A::multiplyScalarAndClamp(s, d, 4, 2, 9); }},
        {"minMax", [](short* s, short* d, const float*) { A::minMax(s, 4, d, d + 1); }},
    };
}

class NullArrays : public test::DevicesTest {};

TEST_F(NullArrays, AreRejectedByName) {
    std::vector<short> src = {1, 2, 3, 4};
    std::vector<short> dst = {7, 7, 7, 7};
    const float weight = 1.0f;
    for (const NullArgument& c : nullArguments()) {
        SCOPED_TRACE(c.call);
        const auto rejection = [&](short* s, short* d, const float* w) -> std::string {
            try {
                c.run(s, d, w);
            } catch (const std::invalid_argument& e) {
                return e.what();
            }
            return "(accepted)";
        };
        EXPECT_THAT(rejection(nullptr, dst.data(), &weight),
                    ::testing::AllOf(::testing::HasSubstr(c.call), ::testing::HasSubstr("null")));
        EXPECT_THAT(rejection(src.data(), nullptr, &weight), ::testing::HasSubstr("null"));
        if (std::string(c.call) == "convolve2D") {
            EXPECT_THAT(rejection(src.data(), dst.data(), nullptr),
                        ::testing::HasSubstr("the weights is null"));
        }
        EXPECT_EQ(dst, (std::vector<short>{7, 7, 7, 7}));
        EXPECT_EQ(src, (std::vector<short>{1, 2, 3, 4}));
    }
    EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

// Without elements nothing is read or written, so null arrays do no harm.
TEST_F(NullArrays, AreAcceptedWhereThereAreNoElements) {
    GpuAlgorithms<float>::convolve2D(nullptr, nullptr, 0, 4, nullptr, 3);
    GpuAlgorithms<float>::medianFilter2D(nullptr, nullptr, 4, 0, 3);
    GpuAlgorithms<float>::medianFilter3D(nullptr, nullptr, 4, 4, 0, 3);
    GpuAlgorithms<float>::multiplyScalarAndClamp(nullptr, nullptr, 0, 1.0f, 1.0f);
    GpuAlgorithms<float>::minMax(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

}  // namespace
}  // namespace ko
