#include "cpu_test_support.h"

#include <cmath>
#include <limits>
#include <vector>

namespace ko::test {
namespace {

template <class T>
class StatsTyped : public ::testing::Test {};
TYPED_TEST_SUITE(StatsTyped, PixelTypes);

template <class T>
Image<T> filled(int width, int height, const std::vector<double>& planeValues) {
    Image<T> image(width, height, static_cast<int>(planeValues.size()));
    const int plane = width * height;
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<T>(planeValues[i / plane]);
    return image;
}

// Three channels average the luminance, truncated to the type as rgbToGrey gives it; float and
// double count as the pixel sum counts them, truncated.
TYPED_TEST(StatsTyped, MeanOfThreeChannelsIsTheMeanLuminance) {
    using T = TypeParam;
    const double white = static_cast<double>(maxIntensity<T>());
    // 0.2989 + 0.587 + 0.114 = 0.9999 of white: 254 of 255, 65528 of 65535, 0 of 1.0.
    const double expected[] = {254, 65528, 65528, 65528, 0, 0};
    EXPECT_EQ(IP<T>::mean(filled<T>(5, 3, {white, white, white})), expected[pixelTypeIndex<T>()]);
    EXPECT_EQ(IP<T>::mean(filled<T>(2, 2, {100, 0, 0})), 29);
}

// Any other channel count averages every element, channels alike.
TYPED_TEST(StatsTyped, MeanOfOtherChannelCountsAveragesEveryElement) {
    using T = TypeParam;
    EXPECT_EQ(IP<T>::mean(filled<T>(3, 2, {7})), 7);
    EXPECT_EQ(IP<T>::mean(filled<T>(3, 2, {10, 20})), 15);
    EXPECT_EQ(IP<T>::mean(filled<T>(3, 2, {1, 2, 3, 6})), 3);
    EXPECT_EQ(IP<T>::mean(imageOf<T>(4, 1, 1, {0, 1, 1, 1})), 0.75);
    EXPECT_TRUE(std::isnan(IP<T>::mean(Image<T>(0, 0, 1))));
    EXPECT_TRUE(std::isnan(IP<T>::mean(Image<T>(0, 4, 3))));
}

TEST(Mean, FloatingElementsCountTruncated) {
    EXPECT_EQ(IP<float>::mean(imageOf<float>(3, 1, 1, {0.5, 1.5, 2.7})), 1);
    EXPECT_EQ(IP<double>::mean(imageOf<double>(2, 1, 1, {-3.5, 4.9})), 2);
}

// The luminance sum passes 2^32 and stays exact in 64 bits.
TEST(Mean, LargeSumsAreCarriedInSixtyFourBits) {
    const Image<unsigned short> white = filled<unsigned short>(300, 300, {65535, 65535, 65535});
    EXPECT_EQ(IP<unsigned short>::mean(white), 65528);
    const Image<int> bright = filled<int>(1000, 1000, {std::numeric_limits<int>::max()});
    EXPECT_EQ(IP<int>::mean(bright), std::numeric_limits<int>::max());
}

// minMax: the extremes over every element of every channel.
struct Extremes {
    std::vector<double> elements;
    double min;
    double max;
};

const std::vector<Extremes> kExtremes[6] = {
    {{{7}, 7, 7}, {{3, 0, 255, 9}, 0, 255}},
    {{{7}, 7, 7}, {{3, 65535, 1, 9}, 1, 65535}},
    {{{7}, 7, 7},
     {{3, -2, 9, 9}, -2, 9},
     {{-2147483648.0, 2147483647.0}, -2147483648.0, 2147483647.0}},
    {{{7}, 7, 7},
     {{3, -2, 9, 9}, -2, 9},
     {{-2147483648.0, 2147483647.0}, -2147483648.0, 2147483647.0}},
    {{{7}, 7, 7}, {{0.5, -0.25, 3e38, -1e-30}, -0.25, 3e38}},
    {{{7}, 7, 7}, {{0.5, -0.25, 1e300, -1e-300}, -0.25, 1e300}},
};

TYPED_TEST(StatsTyped, MinMaxFindsTheExtremes) {
    using T = TypeParam;
    for (const Extremes& c : kExtremes[pixelTypeIndex<T>()]) {
        SCOPED_TRACE(::testing::PrintToString(c.elements));
        T low = T(1);
        T high = T(0);
        const int n = static_cast<int>(c.elements.size());
        IP<T>::minMax(imageOf<T>(n, 1, 1, c.elements), &low, &high);
        EXPECT_EQ(low, static_cast<T>(c.min));
        EXPECT_EQ(high, static_cast<T>(c.max));
    }
}

TYPED_TEST(StatsTyped, MinMaxSearchesEveryChannel) {
    using T = TypeParam;
    // The smallest in channel 2, the largest in channel 1.
    const Image<T> image =
        imageOf<T>(2, 2, 3, {5, 6, 7, 8, 9, 90, 6, 7, 8, 5, 2, 6}, ImageLayout::COLUMN_MAJOR);
    T low = T(0);
    T high = T(0);
    IP<T>::minMax(image, &low, &high);
    EXPECT_EQ(low, T(2));
    EXPECT_EQ(high, T(90));
}

TYPED_TEST(StatsTyped, MinMaxRefusesNoElementsAndNullOutputs) {
    using T = TypeParam;
    T low = T(3);
    T high = T(4);
    EXPECT_THROW(IP<T>::minMax(Image<T>(0, 5, 1), &low, &high), Exception);
    EXPECT_THROW(IP<T>::minMax(Image<T>(2, 2, 0), &low, &high), Exception);
    EXPECT_EQ(low, T(3));
    EXPECT_EQ(high, T(4));
    const Image<T> image(2, 2, 1);
    EXPECT_THROW(IP<T>::minMax(image, nullptr, &high), Exception);
    EXPECT_THROW(IP<T>::minMax(image, &low, nullptr), Exception);
}

// A long pixel is its 32-bit value here too, beyond 32 bits as well.
TEST(MinMax, LongPixelsAreTheir32BitValues) {
    Image<long> image(3, 1, 1);
    image[0] = 5;
    image[1] = (1L << 32) + 1;  // 1
    image[2] = (1L << 31) + 2;  // -2147483646
    long low = 0;
    long high = 0;
    IP<long>::minMax(image, &low, &high);
    EXPECT_EQ(low, -2147483646L);
    EXPECT_EQ(high, 5L);
}

}  // namespace
}  // namespace ko::test
