// ko::Image<T>: an element buffer with width, height, channels and an index layout; the per-type
// intensity limits and the saturating conversion from int. Header only.
#pragma once

#include <koCore/buffer.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace ko {

// Order of the elements inside each channel plane. For width w, height h, the element of
// (row, col, chan) is:
//   ROW_MAJOR             w * (row + h * chan) + col
//   COLUMN_MAJOR          h * (col + w * chan) + row
//   ROW_MAJOR_FLIPPED     w * ((h - 1 - row) + h * chan) + col      rows mirrored
//   COLUMN_MAJOR_FLIPPED  h * ((w - 1 - col) + w * chan) + row      columns mirrored
//   any other value       0
// The flipped layouts mirror the row against the height and the column against the width, so
// every in-range coordinate stays inside its channel plane whatever the aspect ratio.
class ImageLayout {
  public:
    enum Type : std::int32_t {
        ROW_MAJOR = 0,
        COLUMN_MAJOR = 1,
        ROW_MAJOR_FLIPPED = 2,
        COLUMN_MAJOR_FLIPPED = 3,
    };

    ImageLayout(const Type& type) : _type(type) {}
    ImageLayout(const ImageLayout& other) = default;
    ImageLayout& operator=(const ImageLayout& other) = default;

    Type type() const { return _type; }

  private:
    Type _type;
};

static_assert(sizeof(ImageLayout) == 4, "ImageLayout is a 4-byte value");

namespace detail {

// Width x height x channels as an element count. A negative side, or a plane or element count
// that an int cannot hold, fails like any other allocation instead of overflowing.
inline int elementCount(int width, int height, int channels) {
    constexpr std::int64_t limit = std::numeric_limits<int>::max();
    if (width < 0 || height < 0 || channels < 0) {
        throw std::bad_alloc();
    }
    const std::int64_t plane = std::int64_t{width} * height;
    if (plane > limit || plane * channels > limit) {
        throw std::bad_alloc();
    }
    return static_cast<int>(plane * channels);
}

// Integer pixel types are full scale at 8 bits (one byte) or 16 bits (all wider types).
template <class T>
constexpr int intensityBound() {
    return sizeof(T) == 1 ? 255 : 65535;
}

}  // namespace detail

template <class T>
T maxIntensity() {
    if constexpr (std::is_floating_point_v<T>) {
        return T(1.0);
    } else {
        return static_cast<T>(detail::intensityBound<T>());
    }
}

template <class T>
T minIntensity() {
    return T(0);
}

// Clamps to [0, 255] for unsigned char and to [0, 65535] for every other type, float and double
// included.
template <class T>
T saturateCast(const int& value) {
    constexpr int bound = detail::intensityBound<T>();
    if (value < 0) {
        return T(0);
    }
    if (value > bound) {
        return static_cast<T>(bound);
    }
    return static_cast<T>(value);
}

template <class T>
class Image : public Buffer<T> {
  public:
    Image(const int& width, const int& height, const int& channels)
        : Image(width, height, channels, ImageLayout::ROW_MAJOR) {}

    Image(const int& width, const int& height, const int& channels,
          const ImageLayout::Type& layoutType)
        : Buffer<T>(detail::elementCount(width, height, channels)),
          _width(width),
          _height(height),
          _channels(channels),
          _layout(layoutType) {}

    // Elements undefined, for library code that writes every element itself.
    Image(const int& width, const int& height, const int& channels,
          const ImageLayout::Type& layoutType, detail::Uninitialised tag)
        : Buffer<T>(detail::elementCount(width, height, channels), tag),
          _width(width),
          _height(height),
          _channels(channels),
          _layout(layoutType) {}

    Image(const Image& other) = default;

    // The source keeps its layout but no elements and no dimensions.
    Image(Image&& other) noexcept
        : Buffer<T>(std::move(other)),
          _width(other._width),
          _height(other._height),
          _channels(other._channels),
          _layout(other._layout) {
        other.clearDimensions();
    }

    // Deep copy; the elements are copied first, so a failed allocation changes nothing.
    Image& operator=(const Image& other) {
        if (this != &other) {
            Buffer<T>::operator=(other);
            _width = other._width;
            _height = other._height;
            _channels = other._channels;
            _layout = other._layout;
        }
        return *this;
    }

