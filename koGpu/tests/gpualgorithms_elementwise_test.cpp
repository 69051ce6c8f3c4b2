#include "devices.h"
#include "gpualgorithms_helpers.h"

#include <koGpu/gpualgorithms.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ko {
namespace {

// ---------------------------------------------------------------------------------------------
// minMax

template <typename T>
std::pair<T, T> minMax(const std::vector<T>& data) {
    T min = T(0);
    T max = T(0);
    GpuAlgorithms<T>::minMax(data.data(), static_cast<int>(data.size()), &min, &max);
    return {min, max};
}

template <typename T>
class MinMaxTyped : public ::testing::Test {};
TYPED_TEST_SUITE(MinMaxTyped, test::AlgorithmTypes);

TYPED_TEST(MinMaxTyped, SmallArrays) {
    using T = TypeParam;
    EXPECT_EQ(minMax(test::plane<T>({7})), std::make_pair(T(7), T(7)));
    EXPECT_EQ(minMax(test::plane<T>({5, 1, 9, 1, 0, 9})), std::make_pair(T(0), T(9)));
    EXPECT_EQ(minMax(test::plane<T>({9, 8, 7})), std::make_pair(T(7), T(9)));
    // long elements are 32-bit values.
    using Limits = std::numeric_limits<std::conditional_t<std::is_same_v<T, long>, int, T>>;
    const T lowest = Limits::lowest();
    const T highest = Limits::max();
    EXPECT_EQ(minMax(std::vector<T>{T(3), highest, lowest, T(3)}), std::make_pair(lowest, highest));
}

// A long holding more than 32 bits counts as its low 32 bits, as in every other operation.
TEST(MinMax, LongElementsAreTheir32BitValues) {
    const long above = (1L << 32) + 1;   // 1
    const long below = -(1L << 32) - 1;  // -1
    const long wraps = (1L << 31) + 7;   // -2147483641
    EXPECT_EQ(minMax(std::vector<long>{5, above, below}), std::make_pair(-1L, 5L));
    EXPECT_EQ(minMax(std::vector<long>{above}), std::make_pair(1L, 1L));
    EXPECT_EQ(minMax(std::vector<long>{0, wraps}), std::make_pair(-2147483641L, 0L));
}

TYPED_TEST(MinMaxTyped, ManyElementsInEveryPosition) {
    using T = TypeParam;
    std::vector<T> data(100000, T(50));
    data[76543] = T(100);
    data[12] = T(1);
    EXPECT_EQ(minMax(data), std::make_pair(T(1), T(100)));
}

class MinMaxOnDevices : public test::DevicesTest {};

// Thrust's device memory is the device's: 4 MiB do not fit on a device of 1000 bytes, and the
// failure is Thrust's allocation error, with nothing left behind for the next call.
TEST_F(MinMaxOnDevices, DeviceMemoryLimitHoldsForThrust) {
    cudacpu::installDevices({test::deviceWithMemory(1000)});
    const std::vector<int> large(1 << 20, 5);
    int min = 0;
    int max = 0;
    EXPECT_THROW(GpuAlgorithms<int>::minMax(large.data(), 1 << 20, &min, &max), std::bad_alloc);
    EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    EXPECT_EQ(minMax(std::vector<int>{4, -3, 8}), std::make_pair(-3, 8));
    std::vector<int> element = {3};
    GpuAlgorithms<int>::multiplyScalarAndClamp(element.data(), element.data(), 1, 2, 10);
    EXPECT_EQ(element[0], 6);
}

TEST(MinMax, SignedIntegers) {
    EXPECT_EQ(minMax(std::vector<int>{3, -2, 9, 9}), std::make_pair(-2, 9));
}

TEST(MinMax, NaNTakesPartOnlyWhenEveryElementIsNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(minMax(std::vector<float>{nan, 2.0f, -1.0f, nan}), std::make_pair(-1.0f, 2.0f));
    const auto all = minMax(std::vector<float>{nan, nan});
    EXPECT_TRUE(std::isnan(all.first) && std::isnan(all.second));
}

TEST(MinMax, NegativeZeroIsTheSmallerZero) {
    const auto zeros = minMax(std::vector<double>{0.0, -0.0, 0.0});
    EXPECT_TRUE(std::signbit(zeros.first));
    EXPECT_FALSE(std::signbit(zeros.second));
}

TEST(MinMax, NoElementsLeaveTheResultsUntouched) {
    const std::vector<short> data = {4, 5};
    short min = 11;
    short max = 12;
    GpuAlgorithms<short>::minMax(data.data(), 0, &min, &max);
    GpuAlgorithms<short>::minMax(data.data(), -3, &min, &max);
    EXPECT_EQ(min, 11);
    EXPECT_EQ(max, 12);
}

// ---------------------------------------------------------------------------------------------
// multiplyScalarAndClamp

template <typename T>
struct MultiplyCase {
    T scalar;
    T maxValue;
    std::vector<T> src;
    std::vector<T> expected;
};

template <typename T>
std::vector<MultiplyCase<T>> multiplyCases();

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

template <>
std::vector<MultiplyCase<unsigned char>> multiplyCases() {
    return {{255, 255, {0, 1, 2, 255}, {0, 255, 255, 255}}, {2, 100, {30, 50, 51}, {60, 100, 100}}};
}
template <>
std::vector<MultiplyCase<unsigned short>> multiplyCases() {
    // 65535 x 65535 = 4294836225 fits in 32 unsigned bits and exceeds the cap.
    return {{65535, 65535, {0, 1, 65535}, {0, 65535, 65535}}, {3, 10, {3, 4}, {9, 10}}};
}
template <>
std::vector<MultiplyCase<char>> multiplyCases() {
    // No lower clamp: -200 keeps its low 8 bits.
    return {{2, 100, {-100, 30, 60, -5}, {56, 60, 100, -10}}};
}
template <>
std::vector<MultiplyCase<short>> multiplyCases() {
    return {{2, 1000, {-20000, 400, 600}, {25536, 800, 1000}}};
}
template <>
std::vector<MultiplyCase<int>> multiplyCases() {
    // Products beyond 32 bits are capped, never wrapped below the cap; very negative ones stop at
    // the 32-bit minimum.
    return {{3, 10, {2, 4, -5}, {6, 10, -15}},
            {65535,
             65535,
             {32768, 32769, 40000, 65535, 1, -1, -100000},
             {65535, 65535, 65535, 65535, 65535, -65535, kInt32Min}}};
}
// long has the 32-bit semantics of int.
template <>
std::vector<MultiplyCase<long>> multiplyCases() {
    std::vector<MultiplyCase<long>> result;
    for (const MultiplyCase<int>& c : multiplyCases<int>()) {
        result.push_back({c.scalar,
                          c.maxValue,
                          {c.src.begin(), c.src.end()},
                          {c.expected.begin(), c.expected.end()}});
    }
    return result;
}
template <>
std::vector<MultiplyCase<float>> multiplyCases() {
    // Every value is truncated to a whole number first.
    return {{2.0f, 5.0f, {0.9f, 1.7f, 2.5f, 3.2f, -1.5f, 1e10f}, {0, 2, 4, 5, -2, 5}},
            {1.0f, 1.0f, {0.99f, -0.99f, 1.0f, 1.5f}, {0, 0, 1, 1}},
            {65535.0f, 65535.0f, {40000.0f, 0.5f}, {65535, 0}},
            {2.0f, 7.5f, {3.9f, 4.0f}, {6, 7.5f}}};
}
template <>
std::vector<MultiplyCase<double>> multiplyCases() {
    return {{2.0, 5.0, {0.9, 1.7, 2.5, 3.2, -1.5, 1e10}, {0, 2, 4, 5, -2, 5}},
            {65535.0, 65535.0, {40000.0, 0.5}, {65535, 0}},
            {2.0, 7.5, {3.9, 4.0}, {6, 7.5}}};
}

template <typename T>
class MultiplyTyped : public ::testing::Test {};
TYPED_TEST_SUITE(MultiplyTyped, test::AlgorithmTypes);

TYPED_TEST(MultiplyTyped, ProductCappedAtTheMaximum) {
    using T = TypeParam;
    for (const MultiplyCase<T>& c : multiplyCases<T>()) {
        SCOPED_TRACE(::testing::Message() << "scalar " << +c.scalar << " cap " << +c.maxValue);
        std::vector<T> dst(c.src.size(), T(0));
        GpuAlgorithms<T>::multiplyScalarAndClamp(
            c.src.data(), dst.data(), static_cast<int>(c.src.size()), c.scalar, c.maxValue);
        EXPECT_EQ(dst, c.expected);
    }
}

// The grid is fixed (32 blocks per multiprocessor); the threads stride over the rest.
TYPED_TEST(MultiplyTyped, GridStrideCoversLongArrays) {
    using T = TypeParam;
    std::vector<T> src(200003);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<T>(i % 50);
    std::vector<T> dst(src.size(), T(0));
    GpuAlgorithms<T>::multiplyScalarAndClamp(src.data(), dst.data(), static_cast<int>(src.size()),
                                             T(2), T(60));
    for (std::size_t i = 0; i < src.size(); ++i) {
        ASSERT_EQ(dst[i], static_cast<T>(std::min<int>(static_cast<int>(i % 50) * 2, 60))) << i;
    }
}

class MultiplyOnDevices : public test::DevicesTest {};

TEST_F(MultiplyOnDevices, NoElementsLeaveTheOutputUntouched) {
    const std::vector<int> src = {1, 2};
    std::vector<int> dst = {8, 9};
    GpuAlgorithms<int>::multiplyScalarAndClamp(src.data(), dst.data(), 0, 2, 10);
    GpuAlgorithms<int>::multiplyScalarAndClamp(src.data(), dst.data(), -1, 2, 10);
    EXPECT_EQ(dst, (std::vector<int>{8, 9}));
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

// A device with 512 threads per block gives 22-thread blocks.
TEST_F(MultiplyOnDevices, SmallerBlocksGiveTheSameResult) {
    cudacpu::DeviceConfig device = cudacpu::machineDevice();
    device.maxThreadsPerBlock = 512;
    device.multiProcessorCount = 2;
    cudacpu::installDevices({device});
    std::vector<unsigned short> src(5000, 300);
    std::vector<unsigned short> dst(src.size(), 0);
    GpuAlgorithms<unsigned short>::multiplyScalarAndClamp(src.data(), dst.data(), 5000, 300, 65535);
    EXPECT_EQ(dst, std::vector<unsigned short>(src.size(), 65535));
}

}  // namespace
}  // namespace ko
