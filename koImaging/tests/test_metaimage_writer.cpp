#include <koImaging/exception.h>
#include <koImaging/metaimageexporter.h>
#include <koImaging/metaimageimporter.h>

#include <gtest/gtest.h>

#include "test_metaimage_tempdir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ko::MetaImageExporter;
using ko::MetaImageHeader;
using ko::MetaImageImporter;

using ko::test::TempDir;

std::string text(const MetaImageHeader& header) {
    std::ostringstream out;
    out << header;
    return out.str();
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

MetaImageHeader minimal() {
    MetaImageHeader h;
    h.nDims = 3;
    h.dimSize = {4, 5, 6};
    h.elementDataFile = "data.raw";
    return h;
}

TEST(MetaImageWrite, MinimalHeaderGivesSixLines) {
    EXPECT_EQ(text(minimal()),
              "NDims = 3\n"
              "BinaryData = False\n"
              "BinaryDataByteOrderMSB = False\n"
              "DimSize = 4 5 6 \n"
              "CompressedData = False\n"
              "ElementDataFile = data.raw\n");
}

TEST(MetaImageWrite, EveryFieldInItsOrder) {
    MetaImageHeader h = minimal();
    h.objectType = "Image";
    h.name = "volume";
    h.id = 0;
    h.binaryData = true;
    h.binaryDataByteOrderMSB = true;
    h.elementByteOrderMSB = "False";
    h.position = {1.5f, 2, 3};
    h.orientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    h.anatomicalOrientation = "RAI";
    h.elementSpacing = {0.5f, 0.25f, 1.0f / 3.0f};
    h.headerSize = -1;
    h.compressedData = true;
    h.compressedDataSize = 2048;
    h.modality = "MET_MOD_CT";
    h.elementMin = -1;
    h.elementMax = 4095;
    h.elementNumberOfChannels = 1;
    h.elementSize = {1, 1, 2};
    h.elementType = "MET_SHORT";
    h.elementDataFilePath = "/never/written.raw";
    EXPECT_EQ(text(h),
              "ObjectType = Image\n"
              "NDims = 3\n"
              "Name = volume\n"
              "ID = 0\n"
              "BinaryData = True\n"
              "BinaryDataByteOrderMSB = True\n"
              "ElementByteOrderMSB = False\n"
              "Position = 1.5 2 3 \n"
              "Orientation = 1 0 0 0 1 0 0 0 1 \n"
              "AnatomicalOrientation = RAI\n"
              "ElementSpacing = 0.5 0.25 0.333333 \n"
              "DimSize = 4 5 6 \n"
              "HeaderSize = -1\n"
              "CompressedData = True\n"
              "CompressedDataSize = 2048\n"
              "Modality = MET_MOD_CT\n"
              "ElementMin = -1\n"
              "ElementMax = 4095\n"
              "ElementNumberOfChannels = 1\n"
              "ElementSize = 1 1 2 \n"
              "ElementType = MET_SHORT\n"
              "ElementDataFile = data.raw\n");
}

// A vector is written when any element is non-zero, whatever the sum.
TEST(MetaImageWrite, VectorsWithAZeroSumAreWritten) {
    MetaImageHeader h = minimal();
    h.position = {1, -1, 0};
    h.elementSize = {0, 0, 0};
    const std::string out = text(h);
    EXPECT_NE(out.find("Position = 1 -1 0 \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ElementSize"), std::string::npos) << out;
}

TEST(MetaImageWrite, ElementRangeWhenEitherBoundIsNonZero) {
    MetaImageHeader h = minimal();
    h.elementMin = 0;
    h.elementMax = 255;
    EXPECT_NE(text(h).find("ElementMin = 0\nElementMax = 255\n"), std::string::npos);
    h.elementMax = 0;
    EXPECT_EQ(text(h).find("ElementM"), std::string::npos);
}

TEST(MetaImageWrite, TwoDimensionalDimSizeHasTwoValues) {
    MetaImageHeader h = minimal();
    h.nDims = 2;
    h.dimSize = {640, 480, -1};
    EXPECT_NE(text(h).find("DimSize = 640 480 \n"), std::string::npos);
    // Only the first two count: a 2-D header of zero sizes is refused.
    h.dimSize = {0, 0, -1};
    EXPECT_THROW(text(h), ko::Exception);
}

TEST(MetaImageWrite, RequiredFieldsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        MetaImageHeader header;
        const char* message;
    };
    MetaImageHeader noDimSize = minimal();
    noDimSize.dimSize = {0, 0, 0};
    MetaImageHeader noFile = minimal();
    noFile.elementDataFile.clear();
    MetaImageHeader badDims = minimal();
    badDims.nDims = 0;
    badDims.dimSize = {0, 0, 0};
    MetaImageHeader oneDim = minimal();
    oneDim.nDims = 1;
    MetaImageHeader fourDims = minimal();
    fourDims.nDims = 4;
    const Case cases[] = {
        {MetaImageHeader(), "NDims is a required meta image field."},
        {badDims, "NDims is a required meta image field."},
        {noDimSize, "DimSize is a required meta image field."},
        {noFile, "Element data file is required for meta image."},
        {oneDim, "NDims of a meta image must be 2 or 3, not 1."},
        {fourDims, "NDims of a meta image must be 2 or 3, not 4."},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        try {
            out << c.header;
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const ko::Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(out.str(), "");
    }
}

TEST(MetaImageExport, WritesTheFile) {
    TempDir dir;
    const std::string path = dir.file("out.mhd");
    {
        std::ofstream old(path);
        old << "an older and much longer header than the new one\n";
    }
    MetaImageExporter::writeMetaImageHeader(path, minimal());
    EXPECT_EQ(contents(path), text(minimal()));
}

TEST(MetaImageExport, RefusedHeaderLeavesTheFileAlone) {
    TempDir dir;
    const std::string fresh = dir.file("fresh.mhd");
    EXPECT_THROW(MetaImageExporter::writeMetaImageHeader(fresh, MetaImageHeader()), ko::Exception);
    EXPECT_FALSE(fs::exists(fresh));

    const std::string existing = dir.file("existing.mhd");
    MetaImageExporter::writeMetaImageHeader(existing, minimal());
    MetaImageHeader noFile = minimal();
    noFile.elementDataFile.clear();
    EXPECT_THROW(MetaImageExporter::writeMetaImageHeader(existing, noFile), ko::Exception);
    EXPECT_EQ(contents(existing), text(minimal()));
}

TEST(MetaImageExport, UnopenableFile) {
    TempDir dir;
    const std::string path = dir.file("no/such/folder.mhd");
    try {
        MetaImageExporter::writeMetaImageHeader(path, minimal());
        FAIL() << "no exception";
    } catch (const ko::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open file " + path + " to write to.");
    }
}

// A write that fails halfway leaves the previous header whole and no partial file beside it.
TEST(MetaImageExport, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("kept.mhd");
    MetaImageExporter::writeMetaImageHeader(path, minimal());
    MetaImageHeader longer = minimal();
    longer.objectType = "Image";
    {
        ko::test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        try {
            MetaImageExporter::writeMetaImageHeader(path, longer);
            ADD_FAILURE() << "no exception";
        } catch (const ko::Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Could not write to file " + path + ".");
        }
    }
    EXPECT_EQ(contents(path), text(minimal()));
    EXPECT_EQ(ko::test::filesIn(dir.path()), std::vector<std::string>{"kept.mhd"});

    MetaImageExporter::writeMetaImageHeader(path, longer);
    EXPECT_EQ(contents(path), text(longer));
    EXPECT_EQ(ko::test::filesIn(dir.path()), std::vector<std::string>{"kept.mhd"});
}

// The replacement keeps the permissions of the file it replaces, and a link keeps pointing at
// the file it names, which gets the new text.
TEST(MetaImageExport, ReplacementKeepsPermissionsAndLinks) {
    TempDir dir;
    const std::string path = dir.file("target.mhd");
    MetaImageExporter::writeMetaImageHeader(path, minimal());
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = dir.file("link.mhd");
    fs::create_symlink(path, link);
    MetaImageHeader other = minimal();
    other.name = "other";
    MetaImageExporter::writeMetaImageHeader(link, other);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(path), text(other));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ko::test::filesIn(dir.path()), (std::vector<std::string>{"link.mhd", "target.mhd"}));
}

