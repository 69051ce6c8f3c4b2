// ko::Buffer<T>: the owning, fixed-length element array of the image model, and the pixel and
// row iterators that walk it. Header only; every library compiles its own copy.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace ko {

// Steps over the elements of a buffer one by one. No bounds checks: as fast as a raw pointer.
template <class T>
class PixelIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::int64_t;
    using pointer = T*;
    using reference = T&;

    // Default-constructible and post-incrementable, as the standard algorithms require of a
    // forward iterator.
    PixelIterator() : ptr(nullptr) {}
    explicit PixelIterator(T* ptr) : ptr(ptr) {}
    PixelIterator(const PixelIterator& other) = default;
    PixelIterator& operator=(const PixelIterator& other) = default;

    T& operator*() const { return *ptr; }
    PixelIterator& operator++() {
        ++ptr;
        return *this;
    }
    PixelIterator operator++(int) {
        PixelIterator before(*this);
        ++ptr;
        return before;
    }
    bool operator==(const PixelIterator& other) const { return ptr == other.ptr; }
    bool operator!=(const PixelIterator& other) const { return ptr != other.ptr; }
    void operator+=(difference_type n) { ptr += n; }
    PixelIterator operator+(difference_type n) const { return PixelIterator(ptr + n); }

  private:
    T* ptr;
};

template <class T>
class ConstPixelIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::int64_t;
    using pointer = const T*;
    using reference = const T&;

    // Default-constructible and post-incrementable, as the standard algorithms require of a
    // forward iterator.
    ConstPixelIterator() : ptr(nullptr) {}
    explicit ConstPixelIterator(const T* ptr) : ptr(ptr) {}
    ConstPixelIterator(const ConstPixelIterator& other) = default;
    ConstPixelIterator& operator=(const ConstPixelIterator& other) = default;

    const T& operator*() const { return *ptr; }
    ConstPixelIterator& operator++() {
        ++ptr;
        return *this;
    }
    ConstPixelIterator operator++(int) {
        ConstPixelIterator before(*this);
        ++ptr;
        return before;
    }
    bool operator==(const ConstPixelIterator& other) const { return ptr == other.ptr; }
    bool operator!=(const ConstPixelIterator& other) const { return ptr != other.ptr; }
    void operator+=(difference_type n) { ptr += n; }
    ConstPixelIterator operator+(difference_type n) const { return ConstPixelIterator(ptr + n); }
    void operator-=(difference_type n) { ptr -= n; }
    ConstPixelIterator operator-(difference_type n) const { return ConstPixelIterator(ptr - n); }

  private:
    const T* ptr;
};

// Steps over the rows of an element array of `stride` elements per row; rows past the last one
// of a plane continue into the next plane.
template <class T>
class RowIterator {
  public:
    RowIterator(const int& row, const int& stride, T* base)
        : base(base), row(row), stride(stride) {}
    RowIterator(const RowIterator& other) = default;
    RowIterator& operator=(const RowIterator& other) = default;

    void operator+=(const int& n) { row += n; }
    RowIterator operator+(const int& n) const { return RowIterator(row + n, stride, base); }
    PixelIterator<T> firstPixel() const { return PixelIterator<T>(base + row * stride); }

  private:
    T* base;
    int row;
    int stride;
};

template <class T>
class ConstRowIterator {
  public:
    ConstRowIterator(const int& row, const int& stride, const T* base)
        : base(base), row(row), stride(stride) {}
    ConstRowIterator(const ConstRowIterator& other) = default;
    ConstRowIterator& operator=(const ConstRowIterator& other) = default;

    void operator+=(const int& n) { row += n; }
    ConstRowIterator operator+(const int& n) const {
        return ConstRowIterator(row + n, stride, base);
    }
    ConstPixelIterator<T> firstPixel() const { return ConstPixelIterator<T>(base + row * stride); }
    // One past the last element of the current row.
    ConstPixelIterator<T> endPixel() const {
        return ConstPixelIterator<T>(base + (row + 1) * stride);
    }

  private:
    const T* base;
    int row;
    int stride;
};

namespace detail {

// Largest value of a pixel type; `long` pixels are 32-bit values whatever the platform's long.
template <class T>
constexpr T largestValue() {
    if constexpr (std::is_same_v<T, long>) {
        return std::numeric_limits<std::int32_t>::max();
    } else {
        return std::numeric_limits<T>::max();
    }
}

// Selects the constructors that leave the elements undefined, for library code that writes
// every element itself before any is read.
struct Uninitialised {};

}  // namespace detail

template <class T>
class Buffer {
  public:
    // Zero-filled. A negative count fails with std::bad_alloc; a count of 0 holds no array.
    explicit Buffer(int size) : _size(size), _data(allocate(size)) {
        if (_size > 0) {
            std::fill_n(_data.get(), _size, T());
        }
    }

    // Elements undefined; otherwise as above.
    Buffer(int size, detail::Uninitialised) : _size(size), _data(allocate(size)) {}

    Buffer(const Buffer& other) : _size(other._size), _data(allocate(other._size)) {
        copyElements(other);
    }

    Buffer(Buffer&& other) noexcept : _size(other._size), _data(std::move(other._data)) {
        other._size = 0;
    }

    // A new array is made before the old one goes, so a failed allocation leaves the buffer as it
    // was. Buffers of equal size keep their array.
    Buffer& operator=(const Buffer& other) {
        if (this == &other) {
            return *this;
        }
        if (_size != other._size) {
            std::unique_ptr<T[]> fresh = allocate(other._size);
            _data = std::move(fresh);
            _size = other._size;
        }
        copyElements(other);
        return *this;
    }

    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            _data = std::move(other._data);
            _size = other._size;
            other._size = 0;
        }
        return *this;
    }

    ~Buffer() = default;

    int size() const { return _size; }
    T* data() { return _data.get(); }
    const T* data() const { return _data.get(); }

    PixelIterator<T> begin() { return PixelIterator<T>(data()); }
    PixelIterator<T> end() { return PixelIterator<T>(data() + _size); }
    ConstPixelIterator<T> begin() const { return ConstPixelIterator<T>(data()); }
    ConstPixelIterator<T> end() const { return ConstPixelIterator<T>(data() + _size); }

    // Only the upper bound is asserted, and only in debug builds.
    T at(const int& index) const {
        assert(index < _size);
        return _data[index];
    }

    T& operator[](const int& index) { return _data[index]; }

    // Writes `value` to every element, capped at the largest value of T; there is no lower
    // bound, so a negative value wraps into an unsigned T.
    template <class U>
    void fillSaturated(const U& value) {
        constexpr T cap = detail::largestValue<T>();
        const T fill = value > cap ? cap : static_cast<T>(value);
        std::fill(begin(), end(), fill);
    }

  private:
    static std::unique_ptr<T[]> allocate(int count) {
        if (count < 0) {
            throw std::bad_alloc();
        }
        if (count == 0) {
            return nullptr;
        }
        return std::unique_ptr<T[]>(new T[static_cast<std::size_t>(count)]);
    }

    void copyElements(const Buffer& other) {
        if (other._size > 0) {
            std::copy_n(other._data.get(), other._size, _data.get());
        }
    }

    int _size;
    std::unique_ptr<T[]> _data;
};

}  // namespace ko
