#include "devices.h"
#include "gpualgorithms_helpers.h"

#include <koGpu/gpualgorithms.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace ko {
namespace {

template <typename T>
std::vector<T> median2D(const std::vector<T>& src, int rows, int cols, int k) {
    std::vector<T> dst(src.size(), T(0));
    GpuAlgorithms<T>::medianFilter2D(src.data(), dst.data(), rows, cols, k);
    return dst;
}

template <typename T>
std::vector<T> median3D(const std::vector<T>& src, int rows, int cols, int slices, int k) {
    std::vector<T> dst(src.size(), T(-1));
    GpuAlgorithms<T>::medianFilter3D(src.data(), dst.data(), rows, cols, slices, k);
    return dst;
}

template <typename T>
std::vector<T> randomElements(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> values(-100, 100);
    std::vector<T> result(count);
    for (T& v : result) v = static_cast<T>(std::is_signed_v<T> ? values(rng) : values(rng) + 100);
    return result;
}

template <typename T>
class MedianTyped : public ::testing::Test {};
TYPED_TEST_SUITE(MedianTyped, test::AlgorithmTypes);

TYPED_TEST(MedianTyped, WindowOfOneGivesTheInputBack) {
    using T = TypeParam;
    const std::vector<T> src = randomElements<T>(19 * 23, 3);
    EXPECT_EQ(median2D(src, 19, 23, 1), src);
    EXPECT_EQ(median3D(src, 19, 23, 1, 1), src);
}

// A 3-D volume whose sides all differ, and none a multiple of the block: every element written.
TYPED_TEST(MedianTyped, NonCubicVolumesAreFilteredCompletely) {
    using T = TypeParam;
    const struct {
        int rows, cols, slices, k;
    } shapes[] = {{40, 10, 5, 3}, {3, 17, 9, 3}, {10, 40, 2, 5}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(::testing::Message() << s.rows << " x " << s.cols << " x " << s.slices);
        const std::vector<T> src =
            randomElements<T>(static_cast<std::size_t>(s.rows) * s.cols * s.slices, 11);
        EXPECT_EQ(median3D(src, s.rows, s.cols, s.slices, s.k),
                  test::referenceMedian3D(src, s.rows, s.cols, s.slices, s.k));
    }
}

TYPED_TEST(MedianTyped, SingleElementVolumeIsItsOwnMedian) {
    using T = TypeParam;
    EXPECT_EQ(median3D(std::vector<T>{T(42)}, 1, 1, 1, 3), std::vector<T>{T(42)});
}

// The corners see 5 of 9 positions outside the plane; the other edge elements at most 3.
TEST(Median2D, ZeroBorderEmptiesOnlyTheCorners) {
    const std::vector<unsigned char> src(5 * 6, 9);
    std::vector<unsigned char> expected(src.size(), 9);
    for (int i : {0, 5, 24, 29}) expected[i] = 0;
    EXPECT_EQ(median2D(src, 5, 6, 3), expected);
}

TEST(Median2D, IsolatedBrightElementIsRemoved) {
    std::vector<float> src(7 * 7, 2.0f);
    src[3 * 7 + 3] = 1000.0f;
    EXPECT_EQ(median2D(src, 7, 7, 3)[3 * 7 + 3], 2.0f);
}

// 20 x 20 spans partial blocks; near the right and bottom edges the window sees 0 beyond.
TEST(Median2D, PlaneWhoseWidthIsNotAMultipleOfTheBlock) {
    const int size = 20;
    const std::vector<short> src(size * size, 5);
    std::vector<short> dst(src.size(), -1);
    GpuAlgorithms<short>::medianFilter2D(src.data(), dst.data(), size, size, 5);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int insideRows = std::min(y + 2, size - 1) - std::max(y - 2, 0) + 1;
            const int insideCols = std::min(x + 2, size - 1) - std::max(x - 2, 0) + 1;
            const short expected = insideRows * insideCols > 12 ? 5 : 0;
            EXPECT_EQ(dst[y * size + x], expected) << "at " << y << ", " << x;
        }
    }
}

// A comparison with NaN never swaps: a NaN stays where the selection meets it.
TEST(Median2D, NaNStaysWhereTheSelectionMeetsIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> middle = {1, 2, 3, 4, nan, 6, 7, 8, 9};
    EXPECT_TRUE(std::isnan(median2D(middle, 3, 3, 3)[4]));
    // First in the window: the rest is sorted past it, the middle is the 4th smallest of them.
    const std::vector<float> first = {nan, 9, 8, 7, 6, 5, 4, 3, 2};
    EXPECT_EQ(median2D(first, 3, 3, 3)[4], 5.0f);
}

