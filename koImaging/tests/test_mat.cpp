#include <koImaging/exception.h>
#include <koImaging/mat.h>

#include <gtest/gtest.h>
#include <matio.h>
#include <sys/resource.h>

#include "test_mat_support.h"
#include "test_metaimage_tempdir.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using ko::CorrectionMapFilter;
using ko::loadCorrectionMap;

// Values that tell every element apart.
std::vector<double> sequence(std::size_t count, double start) {
    std::vector<double> values(count);
    std::iota(values.begin(), values.end(), start);
    return values;
}

struct Variable {
    std::string name;
    matio_classes classType;
    matio_types dataType;
    std::vector<std::size_t> dims;
    std::vector<unsigned char> bytes;
};

template <class T>
Variable numeric(const std::string& name, matio_classes classType, matio_types dataType,
                 std::vector<std::size_t> dims, const std::vector<T>& values) {
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return Variable{name, classType, dataType, std::move(dims), std::move(bytes)};
}

Variable doubles(const std::string& name, std::vector<std::size_t> dims, double start = 0) {
    std::size_t count = 1;
    for (std::size_t d : dims) count *= d;
    return numeric(name, MAT_C_DOUBLE, MAT_T_DOUBLE, std::move(dims), sequence(count, start));
}

Variable text(const std::string& name, const std::string& value) {
    return Variable{name,
                    MAT_C_CHAR,
                    MAT_T_UINT8,
                    {1, value.size()},
                    std::vector<unsigned char>(value.begin(), value.end())};
}

class MatFiles : public ::testing::TestWithParam<mat_ft> {
  protected:
    std::string create(const std::vector<Variable>& variables,
                       matio_compression compression = MAT_COMPRESSION_NONE) {
        const std::string path = _dir.file("maps.mat");
        mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, GetParam());
        if (mat == nullptr) {
            throw std::runtime_error("cannot create " + path);
        }
        for (const Variable& v : variables) {
            std::vector<std::size_t> dims = v.dims;
            std::vector<unsigned char> bytes = v.bytes;
            matvar_t* var =
                Mat_VarCreate(v.name.c_str(), v.classType, v.dataType,
                              static_cast<int>(dims.size()), dims.data(), bytes.data(), 0);
            if (var == nullptr || Mat_VarWrite(mat, var, compression) != 0) {
                throw std::runtime_error("cannot write " + v.name);
            }
            Mat_VarFree(var);
        }
        Mat_Close(mat);
        // The file must really be of the level under test.
        mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
        const bool level = mat != nullptr && Mat_GetVersion(mat) == GetParam();
        if (mat != nullptr) {
            Mat_Close(mat);
        }
        if (!level) {
            throw std::runtime_error(path + " is not of the requested level");
        }
        return path;
    }

    ko::test::TempDir _dir;
};

TEST_P(MatFiles, TwoDimensionalMap) {
    // 3 rows, 2 columns: element (row, col) is row + 3 * col.
    const std::string file = create({doubles("CorrMap_610_512x256", {3, 2})});
    const auto map = loadCorrectionMap(file.c_str(), ko::FILTER_610, 512, 256);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width(), 2);
    EXPECT_EQ(map->height(), 3);
    EXPECT_EQ(map->channels(), 1);
    EXPECT_EQ(map->layoutType(), ko::ImageLayout::COLUMN_MAJOR);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 2; ++col) {
            EXPECT_EQ(map->pixelAtChecked(row, col, 0), row + 3 * col);
        }
    }
}

TEST_P(MatFiles, ThreeDimensionalMap) {
    const std::string file = create({doubles("CorrMap_590_4x4", {2, 3, 4}, 100)});
    const auto map = loadCorrectionMap(file.c_str(), ko::FILTER_590, 4, 4);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width(), 3);
    EXPECT_EQ(map->height(), 2);
    EXPECT_EQ(map->channels(), 4);
    for (int chan = 0; chan < 4; ++chan) {
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_EQ(map->pixelAtChecked(row, col, chan), 100 + row + 2 * (col + 3 * chan));
            }
        }
    }
}

