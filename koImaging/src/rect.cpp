#include <koImaging/geometry.h>

namespace ko {

Rect::Rect(const int& x, const int& y, const int& width, const int& height)
    : x(x), y(y), width(width), height(height) {}

Rect::Rect(const Rect& other) = default;

Rect Rect::operator=(const Rect& other) {
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;
    return *this;
}

}  // namespace ko
