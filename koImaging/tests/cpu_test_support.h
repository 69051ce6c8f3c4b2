// Small builders for the tests of the CPU image operations: images from lists of values,
// values back out of images, and masks as text.
#pragma once

#include "test_types.h"

#include <koImaging/ImageUtils.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace ko {

// Readable failure messages for point lists.
inline void PrintTo(const Point2D<int, int>& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace test {

template <class T>
using IP = ImageProcessor<T>;

inline const ImageLayout::Type kLayouts[] = {ImageLayout::ROW_MAJOR, ImageLayout::COLUMN_MAJOR,
                                             ImageLayout::ROW_MAJOR_FLIPPED,
                                             ImageLayout::COLUMN_MAJOR_FLIPPED};

using Contour = std::vector<Point2D<int, int>>;
using Contours = std::vector<Contour>;

// `values` lists plane after plane, each row after row, whatever the layout.
template <class T>
Image<T> imageOf(int width, int height, int channels, const std::vector<double>& values,
                 ImageLayout::Type layout = ImageLayout::ROW_MAJOR) {
    Image<T> image(width, height, channels, layout);
    std::size_t i = 0;
    for (int c = 0; c < channels; ++c) {
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                image.setPixel(row, col, c, static_cast<T>(values.at(i++)));
            }
        }
    }
    return image;
}

// The pixels in the order imageOf takes them.
template <class T>
std::vector<double> valuesOf(const Image<T>& image) {
    std::vector<double> values;
    for (int c = 0; c < image.channels(); ++c) {
        for (int row = 0; row < image.height(); ++row) {
            for (int col = 0; col < image.width(); ++col) {
                values.push_back(static_cast<double>(image.pixelAtChecked(row, col, c)));
            }
        }
    }
    return values;
}

// Channel 0 as text: '#' where the pixel equals `on`, '.' where it equals 0, '?' elsewhere.
template <class T, class U>
std::vector<std::string> textOf(const Image<T>& image, U onValue) {
    const T on = static_cast<T>(onValue);
    std::vector<std::string> rows;
    for (int row = 0; row < image.height(); ++row) {
        std::string line;
        for (int col = 0; col < image.width(); ++col) {
            const T v = image.pixelAtChecked(row, col, 0);
            line += v == on ? '#' : v == T(0) ? '.' : '?';
        }
        rows.push_back(line);
    }
    return rows;
}

// Same size, channels, layout and pixels.
template <class T>
void expectSameImage(const Image<T>& actual, const Image<T>& expected) {
    EXPECT_EQ(actual.width(), expected.width());
    EXPECT_EQ(actual.height(), expected.height());
    EXPECT_EQ(actual.channels(), expected.channels());
    EXPECT_EQ(actual.layoutType(), expected.layoutType());
    EXPECT_EQ(valuesOf(actual), valuesOf(expected));
}

}  // namespace test
}  // namespace ko