TEST_P(MatFiles, FilterCodesAndNumbersFormTheName) {
    const std::string file = create({
        doubles("CorrMap_590_1x2", {1, 1}, 590),
        doubles("CorrMap_610_1x2", {1, 1}, 610),
        doubles("CorrMap_630_1x2", {1, 1}, 630),
        doubles("CorrMap_650_1x2", {1, 1}, 650),
        doubles("CorrMap_650_-5x0", {1, 1}, -5),
    });
    const struct {
        int filter;
        double value;
    } cases[] = {{0, 590}, {1, 610}, {2, 630}, {3, 650}, {4, 590}, {-1, 590}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const auto filter = static_cast<CorrectionMapFilter>(c.filter);
        EXPECT_EQ(loadCorrectionMap(file.c_str(), filter, 1, 2)->pixelAtChecked(0, 0, 0), c.value);
    }
    EXPECT_EQ(loadCorrectionMap(file.c_str(), ko::FILTER_650, -5, 0)->pixelAtChecked(0, 0, 0), -5);
}

TEST_P(MatFiles, OtherNumericClassesReadAsDouble) {
    const std::string file = create({
        numeric<float>("single", MAT_C_SINGLE, MAT_T_SINGLE, {2, 1}, {1.5f, -2.25f}),
        numeric<std::int32_t>("int32", MAT_C_INT32, MAT_T_INT32, {1, 2}, {-7, 70000}),
        numeric<std::uint16_t>("uint16", MAT_C_UINT16, MAT_T_UINT16, {1, 1}, {65535}),
    });
    int w = 0, h = 0, c = 0;
    auto single = ko::Mat::readMatFile(file.c_str(), "single", &w, &h, &c);
    EXPECT_EQ((std::vector<int>{w, h, c}), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(std::vector<double>(single->data(), single->data() + 2),
              (std::vector<double>{1.5, -2.25}));
    auto int32 = ko::Mat::readMatFile(file.c_str(), "int32", &w, &h, &c);
    EXPECT_EQ((std::vector<int>{w, h, c}), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(std::vector<double>(int32->data(), int32->data() + 2),
              (std::vector<double>{-7, 70000}));
    EXPECT_EQ(ko::Mat::readMatFile(file.c_str(), "uint16", &w, &h, &c)->data()[0], 65535.0);
}

// Compressed variables read as the plain ones, whichever stands first in the file.
TEST_P(MatFiles, CompressedVariablesReadAlike) {
    const std::string file = create(
        {
            numeric<std::int16_t>("first", MAT_C_INT16, MAT_T_INT16, {1, 3}, {-3, 0, 32767}),
            doubles("CorrMap_630_7x8", {2, 3, 4}, 100),
        },
        MAT_COMPRESSION_ZLIB);
    int w = 0, h = 0, c = 0;
    auto first = ko::Mat::readMatFile(file.c_str(), "first", &w, &h, &c);
    EXPECT_EQ((std::vector<int>{w, h, c}), (std::vector<int>{3, 1, 1}));
    EXPECT_EQ(std::vector<double>(first->data(), first->data() + 3),
              (std::vector<double>{-3, 0, 32767}));
    const auto map = loadCorrectionMap(file.c_str(), ko::FILTER_630, 7, 8);
    EXPECT_EQ(std::vector<double>(map->data(), map->data() + map->size()), sequence(24, 100));
}

TEST_P(MatFiles, MissingVariable) {
    const std::string file = create({doubles("CorrMap_590_1x1", {1, 1})});
    try {
        loadCorrectionMap(file.c_str(), ko::FILTER_610, 1, 1);
        FAIL() << "no exception";
    } catch (const ko::FileNotFoundException&) {
        FAIL() << "the file exists";
    } catch (const ko::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("CorrMap_610_1x1"), std::string::npos) << e.what();
    }
}

TEST_P(MatFiles, NonNumericVariable) {
    const std::string file = create({text("CorrMap_590_2x2", "not a map")});
    EXPECT_THROW(loadCorrectionMap(file.c_str(), ko::FILTER_590, 2, 2), ko::Exception);
}

TEST_P(MatFiles, MoreThanThreeDimensions) {
    const std::string file = create({doubles("CorrMap_590_2x2", {2, 2, 2, 2})});
    EXPECT_THROW(loadCorrectionMap(file.c_str(), ko::FILTER_590, 2, 2), ko::Exception);
}

TEST_P(MatFiles, TrailingSingletonDimensionsAreThree) {
    const std::string file = create({doubles("CorrMap_590_2x2", {2, 3, 4, 1})});
    const auto map = loadCorrectionMap(file.c_str(), ko::FILTER_590, 2, 2);
    EXPECT_EQ(map->channels(), 4);
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void overwrite(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs the loader, which must refuse the file with a message that names it and the map.
void expectRefusalNaming(const std::string& file, const char* map) {
    try {
        loadCorrectionMap(file.c_str(), ko::FILTER_590, 1, 1);
        ADD_FAILURE() << "loaded " << map;
    } catch (const ko::Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(file), std::string::npos) << text;
        EXPECT_NE(text.find(map), std::string::npos) << text;
    }
}

long long peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// A file cut anywhere holds less than its dimensions say: never a map, zeros filling the rest.
TEST_P(MatFiles, EveryCutIsRefused) {
    for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
        SCOPED_TRACE(compression);
        const std::string file = create({doubles("CorrMap_590_1x1", {7, 5}, 1)}, compression);
        const std::string whole = bytesOf(file);
        EXPECT_EQ(loadCorrectionMap(file.c_str(), ko::FILTER_590, 1, 1)->size(), 35);
        // HDF5 refuses any cut alike and prints each refusal: a few lengths are enough.
        const std::size_t step = GetParam() == MAT_FT_MAT73 ? whole.size() / 7 : 1;
        for (std::size_t length = whole.size() - 1; length >= 128 && length < whole.size();
             length -= step) {
            SCOPED_TRACE(length);
            overwrite(file, whole.substr(0, length));
            expectRefusalNaming(file, "CorrMap_590_1x1");
        }
    }
}

// The int32 pair (rows, columns) of a level-5 array head, or the 64-bit pair (columns, rows) of
// an HDF5 dataspace, replaced by another; the search starts at `start`.
std::string withDimensions(std::string bytes, bool level5, std::uint64_t rows, std::uint64_t cols,
                           std::size_t start = 128) {
    std::string from;
    std::string to;
    auto put = [](std::string& out, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    if (level5) {
        put(from, 7, 4), put(from, 5, 4), put(to, rows, 4), put(to, cols, 4);
    } else {
        put(from, 5, 8), put(from, 7, 8), put(to, cols, 8), put(to, rows, 8);
    }
    const std::size_t at = bytes.find(from, start);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
        bytes.replace(at, to.size(), to);
    }
    return bytes;
}

// Dimensions far beyond the data are refused before anything of their size is allocated.
TEST_P(MatFiles, DimensionsBeyondTheDataAreRefusedUpFront) {
    const bool level5 = GetParam() == MAT_FT_MAT5;
    const long long before = peakBytes();
    for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
        const std::string file = create({doubles("CorrMap_590_1x1", {7, 5}, 1)}, compression);
        const std::string whole = bytesOf(file);
        for (const auto& [rows, cols] : {std::pair<std::uint64_t, std::uint64_t>{20000, 15000},
                                         std::pair<std::uint64_t, std::uint64_t>{100000, 20000}}) {
            SCOPED_TRACE(testing::Message() << compression << ": " << rows << " x " << cols);
            const auto patch = [&, r = rows, c = cols](const std::string& element) {
                return withDimensions(element, true, r, c, 0);
            };
            overwrite(file, level5 && compression == MAT_COMPRESSION_ZLIB
                                ? ko::test::withInflatedElement(whole, patch)
                                : withDimensions(whole, level5, rows, cols));
            expectRefusalNaming(file, "CorrMap_590_1x1");
        }
    }
    EXPECT_LT(peakBytes() - before, 256ll << 20);
}

