#include <koImaging/image.h>

#include "test_types.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <climits>
#include <new>
#include <set>
#include <vector>

namespace {

using ko::Buffer;
using ko::Image;
using ko::ImageLayout;
using ko::test::Flaky;

template <class T>
class ImageTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ImageTyped, ko::test::PixelTypes);

template <class T>
Image<T> counting(int w, int h, int c, ImageLayout::Type layout = ImageLayout::ROW_MAJOR) {
    Image<T> image(w, h, c, layout);
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<T>(i + 1);
    }
    return image;
}

TYPED_TEST(ImageTyped, ConstructionGivesZerosInRowMajorOrder) {
    const Image<TypeParam> image(4, 3, 3);
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(image.channels(), 3);
    EXPECT_EQ(image.size(), 36);
    EXPECT_EQ(image.layoutType(), ImageLayout::ROW_MAJOR);
    EXPECT_EQ(image.layout().type(), ImageLayout::ROW_MAJOR);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](TypeParam v) { return v == 0; }));

    const Image<TypeParam> columns(2, 5, 1, ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(columns.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(columns.size(), 10);
}

TEST(Image, EmptyImagesAreValid) {
    for (const auto& dims : std::vector<std::vector<int>>{
             {0, 0, 1}, {5, 0, 3}, {0, 7, 1}, {4, 4, 0}, {0, INT_MAX, 3}}) {
        const Image<float> image(dims[0], dims[1], dims[2]);
        EXPECT_EQ(image.size(), 0);
        EXPECT_EQ(image.data(), nullptr);
    }
}

// The element count is checked in 64 bits: a negative side or a count an int cannot hold is an
// allocation failure, never an overflowed size.
struct BadDims {
    int width;
    int height;
    int channels;
};

std::ostream& operator<<(std::ostream& os, const BadDims& d) {
    return os << d.width << " x " << d.height << " x " << d.channels;
}

class ImageElementCount : public ::testing::TestWithParam<BadDims> {};

TEST_P(ImageElementCount, FailsWithAllocationError) {
    const BadDims d = GetParam();
    EXPECT_THROW(Image<unsigned char>(d.width, d.height, d.channels), std::bad_alloc);
    EXPECT_THROW(Image<double>(d.width, d.height, d.channels, ImageLayout::COLUMN_MAJOR),
                 std::bad_alloc);
}

INSTANTIATE_TEST_SUITE_P(
    Dimensions, ImageElementCount,
    ::testing::Values(BadDims{-1, 1, 1}, BadDims{1, -1, 1}, BadDims{1, 1, -1},
                      BadDims{-2, -2, 1},            // positive product of negative sides
                      BadDims{-3, 0, 1},             // negative side with a zero count
                      BadDims{65536, 32768, 1},      // exactly 2^31
                      BadDims{65536, 16384, 2},      // 2^31 through the channels
                      BadDims{46341, 46341, 1},      // just above 2^31
                      BadDims{INT_MAX, INT_MAX, 3},  // beyond 64 bits in 32-bit steps
                      BadDims{INT_MAX, 2, 0}));      // no elements, but a plane too large to index

struct IndexCase {
    ImageLayout::Type layout;
    int width;
    int height;
    int row;
    int col;
    int chan;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const IndexCase& c) {
    return os << "layout " << c.layout << " " << c.width << " x " << c.height << " (" << c.row
              << ", " << c.col << ", " << c.chan << ")";
}

class ImageIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ImageIndex, FollowsTheLayoutFormula) {
    const IndexCase c = GetParam();
    const Image<int> image(c.width, c.height, 2, c.layout);
    EXPECT_EQ(image.index(c.row, c.col, c.chan), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageIndex,
    ::testing::Values(IndexCase{ImageLayout::ROW_MAJOR, 4, 3, 2, 3, 0, 11},
                      IndexCase{ImageLayout::ROW_MAJOR, 4, 3, 0, 1, 1, 13},
                      IndexCase{ImageLayout::COLUMN_MAJOR, 4, 3, 2, 3, 0, 11},
                      IndexCase{ImageLayout::COLUMN_MAJOR, 4, 3, 0, 1, 0, 3},
                      IndexCase{ImageLayout::COLUMN_MAJOR, 4, 3, 1, 0, 1, 13},
                      IndexCase{ImageLayout::ROW_MAJOR_FLIPPED, 4, 3, 0, 0, 0, 8},
                      IndexCase{ImageLayout::ROW_MAJOR_FLIPPED, 4, 3, 2, 3, 0, 3},
                      IndexCase{ImageLayout::ROW_MAJOR_FLIPPED, 4, 3, 0, 0, 1, 20},
                      IndexCase{ImageLayout::COLUMN_MAJOR_FLIPPED, 4, 3, 0, 0, 0, 9},
                      IndexCase{ImageLayout::COLUMN_MAJOR_FLIPPED, 4, 3, 2, 3, 0, 2},
                      IndexCase{ImageLayout::COLUMN_MAJOR_FLIPPED, 4, 3, 1, 0, 1, 22},
                      IndexCase{static_cast<ImageLayout::Type>(7), 4, 3, 2, 3, 1, 0}));

// Every layout maps the coordinates of each plane one to one onto that plane's elements, also
// when width and height differ.
TEST(Image, EveryLayoutKeepsEachPlaneInsideItself) {
    for (const ImageLayout::Type layout :
         {ImageLayout::ROW_MAJOR, ImageLayout::COLUMN_MAJOR, ImageLayout::ROW_MAJOR_FLIPPED,
          ImageLayout::COLUMN_MAJOR_FLIPPED}) {
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{{5, 3}, {3, 5}, {4, 4}}) {
            const Image<unsigned char> image(w, h, 3, layout);
            for (int chan = 0; chan < 3; ++chan) {
                std::set<int> seen;
                for (int row = 0; row < h; ++row) {
                    for (int col = 0; col < w; ++col) {
                        const int i = image.index(row, col, chan);
                        EXPECT_GE(i, chan * w * h);
                        EXPECT_LT(i, (chan + 1) * w * h);
                        seen.insert(i);
                    }
                }
                EXPECT_EQ(static_cast<int>(seen.size()), w * h)
                    << "layout " << layout << ", " << w << " x " << h;
            }
        }
    }
}

