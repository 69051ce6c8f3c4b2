#include "histogram_test_support.h"

#include <limits>
#include <vector>

namespace ko::test {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

struct AdjustCase {
    int percent;
    int lowIn;
    int highIn;
    int lowOut;
    int highOut;
    std::vector<double> in;
    std::vector<double> expected;
};

template <class T>
void expectAdjusted(const std::vector<AdjustCase>& cases) {
    for (const AdjustCase& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "percent " << k.percent << ", in " << k.lowIn << " .. " << k.highIn
                     << ", out " << k.lowOut << " .. " << k.highOut);
        const Image<T> image = imageOf<T>(static_cast<int>(k.in.size()), 1, 1, k.in);
        EXPECT_EQ(
            valuesOf(IP<T>::imadjust(image, k.percent, k.lowIn, k.highIn, k.lowOut, k.highOut)),
            k.expected);
    }
}

TEST(Imadjust, GivenInputRange) {
    expectAdjusted<unsigned char>({
        // 75 x 1.7 + 0.5 = 128.0; values above highIn are cut off by highOut.
        {0, 50, 200, 0, 255, {0, 50, 125, 200, 255}, {0, 0, 128, 255, 255}},
        {0, 50, 200, 10, 255, {0, 50, 125}, {10, 10, 138}},
        {0, 50, 200, 0, 100, {125, 200}, {100, 100}},
        // highIn below lowIn: values above lowIn map to lowOut or below.
        {0, 60, 40, 0, 255, {10, 60, 61, 99}, {0, 0, 0, 0}},
        {0, 60, 40, 100, 255, {60, 61}, {100, 88}},
    });
    expectAdjusted<unsigned short>({{0, 0, 65535, 0, 65535, {0, 100, 65535}, {0, 100, 65535}}});
    expectAdjusted<float>({{0, 0, 1, 0, 1, {0.0, 0.5, 1.0, 0.25}, {0, 0, 1, 0}},
                           {0, 0, 1, 7, 100, {std::numeric_limits<float>::quiet_NaN()}, {7}}});
}

// An empty input range is a step at lowIn: lowOut at or below it, highOut above it, then the
// ceiling and the saturation.
TEST(Imadjust, EmptyInputRangeIsAStep) {
    const std::vector<AdjustCase> cases = {
        {0, 100, 100, 20, 200, {99, 100, 101, 255}, {20, 20, 200, 200}},
        {0, 100, 100, 50, 30, {99, 101}, {30, 30}},
        {0, 100, 100, -5, 1000, {99, 101}, {0, 255}},
    };
    expectAdjusted<unsigned char>(cases);
    // Floating values just above lowIn are above it too; NaN is not.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<AdjustCase> fractional = {
        {0, 0, 0, 3, 70000, {0.5, 1.0, -2.0, -0.5, 0.0}, {65535, 65535, 3, 3, 3}},
        {0,
         100,
         100,
         20,
         200,
         {99.75, 100.0, 100.25, 100.999, 101.0, nan},
         {20, 20, 200, 200, 200, 20}},
    };
    expectAdjusted<float>(fractional);
    expectAdjusted<double>(fractional);
    // Percent 50 always makes both percentiles one bin.
    Image<unsigned char> ramp(10, 10, 1);
    for (int v = 0; v < 100; ++v) {
        ramp[v] = static_cast<unsigned char>(v);
    }
    const Image<unsigned char> stepped = IP<unsigned char>::imadjust(ramp, 50, 0, 0, 1, 9);
    EXPECT_EQ(stepped.data()[50], 1);
    EXPECT_EQ(stepped.data()[51], 9);
}

