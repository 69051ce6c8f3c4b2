#include <koImaging/conversion.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using ko::Image;
using ko::ImageLayout;

template <class T>
Image<T> row(const std::vector<T>& values) {
    Image<T> image(static_cast<int>(values.size()), 1, 1);
    std::copy(values.begin(), values.end(), image.begin());
    return image;
}

template <class T>
std::vector<T> elements(const Image<T>& image) {
    return std::vector<T>(image.begin(), image.end());
}

using U8 = std::vector<unsigned char>;
using U16 = std::vector<unsigned short>;

TEST(ConvertTo16Bit, LongKeepsTheLowSixteenBits) {
    EXPECT_EQ(elements(ko::convertTo16Bit(
                  row<long>({0, 1, 65535, 65536, -1, 70000, -65536, INT_MIN, INT_MAX}))),
              (U16{0, 1, 65535, 0, 65535, 4464, 0, 0, 65535}));
}

TEST(ConvertTo16Bit, DoubleScalesTruncatesAndWraps) {
    EXPECT_EQ(elements(ko::convertTo16Bit(row<double>(
                  {1.0, 0.5, 1.5, -0.25, 0.0, 3.0, -1.0, 65536.0, 0.99999, 1e14, -1e14}))),
              (U16{65535, 32767, 32766, 49153, 0, 65533, 1, 0, 65534, 49152, 16384}));
}

TEST(ConvertTo16Bit, DoubleWithoutAnIntegerValueGivesZero) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Products of 2^63 and beyond (either sign) have no 64-bit integer value.
    EXPECT_EQ(elements(ko::convertTo16Bit(
                  row<double>({nan, -nan, inf, -inf, 1e15, -1e15, 1e300, 0x1p63 / 65535.0}))),
              (U16{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ConvertTo16Bit, EightBitSpreadsOverSixteen) {
    EXPECT_EQ(elements(ko::convertTo16Bit(row<unsigned char>({0, 1, 128, 255}))),
              (U16{0, 257, 32896, 65535}));
}

TEST(ConvertTo8Bit, LongDividesTheThirtyTwoBitValue) {
    EXPECT_EQ(elements(ko::convertTo8Bit(row<long>(
                  {0, 255, 256, 511, 512, 65279, 65280, 70000, -255, -300, INT_MIN, INT_MAX}))),
              (U8{0, 0, 1, 1, 2, 254, 255, 255, 0, 0, 0, 255}));
}

TEST(ConvertTo8Bit, LongUsesOnlyTheThirtyTwoBitValue) {
    // A value beyond 32 bits counts as its 32-bit value: 2^32 + 512 is 512.
    EXPECT_EQ(elements(ko::convertTo8Bit(row<long>({(long{1} << 32) + 512}))), (U8{2}));
}

TEST(ConvertTo8Bit, SixteenBitSubtractsAHalfBeforeTruncating) {
    EXPECT_EQ(elements(ko::convertTo8Bit(
                  row<unsigned short>({0, 383, 384, 639, 640, 65407, 65408, 65535}))),
              (U8{0, 0, 1, 1, 2, 254, 255, 255}));
}

TEST(ConvertTo8Bit, SixteenBitLevelsCoverTwoHundredFiftySixValuesEach) {
    Image<unsigned short> all(256, 256, 1);
    for (int v = 0; v < all.size(); ++v) {
        all[v] = static_cast<unsigned short>(v);
    }
    const Image<unsigned char> result = ko::convertTo8Bit(all);
    for (int v = 0; v < all.size(); ++v) {
        const int expected = v < 384 ? 0 : std::min(255, (v - 384) / 256 + 1);
        ASSERT_EQ(result.at(v), expected) << "value " << v;
    }
}

// Every conversion keeps width, height, channels and layout, and maps element i to element i.
template <class Out, class In, class Convert>
void expectShapeKept(Convert convert, In value, Out expected) {
    for (const ImageLayout::Type layout :
         {ImageLayout::ROW_MAJOR, ImageLayout::COLUMN_MAJOR, ImageLayout::ROW_MAJOR_FLIPPED,
          ImageLayout::COLUMN_MAJOR_FLIPPED}) {
        Image<In> image(2, 1, 3, layout);
        image[4] = value;
        const Image<Out> result = convert(image);
        EXPECT_EQ(result.width(), 2);
        EXPECT_EQ(result.height(), 1);
        EXPECT_EQ(result.channels(), 3);
        EXPECT_EQ(result.layoutType(), layout);
        ASSERT_EQ(result.size(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(result.at(i), i == 4 ? expected : Out(0)) << "element " << i;
        }

        const Image<Out> empty = convert(Image<In>(0, 0, 1, layout));
        EXPECT_EQ(empty.size(), 0);
        EXPECT_EQ(empty.channels(), 1);
        EXPECT_EQ(empty.layoutType(), layout);
    }
}

TEST(Conversion, KeepsShapeAndLayout) {
    using L = const Image<long>&;
    using D = const Image<double>&;
    using B = const Image<unsigned char>&;
    using S = const Image<unsigned short>&;
    expectShapeKept<unsigned short, long>([](L i) { return ko::convertTo16Bit(i); }, 65537L, 1);
    expectShapeKept<unsigned short, double>([](D i) { return ko::convertTo16Bit(i); }, 0.5, 32767);
    expectShapeKept<unsigned short, unsigned char>([](B i) { return ko::convertTo16Bit(i); }, 2,
                                                   514);
    expectShapeKept<unsigned char, long>([](L i) { return ko::convertTo8Bit(i); }, 1024L, 4);
    expectShapeKept<unsigned char, unsigned short>([](S i) { return ko::convertTo8Bit(i); }, 1000,
                                                   3);
}

}  // namespace
