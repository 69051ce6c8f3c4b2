#include "devices.h"

#include <koGpu/cudautils.h>
#include <koGpu/gpubuffer.h>
#include <koGpu/thrustdevice.h>

#include <gtest/gtest.h>
#include <thrust/fill.h>
#include <thrust/reduce.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

namespace ko {
namespace {

static_assert(!std::is_copy_constructible_v<GpuBuffer<int>>);
static_assert(!std::is_copy_assignable_v<GpuBuffer<int>>);

constexpr unsigned char kPattern = 0xA5;

// A device that fills new memory with a pattern, so that untouched memory shows.
class GpuBufferTest : public test::DevicesTest {
  protected:
    void SetUp() override {
        cudacpu::DeviceConfig device = cudacpu::machineDevice();
        device.uninitializedByte = kPattern;
        cudacpu::installDevices({device});
    }
};

template <typename T>
std::vector<T> download(GpuBuffer<T>& buffer, int size) {
    std::vector<T> host(static_cast<std::size_t>(size));
    buffer.copyFrom(host.data());
    return host;
}

// Whether every byte of the elements is `byte` (compares NaN patterns too).
template <typename T>
bool everyByteIs(const std::vector<T>& elements, unsigned char byte) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(elements.data());
    for (std::size_t i = 0; i < elements.size() * sizeof(T); ++i) {
        if (bytes[i] != byte) return false;
    }
    return true;
}

template <typename T>
class GpuBufferTyped : public GpuBufferTest {};

using ElementTypes =
    ::testing::Types<char, unsigned char, short, unsigned short, int, long, float, double>;
TYPED_TEST_SUITE(GpuBufferTyped, ElementTypes);

TYPED_TEST(GpuBufferTyped, CopyToThenCopyFromGivesTheArrayBack) {
    using T = TypeParam;
    std::vector<T> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<T>(static_cast<int>(i % 97) - 40);
    }
    GpuBuffer<T> buffer(1000);
    buffer.copyTo(values.data());
    EXPECT_EQ(download(buffer, 1000), values);
}

TYPED_TEST(GpuBufferTyped, CreateWithZeroFillsZeros) {
    using T = TypeParam;
    auto buffer = GpuBuffer<T>::create(7, T(0));
    EXPECT_EQ(download(*buffer, 7), std::vector<T>(7, T(0)));
}

TYPED_TEST(GpuBufferTyped, CreateWithMinusOneLeavesMemoryUntouched) {
    using T = TypeParam;
    auto buffer = GpuBuffer<T>::create(4, static_cast<T>(-1));
    EXPECT_TRUE(everyByteIs(download(*buffer, 4), kPattern));
}

TYPED_TEST(GpuBufferTyped, CreateWithOneSetsEveryByteToOne) {
    using T = TypeParam;
    auto buffer = GpuBuffer<T>::create(3, T(1));
    EXPECT_TRUE(everyByteIs(download(*buffer, 3), 1));
}

TYPED_TEST(GpuBufferTyped, MemoryLivesOnTheCurrentDeviceUntilDestruction) {
    using T = TypeParam;
    cudacpu::installDevices(
        {test::deviceWithMemory(test::kGiB), test::deviceWithMemory(test::kGiB)});
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    {
        GpuBuffer<T> buffer(100);
        EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
        EXPECT_GE(cudacpu::allocatedBytes(1), 100 * sizeof(T));
    }
    EXPECT_EQ(cudacpu::allocatedBytes(1), 0u);
}

TEST_F(GpuBufferTest, FillUsesTheLowByteOfTheTruncatedValue) {
    EXPECT_EQ(download(*GpuBuffer<unsigned char>::create(4, 254), 4),
              std::vector<unsigned char>(4, 254));
    EXPECT_EQ(download(*GpuBuffer<unsigned short>::create(4, 1), 4),
              std::vector<unsigned short>(4, 257));
    EXPECT_EQ(download(*GpuBuffer<short>::create(2, 0x1234), 2), std::vector<short>(2, 0x3434));
    // 2.9 truncates to 2; -1.5 truncates to -1, whose low byte is 255.
    EXPECT_EQ(download(*GpuBuffer<char>::create(2, 2), 2), std::vector<char>(2, 2));
    EXPECT_TRUE(everyByteIs(download(*GpuBuffer<float>::create(2, 2.9f), 2), 2));
    EXPECT_TRUE(everyByteIs(download(*GpuBuffer<double>::create(2, -1.5), 2), 255));
}