// Conversions saturate, and sums and differences of the limits are exact.
TEST(Imadjust, ExtremeArgumentsSaturate) {
    expectAdjusted<unsigned short>({
        // 65535 x 65535 is beyond int: it saturates, and highOut then caps it.
        {0, 0, 1, 10, kIntMax, {65535, 1, 0}, {65535, 65535, 10}},
        {0, 0, 1, kIntMin, kIntMax, {65535}, {0}},
        // The width of [INT_MIN, INT_MAX] is 2^32 - 1, not a wrapped -1.
        {0, kIntMin, kIntMax, 0, kIntMax, {0}, {32768}},
    });
    expectAdjusted<int>({{0, kIntMax, kIntMax, 0, 65535, {kIntMin, kIntMax}, {0, 0}},
                         {0, kIntMin, kIntMin, 0, 65535, {kIntMin, 0}, {0, 65535}}});
}

TEST(Imadjust, PercentilesOfOnePlane) {
    Image<unsigned char> ramp(10, 10, 1);
    for (int v = 0; v < 100; ++v) {
        ramp[v] = static_cast<unsigned char>(v);
    }
    // lowIn 1 and highIn 99, whatever the caller passed.
    const Image<unsigned char> result = IP<unsigned char>::imadjust(ramp, 1, 7, 8, 0, 255);
    const std::vector<std::pair<int, int>> expected = {{0, 0},    {1, 0},    {2, 3},
                                                       {50, 128}, {98, 252}, {99, 255}};
    for (const auto& [in, out] : expected) {
        EXPECT_EQ(result.data()[in], out) << in;
    }
}

// Channel 0 alone is remapped, while the percentiles count every channel against the pixels
// of one plane: here lowIn 1 and highIn 33.
TEST(Imadjust, RemapsChannelZeroOfEveryLayout) {
    std::vector<double> values;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 100; ++v) {
            values.push_back(v);
        }
    }
    for (ImageLayout::Type layout : kLayouts) {
        const Image<unsigned char> image = imageOf<unsigned char>(10, 10, 3, values, layout);
        const std::vector<double> out =
            valuesOf(IP<unsigned char>::imadjust(image, 1, 0, 0, 0, 255));
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[17], 128);  // 16 x 255 / 32 + 0.5
        EXPECT_EQ(out[33], 255);
        EXPECT_EQ(out[99], 255);
        EXPECT_EQ(std::vector<double>(out.begin() + 100, out.end()),
                  std::vector<double>(values.begin() + 100, values.end()));
    }
}

template <class T>
class ImadjustTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ImadjustTyped, PixelTypes);

TYPED_TEST(ImadjustTyped, PercentIsClampedToZeroToHundred) {
    using T = TypeParam;
    const Image<T> image = imageOf<T>(4, 1, 1, {0, 1, 2, 3});
    expectSameImage(IP<T>::imadjust(image, 150, 0, 3, 0, 255),
                    IP<T>::imadjust(image, 100, 0, 3, 0, 255));
    expectSameImage(IP<T>::imadjust(image, -5, 0, 3, 0, 255),
                    IP<T>::imadjust(image, 0, 0, 3, 0, 255));
    // Nothing to count: both percentiles are 0.
    EXPECT_EQ(IP<T>::imadjust(Image<T>(0, 3, 1), 5, 0, 3, 0, 255).size(), 0);
}

TEST(Imadjust, PercentilePathRefusesWhatTheHistogramRefuses) {
    const Image<float> image =
        imageOf<float>(2, 1, 1, {0.5, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_THROW(IP<float>::imadjust(image, 1, 0, 1, 0, 1), Exception);
    EXPECT_NO_THROW(IP<float>::imadjust(image, 0, 0, 1, 0, 1));
}

// 22,090,000 pixels: n x 99 is beyond 32 bits, so the counts are taken in 64.
TEST(Imadjust, PercentilesOfPlanesBeyondThirtyTwoBitCounts) {
    Image<unsigned char> image(4700, 4700, 1);
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(i % 100);
    }
    const Image<unsigned char> result = IP<unsigned char>::imadjust(image, 1, 0, 0, 0, 255);
    EXPECT_EQ(result.data()[0], 0);
    EXPECT_EQ(result.data()[50], 128);
    EXPECT_EQ(result.data()[99], 255);
}

}  // namespace
}  // namespace ko::test