TEST(MetaImageExport, FailedWriteIsReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    try {
        MetaImageExporter::writeMetaImageHeader("/dev/full", minimal());
        FAIL() << "no exception";
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "Could not write to file /dev/full.");
    }
}

// Every NDims the writer accepts comes back from the reader with its sizes; the others are
// refused before a line is written.
TEST(MetaImageRoundTrip, EveryDimensionCount) {
    TempDir dir;
    const std::string path = dir.file("dims.mhd");
    for (int nDims = -1; nDims <= 5; ++nDims) {
        SCOPED_TRACE(nDims);
        MetaImageHeader h = minimal();
        h.nDims = nDims;
        h.dimSize = {7, 8, nDims == 2 ? -1 : 9};
        std::ostringstream out;
        try {
            out << h;
        } catch (const ko::Exception& e) {
            EXPECT_EQ(out.str(), "");
            EXPECT_FALSE(nDims == 2 || nDims == 3) << e.what();
            continue;
        }
        MetaImageExporter::writeMetaImageHeader(path, h);
        const MetaImageHeader back = MetaImageImporter::readMetaImage(path);
        EXPECT_EQ(back.nDims, nDims);
        EXPECT_EQ(back.dimSize, h.dimSize);
    }
}

// What the writer emits, the reader reads back: random headers of the fields the reader takes.
TEST(MetaImageRoundTrip, RandomHeaders) {
    TempDir dir;
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Quarters are exact in the six digits that a fresh stream writes.
    auto value = [&]() {
        return pick(0, 3) == 0 ? 0.0f : static_cast<float>(pick(-4000, 4000)) / 4;
    };
    const char* const types[] = {"MET_SHORT", "MET_USHORT", "MET_CHAR", "MET_UCHAR",
                                 "MET_INT",   "MET_UINT",   "MET_FLOAT"};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        MetaImageHeader h;
        h.nDims = pick(2, 3);
        h.dimSize = {pick(1, 5000), pick(1, 5000), h.nDims == 3 ? pick(1, 5000) : -1};
        h.objectType = pick(0, 1) ? "Image" : "";
        h.anatomicalOrientation = pick(0, 1) ? "RAI" : "";
        h.binaryData = pick(0, 1);
        h.binaryDataByteOrderMSB = pick(0, 1);
        h.compressedData = pick(0, 1);
        h.compressedDataSize = h.compressedData ? pick(0, 1 << 30) : 0;
        for (float& v : h.position) v = value();
        for (float& v : h.orientation) v = value();
        for (float& v : h.elementSpacing) v = value();
        if (h.nDims == 2 && h.elementSpacing != std::vector<float>(3, 0.0f)) {
            h.elementSpacing[2] = 1.0f;  // what a two-dimensional header reads without a third
        }
        h.elementNumberOfChannels = pick(0, 4);
        h.elementType = pick(0, 1) ? types[pick(0, 6)] : "";
        h.elementDataFile = "data" + std::to_string(round) + ".raw";

        const std::string path = dir.file("round.mhd");
        MetaImageExporter::writeMetaImageHeader(path, h);
        const MetaImageHeader back = MetaImageImporter::readMetaImage(path);

        EXPECT_EQ(back.nDims, h.nDims);
        EXPECT_EQ(back.dimSize, h.dimSize);
        EXPECT_EQ(back.objectType, h.objectType);
        EXPECT_EQ(back.anatomicalOrientation, h.anatomicalOrientation);
        EXPECT_EQ(back.binaryData, h.binaryData);
        EXPECT_EQ(back.binaryDataByteOrderMSB, h.binaryDataByteOrderMSB);
        EXPECT_EQ(back.compressedData, h.compressedData);
        EXPECT_EQ(back.compressedDataSize, h.compressedDataSize);
        EXPECT_EQ(back.position, h.position);
        EXPECT_EQ(back.orientation, h.orientation);
        EXPECT_EQ(back.elementSpacing, h.elementSpacing);
        EXPECT_EQ(back.elementNumberOfChannels, h.elementNumberOfChannels);
        EXPECT_EQ(back.elementType, h.elementType);
        EXPECT_EQ(back.elementDataFile, h.elementDataFile);
        EXPECT_EQ(back.elementDataFilePath, dir.file(h.elementDataFile));
    }
}

}  // namespace