INSTANTIATE_TEST_SUITE_P(Levels, MatFiles, ::testing::Values(MAT_FT_MAT5, MAT_FT_MAT73),
                         [](const auto& info) {
                             return std::string(info.param == MAT_FT_MAT5 ? "Mat5" : "Mat73");
                         });

class MatFileErrors : public ::testing::Test {
  protected:
    ko::test::TempDir _dir;
};

TEST_F(MatFileErrors, MissingFileIsFileNotFound) {
    const std::string file = _dir.file("none.mat");
    try {
        loadCorrectionMap(file.c_str(), ko::FILTER_590, 1, 1);
        FAIL() << "no exception";
    } catch (const ko::FileNotFoundException& e) {
        EXPECT_EQ(std::string(e.what()), "Could not find file: " + file);
    }
}

TEST_F(MatFileErrors, FileThatIsNoMatFile) {
    const std::string file = _dir.file("text.mat");
    std::ofstream(file) << "just some text, long enough to look like a header of a sort\n";
    try {
        loadCorrectionMap(file.c_str(), ko::FILTER_590, 1, 1);
        FAIL() << "no exception";
    } catch (const ko::FileNotFoundException&) {
        FAIL() << "the file exists";
    } catch (const ko::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("is not a MAT file"), std::string::npos) << e.what();
    }
}