TEST_F(GpuBufferTest, NaNIsNotMinusOneAndFillsZeros) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(download(*GpuBuffer<float>::create(3, nan), 3), std::vector<float>(3, 0.0f));
    // Beyond int's range the value saturates to INT_MAX, whose low byte is 255.
    EXPECT_TRUE(everyByteIs(download(*GpuBuffer<float>::create(3, 1e20f), 3), 255));
    EXPECT_TRUE(everyByteIs(download(*GpuBuffer<double>::create(3, -1e20), 3), 0));
}

// Thrust reads and writes device memory directly on the cpu back end: the fill of a new buffer
// is done before Thrust's work, never after it.
TEST_F(GpuBufferTest, ThrustSeesTheFillOfANewBuffer) {
    constexpr int n = 1 << 20;
    auto source = GpuBuffer<unsigned char>::create(n, 3);
    auto target = GpuBuffer<unsigned char>::create(n, 4);
    const auto in = thrust::device_pointer_cast(source->getData());
    EXPECT_EQ(thrust::reduce(thrustDevice(), in, in + n, std::uint64_t{0}), std::uint64_t{3} * n);
    const auto out = thrust::device_pointer_cast(target->getData());
    thrust::fill(thrustDevice(), out, out + n / 2, static_cast<unsigned char>(9));
    std::vector<unsigned char> expected(n, 4);
    std::fill_n(expected.begin(), n / 2, 9);
    EXPECT_EQ(download(*target, n), expected);
}

TEST_F(GpuBufferTest, EmptyBufferAllocatesNothing) {
    auto buffer = GpuBuffer<int>::create(0, 0);
    EXPECT_EQ(buffer->getData(), nullptr);
    buffer->copyTo(nullptr);
    buffer->copyFrom(nullptr);
    EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
}

class GpuBufferDeathTest : public test::DevicesTest {
  protected:
    void SetUp() override { test::useThreadsafeDeathTests(); }
};

TEST_F(GpuBufferDeathTest, AllocationBeyondTheDeviceReportsLine54) {
    EXPECT_EXIT(
        {
            cudacpu::installDevices({test::deviceWithMemory(1024)});
            GpuBuffer<int> buffer(257);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gpubuffer.cu:54\n"
                         "cudaErrorMemoryAllocation out of memory cudaAlloc(_data, size)\n"));
}

TEST_F(GpuBufferDeathTest, NegativeSizeCannotBeAllocated) {
    EXPECT_EXIT(GpuBuffer<double>::create(-1, 0.0), ::testing::ExitedWithCode(1),
                ::testing::StrEq("CUDA error at: koGpu/src/gpubuffer.cu:54\n"
                                 "cudaErrorMemoryAllocation out of memory "
                                 "cudaAlloc(_data, size)\n"));
}

TEST_F(GpuBufferDeathTest, FreeingMemoryTwiceReportsLine27) {
    EXPECT_EXIT(
        {
            GpuBuffer<float> buffer(16);
            (void)cudaFree(buffer.getData());
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gpubuffer.cu:27\n"
                         "cudaErrorInvalidValue invalid argument cudaFree(_data)\n"));
}

TEST_F(GpuBufferDeathTest, CopiesOfFreedMemoryReportTheirLines) {
    std::vector<int> host(16);
    EXPECT_EXIT(
        {
            auto buffer = GpuBuffer<int>::create(16, 0);
            (void)cudaFree(buffer->getData());
            buffer->copyTo(host.data());
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gpubuffer.cu:35\n"
                         "cudaErrorInvalidValue invalid argument "
                         "cudaMemcpy(_data, src, sizeof(T)*_size, cudaMemcpyHostToDevice)\n"));
    EXPECT_EXIT(
        {
            auto buffer = GpuBuffer<int>::create(16, 0);
            (void)cudaFree(buffer->getData());
            buffer->copyFrom(host.data());
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gpubuffer.cu:41\n"
                         "cudaErrorInvalidValue invalid argument "
                         "cudaMemcpy(dst, _data, sizeof(T)*_size, cudaMemcpyDeviceToHost)\n"));
}

}  // namespace
}  // namespace ko
