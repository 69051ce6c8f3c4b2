#include <koImaging/exception.h>
#include <koImaging/metaimageimporter.h>

#include <gtest/gtest.h>

#include "test_metaimage_tempdir.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ko::MetaImageHeader;
using ko::MetaImageImporter;

using ko::test::TempDir;

// A full three-dimensional header: every key that the reader knows.
const char* const kFullHeader =
    "ObjectType = Image\n"
    "NDims = 3\n"
    "BinaryData = True\n"
    "BinaryDataByteOrderMSB = True\n"
    "CompressedData = True\n"
    "CompressedDataSize = 1234\n"
    "AnatomicalOrientation = RAI\n"
    "Position = 1.5 -2 3\n"
    "Orientation = 1 0 0 0 1 0 0 0 1\n"
    "ElementSpacing = 0.5 0.25 2\n"
    "DimSize = 4 5 6\n"
    "ElementNumberOfChannels = 3\n"
    "ElementType = MET_USHORT\n"
    "ElementDataFile = data.raw\n";

struct ReadCase {
    const char* name;
    std::string text;
    std::function<void(const MetaImageHeader&)> check;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

std::vector<float> floats(std::initializer_list<float> values) { return values; }

const ReadCase kReadCases[] = {
    {"FullHeader", kFullHeader,
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.objectType, "Image");
         EXPECT_EQ(h.nDims, 3);
         EXPECT_TRUE(h.binaryData);
         EXPECT_TRUE(h.binaryDataByteOrderMSB);
         EXPECT_TRUE(h.compressedData);
         EXPECT_EQ(h.compressedDataSize, 1234);
         EXPECT_EQ(h.anatomicalOrientation, "RAI");
         EXPECT_EQ(h.position, floats({1.5f, -2.0f, 3.0f}));
         EXPECT_EQ(h.orientation, floats({1, 0, 0, 0, 1, 0, 0, 0, 1}));
         EXPECT_EQ(h.elementSpacing, floats({0.5f, 0.25f, 2.0f}));
         EXPECT_EQ(h.dimSize, (std::vector<int>{4, 5, 6}));
         EXPECT_EQ(h.elementNumberOfChannels, 3);
         EXPECT_EQ(h.elementType, "MET_USHORT");
         EXPECT_EQ(h.elementDataFile, "data.raw");
     }},
    {"KeysTheReaderDoesNotTakeAreIgnored",
     "NDims = 3\nName = n\nID = 4\nModality = MET_MOD_CT\nHeaderSize = 7\nElementMin = 1\n"
     "ElementSize = 1 1 1\nElementByteOrderMSB = True\nWhatever = 1\nDimSize = 1 2 3\n",
     [](const MetaImageHeader& h) {
         MetaImageHeader fresh;
         EXPECT_EQ(h.name, fresh.name);
         EXPECT_EQ(h.id, -1);
         EXPECT_EQ(h.modality, "");
         EXPECT_EQ(h.headerSize, 0);
         EXPECT_EQ(h.elementMin, 0.0f);
         EXPECT_EQ(h.elementSize, fresh.elementSize);
         EXPECT_EQ(h.elementByteOrderMSB, "");
         EXPECT_EQ(h.dimSize, (std::vector<int>{1, 2, 3}));
     }},
    {"OffsetIsPosition", "NDims = 3\nDimSize = 1 1 1\nOffset = 1 2 3\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.position, floats({1, 2, 3}));
     }},
    {"OriginIsPosition", "NDims = 3\nDimSize = 1 1 1\nOrigin = 4 5 6\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.position, floats({4, 5, 6}));
     }},
    {"TransformMatrixIsOrientation",
     "NDims = 3\nDimSize = 1 1 1\nTransformMatrix = 1 2 3 4 5 6 7 8 9\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.orientation, floats({1, 2, 3, 4, 5, 6, 7, 8, 9}));
     }},
    {"RotationIsOrientation", "NDims = 3\nDimSize = 1 1 1\nRotation = 9 8 7 6 5 4 3 2 1\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.orientation, floats({9, 8, 7, 6, 5, 4, 3, 2, 1}));
     }},
    {"TwoDimensional", "NDims = 2\nDimSize = 640 480\nElementSpacing = 0.5 0.75\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.nDims, 2);
         EXPECT_EQ(h.dimSize, (std::vector<int>{640, 480, -1}));
         EXPECT_EQ(h.elementSpacing, floats({0.5f, 0.75f, 1.0f}));
     }},
    {"TwoDimensionalTakesThreeSpacings", "NDims = 2\nDimSize = 2 3\nElementSpacing = 1 2 3\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.elementSpacing, floats({1, 2, 3}));
     }},
    {"OtherDigitReadsByTwoDimensionalRules", "NDims = 4\nDimSize = 7 8\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.nDims, -1);
         EXPECT_EQ(h.dimSize, (std::vector<int>{7, 8, -1}));
     }},
    {"FlagsNeedTrueExactly",
     "NDims = 3\nDimSize = 1 1 1\nBinaryData = true\nCompressedData = TRUE\n"
     "BinaryDataByteOrderMSB = 1\n",
     [](const MetaImageHeader& h) {
         EXPECT_FALSE(h.binaryData);
         EXPECT_FALSE(h.compressedData);
         EXPECT_FALSE(h.binaryDataByteOrderMSB);
     }},
    {"FlagsAreNeverClearedAgain",
     "NDims = 3\nDimSize = 1 1 1\nBinaryData = True\nBinaryData = False\n",
     [](const MetaImageHeader& h) { EXPECT_TRUE(h.binaryData); }},
    {"RunsOfSpacesSeparateLikeOne", "NDims = 3\nDimSize  =   4    5  6   \nPosition =  1   2 3\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.dimSize, (std::vector<int>{4, 5, 6}));
         EXPECT_EQ(h.position, floats({1, 2, 3}));
     }},
    {"TabsDoNotSeparate", "NDims = 3\nDimSize = 1 1 1\nPosition = 1\t2 3 4\n",
     // "1\t2" is one token; std::stof reads its leading number.
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.position, floats({1, 3, 4}));
     }},
    {"CarriageReturnLineFeed",
     "ObjectType = Image\r\nNDims = 3\r\nDimSize = 4 5 6\r\nElementType = MET_FLOAT\r\n"
     "ElementDataFile = data.raw\r\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.objectType, "Image");
         EXPECT_EQ(h.dimSize, (std::vector<int>{4, 5, 6}));
         EXPECT_EQ(h.elementType, "MET_FLOAT");
         EXPECT_EQ(h.elementDataFile, "data.raw");
     }},
    {"LastLineWithoutLineFeed", "NDims = 3\nDimSize = 4 5 6",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.dimSize, (std::vector<int>{4, 5, 6}));
     }},
    {"LaterLinesOverwrite",
     "NDims = 3\nDimSize = 1 2 3\nPosition = 1 1 1\nDimSize = 7 8 9\nPosition = 2 2 2\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.dimSize, (std::vector<int>{7, 8, 9}));
         EXPECT_EQ(h.position, floats({2, 2, 2}));
     }},
    {"WrongCountLeavesPositionAndOrientation",
     "NDims = 3\nDimSize = 1 1 1\nPosition = 1 2 3\nPosition = 5 6\nOrientation = 1 2 3\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.position, floats({1, 2, 3}));
         EXPECT_EQ(h.orientation, std::vector<float>(9, 0.0f));
     }},
    {"ElementTypeUpToFirstSpace", "NDims = 3\nDimSize = 1 1 1\nElementType = MET_FLOAT more text\n",
     [](const MetaImageHeader& h) { EXPECT_EQ(h.elementType, "MET_FLOAT"); }},
    {"ElementDataFileUpToFirstSpace", "NDims = 3\nDimSize = 1 1 1\nElementDataFile = a.raw b.raw\n",
     [](const MetaImageHeader& h) { EXPECT_EQ(h.elementDataFile, "a.raw"); }},
    {"KeysAreCaseSensitive", "NDims = 3\nDimSize = 1 2 3\ndimsize = 4 5\nobjecttype = X\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.dimSize, (std::vector<int>{1, 2, 3}));
         EXPECT_EQ(h.objectType, "");
     }},
    {"LeadingAndTrailingWhitespaceOfLines", "NDims = 3\n \t DimSize = 1 2 3 \t \n\n\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.dimSize, (std::vector<int>{1, 2, 3}));
     }},
    {"FloatOutOfRangeDropsTheRestOfItsLine",
     "NDims = 3\nDimSize = 1 1 1\nElementSpacing = 7 1e40 9\nPosition = 1e-50 2 3\n"
     "Orientation = 1 2 3 4 1e99 6 7 8 9\nObjectType = After\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.elementSpacing, floats({7, 0, 0}));
         EXPECT_EQ(h.position, floats({0, 0, 0}));
         EXPECT_EQ(h.orientation, floats({1, 2, 3, 4, 0, 0, 0, 0, 0}));
         EXPECT_EQ(h.objectType, "After");
     }},
    {"FloatOutOfRangeInTwoDimensionalSpacing",
     "NDims = 2\nDimSize = 1 1\nElementSpacing = 3 1e40\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.elementSpacing, floats({3, 0, 0}));
     }},
    // What follows the ElementDataFile line may be the element data itself.
    {"ReadingEndsAtElementDataFile",
     std::string("NDims = 3\nDimSize = 1 2 3\nElementDataFile = LOCAL\nDimSize = 9 9\n"
                 "ElementType = MET_DOUBLE\nElementNumberOfChannels = 0\n\x01\x02\xff\n") +
         std::string(1, '\0') + "DimSize = x y z\n",
     [](const MetaImageHeader& h) {
         EXPECT_EQ(h.dimSize, (std::vector<int>{1, 2, 3}));
         EXPECT_EQ(h.elementDataFile, "LOCAL");
         EXPECT_EQ(h.elementType, "");
     }},
};

class MetaImageRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MetaImageRead, ReadsTheFields) {
    TempDir dir;
    const MetaImageHeader header =
        MetaImageImporter::readMetaImage(dir.write("h.mhd", GetParam().text));
    GetParam().check(header);
}

INSTANTIATE_TEST_SUITE_P(Cases, MetaImageRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::string text;
    std::string message;  // what() of the ko::Exception
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.name; }

const ErrorCase kErrorCases[] = {
    {"NoNDims", "DimSize = 1 2 3\n", "Could not find dimensions of given meta image."},
    {"NDimsWithoutSpaces", "NDims=3\nDimSize = 1 2 3\n",
     "Could not find dimensions of given meta image."},
    {"NDimsOnlyAfterTheHeaderEnds", "DimSize = 1 2 3\nElementDataFile = LOCAL\nNDims = 3\n",
     "Could not find dimensions of given meta image."},
    {"Empty", "", "Could not find dimensions of given meta image."},
    {"NoDimSize", "NDims = 3\nElementType = MET_UCHAR\n",
     "MetaImage does not contain dimension information."},
    {"NoDimSizeBeforeElementDataFile", "NDims = 3\nElementDataFile = d.raw\nDimSize = 1 2 3\n",
     "MetaImage does not contain dimension information."},
    {"DimSizeTwoOfThree", "NDims = 3\nDimSize = 1 2\n",
     "DimSize in MetaImage file did not contain 3 numbers"},
    {"DimSizeTabSeparated", "NDims = 3\nDimSize = 1\t2 3\n",
     "DimSize in MetaImage file did not contain 3 numbers"},
    {"DimSizeThreeOfTwo", "NDims = 2\nDimSize = 1 2 3\n",
     "DimSize in MetaImage file did not contain 2 numbers"},
    {"SpacingTwoOfThree", "NDims = 3\nDimSize = 1 2 3\nElementSpacing = 1 1\n",
     "ElementSpacing in MetaImage file did not contain 3 numbers"},
    {"SpacingFourInTwoDimensions", "NDims = 2\nDimSize = 1 2\nElementSpacing = 1 1 1 1\n",
     "ElementSpacing in MetaImage file did not contain 2 or 3 numbers"},
    {"SpacingOneInTwoDimensions", "NDims = 2\nDimSize = 1 2\nElementSpacing = 1\n",
     "ElementSpacing in MetaImage file did not contain 2 or 3 numbers"},
    {"UnsupportedElementType", "NDims = 3\nDimSize = 1 2 3\nElementType = MET_DOUBLE\n",
     "Trying to read volume of unsupported data type\n"
     "Exception thrown at line 215 in file koImaging/src/metaimageimporter.cpp"},
    {"ElementTypeCaseMatters", "NDims = 3\nDimSize = 1 2 3\nElementType = met_float\n",
     "Trying to read volume of unsupported data type\n"
     "Exception thrown at line 215 in file koImaging/src/metaimageimporter.cpp"},
    {"NoChannels", "NDims = 3\nDimSize = 1 2 3\nElementNumberOfChannels = 0\n",
     "Error in reading the number of components in the MetaImageImporter"},
    {"NegativeChannels", "NDims = 3\nDimSize = 1 2 3\nElementNumberOfChannels = -2\n",
     "Error in reading the number of components in the MetaImageImporter"},
};