// -0 and +0 compare equal, so the selection leaves them where they are.
TEST(Median2D, SignedZerosStayWhereTheSelectionMeetsThem) {
    const std::vector<float> zeros = {0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f};
    EXPECT_TRUE(std::signbit(median2D(zeros, 3, 3, 3)[4]));
    std::vector<double> wide(25, 0.0);
    for (int i : {3, 9, 12, 15, 17, 20}) wide[i] = -0.0;
    EXPECT_TRUE(std::signbit(median2D(wide, 5, 5, 5)[12]));
}

// The 3-D median takes the middle of the window in the order of the values' bits: -0 below +0,
// NaN above every number, and below every number with its sign bit set.
template <typename T>
class Median3DBitOrder : public ::testing::Test {};
using FloatingTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Median3DBitOrder, FloatingTypes);

TYPED_TEST(Median3DBitOrder, MiddleOfTheWindowInTheOrderOfTheBits) {
    using T = TypeParam;
    // A column of three: the window of the middle element holds each of them 9 times.
    const auto middle = [](T a, T b, T c) {
        return median3D(std::vector<T>{a, b, c}, 3, 1, 1, 3)[1];
    };
    const T nan = std::numeric_limits<T>::quiet_NaN();
    EXPECT_FALSE(std::signbit(middle(T(0), -T(0), T(1))));
    EXPECT_TRUE(std::signbit(middle(-T(0), T(0), T(-1))));
    EXPECT_EQ(middle(nan, T(1), T(2)), T(2));
    EXPECT_EQ(middle(-nan, T(1), T(2)), T(1));
    EXPECT_TRUE(std::isnan(middle(nan, nan, T(2))));
}

class MedianWindows : public test::DevicesTest {};

// Windows far larger than any stack of a block's threads: the selection works in place.
TEST_F(MedianWindows, LargeThreeDimensionalWindowsGiveTheMedian) {
    const int k = 41;
    const std::vector<short> small = randomElements<short>(8 * 8 * 8, 17);
    EXPECT_EQ(median3D(small, 8, 8, 8, k), test::referenceMedian3D(small, 8, 8, 8, k));
    const std::vector<unsigned short> unsignedSmall(small.begin(), small.end());
    EXPECT_EQ(median3D(unsignedSmall, 8, 8, 8, k),
              test::referenceMedian3D(unsignedSmall, 8, 8, 8, k));
    // A heap that holds the eight windows of a million elements at once.
    cudacpu::DeviceConfig device = cudacpu::machineDevice();
    device.mallocHeapSize = std::size_t{64} << 20;
    cudacpu::installDevices({device});
    const std::vector<unsigned short> tiny = randomElements<unsigned short>(2 * 2 * 2, 19);
    EXPECT_EQ(median3D(tiny, 2, 2, 2, 101), test::referenceMedian3D(tiny, 2, 2, 2, 101));
}

// ---------------------------------------------------------------------------------------------
// Bad input and the limits of the device

class MedianLimits : public test::DevicesTest {
  protected:
    static void installDevice(std::size_t sharedBytes, std::size_t heapBytes) {
        cudacpu::DeviceConfig device = cudacpu::machineDevice();
        device.sharedMemPerBlock = sharedBytes;
        device.mallocHeapSize = heapBytes;
        cudacpu::installDevices({device});
    }
};

