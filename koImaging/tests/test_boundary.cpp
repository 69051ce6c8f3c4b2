#include "cpu_test_support.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ko::test {
namespace {

// '#' is the object value, '.' the background, '7' a third value.
template <class T>
Image<T> drawn(const std::vector<std::string>& rows, T object, T background,
               ImageLayout::Type layout = ImageLayout::ROW_MAJOR) {
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    Image<T> image(width, height, 1, layout);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const char ch = rows[row][col];
            image.setPixel(row, col, 0, ch == '#' ? object : ch == '.' ? background : T(7));
        }
    }
    return image;
}

struct TraceCase {
    const char* name;
    std::vector<std::string> rows;
    Contours expected;
};

// Contours are (x, y) = (column, row), clockwise on screen around an object's outer border.
const TraceCase kTraceCases[] = {
    {"single pixel", {"#"}, {{{0, 0}}}},
    {"isolated pixel", {"...", ".#.", "..."}, {{{1, 1}}}},
    {"2x2 block", {"##", "##"}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
    {"3x3 block",
     {".....", ".###.", ".###.", ".###.", "....."},
     {{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}}}},
    // Back at the start moving west: the trace ends only at the third return.
    {"horizontal line",
     {"###"},
     {{{0, 0},
       {1, 0},
       {2, 0},
       {1, 0},
       {0, 0},
       {1, 0},
       {2, 0},
       {1, 0},
       {0, 0},
       {1, 0},
       {2, 0},
       {1, 0}}}},
    // Back at the start moving north: the trace ends at once.
    {"vertical line", {"#", "#", "#"}, {{{0, 0}, {0, 1}, {0, 2}, {0, 1}}}},
    {"diagonal", {"#.", ".#"}, {{{0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 1}}}},
    {"anti-diagonal", {".#", "#."}, {{{1, 0}, {0, 1}}}},
    // The hole gets no contour: the scan enters it from a marked pixel.
    {"thin ring",
     {"####", "#..#", "####"},
     {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}}},
    // A thick ring also gives a contour started at the first unmarked wall pixel right of
    // the hole.
    {"thick ring",
     {"#######", "##...##", "##...##", "##...##", "#######"},
     {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 1}, {6, 2}, {6, 3},
       {6, 4}, {5, 4}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {0, 4}, {0, 3}, {0, 2}, {0, 1}},
      {{5, 1},
       {4, 0},
       {3, 0},
       {2, 0},
       {1, 1},
       {1, 2},
       {1, 3},
       {2, 4},
       {3, 4},
       {4, 4},
       {5, 3},
       {5, 2}}}},
    {"two pixels", {"#..#"}, {{{0, 0}}, {{3, 0}}}},
    // A third value keeps the scan's inside flag, so the object after it is skipped.
    {"third value", {"##7##"}, {{{0, 0}, {1, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}}}},
    {"no object", {"...", "..."}, {}},
};

template <class T>
class TraceBoundaryTyped : public ::testing::Test {};
TYPED_TEST_SUITE(TraceBoundaryTyped, PixelTypes);

// Every example, in every layout (traced by row and column), for objects of the maximum on 0
// and of 0 on the maximum, whose pad value is then the maximum.
TYPED_TEST(TraceBoundaryTyped, Examples) {
    using T = TypeParam;
    const T top = maxIntensity<T>();
    for (const TraceCase& k : kTraceCases) {
        for (ImageLayout::Type layout : kLayouts) {
            SCOPED_TRACE(::testing::Message() << k.name << ", layout " << layout);
            EXPECT_EQ(IP<T>::traceBoundary(drawn<T>(k.rows, top, T(0), layout), top), k.expected);
            EXPECT_EQ(IP<T>::traceBoundary(drawn<T>(k.rows, T(0), top, layout), T(0)), k.expected);
        }
    }
}

TEST(TraceBoundary, ImagesWithoutPixelsGiveNoContours) {
    EXPECT_TRUE(IP<unsigned char>::traceBoundary(Image<unsigned char>(0, 4, 1), 0).empty());
    EXPECT_TRUE(IP<unsigned char>::traceBoundary(Image<unsigned char>(4, 0, 1), 0).empty());
    EXPECT_TRUE(IP<unsigned char>::traceBoundary(Image<unsigned char>(4, 4, 0), 0).empty());
}

TEST(TraceBoundary, NanValueMatchesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Image<float> image(3, 3, 1);
    image.fillSaturated(nan);
    EXPECT_TRUE(IP<float>::traceBoundary(image, nan).empty());
}

TEST(TraceBoundary, OnlyFirstPlaneIsTraced) {
    for (ImageLayout::Type layout : kLayouts) {
        SCOPED_TRACE(layout);
        Image<unsigned short> image(3, 2, 3, layout);
        image.setPixel(0, 1, 0, 500);
        image.setPixel(1, 0, 1, 500);
        image.setPixel(1, 2, 2, 500);
        EXPECT_EQ(IP<unsigned short>::traceBoundary(image, 500), (Contours{{{1, 0}}}));
    }
}

// Star-shaped polygons around a random centre, rasterised by pixel centres and cut by the image
// border: single objects without holes whose contour's centroid lies well inside them.
Image<unsigned char> randomBlob(std::mt19937& rng) {
    std::uniform_int_distribution<int> side(10, 40);
    const int width = side(rng);
    const int height = side(rng);
    const double radius =
        std::uniform_real_distribution<double>(3.5, std::min(width, height) / 2.0)(rng);
    const double cx = std::uniform_real_distribution<double>(radius / 2, width - radius / 2)(rng);
    const double cy = std::uniform_real_distribution<double>(radius / 2, height - radius / 2)(rng);
    const int corners = std::uniform_int_distribution<int>(5, 12)(rng);
    std::vector<double> px;
    std::vector<double> py;
    const double phase = std::uniform_real_distribution<double>(0, 6.283)(rng);
    for (int k = 0; k < corners; ++k) {
        const double angle =
            phase +
            6.283185307 * (k + 0.3 * std::uniform_real_distribution<double>(-1, 1)(rng)) / corners;
        const double r = radius * std::uniform_real_distribution<double>(0.8, 1.0)(rng);
        px.push_back(cx + r * std::cos(angle));
        py.push_back(cy + r * std::sin(angle));
    }
    Image<unsigned char> mask(width, height, 1);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            bool inside = false;
            for (int a = 0, b = corners - 1; a < corners; b = a++) {
                if ((py[a] > row) != (py[b] > row) &&
                    col < (px[b] - px[a]) * (row - py[a]) / (py[b] - py[a]) + px[a]) {
                    inside = !inside;
                }
            }
            mask.setPixel(row, col, 0, inside ? 255 : 0);
        }
    }
    return mask;
}

// Filling the traced outline gives the mask back.
TEST(TraceBoundary, FloodFillOfTracedOutlineReproducesMask) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 500; ++trial) {
        const Image<unsigned char> mask = randomBlob(rng);
        const Contours contours = IP<unsigned char>::traceBoundary(mask, 255);
        ASSERT_EQ(contours.size(), 1u) << "trial " << trial;
        const Image<unsigned char> filled = IP<unsigned char>::floodFill(mask, contours);
        EXPECT_EQ(textOf(filled, 255), textOf(mask, 255)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace ko::test