class MetaImageReadError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MetaImageReadError, ThrowsItsMessage) {
    TempDir dir;
    const std::string path = dir.write("h.mhd", GetParam().text);
    try {
        MetaImageImporter::readMetaImage(path);
        FAIL() << "no exception";
    } catch (const ko::Exception& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MetaImageReadError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers that are no numbers at all leave as the standard library's own errors.
TEST(MetaImageReadStdError, BadNumbersLeaveAsStandardExceptions) {
    TempDir dir;
    auto read = [&](const std::string& text) {
        MetaImageImporter::readMetaImage(dir.write("h.mhd", text));
    };
    EXPECT_THROW(read("NDims = 3\nDimSize = a b c\n"), std::invalid_argument);
    EXPECT_THROW(read("NDims = 3\nDimSize = 1 2 99999999999\n"), std::out_of_range);
    EXPECT_THROW(read("NDims = 3\nDimSize = 1 2 3\nCompressedDataSize = x\n"),
                 std::invalid_argument);
    EXPECT_THROW(read("NDims = 3\nDimSize = 1 2 3\nElementNumberOfChannels = \n"),
                 std::invalid_argument);
    EXPECT_THROW(read("NDims = 3\nDimSize = 1 2 3\nElementSpacing = x 1 1\n"),
                 std::invalid_argument);
    EXPECT_THROW(read("NDims = 3\nDimSize = 1 2 3\nPosition = 1 2 -\n"), std::invalid_argument);
    // An NDims line too short to hold the digit.
    EXPECT_THROW(read("NDims =\nDimSize = 1 2 3\n"), std::out_of_range);
}

TEST(MetaImageReadPath, EmptyPathIsRefused) {
    try {
        MetaImageImporter::readMetaImage("");
        FAIL() << "no exception";
    } catch (const ko::Exception& e) {
        EXPECT_STREQ(e.what(), "Given MetaImage filename is not valid.");
    }
}

TEST(MetaImageReadPath, MissingFileIsFileNotFound) {
    TempDir dir;
    const std::string path = (dir.path() / "missing.mhd").string();
    try {
        MetaImageImporter::readMetaImage(path);
        FAIL() << "no exception";
    } catch (const ko::FileNotFoundException& e) {
        EXPECT_EQ(std::string(e.what()), "Could not find file: " + path);
    }
}

TEST(MetaImageReadPath, FolderIsNoHeader) {
    TempDir dir;
    EXPECT_THROW(MetaImageImporter::readMetaImage(dir.path().string()), ko::Exception);
}

TEST(MetaImageReadPath, DataFileLiesBesideTheHeader) {
    TempDir dir;
    const std::string text = "NDims = 2\nDimSize = 1 1\nElementDataFile = data.raw\n";
    const std::string slashed = dir.write("h.mhd", text);
    EXPECT_EQ(MetaImageImporter::readMetaImage(slashed).elementDataFilePath,
              dir.path().string() + "/data.raw");

    // A backslash separates the folder as well; the path is joined with this platform's '/'.
    const std::string backslashed = dir.path().string() + "/sub\\h.mhd";
    dir.write("sub\\h.mhd", text);
    EXPECT_EQ(MetaImageImporter::readMetaImage(backslashed).elementDataFilePath,
              dir.path().string() + "/sub/data.raw");
}

TEST(MetaImageReadPath, BareHeaderNameGivesBareDataFileName) {
    TempDir dir;
    dir.write("h.mhd", "NDims = 3\nDimSize = 1 1 1\nElementDataFile = data.raw\n");
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string resolved;
    EXPECT_NO_THROW(resolved = MetaImageImporter::readMetaImage("h.mhd").elementDataFilePath);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(resolved, "data.raw");
}

// A line of 64 KiB is read; one byte more is no header line, before or after NDims.
TEST(MetaImageReadLines, LongerThan64KiBIsRefused) {
    TempDir dir;
    const std::string longest = "ObjectType = " + std::string(65536 - 13, 'x');
    const std::string tail = "\nDimSize = 1 2 3\nElementDataFile = d.raw\n";
    const std::string ok = dir.write("ok.mhd", longest + "\nNDims = 3" + tail);
    EXPECT_EQ(MetaImageImporter::readMetaImage(ok).objectType.size(), 65536u - 13);
    for (const std::string& text :
         {longest + "y\nNDims = 3" + tail, "NDims = 3\n" + longest + "y" + tail,
          "NDims = 3" + tail.substr(0, 17) + std::string(100000, '\0')}) {
        const std::string path = dir.write("long.mhd", text);
        try {
            MetaImageImporter::readMetaImage(path);
            ADD_FAILURE() << "read a header line of " << text.size() << " bytes";
        } catch (const ko::Exception& e) {
            EXPECT_STREQ(e.what(), "MetaImage header line is longer than 65536 bytes.");
        }
    }
}

TEST(MetaImageHeaderModel, Defaults) {
    const MetaImageHeader h;
    EXPECT_EQ(h.nDims, -1);
    EXPECT_EQ(h.id, -1);
    EXPECT_EQ(h.position, std::vector<float>(3, 0.0f));
    EXPECT_EQ(h.elementSpacing, std::vector<float>(3, 0.0f));
    EXPECT_EQ(h.elementSize, std::vector<float>(3, 0.0f));
    EXPECT_EQ(h.orientation, std::vector<float>(9, 0.0f));
    EXPECT_EQ(h.dimSize, std::vector<int>(3, 0));
    EXPECT_FALSE(h.binaryData || h.binaryDataByteOrderMSB || h.compressedData);
    EXPECT_EQ(h.headerSize, 0);
    EXPECT_EQ(h.compressedDataSize, 0);
    EXPECT_EQ(h.elementNumberOfChannels, 0);
    EXPECT_EQ(h.elementMin, 0.0f);
    EXPECT_EQ(h.elementMax, 0.0f);
    for (const std::string* s :
         {&h.objectType, &h.name, &h.elementByteOrderMSB, &h.anatomicalOrientation, &h.modality,
          &h.elementType, &h.elementDataFile, &h.elementDataFilePath}) {
        EXPECT_TRUE(s->empty());
    }
}

TEST(MetaImageHeaderModel, CopiesAreDeep) {
    MetaImageHeader source;
    source.elementDataFilePath = "/a/b.raw";
    source.position = {1, 2, 3};
    MetaImageHeader copy(source);
    EXPECT_EQ(copy.elementDataFilePath, "/a/b.raw");
    copy.position[0] = 9;
    copy.dimSize[1] = 9;
    EXPECT_EQ(source.position[0], 1.0f);
    EXPECT_EQ(source.dimSize[1], 0);

    MetaImageHeader assigned;
    assigned = source;
    EXPECT_EQ(assigned.position, source.position);
    EXPECT_EQ(assigned.elementDataFilePath, source.elementDataFilePath);
}

}  // namespace