template <typename F>
std::string rejection(F call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST_F(MedianLimits, EvenOrNonPositiveWindowsAreRejectedByName) {
    std::vector<int> src(27, 1);
    std::vector<int> dst(27, 5);
    for (int k : {0, -1, 2, 4}) {
        const std::string size = "window size " + std::to_string(k);
        EXPECT_THAT(
            rejection([&] { GpuAlgorithms<int>::medianFilter2D(src.data(), dst.data(), 3, 9, k); }),
            ::testing::HasSubstr(size));
        EXPECT_THAT(rejection([&] {
                        GpuAlgorithms<int>::medianFilter3D(src.data(), dst.data(), 3, 3, 3, k);
                    }),
                    ::testing::HasSubstr(size));
    }
    EXPECT_EQ(dst, std::vector<int>(27, 5));
}

// The tile needs (16 + 2r)^2 elements; the launch reserves exactly that, so a block with just
// that much runs it and a block with one byte less refuses the window.
TEST_F(MedianLimits, TileMustFitInTheSharedMemoryOfABlock) {
    const int k = 9;  // tile of 24 x 24
    const std::size_t need = 24 * 24 * sizeof(double);
    const std::vector<double> src(30 * 30, 4.0);
    std::vector<double> dst(src.size(), 0.0);

    installDevice(need, std::size_t{8} << 20);
    GpuAlgorithms<double>::medianFilter2D(src.data(), dst.data(), 30, 30, k);
    EXPECT_EQ(dst, test::referenceMedian2D(src, 30, 30, k));

    installDevice(need - 1, std::size_t{8} << 20);
    std::vector<double> untouched(src.size(), -3.0);
    EXPECT_THAT(rejection([&] {
                    GpuAlgorithms<double>::medianFilter2D(src.data(), untouched.data(), 30, 30, k);
                }),
                ::testing::AllOf(::testing::HasSubstr("window size 9"),
                                 ::testing::HasSubstr(std::to_string(need) + " bytes")));
    EXPECT_EQ(untouched, std::vector<double>(src.size(), -3.0));
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

TEST_F(MedianLimits, WidestWindowsOfTheDefaultBlock) {
    // 48 KiB: up to 221 x 221 one-byte cells, 78 x 78 doubles.
    const std::vector<unsigned char> bytes(3 * 3, 1);
    std::vector<unsigned char> byteOut(bytes.size());
    EXPECT_THAT(rejection([&] {
                    GpuAlgorithms<unsigned char>::medianFilter2D(bytes.data(), byteOut.data(), 3, 3,
                                                                 207);
                }),
                ::testing::HasSubstr("window size 207"));

    const std::vector<double> doubles(3 * 3, 1.0);
    std::vector<double> doubleOut(doubles.size(), 1.0);
    GpuAlgorithms<double>::medianFilter2D(doubles.data(), doubleOut.data(), 3, 3, 63);
    EXPECT_EQ(doubleOut, std::vector<double>(doubles.size(), 0.0));
    EXPECT_THAT(rejection([&] {
                    GpuAlgorithms<double>::medianFilter2D(doubles.data(), doubleOut.data(), 3, 3,
                                                          65);
                }),
                ::testing::HasSubstr("window size 65"));
}

// Without a working array a thread keeps its element rather than writing a made-up value. The
// 2-D windows of up to 5 x 5 need none: they are selected in registers.
TEST_F(MedianLimits, ThreadsWithoutAWorkingArrayWriteTheSourceElement) {
    installDevice(48 * 1024, 0);
    const std::vector<unsigned short> src = randomElements<unsigned short>(21 * 18, 5);
    EXPECT_EQ(median2D(src, 21, 18, 7), src);
    EXPECT_EQ(median3D(src, 7, 6, 9, 3), src);
    for (int k : {1, 3, 5}) {
        EXPECT_EQ(median2D(src, 21, 18, k), test::referenceMedian2D(src, 21, 18, k)) << k;
    }
    EXPECT_EQ(cudacpu::heapBytes(0), 0u);
}

TEST_F(MedianLimits, HugeThreeDimensionalWindowsFallBackToTheSourceElement) {
    const std::vector<float> src = {1.0f, 5.0f, 3.0f};
    // 2^21 cubed elements have no byte count; 1001 cubed floats do not fit in the heap.
    EXPECT_EQ(median3D(src, 3, 1, 1, (1 << 21) + 1), src);
    EXPECT_EQ(median3D(src, 3, 1, 1, 1001), src);
}

TEST_F(MedianLimits, EmptyPlanesAndVolumesReturnWithoutTouchingTheOutput) {
    std::vector<char> src(8, 1);
    std::vector<char> dst(8, 3);
    const struct { int rows, cols; } planes[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -1}};
    for (const auto& s : planes) {
        GpuAlgorithms<char>::medianFilter2D(src.data(), dst.data(), s.rows, s.cols, 3);
    }
    const struct {
        int rows, cols, slices;
    } volumes[] = {{0, 4, 2}, {4, 0, 2}, {4, 2, 0}, {2, 2, -5}};
    for (const auto& s : volumes) {
        GpuAlgorithms<char>::medianFilter3D(src.data(), dst.data(), s.rows, s.cols, s.slices, 3);
    }
    EXPECT_EQ(dst, std::vector<char>(8, 3));
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

}  // namespace
}  // namespace ko