TEST(Image, FlippedLayoutsMirrorTheRowOrTheColumn) {
    const Image<int> rowMajor(5, 3, 2, ImageLayout::ROW_MAJOR);
    const Image<int> rowFlipped(5, 3, 2, ImageLayout::ROW_MAJOR_FLIPPED);
    const Image<int> colMajor(5, 3, 2, ImageLayout::COLUMN_MAJOR);
    const Image<int> colFlipped(5, 3, 2, ImageLayout::COLUMN_MAJOR_FLIPPED);
    for (int chan = 0; chan < 2; ++chan) {
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 5; ++col) {
                EXPECT_EQ(rowFlipped.index(row, col, chan), rowMajor.index(2 - row, col, chan));
                EXPECT_EQ(colFlipped.index(row, col, chan), colMajor.index(row, 4 - col, chan));
            }
        }
    }
}

TYPED_TEST(ImageTyped, CheckedReadOutsideGivesMinusOneOfTheType) {
    constexpr double kMinusOne[] = {255, 65535, -1, -1, -1, -1};
    const TypeParam outside =
        static_cast<TypeParam>(kMinusOne[ko::test::pixelTypeIndex<TypeParam>()]);
    const Image<TypeParam> image = counting<TypeParam>(4, 3, 1);
    EXPECT_EQ(image.pixelAtChecked(-1, 0, 0), outside);
    EXPECT_EQ(image.pixelAtChecked(3, 0, 0), outside);
    EXPECT_EQ(image.pixelAtChecked(0, 0, 1), outside);
    EXPECT_EQ(image.pixelAtChecked(2, 3, 0), TypeParam(12));
}

TEST(Image, CheckedAccessTestsTheIndexNotEachCoordinate) {
    Image<int> image = counting<int>(4, 3, 1);
    EXPECT_EQ(image.pixelAtChecked(0, 4, 0), 5);  // column past the width: next row
    image.setPixel(0, 4, 0, 50);
    EXPECT_EQ(image.pixelAtChecked(1, 0, 0), 50);
}

TEST(Image, CheckedAccessSurvivesExtremeCoordinates) {
    for (const ImageLayout::Type layout :
         {ImageLayout::ROW_MAJOR, ImageLayout::COLUMN_MAJOR, ImageLayout::ROW_MAJOR_FLIPPED,
          ImageLayout::COLUMN_MAJOR_FLIPPED}) {
        Image<int> image = counting<int>(3, 2, 2, layout);
        const Image<int> before = image.clone();
        for (const int v : {INT_MIN, INT_MAX}) {
            EXPECT_EQ(image.pixelAtChecked(v, v, v), -1);
            EXPECT_EQ(image.pixelAtChecked(0, v, 0), -1);
            EXPECT_EQ(image.pixelAtChecked(v, 0, 1), -1);
            image.setPixel(v, v, v, 99);
            image.setPixel(0, 0, v, 99);
        }
        EXPECT_TRUE(std::equal(image.begin(), image.end(), before.begin()));
    }
}