// Only levels 5 and 7.3 are read. What is neither is refused from the first bytes, whatever a
// header of another level claims: here, the name of a level-4 matrix of 1.8 GB.
TEST_F(MatFileErrors, OtherLevelsAreRefusedFromTheirHeader) {
    const std::string level4 = _dir.file("level4.mat");
    mat_t* mat = Mat_CreateVer(level4.c_str(), nullptr, MAT_FT_MAT4);
    ASSERT_NE(mat, nullptr);
    std::size_t dims[2] = {2, 1};
    double values[2] = {1, 2};
    matvar_t* var =
        Mat_VarCreate("CorrMap_590_1x1", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values, 0);
    ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(var);
    Mat_Close(mat);

    // Type (doubles), rows, columns, no imaginary part, length of the name; then text.
    const std::uint32_t head[5] = {0, 1, 1, 0, 0x6F000000};
    std::string claim(reinterpret_cast<const char*>(head), sizeof head);
    claim += std::string(128 - claim.size(), ' ');
    const std::string bigName = _dir.file("big-name.mat");
    overwrite(bigName, claim);

    const struct {
        std::string file;
        const char* message;
    } cases[] = {{level4, "is a MAT file of a level other than 5 and 7.3"},
                 {bigName, "is not a MAT file"},
                 {_dir.file("empty.mat"), "is not a MAT file"}};
    overwrite(cases[2].file, "");
    const long long before = peakBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            loadCorrectionMap(c.file.c_str(), ko::FILTER_590, 1, 1);
            ADD_FAILURE() << "loaded";
        } catch (const ko::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
    }
    EXPECT_LT(peakBytes() - before, 256ll << 20);
}

TEST_F(MatFileErrors, NullArgumentsAreRefused) {
    int w = 0, h = 0, c = 0;
    EXPECT_THROW(ko::Mat::readMatFile(nullptr, "x", &w, &h, &c), ko::Exception);
    EXPECT_THROW(ko::Mat::readMatFile("f.mat", nullptr, &w, &h, &c), ko::Exception);
    EXPECT_THROW(ko::Mat::readMatFile("f.mat", "x", nullptr, &h, &c), ko::Exception);
}

}  // namespace
