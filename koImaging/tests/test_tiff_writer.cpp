// TiffExporter: round trips through the readers, the path rule, the tags, refusals and failures.
#include <koImaging/exception.h>
#include <koImaging/tiffexporter.h>
#include <koImaging/tiffimporter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_metaimage_tempdir.h"
#include "test_tiff_support.h"

namespace {

using ko::Image;
using ko::ImageLayout;
using ko::TiffExporter;
using ko::TiffImporter;
using ko::test::ScratchDir;

template <class T>
Image<T> pattern(int width, int height, int channels,
                 ImageLayout::Type layout = ImageLayout::ROW_MAJOR) {
    Image<T> image(width, height, channels, layout);
    for (int c = 0; c < channels; ++c) {
        for (int r = 0; r < height; ++r) {
            for (int col = 0; col < width; ++col) {
                image.setPixel(r, col, c, static_cast<T>(40503u * r + 977u * col + 21011u * c + 1));
            }
        }
    }
    return image;
}

template <class T>
std::vector<T> elements(const Image<T>& image) {
    return std::vector<T>(image.data(), image.data() + image.size());
}

template <class T>
void expectSameImage(const Image<T>& actual, const Image<T>& expected) {
    EXPECT_EQ(actual.width(), expected.width());
    EXPECT_EQ(actual.height(), expected.height());
    EXPECT_EQ(actual.channels(), expected.channels());
    EXPECT_EQ(actual.layoutType(), ImageLayout::ROW_MAJOR);
    ASSERT_EQ(actual.size(), expected.size());
    const auto mismatch =
        std::mismatch(actual.data(), actual.data() + actual.size(), expected.data());
    EXPECT_EQ(mismatch.first - actual.data(), actual.size()) << "first differing element";
}

TEST(TiffRoundTrip, Grey8) {
    ScratchDir dir;
    std::string path = dir.path("grey8.tif");
    const Image<unsigned char> image = pattern<unsigned char>(29, 17, 1);
    TiffExporter::writeTiff(path, image);
    expectSameImage(TiffImporter::readTiff8(path), image);
}

TEST(TiffRoundTrip, Grey16AndRgb16) {
    ScratchDir dir;
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        std::string path = dir.path("image16.tif");
        const Image<unsigned short> image = pattern<unsigned short>(31, 13, channels);
        TiffExporter::writeTiff(path, image);
        expectSameImage(TiffImporter::readTiff16(path), image);
    }
}

// Large enough that the readers' planes grow twice while the rows come in.
TEST(TiffRoundTrip, ImagesLargerThanTheFirstAllocation) {
    ScratchDir dir;
    std::string path = dir.path("large.tif");
    Image<unsigned char> grey8(6000, 7000, 1);
    for (int i = 0; i < grey8.size(); ++i) {
        grey8.data()[i] = static_cast<unsigned char>(i % 251);
    }
    TiffExporter::writeTiff(path, grey8);
    expectSameImage(TiffImporter::readTiff8(path), grey8);

    Image<unsigned short> grey16(4096, 4500, 1);
    for (int i = 0; i < grey16.size(); ++i) {
        grey16.data()[i] = static_cast<unsigned short>(i % 65521);
    }
    TiffExporter::writeTiff(path, grey16);
    expectSameImage(TiffImporter::readTiff16(path), grey16);
}

TEST(TiffRoundTrip, Rgb8IsRefusedByBothReaders) {
    ScratchDir dir;
    std::string path = dir.path("rgb8.tif");
    TiffExporter::writeTiff(path, pattern<unsigned char>(8, 4, 3));
    EXPECT_THROW(TiffImporter::readTiff8(path), ko::Exception);
    EXPECT_THROW(TiffImporter::readTiff16(path), ko::Exception);
}

// One channel goes out in storage order, three channels pixel by pixel in row order.
TEST(TiffRoundTrip, LayoutsOtherThanRowMajor) {
    ScratchDir dir;
    std::string path = dir.path("layout.tif");
    const Image<unsigned short> grey = pattern<unsigned short>(6, 4, 1, ImageLayout::COLUMN_MAJOR);
    TiffExporter::writeTiff(path, grey);
    const Image<unsigned short> storage = TiffImporter::readTiff16(path);
    EXPECT_EQ(elements(storage), elements(grey));

    const Image<unsigned short> rgb = pattern<unsigned short>(6, 4, 3, ImageLayout::COLUMN_MAJOR);
    TiffExporter::writeTiff(path, rgb);
    expectSameImage(TiffImporter::readTiff16(path), pattern<unsigned short>(6, 4, 3));
}