TEST(Image, ClampedReadMovesEachCoordinateIntoTheImage) {
    Image<unsigned short> image(10, 10, 1);
    image.setPixel(0, 9, 0, 77);
    image.setPixel(9, 0, 0, 88);
    EXPECT_EQ(image.pixelAtClamped(-5, 100, 7), 77);
    EXPECT_EQ(image.pixelAtClamped(100, -5, -1), 88);
    EXPECT_EQ(Image<unsigned short>(0, 0, 1).pixelAtClamped(3, 3, 0), 65535);
}

TEST(Image, SetPixelOutsideChangesNothing) {
    Image<double> image = counting<double>(3, 2, 1);
    const Image<double> before = image.clone();
    image.setPixel(0, -1, 0, 42.0);  // index -1
    image.setPixel(2, 0, 0, 42.0);   // index size()
    EXPECT_TRUE(std::equal(image.begin(), image.end(), before.begin()));
    image.setPixel(1, 2, 0, 42.0);
    EXPECT_EQ(image.at(5), 42.0);
    EXPECT_EQ(image(1, 2, 0), 42.0);
}

TYPED_TEST(ImageTyped, ExtractChannelCopiesOnePlaneWhateverTheLayout) {
    for (const ImageLayout::Type layout : {ImageLayout::ROW_MAJOR, ImageLayout::COLUMN_MAJOR}) {
        const Image<TypeParam> image = counting<TypeParam>(2, 2, 3, layout);
        EXPECT_EQ(image.index(0, 0, 2), 8);
        const Buffer<TypeParam> plane = image.extractChannel(2);
        ASSERT_EQ(plane.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(plane.at(i), TypeParam(9 + i));
        }
    }
}

TEST(Image, SetDataCopiesToTheStart) {
    Image<long> image(2, 2, 1, ImageLayout::COLUMN_MAJOR);
    Buffer<long> data(4);
    for (int i = 0; i < 4; ++i) {
        data[i] = 100 + i;
    }
    image.setData(data);
    EXPECT_EQ(image.at(3), 103);
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(image.layoutType(), ImageLayout::COLUMN_MAJOR);
}

TYPED_TEST(ImageTyped, CloneAndCopiesAreDeep) {
    const Image<TypeParam> image = counting<TypeParam>(3, 2, 3, ImageLayout::COLUMN_MAJOR);
    Image<TypeParam> clone = image.clone();
    Image<TypeParam> copy(image);
    for (const Image<TypeParam>* other : {&clone, &copy}) {
        EXPECT_EQ(other->width(), 3);
        EXPECT_EQ(other->height(), 2);
        EXPECT_EQ(other->channels(), 3);
        EXPECT_EQ(other->layoutType(), ImageLayout::COLUMN_MAJOR);
        EXPECT_NE(other->data(), image.data());
        EXPECT_TRUE(std::equal(other->begin(), other->end(), image.begin()));
    }
    clone[0] = TypeParam(0);
    EXPECT_EQ(image.at(0), TypeParam(1));
}

TYPED_TEST(ImageTyped, CopyAssignmentIsDeep) {
    const Image<TypeParam> source = counting<TypeParam>(3, 2, 1, ImageLayout::COLUMN_MAJOR);
    Image<TypeParam> target(5, 5, 3);
    Image<TypeParam>& returned = (target = source);
    EXPECT_EQ(&returned, &target);
    EXPECT_EQ(target.width(), 3);
    EXPECT_EQ(target.height(), 2);
    EXPECT_EQ(target.channels(), 1);
    EXPECT_EQ(target.size(), 6);
    EXPECT_EQ(target.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_NE(target.data(), source.data());
    target[0] = TypeParam(7);
    EXPECT_EQ(source.at(0), TypeParam(1));

    Image<TypeParam>& alias = target;
    target = alias;
    EXPECT_EQ(target.at(0), TypeParam(7));
}

TYPED_TEST(ImageTyped, MovesLeaveTheSourceWithoutElementsButWithItsLayout) {
    Image<TypeParam> a = counting<TypeParam>(3, 2, 3, ImageLayout::ROW_MAJOR_FLIPPED);
    const TypeParam* elements = a.data();
    Image<TypeParam> b(std::move(a));
    EXPECT_EQ(b.data(), elements);
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 2);
    EXPECT_EQ(b.channels(), 3);
    EXPECT_EQ(b.layoutType(), ImageLayout::ROW_MAJOR_FLIPPED);
    EXPECT_EQ(a.width(), 0);
    EXPECT_EQ(a.height(), 0);
    EXPECT_EQ(a.channels(), 0);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.layoutType(), ImageLayout::ROW_MAJOR_FLIPPED);

    Image<TypeParam> c(1, 1, 1, ImageLayout::COLUMN_MAJOR);
    c = std::move(b);
    EXPECT_EQ(c.data(), elements);
    EXPECT_EQ(c.width(), 3);
    EXPECT_EQ(c.layoutType(), ImageLayout::ROW_MAJOR_FLIPPED);
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.channels(), 0);

    Image<TypeParam>& alias = c;
    c = std::move(alias);
    EXPECT_EQ(c.data(), elements);
    EXPECT_EQ(c.size(), 18);
}

