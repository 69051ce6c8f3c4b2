#include "histogram_test_support.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ko::test {
namespace {

template <class T>
std::vector<double> equalized(const std::vector<double>& values) {
    const int n = static_cast<int>(values.size());
    return valuesOf(IP<T>::equalizeHistogram(imageOf<T>(n, 1, 1, values)));
}

template <class T>
class EqualizeHistogram : public ::testing::Test {};
TYPED_TEST_SUITE(EqualizeHistogram, PixelTypes);

TYPED_TEST(EqualizeHistogram, OneValueBecomesZero) {
    using T = TypeParam;
    EXPECT_EQ(equalized<T>({1, 1, 1, 1}), (std::vector<double>(4, 0.0)));
}

// Every layout, and all channels through one histogram.
TYPED_TEST(EqualizeHistogram, KeepsTheShapeAndPoolsTheChannels) {
    using T = TypeParam;
    const std::vector<double> values = {0, 2, 2, 1, 0, 2};
    const std::vector<double> pooled = equalized<T>(values);
    for (ImageLayout::Type layout : kLayouts) {
        const Image<T> image = imageOf<T>(1, 2, 3, values, layout);
        const Image<T> result = IP<T>::equalizeHistogram(image);
        EXPECT_EQ(result.width(), 1);
        EXPECT_EQ(result.height(), 2);
        EXPECT_EQ(result.channels(), 3);
        EXPECT_EQ(result.layoutType(), layout);
        EXPECT_EQ(valuesOf(result), pooled);
    }
}

TYPED_TEST(EqualizeHistogram, WithoutElementsReturnsTheEmptyCopy) {
    using T = TypeParam;
    const Image<T> result = IP<T>::equalizeHistogram(Image<T>(0, 4, 3, ImageLayout::COLUMN_MAJOR));
    EXPECT_EQ(result.size(), 0);
    EXPECT_EQ(result.width(), 0);
    EXPECT_EQ(result.height(), 4);
    EXPECT_EQ(result.channels(), 3);
    EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR);
}

// maxValue x (elements smaller than v) / n, truncated.
TEST(EqualizeHistogramValues, EightBit) {
    EXPECT_EQ(equalized<unsigned char>({0, 0, 3}), (std::vector<double>{0, 0, 170}));
    std::vector<double> ramp;
    for (int v = 0; v < 256; ++v) {
        ramp.push_back(v);
    }
    const std::vector<double> out = equalized<unsigned char>(ramp);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(out[static_cast<std::size_t>(v)], 255 * v / 256) << v;
    }
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[128], 127);
    EXPECT_EQ(out[255], 254);
}

TEST(EqualizeHistogramValues, SixteenBitNeverReachesTheMaximum) {
    Image<unsigned short> image(256, 256, 1);
    for (int v = 0; v < 65536; ++v) {
        image[v] = static_cast<unsigned short>(v);
    }
    const Image<unsigned short> result = IP<unsigned short>::equalizeHistogram(image);
    EXPECT_EQ(result.data()[65535], 65534);
    EXPECT_EQ(result.data()[32768], 32767);
    EXPECT_EQ(result.data()[0], 0);
}

// Floating values are binned by their whole-number part, and the maximum is 1.
TEST(EqualizeHistogramValues, FloatingPoint) {
    const double third = static_cast<double>(static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(equalized<float>({0.0, 0.5, 1.0}), (std::vector<double>{0, 0, third}));
    EXPECT_EQ(equalized<double>({0.0, 0.5, 1.0}), (std::vector<double>{0, 0, 1.0 / 3.0}));
    EXPECT_EQ(equalized<float>({0.1, 0.5, 0.9}), (std::vector<double>(3, 0.0)));
}

// Elements below 0 take the first cdf entry, 0; so do all elements when every one is below 0
// and there are no bins.
TEST(EqualizeHistogramValues, NegativeElementsMapToZero) {
    for (const auto& out : {equalized<int>({-5, -1, 0, 3}), equalized<long>({-5, -1, 0, 3})}) {
        EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 49151}));
    }
    EXPECT_EQ(equalized<int>({-5, -3}), (std::vector<double>{0, 0}));
    EXPECT_EQ(equalized<double>({-2.5, 0.5, 2.0}), (std::vector<double>{0, 0, 2.0 / 3.0}));
    EXPECT_EQ(equalized<float>({-0.5, -7.0}), (std::vector<double>{0, 0}));
}

