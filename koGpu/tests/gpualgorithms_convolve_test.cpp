#include "devices.h"
#include "gpualgorithms_helpers.h"

#include <koGpu/gpualgorithms.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ko {
namespace {

template <typename T>
std::vector<T> convolve(const std::vector<T>& src, int rows, int cols,
                        const std::vector<float>& weights, int k) {
    std::vector<T> dst(src.size(), T(0));
    GpuAlgorithms<T>::convolve2D(src.data(), dst.data(), rows, cols, weights.data(), k);
    return dst;
}

// One element times one weight (k = 1): what each type keeps of the float sum.
template <typename T>
struct ScaleCase {
    T element;
    float weight;
    T expected;
};

template <typename T>
std::vector<ScaleCase<T>> scaleCases();

template <>
std::vector<ScaleCase<unsigned char>> scaleCases() {
    // Sums wrap modulo 256 and negative sums give 0.
    return {{100, 2.0f, 200}, {128, 2.0f, 0}, {200, 2.0f, 144},
            {255, 2.0f, 254}, {7, -1.0f, 0},  {255, 1.1792157f, 44}};
}
template <>
std::vector<ScaleCase<char>> scaleCases() {
    return {{100, 2.0f, -56}, {100, -1.5f, 106}, {-3, 0.5f, -1}, {-128, -1.0f, -128}};
}
template <>
std::vector<ScaleCase<short>> scaleCases() {
    return {{20000, 2.0f, -25536}, {20000, -2.0f, 25536}, {-7, 0.5f, -3}};
}
template <>
std::vector<ScaleCase<unsigned short>> scaleCases() {
    return {{40000, 2.0f, 14464}, {65535, 1.0f, 65535}, {5, -1.0f, 0}, {3, 0.5f, 1}};
}
template <>
std::vector<ScaleCase<int>> scaleCases() {
    // 2^24 + 1 has no float of its own; beyond the 32-bit range the nearest limit.
    return {{16777217, 1.0f, 16777216},
            {2000000000, 2.0f, std::numeric_limits<std::int32_t>::max()},
            {2000000000, -2.0f, std::numeric_limits<std::int32_t>::min()},
            {-3, 0.5f, -1}};
}
// The same for long, which has the 32-bit semantics of int although it is wider here.
template <>
std::vector<ScaleCase<long>> scaleCases() {
    std::vector<ScaleCase<long>> result;
    for (const ScaleCase<int>& c : scaleCases<int>())
        result.push_back({c.element, c.weight, c.expected});
    return result;
}
template <>
std::vector<ScaleCase<float>> scaleCases() {
    return {{3.0f, 0.1f, 3.0f * 0.1f}, {-2.5f, 2.0f, -5.0f}, {1e30f, 1e10f, 1e30f * 1e10f}};
}
template <>
std::vector<ScaleCase<double>> scaleCases() {
    // The arithmetic is single precision: a double is rounded to float, and the sum widened.
    return {{0.1, 1.0f, static_cast<double>(0.1f)},
            {1.0 + 1e-12, 1.0f, 1.0},
            {3.0, 0.1f, static_cast<double>(3.0f * 0.1f)}};
}

template <typename T>
class ConvolveTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ConvolveTyped, test::AlgorithmTypes);

TYPED_TEST(ConvolveTyped, StoresTheFloatSumAsTheGpuConvertsIt) {
    using T = TypeParam;
    for (const ScaleCase<T>& c : scaleCases<T>()) {
        SCOPED_TRACE(::testing::Message() << "element " << +c.element << " weight " << c.weight);
        const std::vector<T> out = convolve(std::vector<T>{c.element}, 1, 1, {c.weight}, 1);
        EXPECT_EQ(out[0], c.expected);
    }
}

// Weight (0, 0) applies to the element above and to the left: the plane moves down and right by
// one, and the top row and left column repeat the edge.
TYPED_TEST(ConvolveTyped, ShiftKernelMovesThePlaneDownAndRight) {
    using T = TypeParam;
    const std::vector<T> src = test::plane<T>({1, 2, 3, 4, 5,   //
                                               6, 7, 8, 9, 10,  //
                                               11, 12, 13, 14, 15});
    const std::vector<T> expected = test::plane<T>({1, 1, 2, 3, 4,  //
                                                    1, 1, 2, 3, 4,  //
                                                    6, 6, 7, 8, 9});
    const std::vector<float> shift = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(convolve(src, 3, 5, shift, 3), expected);
}