TEST(Image, FailedCopyAssignmentLeavesTargetIntact) {
    Image<Flaky> target(2, 1, 1, ImageLayout::COLUMN_MAJOR);
    target[1].value = 5;
    const Image<Flaky> source(3, 3, 1);
    Flaky::constructionsLeft = 4;
    EXPECT_THROW(target = source, std::bad_alloc);
    Flaky::constructionsLeft = -1;
    EXPECT_EQ(target.width(), 2);
    EXPECT_EQ(target.height(), 1);
    EXPECT_EQ(target.size(), 2);
    EXPECT_EQ(target.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(target[1].value, 5);
}

TEST(Image, FirstRowWalksRowsAndThenPlanes) {
    Image<int> image = counting<int>(5, 2, 2);  // element i holds i + 1
    EXPECT_EQ(*(image.firstRow() + 2).firstPixel(), 11);
    EXPECT_EQ(*((image.firstRow() + 2).firstPixel() + 5), 16);

    const Image<int>& cimage = image;
    const auto row3 = cimage.firstRow() + 3;  // row 1 of plane 1
    const std::vector<int> row(row3.firstPixel(), row3.endPixel());
    EXPECT_EQ(row, (std::vector<int>{16, 17, 18, 19, 20}));
    EXPECT_EQ(*(row3.endPixel() - 1), 20);

    std::copy(row3.firstPixel(), row3.endPixel(), image.firstRow().firstPixel());
    EXPECT_EQ(image.at(0), 16);
    EXPECT_EQ(image.at(4), 20);
}

#ifndef NDEBUG
TEST(ImageDeathTest, PreconditionsAreAsserted) {
    Image<float> image(2, 2, 3);
    EXPECT_DEATH(image(2, 0, 2), "index < _size");
    EXPECT_DEATH(image.setData(Buffer<float>(3)), "data.size\\(\\) == Buffer<T>::size\\(\\)");
    EXPECT_DEATH(image.extractChannel(3), "chan < channels\\(\\)");
}
#else
TEST(Image, BrokenPreconditionsStayInsideTheImageWithoutAssertions) {
    Image<int> image = counting<int>(2, 2, 1);
    Buffer<int> longer(6);
    longer.fillSaturated(9);
    image.setData(longer);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](int v) { return v == 9; }));

    Buffer<int> shorter(2);
    image.setData(shorter);
    EXPECT_EQ(image.at(1), 0);
    EXPECT_EQ(image.at(2), 9);

    for (const int chan : {1, -1}) {
        const Buffer<int> plane = image.extractChannel(chan);
        ASSERT_EQ(plane.size(), 4);
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](int v) { return v == 0; }));
    }
}
#endif

struct IntensityCase {
    int value;
    double expected[6];  // per pixel type, in PixelTypes order
};

const IntensityCase kSaturateCases[] = {
    {-3, {0, 0, 0, 0, 0, 0}},
    {INT_MIN, {0, 0, 0, 0, 0, 0}},
    {0, {0, 0, 0, 0, 0, 0}},
    {200, {200, 200, 200, 200, 200, 200}},
    {255, {255, 255, 255, 255, 255, 255}},
    {256, {255, 256, 256, 256, 256, 256}},
    {65535, {255, 65535, 65535, 65535, 65535, 65535}},
    {65536, {255, 65535, 65535, 65535, 65535, 65535}},
    {INT_MAX, {255, 65535, 65535, 65535, 65535, 65535}},
};

TYPED_TEST(ImageTyped, SaturateCastClampsToTheTypeRange) {
    constexpr std::size_t column = ko::test::pixelTypeIndex<TypeParam>();
    for (const IntensityCase& c : kSaturateCases) {
        EXPECT_EQ(ko::saturateCast<TypeParam>(c.value), static_cast<TypeParam>(c.expected[column]))
            << "value " << c.value;
    }
}

TYPED_TEST(ImageTyped, IntensityLimits) {
    constexpr double kMax[] = {255, 65535, 65535, 65535, 1.0, 1.0};
    EXPECT_EQ(ko::maxIntensity<TypeParam>(),
              static_cast<TypeParam>(kMax[ko::test::pixelTypeIndex<TypeParam>()]));
    EXPECT_EQ(ko::minIntensity<TypeParam>(), TypeParam(0));
}

}  // namespace
