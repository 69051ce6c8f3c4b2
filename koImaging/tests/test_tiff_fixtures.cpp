// Files written by other programs (libtiff's raw2tiff, tiffcp and tiffcrop, see
// data/make-tiff-fixtures.sh): strips of any height, tiles, samples side by side or in planes of
// their own, LZW, Deflate and PackBits, both byte orders, read back exactly.
#include <koImaging/exception.h>
#include <koImaging/tiffimporter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_tiff_support.h"

namespace {

using ko::Image;
using ko::TiffImporter;
using ko::test::dataPath;

constexpr int kWidth = 37;
constexpr int kHeight = 23;

// The pixel formulas of make-tiff-fixtures.sh.
std::uint32_t grey(int r, int c) { return 1237u * r + 311u * c + 17u * r * c; }
std::uint32_t rgb(int r, int c, int k) { return 1237u * r + 311u * c + 20000u * k + 7u * r * c; }

template <class T>
void expectPlane(const Image<T>& image, int channel, std::uint32_t (*value)(int, int, int)) {
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            const auto expected = static_cast<T>(value(r, c, channel));
            ASSERT_EQ(image.pixelAtChecked(r, c, channel), expected)
                << "row " << r << ", column " << c << ", channel " << channel;
            // ROW_MAJOR: row r of the file is elements r * width ... of the plane.
            ASSERT_EQ(image.data()[(channel * kHeight + r) * kWidth + c], expected);
        }
    }
}

std::uint32_t greyOf(int r, int c, int) { return grey(r, c); }

template <class T>
void expectShape(const Image<T>& image, int channels) {
    EXPECT_EQ(image.width(), kWidth);
    EXPECT_EQ(image.height(), kHeight);
    EXPECT_EQ(image.channels(), channels);
    EXPECT_EQ(image.layoutType(), ko::ImageLayout::ROW_MAJOR);
}

class Grey8Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Grey8Fixture, ReadsBackExactly) {
    const Image<unsigned char> image = TiffImporter::readTiff8(dataPath(GetParam()));
    expectShape(image, 1);
    expectPlane(image, 0, greyOf);
}

INSTANTIATE_TEST_SUITE_P(ThirdParty, Grey8Fixture,
                         ::testing::Values("grey8-none-le-rows1.tif", "grey8-lzw-be-rows5.tif",
                                           "grey8-packbits-le-rows7.tif",
                                           "grey8-deflate-pred-be-rows4.tif",
                                           "grey8-tiled-le.tif"));

class Grey16Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Grey16Fixture, ReadsBackExactly) {
    const Image<unsigned short> image = TiffImporter::readTiff16(dataPath(GetParam()));
    expectShape(image, 1);
    expectPlane(image, 0, greyOf);
}

// The two-page file holds the grey image first and an RGB one behind it: only the first counts.
INSTANTIATE_TEST_SUITE_P(ThirdParty, Grey16Fixture,
                         ::testing::Values("grey16-none-le-rows3.tif",
                                           "grey16-none-be-onestrip.tif",
                                           "grey16-lzw-pred-be-rows8.tif",
                                           "grey16-deflate-le-rows4.tif",
                                           "grey16-packbits-be-rows10.tif",
                                           "grey16-then-rgb16-pages.tif", "grey16-tiled-be.tif"));

class Rgb16Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Rgb16Fixture, ReadsBackExactlyInSampleOrder) {
    const Image<unsigned short> image = TiffImporter::readTiff16(dataPath(GetParam()));
    expectShape(image, 3);
    for (int k = 0; k < 3; ++k) {
        expectPlane(image, k, rgb);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ThirdParty, Rgb16Fixture,
    ::testing::Values("rgb16-lzw-be-rows6.tif", "rgb16-deflate-pred-le-onestrip.tif",
                      "rgb16-none-be-rows2.tif", "rgb16-separate-none-le-rows5.tif",
                      "rgb16-separate-lzw-be-rows7.tif", "rgb16-tiled-deflate-le.tif",
                      "rgb16-tiled-separate-packbits-be.tif"));

// Only the scanline size decides: two 8-bit samples per pixel read as one 16-bit sample, the
// two bytes in the machine's order (both bytes hold the grey value here), whether the samples
// lie side by side or in planes of their own.
class TwoByteSamples : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoByteSamples, PassAsSixteenBits) {
    const Image<unsigned short> image = TiffImporter::readTiff16(dataPath(GetParam()));
    expectShape(image, 1);
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            ASSERT_EQ(image.pixelAtChecked(r, c, 0), (grey(r, c) & 0xFF) * 257u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ThirdParty, TwoByteSamples,
                         ::testing::Values("grey8x2-none-be.tif", "grey8x2-separate-le.tif"));

struct Refusal {
    const char* file;
    bool sixteen;  // readTiff16, else readTiff8
    const char* message;
};

class RefusedFixture : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedFixture, ThrowsTheReason) {
    const Refusal& refusal = GetParam();
    const std::string path = dataPath(refusal.file);
    const int descriptors = ko::test::openDescriptors();
    try {
        if (refusal.sixteen) {
            TiffImporter::readTiff16(path);
        } else {
            TiffImporter::readTiff8(path);
        }
        FAIL() << "read " << refusal.file;
    } catch (const ko::Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(refusal.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(ko::test::openDescriptors(), descriptors) << "the file was left open";
}

INSTANTIATE_TEST_SUITE_P(
    ThirdParty, RefusedFixture,
    ::testing::Values(
        Refusal{"rgb8-none-le.tif", false, "Input image is not an 8 bit grayscale image."},
        Refusal{"rgb8-none-le.tif", true, "Input image is not an 16 bit grayscale image."},
        Refusal{"grey8-lzw-be-rows5.tif", true, "Input image is not an 16 bit grayscale image."},
        Refusal{"grey16-none-le-rows3.tif", false, "Input image is not an 8 bit grayscale image."},
        Refusal{"grey32-none-le.tif", true, "Invalid channel depth: 2"},
        Refusal{"grey32-none-le.tif", false, "Input image is not an 8 bit grayscale image."},
        // Planes and tiles are refused as their striped twin is.
        Refusal{"rgb8-separate-le.tif", false, "Input image is not an 8 bit grayscale image."},
        Refusal{"rgb8-separate-le.tif", true, "Input image is not an 16 bit grayscale image."},
        Refusal{"rgb8-tiled-be.tif", false, "Input image is not an 8 bit grayscale image."},
        Refusal{"rgb8-tiled-be.tif", true, "Input image is not an 16 bit grayscale image."},
        Refusal{"grey16-tiled-be.tif", false, "Input image is not an 8 bit grayscale image."}));

}  // namespace