TEST(TiffWriter, WritesOneUncompressedStripWithTheTags) {
    ScratchDir dir;
    struct Case {
        int channels;
        bool sixteen;
        std::uint32_t bits;
        std::uint32_t photometric;
    };
    for (const Case& c :
         {Case{1, false, 8, 1}, Case{3, false, 8, 2}, Case{1, true, 16, 1}, Case{3, true, 16, 2}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        std::string path = dir.path("tags.tif");
        if (c.sixteen) {
            TiffExporter::writeTiff(path, pattern<unsigned short>(5, 7, c.channels));
        } else {
            TiffExporter::writeTiff(path, pattern<unsigned char>(5, 7, c.channels));
        }
        const auto tags = ko::test::readTags(ko::test::readFile(path));
        EXPECT_EQ(tags.at(256), 5u);
        EXPECT_EQ(tags.at(257), 7u);
        EXPECT_EQ(tags.at(277), static_cast<std::uint32_t>(c.channels));
        if (c.channels == 1) {
            EXPECT_EQ(tags.at(258), c.bits);
        }
        EXPECT_EQ(tags.at(262), c.photometric);
        EXPECT_EQ(tags.at(278), 7u);  // one strip
        EXPECT_EQ(tags.at(274), 1u);
        EXPECT_EQ(tags.at(284), 1u);
        EXPECT_TRUE(tags.count(259) == 0 || tags.at(259) == 1u) << "compressed";
        EXPECT_EQ(tags.at(279), 5u * 7u * c.channels * (c.bits / 8));
    }
}

TEST(TiffWriter, AppendsTifWhenThePathHasNoDot) {
    ScratchDir dir;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path(""));
    std::string path = "plain";
    TiffExporter::writeTiff(path, pattern<unsigned char>(3, 2, 1));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(path, "plain.tif");
    EXPECT_TRUE(std::filesystem::exists(dir.path("plain.tif")));

    // A dot anywhere counts, a folder's included.
    std::filesystem::create_directory(dir.path("folder.d"));
    std::string dotted = dir.path("folder.d/name");
    const std::string before = dotted;
    TiffExporter::writeTiff(dotted, pattern<unsigned char>(3, 2, 1));
    EXPECT_EQ(dotted, before);
    EXPECT_TRUE(std::filesystem::exists(before));
}

void expectRefusal(std::string& path, const Image<unsigned short>& image, const char* start) {
    try {
        TiffExporter::writeTiff(path, image);
        FAIL() << "wrote " << path;
    } catch (const ko::Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
    }
}

TEST(TiffWriter, RefusesBeforeTouchingTheFile) {
    ScratchDir dir;
    std::string empty;
    expectRefusal(empty, pattern<unsigned short>(2, 2, 1), "Output tiff path is not valid.");

    struct Case {
        int width, height, channels;
        const char* message;
    };
    for (const Case& c : {Case{4, 4, 2, "Only images of 1 or 3 channels can be written"},
                          Case{4, 4, 4, "Only images of 1 or 3 channels can be written"},
                          Case{4, 4, 0, "Only images of 1 or 3 channels can be written"},
                          Case{0, 4, 1, "Image to write as TIFF has no pixels"},
                          Case{4, 0, 3, "Image to write as TIFF has no pixels"}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels);
        std::string path = dir.path("refused");
        expectRefusal(path, Image<unsigned short>(c.width, c.height, c.channels), c.message);
        EXPECT_EQ(path, dir.path("refused"));
        EXPECT_FALSE(std::filesystem::exists(dir.path("refused.tif")));
    }
}

TEST(TiffWriter, ReportsAFileThatCannotBeOpened) {
    ScratchDir dir;
    std::string path = dir.path("missing/folder/out");
    expectRefusal(path, pattern<unsigned short>(2, 2, 1), "Error openning tif file for writing: ");
    EXPECT_EQ(path, dir.path("missing/folder/out.tif"));
}

// A file-size limit lets the header through and fails the pixels and the directory, which
// libtiff writes when the file is closed.
TEST(TiffWriter, ReportsAFailedWrite) {
    ScratchDir dir;
    std::string path = dir.path("limited.tif");
    const int descriptors = ko::test::openDescriptors();
    bool thrown = false;
    {
        ko::test::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        try {
            TiffExporter::writeTiff(path, pattern<unsigned short>(100, 100, 1));
        } catch (const ko::Exception& e) {
            thrown = true;
            EXPECT_EQ(std::string(e.what()), "Error closing tif file: " + path);
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(ko::test::openDescriptors(), descriptors);
}

// A failed write leaves the file it would have replaced as it was, and nothing else behind.
TEST(TiffWriter, AFailedWriteKeepsTheOldFile) {
    ScratchDir dir;
    std::string path = dir.path("kept.tif");
    TiffExporter::writeTiff(path, pattern<unsigned short>(4, 3, 1));
    const std::string before = ko::test::readFile(path);
    {
        ko::test::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        EXPECT_THROW(TiffExporter::writeTiff(path, pattern<unsigned short>(100, 100, 3)),
                     ko::Exception);
    }
    EXPECT_EQ(ko::test::readFile(path), before);
    EXPECT_EQ(ko::test::filesIn(dir.path("")), std::vector<std::string>{"kept.tif"});

    TiffExporter::writeTiff(path, pattern<unsigned short>(100, 100, 3));
    expectSameImage(TiffImporter::readTiff16(path), pattern<unsigned short>(100, 100, 3));
    EXPECT_EQ(ko::test::filesIn(dir.path("")), std::vector<std::string>{"kept.tif"});
}

}  // namespace
