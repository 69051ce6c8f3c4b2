#include "cpu_test_support.h"

#include <vector>

namespace ko::test {
namespace {

template <class T>
Image<T> counting(int width, int height, int channels, ImageLayout::Type layout) {
    std::vector<double> values;
    for (int i = 0; i < width * height * channels; ++i) {
        values.push_back(i + 1);
    }
    return imageOf<T>(width, height, channels, values, layout);
}

template <class T>
class ChannelsTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ChannelsTyped, PixelTypes);

TYPED_TEST(ChannelsTyped, SplitThenMergeGivesTheImageBack) {
    using T = TypeParam;
    for (ImageLayout::Type layout : kLayouts) {
        for (int channels : {1, 2, 3, 4}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << channels);
            const Image<T> image = counting<T>(3, 2, channels, layout);
            const std::vector<Image<T>> planes = IP<T>::split(image);
            ASSERT_EQ(planes.size(), static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c) {
                EXPECT_EQ(planes[c].channels(), 1);
                EXPECT_EQ(planes[c].layoutType(), layout);
                // Each plane holds its elements in the input's storage order.
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(planes[c].at(i), image.at(c * 6 + i));
                }
            }
            expectSameImage(IP<T>::merge(planes), image);
        }
    }
}

TEST(Split, ZeroChannelsGiveNoPlanes) { EXPECT_TRUE(IP<int>::split(Image<int>(3, 2, 0)).empty()); }

TYPED_TEST(ChannelsTyped, MergeOfOneImageCopiesItsFirstChannel) {
    using T = TypeParam;
    const Image<T> image = counting<T>(3, 2, 2, ImageLayout::COLUMN_MAJOR);
    const Image<T> result = IP<T>::merge({image});
    EXPECT_EQ(result.channels(), 1);
    EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(valuesOf(result), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(Merge, PlanesOfAnotherSizeAreRejected) {
    const Image<unsigned short> first(3, 2, 1);
    EXPECT_THROW(IP<unsigned short>::merge({first, Image<unsigned short>(2, 2, 1)}), Exception);
    EXPECT_THROW(IP<unsigned short>::merge({first, first, Image<unsigned short>(3, 3, 1)}),
                 Exception);
}

#ifdef NDEBUG
TEST(Merge, EmptyListGivesEmptyImage) {
    const Image<float> result = IP<float>::merge({});
    EXPECT_EQ(result.width(), 0);
    EXPECT_EQ(result.height(), 0);
    EXPECT_EQ(result.channels(), 0);
}
#else
TEST(MergeDeathTest, EmptyListIsAssertedInDebugBuilds) {
    EXPECT_DEATH(IP<float>::merge({}), "chans.size\\(\\) > 0");
}
#endif

// Channel 0 goes to all three channels of a ROW_MAJOR image, whatever the input's layout and
// channel count.
TYPED_TEST(ChannelsTyped, GreyToRgbReplicatesChannelZero) {
    using T = TypeParam;
    for (ImageLayout::Type layout : kLayouts) {
        for (int channels : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << channels);
            const Image<T> result = IP<T>::greyToRGB(counting<T>(3, 2, channels, layout));
            EXPECT_EQ(result.layoutType(), ImageLayout::ROW_MAJOR);
            EXPECT_EQ(result.channels(), 3);
            EXPECT_EQ(valuesOf(result),
                      (std::vector<double>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
        }
    }
}

TEST(RgbToGrey, WeightsTruncateForIntegersAndRoundForFloat) {
    struct Case {
        double r, g, b;
        double expectedChar, expectedShort, expectedInt, expectedFloat;
    };
    const Case cases[] = {
        {255, 255, 255, 254, 254, 254, 254.9745f},
        {0, 0, 0, 0, 0, 0, 0},
        {100, 0, 0, 29, 29, 29, 29.89f},
        {0, 0, 200, 22, 22, 22, 22.8f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.r << ", " << k.g << ", " << k.b);
        const std::vector<double> rgb = {k.r, k.g, k.b};
        EXPECT_EQ(valuesOf(IP<unsigned char>::rgbToGrey(imageOf<unsigned char>(1, 1, 3, rgb))),
                  std::vector<double>{k.expectedChar});
        EXPECT_EQ(valuesOf(IP<unsigned short>::rgbToGrey(imageOf<unsigned short>(1, 1, 3, rgb))),
                  std::vector<double>{k.expectedShort});
        EXPECT_EQ(valuesOf(IP<int>::rgbToGrey(imageOf<int>(1, 1, 3, rgb))),
                  std::vector<double>{k.expectedInt});
        EXPECT_EQ(valuesOf(IP<long>::rgbToGrey(imageOf<long>(1, 1, 3, rgb))),
                  std::vector<double>{k.expectedInt});
        EXPECT_EQ(valuesOf(IP<float>::rgbToGrey(imageOf<float>(1, 1, 3, rgb))),
                  std::vector<double>{k.expectedFloat});
        const double exact = 0.2989 * k.r + 0.587 * k.g + 0.114 * k.b;
        EXPECT_EQ(valuesOf(IP<double>::rgbToGrey(imageOf<double>(1, 1, 3, rgb))),
                  std::vector<double>{exact});
    }
    const Image<unsigned short> white = imageOf<unsigned short>(1, 1, 3, {65535, 65535, 65535});
    EXPECT_EQ(valuesOf(IP<unsigned short>::rgbToGrey(white)), std::vector<double>{65528});
}

TEST(RgbToGrey, KeepsLayoutAndReadsMissingChannelsOutOfRange) {
    for (ImageLayout::Type layout : kLayouts) {
        SCOPED_TRACE(layout);
        const Image<unsigned char> grey = imageOf<unsigned char>(2, 1, 1, {0, 100}, layout);
        const Image<unsigned char> result = IP<unsigned char>::rgbToGrey(grey);
        EXPECT_EQ(result.layoutType(), layout);
        // Channels 1 and 2 read 255: 0.587 x 255 + 0.114 x 255 = 178.755.
        EXPECT_EQ(valuesOf(result), (std::vector<double>{178, 208}));
    }
}

}  // namespace
}  // namespace ko::test