    Image& operator=(Image&& other) noexcept {
        if (this != &other) {
            Buffer<T>::operator=(std::move(other));
            _width = other._width;
            _height = other._height;
            _channels = other._channels;
            _layout = other._layout;
            other.clearDimensions();
        }
        return *this;
    }

    ~Image() = default;

    int width() const { return _width; }
    int height() const { return _height; }
    int channels() const { return _channels; }
    ImageLayout::Type layoutType() const { return _layout.type(); }
    ImageLayout layout() const { return _layout; }

    int index(const int& row, const int& col, const int& chan) const {
        return static_cast<int>(wideIndex(row, col, chan));
    }

    // Only the debug assertion of Buffer<T>::at guards this read.
    T operator()(const int& row, const int& col, const int& chan) const {
        return this->at(index(row, col, chan));
    }

    // Reads T(-1) when the computed index lies outside the image. The index, not each
    // coordinate, is checked: a column past the width reaches into the next row.
    T pixelAtChecked(const int& row, const int& col, const int& chan) const {
        const std::int64_t i = wideIndex(row, col, chan);
        if (i < 0 || i >= this->size()) {
            return static_cast<T>(-1);
        }
        return this->data()[i];
    }

    T pixelAtClamped(int row, int col, int chan) const {
        row = clampCoordinate(row, _height - 1);
        col = clampCoordinate(col, _width - 1);
        chan = clampCoordinate(chan, _channels - 1);
        return pixelAtChecked(row, col, chan);
    }

    // Writes nothing when the computed index lies outside the image.
    void setPixel(const int& row, const int& col, const int& chan, const T& value) {
        const std::int64_t i = wideIndex(row, col, chan);
        if (i >= 0 && i < this->size()) {
            this->data()[i] = value;
        }
    }

    // Copies `data` to the start of the image. Without assertions a size mismatch copies only
    // the elements both hold.
    void setData(const Buffer<T>& data) {
        assert(data.size() == Buffer<T>::size());
        const int count = std::min(data.size(), this->size());
        if (count > 0) {
            std::copy_n(data.data(), count, this->data());
        }
    }

    Image clone() const { return Image(*this); }

    // The elements of one channel plane, whatever the layout. Without assertions a channel
    // outside the image gives a plane of zeros.
    Buffer<T> extractChannel(int chan) const {
        assert(chan < channels());
        const int plane = _width * _height;
        Buffer<T> result(plane);
        if (chan >= 0 && chan < _channels && plane > 0) {
            std::copy_n(this->data() + std::int64_t{chan} * plane, plane, result.data());
        }
        return result;
    }

    RowIterator<T> firstRow() { return RowIterator<T>(0, _width, this->data()); }
    ConstRowIterator<T> firstRow() const { return ConstRowIterator<T>(0, _width, this->data()); }

  private:
    // The layout formulas in 64 bits: exact for every int coordinate of an image that fits the
    // element limit, so far-out coordinates are seen as outside instead of wrapping around.
    std::int64_t wideIndex(std::int64_t row, std::int64_t col, std::int64_t chan) const {
        const std::int64_t w = _width;
        const std::int64_t h = _height;
        switch (_layout.type()) {
            case ImageLayout::ROW_MAJOR:
                return w * (row + h * chan) + col;
            case ImageLayout::COLUMN_MAJOR:
                return h * (col + w * chan) + row;
            case ImageLayout::ROW_MAJOR_FLIPPED:
                return w * ((h - 1 - row) + h * chan) + col;
            case ImageLayout::COLUMN_MAJOR_FLIPPED:
                return h * ((w - 1 - col) + w * chan) + row;
        }
        return 0;
    }

    static int clampCoordinate(int value, int top) {
        if (value < 0) {
            return 0;
        }
        return value > top ? top : value;
    }

    void clearDimensions() {
        _width = 0;
        _height = 0;
        _channels = 0;
    }

    int _width;
    int _height;
    int _channels;
    ImageLayout _layout;
};

}  // namespace ko
