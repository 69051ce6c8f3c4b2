// Bad and hostile files: every one gives a ko::Exception, closes the file and costs no memory
// beyond what its data justifies.
#include <koImaging/exception.h>
#include <koImaging/tiffimporter.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_tiff_support.h"

namespace {

using ko::Image;
using ko::TiffImporter;
using ko::test::craftTiff;
using ko::test::ScratchDir;
using ko::test::stripEntries;
using ko::test::tileEntries;

enum class Reader { Eight, Sixteen };

// Runs the reader and returns the message of the ko::Exception it must throw.
std::string refusal(Reader reader, const std::string& path) {
    try {
        if (reader == Reader::Eight) {
            TiffImporter::readTiff8(path);
        } else {
            TiffImporter::readTiff16(path);
        }
    } catch (const ko::Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "read " << path;
    return {};
}

struct Hostile {
    const char* name;
    Reader reader;
    std::string bytes;
    const char* message;  // start of the expected message; empty: any ko::Exception
};

std::ostream& operator<<(std::ostream& out, const Hostile& h) { return out << h.name; }

std::string pixels(std::size_t n) { return std::string(n, '\x5a'); }

std::vector<Hostile> hostileFiles() {
    constexpr std::uint16_t kWidthTag = 256;
    constexpr std::uint16_t kLengthTag = 257;
    const char* tooLarge = "Input image is too large (2^31 elements or more): ";
    const char* rowError = "Error reading row 0 of tif file: ";
    return {
        // libtiff itself refuses a directory without the size tags.
        {"NoWidth", Reader::Eight, craftTiff(stripEntries(4, 4, 8, 1, 16, kWidthTag), pixels(16)),
         "Could not find file: "},
        {"NoLength", Reader::Sixteen,
         craftTiff(stripEntries(4, 4, 16, 1, 32, kLengthTag), pixels(32)), "Could not find file: "},
        {"ZeroWidth8", Reader::Eight, craftTiff(stripEntries(0, 4, 8, 1, 16), pixels(16)), ""},
        {"ZeroWidth16", Reader::Sixteen, craftTiff(stripEntries(0, 4, 16, 1, 16), pixels(16)), ""},
        {"ZeroHeight", Reader::Sixteen, craftTiff(stripEntries(4, 0, 16, 1, 16), pixels(16)), ""},
        // Exactly 2^31 elements, and a width beyond int with one row: the row copies would
        // overflow their int offsets.
        {"TwoToThe31", Reader::Eight, craftTiff(stripEntries(65536, 32768, 8, 1, 64), pixels(64)),
         tooLarge},
        {"WidthBeyondInt", Reader::Eight,
         craftTiff(stripEntries(0x80000001u, 1, 8, 1, 64), pixels(64)), tooLarge},
        {"ThreeSamplesPastTheLimit", Reader::Sixteen,
         craftTiff(stripEntries(32768, 21846, 16, 3, 64), pixels(64)), tooLarge},
        {"LargestSizes", Reader::Sixteen,
         craftTiff(stripEntries(0xFFFFFFFFu, 0xFFFFFFFFu, 16, 1, 64), pixels(64)), ""},
        // 186 bytes that claim a row of 2^31 - 1 pixels.
        {"WidthTwoToThe31Minus1", Reader::Eight,
         craftTiff(stripEntries(0x7FFFFFFFu, 1, 8, 1, 64), pixels(64)), rowError},
        // Tiles that the file cannot hold: past its end, or more than their bytes decode to.
        {"TilePastTheEnd", Reader::Sixteen, craftTiff(tileEntries(16, 16, 1, 512), pixels(64)),
         rowError},
        {"TileLargerThanItsLzwBytes", Reader::Eight,
         craftTiff(tileEntries(46000, 8, 5, 64), pixels(64)), rowError},
        // A header that claims far more rows than the file holds.
        {"StripShorterThanARow", Reader::Eight,
         craftTiff(stripEntries(64, 64, 8, 1, 16), pixels(16)), rowError},
        {"StripPastTheEnd", Reader::Sixteen, craftTiff(stripEntries(8, 8, 16, 1, 128), pixels(16)),
         rowError},
        {"NotATiff", Reader::Eight, "P5\n4 4\n255\n" + pixels(16), "Could not find file: "},
        {"EmptyFile", Reader::Sixteen, "", "Could not find file: "},
        {"HeaderOnly", Reader::Eight, std::string("II*\0\x08\0\0\0", 8), "Could not find file: "},
        {"BigEndianMagicOnly", Reader::Sixteen, std::string("MM\0*", 4), "Could not find file: "},
    };
}

class HostileFile : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileFile, ThrowsAndClosesTheFile) {
    const Hostile& h = GetParam();
    ScratchDir dir;
    const std::string path = dir.path("hostile.tif");
    ko::test::writeFile(path, h.bytes);
    const int descriptors = ko::test::openDescriptors();
    const std::string message = refusal(h.reader, path);
    EXPECT_EQ(message.rfind(h.message, 0), 0u) << message;
    EXPECT_EQ(ko::test::openDescriptors(), descriptors) << "the file was left open";
}

INSTANTIATE_TEST_SUITE_P(Crafted, HostileFile, ::testing::ValuesIn(hostileFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A crafted file that is whole reads; cut anywhere it throws, and never crashes.
TEST(TiffReader, TruncatedAtEveryLength) {
    ScratchDir dir;
    const std::string path = dir.path("cut.tif");
    std::string data;
    for (int i = 0; i < 6 * 5 * 2; ++i) {
        data += static_cast<char>(i * 7);
    }
    const std::string whole = craftTiff(stripEntries(6, 5, 16, 1, 60), data);
    ko::test::writeFile(path, whole);
    const Image<unsigned short> image = TiffImporter::readTiff16(path);
    EXPECT_EQ(image.size(), 30);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        ko::test::writeFile(path, whole.substr(0, length));
        EXPECT_THROW(TiffImporter::readTiff16(path), ko::Exception);
    }
}

// A third-party file whose compressed strip does not decode: the row is reported, not returned
// as whatever the row buffer held.
TEST(TiffReader, ReportsAStripThatDoesNotDecode) {
    ScratchDir dir;
    const std::string path = dir.path("corrupt.tif");
    std::string bytes =
        ko::test::readFile(ko::test::dataPath("rgb16-deflate-pred-le-onestrip.tif"));
    const std::uint32_t strip = ko::test::readTags(bytes).at(ko::test::kStripOffsets);
    bytes.at(strip) = '\xff';  // no zlib stream starts so
    bytes.at(strip + 1) = '\xff';
    ko::test::writeFile(path, bytes);
    EXPECT_EQ(refusal(Reader::Sixteen, path), "Error reading row 0 of tif file: " + path);
}

// The readers do not trust the header's size: a file of a few bytes that claims 1.6 GB of
// pixels fails on its first row without having taken that memory.
TEST(TiffReader, AHugeHeaderWithoutDataCostsNoMemory) {
    ScratchDir dir;
    const std::string path = dir.path("claims.tif");
    auto peak = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<long long>(usage.ru_maxrss) * 1024;  // kilobytes
    };
    const long long before = peak();
    ko::test::writeFile(path, craftTiff(stripEntries(40000, 40000, 8, 1, 64), pixels(64)));
    EXPECT_THROW(TiffImporter::readTiff8(path), ko::Exception);
    ko::test::writeFile(path, craftTiff(stripEntries(40000, 26000, 16, 1, 64), pixels(64)));
    EXPECT_THROW(TiffImporter::readTiff16(path), ko::Exception);
    ko::test::writeFile(path, craftTiff(stripEntries(20000, 20000, 16, 3, 64), pixels(64)));
    EXPECT_THROW(TiffImporter::readTiff16(path), ko::Exception);
    const std::string wide = craftTiff(stripEntries(0x7FFFFFFFu, 1, 8, 1, 64), pixels(64));
    EXPECT_EQ(wide.size(), 186u);
    ko::test::writeFile(path, wide);
    EXPECT_THROW(TiffImporter::readTiff8(path), ko::Exception);
    ko::test::writeFile(path, craftTiff(tileEntries(46000, 8, 5, 64), pixels(64)));
    EXPECT_THROW(TiffImporter::readTiff8(path), ko::Exception);
    EXPECT_LT(peak() - before, 256ll << 20);
}

TEST(TiffReader, PathErrors) {
    EXPECT_EQ(refusal(Reader::Eight, ""), "Given TIFF path is not valid.");
    EXPECT_EQ(refusal(Reader::Sixteen, ""), "Given TIFF path is not valid.");
    ScratchDir dir;
    const std::string missing = dir.path("missing.tif");
    EXPECT_EQ(refusal(Reader::Sixteen, missing), "Could not find file: " + missing);
    try {
        TiffImporter::readTiff8(missing);
        FAIL();
    } catch (const ko::FileNotFoundException& e) {
        EXPECT_EQ(std::string(e.what()), "Could not find file: " + missing);
    }
}

}  // namespace
