// Geometry values passed to and from image operations: points, target sizes and regions.
#pragma once

#include <koImaging/export.h>

namespace ko {

// A point; for pixel positions x is the column and y the row.
template <class T, class U>
struct Point2D {
    T x;
    U y;

    Point2D() : x(0), y(0) {}
    Point2D(const T& x, const U& y) : x(x), y(y) {}
    Point2D(const Point2D& other) = default;
    Point2D& operator=(const Point2D& other) = default;

    bool operator==(const Point2D& other) const { return x == other.x && y == other.y; }
    Point2D operator+(const Point2D& other) const { return Point2D(x + other.x, y + other.y); }

    // Converts each coordinate as a cast does: doubles to ints truncate toward zero.
    template <class T2, class U2>
    operator Point2D<T2, U2>() const {
        return Point2D<T2, U2>(static_cast<T2>(x), static_cast<U2>(y));
    }
};

struct ImageSize {
    int width;
    int height;

    ImageSize(const int& width, const int& height) : width(width), height(height) {}
    ImageSize(const ImageSize& other) = default;
};

// Columns [x, x + width) and rows [y, y + height).
struct KO_IMAGING_EXPORT Rect {
    int x;
    int y;
    int width;
    int height;

    Rect(const int& x, const int& y, const int& width, const int& height);
    Rect(const Rect& other);
    // Returns a copy, not a reference.
    Rect operator=(const Rect& other);
};

}  // namespace ko
