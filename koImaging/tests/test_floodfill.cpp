#include "cpu_test_support.h"

#include <string>
#include <vector>

namespace ko::test {
namespace {

// The 12 border points of the square with corners (1, 1) and (4, 4).
Contour squareOutline() {
    Contour points;
    for (int x = 1; x <= 4; ++x) {
        points.push_back({x, 1});
    }
    for (int y = 2; y <= 4; ++y) {
        points.push_back({4, y});
    }
    for (int x = 3; x >= 1; --x) {
        points.push_back({x, 4});
    }
    for (int y = 3; y >= 2; --y) {
        points.push_back({1, y});
    }
    return points;
}

const std::vector<std::string> kFilledSquare = {".......", ".####..", ".####..",
                                                ".####..", ".####..", "......."};

template <class T>
class FloodFillTyped : public ::testing::Test {};
TYPED_TEST_SUITE(FloodFillTyped, PixelTypes);

TYPED_TEST(FloodFillTyped, FillsClosedSquareWithMaximum) {
    using T = TypeParam;
    const Image<T> image(7, 6, 1);
    const Image<T> result = IP<T>::floodFill(image, squareOutline());
    EXPECT_EQ(textOf(result, maxIntensity<T>()), kFilledSquare);
    // The contour-list overload gives the same for one contour.
    EXPECT_EQ(valuesOf(IP<T>::floodFill(image, Contours{squareOutline()})), valuesOf(result));
}

struct FillCase {
    const char* name;
    int width, height;
    Contours contours;
    std::vector<std::string> expected;
};

// Single and multiple contours, drawn as masks: '#' is the maximum, '.' is 0.
TEST(FloodFill, Examples) {
    const FillCase cases[] = {
        // The rounded centroid (1, 2) is a seed, so is its truncation: only the points are set.
        {"line", 4, 4, {{{0, 2}, {1, 2}, {2, 2}}}, {"....", "....", "###.", "...."}},
        // An outline closed only at corners still stops the 4-connected fill.
        {"diamond",
         5,
         5,
         {{{2, 0}, {3, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 3}, {0, 2}, {1, 1}}},
         {"..#..", ".###.", "#####", ".###.", "..#.."}},
        // A gap lets the fill out over every blank pixel 4-connected to it.
        {"gap",
         5,
         5,
         {{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}}},
         {"#####", "#####", "#####", "#####", "#####"}},
        // The centroid of a loop with a tail lies outside the loop: the fill takes the blank
        // region that holds it, and the loop's inside stays 0.
        {"loop-with-tail",
         7,
         5,
         {{{0, 0},
           {1, 0},
           {2, 0},
           {2, 1},
           {2, 2},
           {1, 2},
           {0, 2},
           {0, 1},
           {5, 4},
           {6, 4},
           {6, 3},
           {6, 2}}},
         {"#######", "#.#####", "#######", "#######", "#######"}},
        // Points outside change no pixel but move the centroid; here it leaves the image.
        {"start-outside", 4, 3, {{{0, 0}, {1, 0}, {40, 30}, {41, 30}}}, {"##..", "....", "...."}},
        // The first contour draws a wall; the second contour's fill stops at it.
        {"two-contours",
         7,
         6,
         {{{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}, {{5, 0}, {5, 5}}},
         {"...####", "...####", "...####", "...####", "...####", "...####"}},
        {"empty-contour", 3, 2, {{}}, {"...", "..."}},
        {"no-contours", 3, 2, {}, {"...", "..."}},
    };
    for (const FillCase& k : cases) {
        SCOPED_TRACE(k.name);
        const Image<unsigned char> image(k.width, k.height, 1);
        EXPECT_EQ(textOf(IP<unsigned char>::floodFill(image, k.contours), 255), k.expected);
        if (k.contours.size() == 1) {
            EXPECT_EQ(textOf(IP<unsigned char>::floodFill(image, k.contours[0]), 255), k.expected);
        }
    }
}

TEST(FloodFill, EmptySeedListFillsNothing) {
    const Image<int> result = IP<int>::floodFill(Image<int>(3, 2, 1), Contour{});
    EXPECT_EQ(valuesOf(result), std::vector<double>(6, 0));
}

TEST(FloodFill, IgnoresInputValuesAndKeepsLayout) {
    const Image<unsigned short> zeros(7, 6, 1, ImageLayout::COLUMN_MAJOR);
    Image<unsigned short> noise(7, 6, 1, ImageLayout::COLUMN_MAJOR);
    for (int i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<unsigned short>(i * 977);
    }
    const Image<unsigned short> result = IP<unsigned short>::floodFill(noise, squareOutline());
    EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(textOf(result, static_cast<unsigned short>(65535)), kFilledSquare);
    EXPECT_EQ(valuesOf(result), valuesOf(IP<unsigned short>::floodFill(zeros, squareOutline())));
}

TEST(FloodFill, RejectsImagesWithMoreThanOneChannel) {
    const Image<float> colour(7, 6, 3);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            if (pass == 0) {
                IP<float>::floodFill(colour, squareOutline());
            } else {
                IP<float>::floodFill(colour, Contours{squareOutline()});
            }
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Input image must be greyscale to be flood filled.");
        }
    }
}

// The centroid's sums are 64-bit: over two million points of x 4095 the 32-bit sum would wrap
// and send the start far outside the image.
TEST(FloodFill, CentroidOfManyPointsDoesNotOverflow) {
    Contour points;
    for (int x = 0; x < 4096; ++x) {
        points.push_back({x, 0});
        points.push_back({x, 2});
    }
    for (int i = 0; i < 300000; ++i) {
        points.push_back({4095, 0});
        points.push_back({4095, 2});
    }
    const Image<unsigned char> result =
        IP<unsigned char>::floodFill(Image<unsigned char>(4096, 3, 1), points);
    EXPECT_EQ(valuesOf(result), std::vector<double>(3 * 4096, 255));
}

}  // namespace
}  // namespace ko::test