TYPED_TEST(ConvolveTyped, ReplicatedBorderReadsTheSingleElementOfAPlane) {
    using T = TypeParam;
    const std::vector<float> ones(25, 1.0f);
    EXPECT_EQ(convolve(std::vector<T>{T(2)}, 1, 1, ones, 5), std::vector<T>{T(50)});
}

// At a corner the positions outside repeat the nearest edge element.
TYPED_TEST(ConvolveTyped, ReplicatedBorderAtTheCorners) {
    using T = TypeParam;
    const std::vector<T> src = test::plane<T>({1, 2,  //
                                               3, 4});
    std::vector<float> ones(9, 1.0f);
    // (0,0): 4 x 1 + 2 x 2 + 2 x 3 + 4 = 18; the others by symmetry of the replication.
    EXPECT_EQ(convolve(src, 2, 2, ones, 3), test::plane<T>({18, 21, 24, 27}));
}

TEST(Convolve, MeanOfNinthsEndsJustBelowTheWholeNumber) {
    const std::vector<float> mean(9, 1.0f / 9.0f);
    const struct { unsigned char element, expected; } cases[] = {{255, 254}, {10, 10}, {3, 2}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> src(20 * 17, c.element);
        EXPECT_EQ(convolve(src, 20, 17, mean, 3),
                  std::vector<unsigned char>(src.size(), c.expected))
            << "element " << +c.element;
    }
}

TEST(Convolve, NegativeWeightsGiveZeroForUnsignedTypes) {
    const std::vector<float> edge = {0, -1, 0, -1, 4, -1, 0, -1, 0};
    const std::vector<unsigned short> src = {0, 0, 0, 0, 9, 0, 0, 0, 0};
    EXPECT_EQ(convolve(src, 3, 3, edge, 3),
              (std::vector<unsigned short>{0, 0, 0, 0, 36, 0, 0, 0, 0}));
}

// A block larger than the plane along one axis and several blocks along the other.
TEST(Convolve, EveryElementOfAPlaneWiderThanABlockIsWritten) {
    const int rows = 3;
    const int cols = 70;
    std::vector<int> src(rows * cols);
    for (int i = 0; i < rows * cols; ++i) src[i] = i;
    std::vector<int> dst(src.size(), -1);
    GpuAlgorithms<int>::convolve2D(src.data(), dst.data(), rows, cols, std::vector<float>{1}.data(),
                                   1);
    EXPECT_EQ(dst, src);
}

// ---------------------------------------------------------------------------------------------
// Bad input

class ConvolveBadInput : public test::DevicesTest {};

TEST_F(ConvolveBadInput, EvenOrNonPositiveKernelSizesAreRejectedByName) {
    const std::vector<float> weights(36, 1.0f);
    std::vector<float> src(16, 1.0f);
    std::vector<float> dst(16, 7.0f);
    for (int k : {0, -1, -3, 2, 4, 6}) {
        try {
            GpuAlgorithms<float>::convolve2D(src.data(), dst.data(), 4, 4, weights.data(), k);
            ADD_FAILURE() << "kernel size " << k << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("kernel size " + std::to_string(k)),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(dst, std::vector<float>(16, 7.0f));
    EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
}

// No launch either: a refused one would leave an error for an unrelated later check.
TEST_F(ConvolveBadInput, EmptyPlanesReturnWithoutTouchingTheOutput) {
    const float weight = 1.0f;
    std::vector<short> src(4, 1);
    std::vector<short> dst(4, 9);
    const struct { int rows, cols; } shapes[] = {{0, 4}, {4, 0}, {0, 0}, {-1, 4}, {4, -2}};
    for (const auto& s : shapes) {
        GpuAlgorithms<short>::convolve2D(src.data(), dst.data(), s.rows, s.cols, &weight, 1);
        EXPECT_EQ(dst, std::vector<short>(4, 9)) << s.rows << " x " << s.cols;
    }
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

TEST_F(ConvolveBadInput, PlanesBeyondAnIntCountAreRejected) {
    const float weight = 1.0f;
    unsigned char element = 0;
    try {
        GpuAlgorithms<unsigned char>::convolve2D(&element, &element, 65536, 65536, &weight, 1);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("65536 x 65536"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace ko
