#include "histogram_test_support.h"

#include <cudacpu/cuda_runtime.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

template <class T>
class Hist256 : public ::testing::Test {};
TYPED_TEST_SUITE(Hist256, PixelTypes);

TYPED_TEST(Hist256, RefusesAnythingButOneChannel) {
    using T = TypeParam;
    for (int channels : {0, 2, 3}) {
        const Image<T> image(4, 3, channels);
        try {
            IP<T>::hist256(image);
            ADD_FAILURE() << channels << " channels accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Input image must be grayscale for histogram calculation.");
        }
    }
}

// Every element counted once, whatever the layout; 256 bins for every type.
TYPED_TEST(Hist256, CountsEveryElementOfEveryLayout) {
    using T = TypeParam;
    for (ImageLayout::Type layout : kLayouts) {
        const Image<T> image = imageOf<T>(3, 2, 1, {0, 0, 0, 0, 0, 0}, layout);
        const ImageHistogram h = IP<T>::hist256(image);
        ASSERT_EQ(h.size(), 256);
        EXPECT_EQ(h.at(0), 6);
    }
    const ImageHistogram one = IP<T>::hist256(Image<T>(1, 1, 1));
    ASSERT_EQ(one.size(), 256);
    EXPECT_EQ(one.at(0), 1);
    const ImageHistogram none = IP<T>::hist256(Image<T>(0, 5, 1));
    ASSERT_EQ(none.size(), 256);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(none.at(b), 0);
    }
}

struct BinCase {
    double value;
    int bin;
};

template <class T>
void expectBins(const std::vector<BinCase>& cases) {
    for (const BinCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << k.value);
        const Image<T> image = imageOf<T>(1, 1, 1, {k.value});
        const ImageHistogram h = IP<T>::hist256(image);
        EXPECT_EQ(h.at(k.bin), 1);
    }
}

TEST(Hist256Bins, EightBitValueIsItsBin) {
    Image<unsigned char> image(16, 16, 1);
    for (int v = 0; v < 256; ++v) {
        image[v] = static_cast<unsigned char>(v);
    }
    const ImageHistogram h = IP<unsigned char>::hist256(image);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(h.at(b), 1) << b;
    }
}

// Every 16-bit value: bin b holds 257b .. 257b + 256, bin 255 only 65535.
template <class T>
void expectSixteenBitBins() {
    Image<T> image(256, 256, 1);
    for (int v = 0; v < 65536; ++v) {
        image[v] = static_cast<T>(v);
    }
    const ImageHistogram h = IP<T>::hist256(image);
    for (int b = 0; b < 255; ++b) {
        EXPECT_EQ(h.at(b), 257) << b;
    }
    EXPECT_EQ(h.at(255), 1);
    expectBins<T>({{256, 0}, {257, 1}, {65534, 254}, {65535, 255}});
}

TEST(Hist256Bins, SixteenBitRangeTypesShare257ValuesPerBin) {
    expectSixteenBitBins<unsigned short>();
    expectSixteenBitBins<int>();
    expectSixteenBitBins<long>();
}

TEST(Hist256Bins, FloatingValuesScaleBy255AndTruncate) {
    const double belowOne = std::nextafter(1.0f, 0.0f);
    const std::vector<BinCase> cases = {
        {0.0, 0}, {0.5, 127}, {1.0, 255}, {belowOne, 254}, {1.0 / 255.0, 1}};
    expectBins<float>(cases);
    expectBins<double>(cases);
    // A double just below 1 rounds to 1.0f first.
    expectBins<double>({{std::nextafter(1.0, 0.0), 255}});
}

// Values outside the type's range go into the first or the last bin.
TEST(Hist256Bins, OutOfRangeValuesAreClampedIntoTheEndBins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<BinCase> integerCases = {{65791, 255}, {65792, 255}, {2147483647, 255},
                                               {-1, 0},      {-257, 0},    {-2147483648.0, 0}};
    expectBins<int>(integerCases);
    expectBins<long>(integerCases);
    const std::vector<BinCase> floatingCases = {{2.0, 255}, {inf, 255}, {1e30, 255}, {-1.0, 0},
                                                {-inf, 0},  {nan, 0},   {-1e30, 0}};
    expectBins<float>(floatingCases);
    expectBins<double>(floatingCases);
    expectBins<double>({{1e300, 255}, {-1e300, 0}});
}

// A long pixel is its 32-bit value.
TEST(Hist256Bins, LongPixelsAreThirtyTwoBitValues) {
    Image<long> image(2, 1, 1);
    image[0] = static_cast<long>((std::int64_t{1} << 32) + 600);  // 600
    image[1] = static_cast<long>((std::int64_t{1} << 32) - 1);    // -1
    const ImageHistogram h = IP<long>::hist256(image);
    EXPECT_EQ(h.at(600 / 257), 1);
    EXPECT_EQ(h.at(0), 1);
}

