#include <koImaging/geometry.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <vector>

namespace {

using ko::Point2D;
using ko::Rect;
using Pixel = Point2D<int, int>;
using Centroid = Point2D<double, double>;

TEST(Point2D, DefaultIsTheOrigin) {
    const Pixel p;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    const Centroid c;
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.y, 0.0);
}

struct TruncationCase {
    double x;
    double y;
    int expectedX;
    int expectedY;
};

std::ostream& operator<<(std::ostream& os, const TruncationCase& c) {
    return os << "(" << c.x << ", " << c.y << ")";
}

class Point2DConversion : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Point2DConversion, TruncatesTowardZero) {
    const TruncationCase c = GetParam();
    const Pixel p = Centroid(c.x, c.y);
    EXPECT_EQ(p.x, c.expectedX);
    EXPECT_EQ(p.y, c.expectedY);
}

INSTANTIATE_TEST_SUITE_P(Coordinates, Point2DConversion,
                         ::testing::Values(TruncationCase{-0.5, 3.99, 0, 3},
                                           TruncationCase{2.9, -2.9, 2, -2},
                                           TruncationCase{7.0, -7.0, 7, -7}));

TEST(Point2D, AdditionAndEquality) {
    const Pixel sum = Pixel(3, 4) + Pixel(-1, 1);
    EXPECT_TRUE(sum == Pixel(2, 5));
    EXPECT_FALSE(sum == Pixel(5, 2));

    const std::vector<Pixel> points{{1, 1}, {2, 5}, {3, 3}};
    EXPECT_EQ(std::find(points.begin(), points.end(), sum) - points.begin(), 1);

    Pixel copy = sum;
    copy = Pixel(9, 8);
    EXPECT_EQ(copy.x, 9);
    EXPECT_EQ(sum.x, 2);
}

TEST(ImageSize, HoldsWidthThenHeight) {
    const ko::ImageSize size(640, 480);
    const ko::ImageSize copy(size);
    EXPECT_EQ(copy.width, 640);
    EXPECT_EQ(copy.height, 480);
}

TEST(Rect, AssignmentReturnsAnIndependentCopy) {
    const Rect source(1, 2, 3, 4);
    Rect target(0, 0, 0, 0);
    Rect returned = (target = source);
    EXPECT_EQ(target.x, 1);
    EXPECT_EQ(target.y, 2);
    EXPECT_EQ(target.width, 3);
    EXPECT_EQ(target.height, 4);
    returned.width = 99;
    EXPECT_EQ(returned.width, 99);
    EXPECT_EQ(target.width, 3);

    Rect copy(source);
    copy.x = 7;
    EXPECT_EQ(source.x, 1);
    EXPECT_EQ(copy.height, 4);
}

}  // namespace
