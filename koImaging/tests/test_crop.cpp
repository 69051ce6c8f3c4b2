#include "cpu_test_support.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace ko::test {
namespace {

// A three-channel 5 x 4 image whose pixel (row, col, c) holds 100 c + 10 row + col.
template <class T>
Image<T> numbered(ImageLayout::Type layout, int width = 5, int height = 4, int channels = 3) {
    std::vector<double> values;
    for (int c = 0; c < channels; ++c) {
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                values.push_back(100 * c + 10 * row + col);
            }
        }
    }
    return imageOf<T>(width, height, channels, values, layout);
}

template <class T>
class CropTyped : public ::testing::Test {};
TYPED_TEST_SUITE(CropTyped, PixelTypes);

TYPED_TEST(CropTyped, CopiesTheRectangleInEveryLayout) {
    using T = TypeParam;
    for (ImageLayout::Type layout : kLayouts) {
        SCOPED_TRACE(layout);
        const Image<T> image = numbered<T>(layout);
        const Image<T> result = IP<T>::crop(image, Rect(1, 2, 3, 2));
        EXPECT_EQ(result.layoutType(), layout);
        EXPECT_EQ(result.channels(), 3);
        EXPECT_EQ(valuesOf(result), (std::vector<double>{21, 22, 23, 31, 32, 33,        //
                                                         121, 122, 123, 131, 132, 133,  //
                                                         221, 222, 223, 231, 232, 233}));
        expectSameImage(IP<T>::crop(image, Rect(0, 0, 5, 4)), image);
    }
}

// Each coordinate is checked on its own: past the right edge reads the out-of-range value, not
// the start of the next row.
TYPED_TEST(CropTyped, OutsideReadsOutOfRangeValue) {
    using T = TypeParam;
    const double out = static_cast<double>(static_cast<T>(-1));
    const Image<T> image = numbered<T>(ImageLayout::ROW_MAJOR, 3, 2, 1);
    const Image<T> result = IP<T>::crop(image, Rect(-1, -1, 5, 4));
    EXPECT_EQ(valuesOf(result), (std::vector<double>{out, out, out, out, out,  //
                                                     out, 0,   1,   2,   out,  //
                                                     out, 10,  11,  12,  out,  //
                                                     out, out, out, out, out}));
    EXPECT_EQ(valuesOf(IP<T>::crop(image, Rect(2, 0, 2, 1))), (std::vector<double>{2, out}));
    // Far-away rectangles do not overflow their coordinates.
    const int big = std::numeric_limits<int>::max();
    EXPECT_EQ(valuesOf(IP<T>::crop(image, Rect(big, big, 2, 1))), (std::vector<double>{out, out}));
}

TEST(Crop, EmptyRectangleGivesImageWithoutElements) {
    const Image<unsigned short> image = numbered<unsigned short>(ImageLayout::ROW_MAJOR);
    for (const Rect& rect : {Rect(1, 1, 0, 3), Rect(1, 1, 3, 0)}) {
        const Image<unsigned short> result = IP<unsigned short>::crop(image, rect);
        EXPECT_EQ(result.width(), rect.width);
        EXPECT_EQ(result.height(), rect.height);
        EXPECT_EQ(result.channels(), 3);
        EXPECT_EQ(result.size(), 0);
    }
}

TEST(Crop, NegativeSideIsRejected) {
    const Image<float> image(4, 4, 1);
    EXPECT_THROW(IP<float>::crop(image, Rect(0, 0, -1, 2)), Exception);
    EXPECT_THROW(IP<float>::crop(image, Rect(0, 0, 2, -1)), Exception);
}

TEST(PadImage, SurroundsWithValue) {
    const Image<unsigned char> image = imageOf<unsigned char>(2, 2, 1, {1, 2, 3, 4});
    EXPECT_EQ(valuesOf(IP<unsigned char>::padImage(image, 1, 9)),
              (std::vector<double>{9, 9, 9, 9, 9, 1, 2, 9, 9, 3, 4, 9, 9, 9, 9, 9}));
    expectSameImage(IP<unsigned char>::padImage(image, 0, 9), image);
}

TEST(PadImage, BorderValueIsNotLimitedToIntensityRange) {
    const Image<float> image = imageOf<float>(1, 1, 1, {0.5});
    EXPECT_EQ(valuesOf(IP<float>::padImage(image, 1, -1.5f)),
              (std::vector<double>{-1.5, -1.5, -1.5, -1.5, 0.5, -1.5, -1.5, -1.5, -1.5}));
}

// Padding then unpadding gives the image back, for every layout and three channels; each plane
// gets the same border.
TYPED_TEST(CropTyped, PadAndRemovePaddingRoundTrip) {
    using T = TypeParam;
    for (ImageLayout::Type layout : kLayouts) {
        for (int pad : {0, 1, 3}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " pad " << pad);
            const Image<T> image = numbered<T>(layout);
            const Image<T> padded = IP<T>::padImage(image, pad, T(7));
            ASSERT_EQ(padded.width(), 5 + 2 * pad);
            ASSERT_EQ(padded.height(), 4 + 2 * pad);
            EXPECT_EQ(padded.layoutType(), layout);
            for (int c = 0; c < 3; ++c) {
                for (int row = 0; row < padded.height(); ++row) {
                    for (int col = 0; col < padded.width(); ++col) {
                        const bool border =
                            row < pad || col < pad || row >= 4 + pad || col >= 5 + pad;
                        const T expected =
                            border ? T(7) : image.pixelAtChecked(row - pad, col - pad, c);
                        ASSERT_EQ(padded.pixelAtChecked(row, col, c), expected)
                            << row << ", " << col << ", " << c;
                    }
                }
            }
            expectSameImage(IP<T>::removePadding(padded, pad), image);
        }
    }
}

TEST(RemovePadding, TakesTheBorderOff) {
    const Image<unsigned char> padded =
        imageOf<unsigned char>(4, 4, 1, {9, 9, 9, 9, 9, 1, 2, 9, 9, 3, 4, 9, 9, 9, 9, 9});
    EXPECT_EQ(valuesOf(IP<unsigned char>::removePadding(padded, 1)),
              (std::vector<double>{1, 2, 3, 4}));
    // All of a side may go.
    EXPECT_EQ(IP<unsigned char>::removePadding(padded, 2).size(), 0);
}

TEST(Padding, RejectsPadsOutsideTheImage) {
    const Image<int> image(4, 6, 1);
    EXPECT_THROW(IP<int>::padImage(image, -1, 0), Exception);
    EXPECT_THROW(IP<int>::removePadding(image, -1), Exception);
    EXPECT_THROW(IP<int>::removePadding(image, 3), Exception);  // 2 x 3 above the width 4
    EXPECT_THROW(IP<int>::removePadding(Image<int>(6, 4, 1), 3), Exception);
    EXPECT_THROW(IP<int>::removePadding(image, std::numeric_limits<int>::max()), Exception);
    EXPECT_THROW(IP<int>::padImage(image, std::numeric_limits<int>::max(), 0), std::bad_alloc);
}

}  // namespace
}  // namespace ko::test