TEST(EqualizeHistogramValues, RefusesWhatTheHistogramRefuses) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(equalized<float>({0.5, nan}), Exception);
    EXPECT_THROW(equalized<int>({2147483647}), Exception);
}

// Against a plain equalisation of random 8-bit images, of sizes that end the blocks' runs and the
// threads' chunks at every place, over part of the range and over all of it.
TEST(EqualizeHistogramValues, MatchesAPlainReferenceOnRandomImages) {
    struct Case {
        int width;
        int height;
        int low;
        int high;
    };
    const Case cases[] = {{1, 1, 0, 255},     {63, 1, 0, 255},       {257, 131, 10, 200},
                          {257, 131, 0, 255}, {2100, 1100, 10, 200}, {1031, 77, 0, 255}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const Image<unsigned char> image = randomImage(c.width, c.height, seed++, c.low, c.high);
        const auto counts = countValues(image);
        std::int64_t below[256] = {};
        for (int v = 1; v < 256; ++v) {
            below[v] = below[v - 1] + counts[static_cast<std::size_t>(v - 1)];
        }
        const Image<unsigned char> result = IP<unsigned char>::equalizeHistogram(image);
        const double n = image.size();
        for (int i = 0; i < image.size(); ++i) {
            const int expected = static_cast<int>(255.0 * (below[image.data()[i]] / n));
            ASSERT_EQ(result.data()[i], expected) << i;
        }
    }
}

class EqualizeHistogramDeathTest : public DeviceDeathTest {};

TEST_F(EqualizeHistogramDeathTest, DeviceThatCannotBeSetIsReportedAtLine905) {
    expectSetDeviceFailureAt(
        905, [] { IP<unsigned char>::equalizeHistogram(Image<unsigned char>(2, 2, 1)); });
}

class EqualizeOnDevices : public DevicesTest {};

// A device of very many multiprocessors strides its grid by nearly 2^31 elements: the last
// elements' threads step past the largest int and still stop at the end of the image.
TEST_F(EqualizeOnDevices, StridesOfNearly2To31ElementsEndAtTheLastElement) {
    KO_SKIP_WHEN_SANITIZED();
    cudacpu::DeviceConfig device = cudacpu::machineDevice();
    device.multiProcessorCount = (1 << 21) - (1 << 14);  // 32 x 32 x this = 2^31 - 2^24 threads
    const Image<unsigned char> image = randomImage(4096, 4097, 7);  // 2^24 + 4096 elements
    const Image<unsigned char> expected = IP<unsigned char>::equalizeHistogram(image);
    cudacpu::installDevices({device});
    expectSameImage(IP<unsigned char>::equalizeHistogram(image), expected);
}

// Blocks too small for the counting launch take the sorted histogram instead, whose cdf may end
// below the largest 8-bit value, and new device memory full of garbage changes nothing: the same
// images as on the machine's device.
TEST_F(EqualizeOnDevices, SmallBlocksAndUninitialisedMemoryGiveTheSameImage) {
    cudacpu::DeviceConfig garbage = cudacpu::machineDevice();
    garbage.uninitializedByte = 0xa5;
    cudacpu::DeviceConfig small = garbage;
    small.maxThreadsPerBlock = 64;
    for (const int high : {255, 20}) {
        SCOPED_TRACE(high);
        const Image<unsigned char> image = randomImage(301, 97, 11, 0, high);
        cudacpu::installMachineDevice();
        const Image<unsigned char> expected = IP<unsigned char>::equalizeHistogram(image);
        for (const cudacpu::DeviceConfig& device : {small, garbage}) {
            cudacpu::installDevices({device});
            expectSameImage(IP<unsigned char>::equalizeHistogram(image), expected);
        }
    }
}

}  // namespace
}  // namespace ko::test