// Against a plain count, on images wider than the 512 columns and taller than the 64 rows that
// the grid covers at once.
TEST(Hist256, MatchesAPlainCountOfRandomImages) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{1, 1},     {7, 3},    {512, 64},  {513, 65},
                          {1031, 77}, {3, 1000}, {640, 480}, {2100, 1100}};
    unsigned seed = 1;
    for (const Size& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height);
        const Image<unsigned char> image = randomImage(s.width, s.height, seed++);
        const auto expected = countValues(image);
        const ImageHistogram h = IP<unsigned char>::hist256(image);
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(h.at(b), expected[static_cast<std::size_t>(b)]) << b;
        }
    }
}

// Random pixels of every type over its whole range (and a little beyond for the types that can
// hold more), against the bin formula written out, on images that end the blocks' runs and the
// threads' chunks at every place.
TYPED_TEST(Hist256, MatchesTheBinFormulaOnRandomImages) {
    using T = TypeParam;
    const double top = static_cast<double>(maxIntensity<T>());
    const bool wide = !std::is_same_v<T, unsigned char> && !std::is_same_v<T, unsigned short>;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(wide ? -0.1 * top : 0.0, wide ? 1.1 * top : top);
    const float scale = 255.0f / static_cast<float>(maxIntensity<T>());
    for (int width : {21, 1031, 2100}) {
        SCOPED_TRACE(width);
        Image<T> image(width, width / 2 + 1, 1);
        std::vector<int> expected(256, 0);
        for (int i = 0; i < image.size(); ++i) {
            image[i] = static_cast<T>(std::is_floating_point_v<T> ? value(rng)
                                                                  : std::floor(value(rng) + 0.5));
            const int bin =
                static_cast<int>(scale * static_cast<float>(static_cast<double>(image[i])));
            ++expected[static_cast<std::size_t>(std::clamp(bin, 0, 255))];
        }
        const ImageHistogram h = IP<T>::hist256(image);
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(h.at(b), expected[static_cast<std::size_t>(b)]) << b;
        }
    }
}

// The operation's device memory: 256 slots of 1024 partial counts, the 256 bins and the image,
// all released before it returns. It leaves the selected device current.
class Hist256Device : public DevicesTest {};

TEST_F(Hist256Device, NeedsItsSlotsBinsAndImageAndFreesThem) {
    const Image<unsigned char> image = randomImage(100, 10, 3);
    cudacpu::installDevices({deviceWithMemory(256 * 1024 * 4 + 256 * 4 + 1000)});
    const ImageHistogram h = IP<unsigned char>::hist256(image);
    const auto expected = countValues(image);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(h.at(b), expected[static_cast<std::size_t>(b)]);
    }
    EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
}

TEST_F(Hist256Device, LeavesTheSelectedDeviceCurrent) {
    cudacpu::installDevices(
        {deviceWithMemory(4 * kGiB), deviceWithMemory(8 * kGiB), deviceWithMemory(8 * kGiB)});
    IP<unsigned char>::hist256(Image<unsigned char>(4, 4, 1));
    int device = -1;
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    EXPECT_EQ(device, 1);
}

class Hist256DeathTest : public DeviceDeathTest {};

TEST_F(Hist256DeathTest, OneByteTooFewForTheBuffersIsFatal) {
    const Image<unsigned char> image(100, 10, 1);
    EXPECT_EXIT(
        {
            cudacpu::installDevices({deviceWithMemory(256 * 1024 * 4 + 256 * 4 + 999)});
            IP<unsigned char>::hist256(image);
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gpubuffer.cu:54\n"
                         "cudaErrorMemoryAllocation out of memory cudaAlloc(_data, size)\n"));
}

TEST_F(Hist256DeathTest, DeviceThatCannotBeSetIsReportedAtLine610) {
    expectSetDeviceFailureAt(610,
                             [] { IP<unsigned short>::hist256(Image<unsigned short>(2, 2, 1)); });
}

// Blocks of 128 threads: a device that allows fewer refuses the launches, which the check after
// the wait reports.
TEST_F(Hist256DeathTest, RefusedLaunchIsReportedAtLine646) {
    cudacpu::DeviceConfig small = cudacpu::machineDevice();
    small.maxThreadsPerBlock = 127;
    EXPECT_EXIT(
        {
            cudacpu::installDevices({small});
            IP<float>::hist256(Image<float>(2, 2, 1));
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koImaging/src/imageutilsgpu.cu:646\n"
                         "cudaErrorInvalidConfiguration invalid configuration argument "
                         "cudaGetLastError()\n"));
    small.maxThreadsPerBlock = 128;
    cudacpu::installDevices({small});
    EXPECT_EQ(IP<float>::hist256(Image<float>(2, 2, 1)).at(0), 4);
}

// The largest image the model holds, a column of 2^31 - 1 pixels (2 GiB, and as much on the
// device): counted whole, with the last pixels' indices next to the largest int.
TEST(Hist256Extent, LargestImageIsCountedWhole) {
    KO_SKIP_WHEN_SANITIZED();
    const int length = 2147483647;
    Image<unsigned char> image(1, length, 1);
    image[length - 1] = 255;
    image[length - 2] = 7;
    const ImageHistogram h = IP<unsigned char>::hist256(image);
    EXPECT_EQ(h.at(0), length - 2);
    EXPECT_EQ(h.at(7), 1);
    EXPECT_EQ(h.at(255), 1);
}

}  // namespace
}  // namespace ko::test
