#include <koImaging/ImageUtils.h>
#include <koImaging/exception.h>
#include <koImaging/tiffimporter.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace ko {

namespace {

constexpr const char* kInvalidPath = "Given TIFF path is not valid.";
constexpr const char* kNot8Bit = "Input image is not an 8 bit grayscale image.";
constexpr const char* kNot16Bit = "Input image is not an 16 bit grayscale image.";
constexpr const char* kInvalidDepth = "Invalid channel depth: ";
constexpr const char* kNoSize = "Input image has no width or no height: ";
constexpr const char* kEmpty = "Input image has a width or a height of 0: ";
constexpr const char* kTooLarge = "Input image is too large (2^31 elements or more): ";
constexpr const char* kReadError = "Error reading row ";

// A plane starts with room for this many bytes of rows and grows with the rows that decode.
constexpr std::int64_t kFirstPlaneBytes = std::int64_t{16} << 20;

[[noreturn]] void fail(const std::string& message) { throw Exception(message, -1, ""); }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TiffFreer {
    void operator()(void* p) const { _TIFFfree(p); }
};

// The open file, closed on every way out of a reader.
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;
using RowBuffer = std::unique_ptr<void, TiffFreer>;

struct Header {
    TiffFile tif;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bytes per scanline, as libtiff computes it from the file's own tags.
    std::uint64_t scanline = 0;
};

Header open(const std::string& path) {
    if (path.empty()) {
        fail(kInvalidPath);
    }
    Header header;
    header.tif.reset(TIFFOpen(path.c_str(), "r"));
    if (!header.tif) {
        throw FileNotFoundException(path);
    }
    TIFF* tif = header.tif.get();
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &header.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &header.height) != 1) {
        fail(kNoSize + path);
    }
    if (header.width == 0 || header.height == 0) {
        fail(kEmpty + path);
    }
    // 0 when libtiff finds the size absurd; the callers refuse that as a wrong depth.
    const tmsize_t scanline = TIFFScanlineSize(tif);
    header.scanline = scanline > 0 ? static_cast<std::uint64_t>(scanline) : 0;
    return header;
}

// The elements of the result must fit the image model's int index.
void checkElementCount(const Header& header, std::uint64_t channels, const std::string& path) {
    const std::uint64_t count = std::uint64_t{header.width} * header.height * channels;
    if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        fail(kTooLarge + std::to_string(header.width) + " x " + std::to_string(header.height) +
             " x " + std::to_string(channels) + " in " + path);
    }
}

RowBuffer allocateRow(const Header& header) {
    RowBuffer buffer(_TIFFmalloc(static_cast<tmsize_t>(header.scanline)));
    if (!buffer) {
        throw std::bad_alloc();
    }
    return buffer;
}

// A failed row is reported rather than returned as whatever the buffer held before.
void readRow(const Header& header, void* buffer, std::uint32_t row, const std::string& path) {
    if (TIFFReadScanline(header.tif.get(), buffer, row, 0) < 0) {
        fail(kReadError + std::to_string(row) + " of tif file: " + path);
    }
}

// One ROW_MAJOR channel plane, filled row by row. The header's height is not trusted up front:
// the plane holds a bounded number of rows at first and doubles as rows actually decode, so a
// small file that claims a huge image fails before it has cost more than a little memory.
template <class T>
class Plane {
  public:
    Plane(int width, int height)
        : _width(width), _height(height), _image(width, firstRows(width, height), 1) {}

    // Row r, which the caller fills at once; rows are asked for in order.
    T* row(int r) {
        if (r >= _image.height()) {
            grow(r + 1);
        }
        return _image.data() + std::int64_t{r} * _width;
    }

    // Once every row is filled the plane holds exactly the image.
    Image<T> take() { return std::move(_image); }

  private:
    static int firstRows(int width, int height) {
        const std::int64_t rows = kFirstPlaneBytes / static_cast<std::int64_t>(sizeof(T)) / width;
        return static_cast<int>(std::clamp<std::int64_t>(rows, 1, height));
    }

    void grow(int rows) {
        const int next = static_cast<int>(std::min<std::int64_t>(
            _height, std::max<std::int64_t>(rows, std::int64_t{2} * _image.height())));
        Image<T> bigger(_width, next, 1);
        std::copy_n(_image.data(), _image.size(), bigger.data());
        _image = std::move(bigger);
    }

    int _width;
    int _height;
    Image<T> _image;
};

std::uint16_t sampleAt(const unsigned char* bytes, std::uint64_t i) {
    std::uint16_t value;
    std::memcpy(&value, bytes + 2 * i, sizeof value);
    return value;
}

}  // namespace

TiffImporter& TiffImporter::operator=(const TiffImporter&) { return *this; }

Image<unsigned char> TiffImporter::readTiff8(const std::string& path) {
    const Header header = open(path);
    if (header.scanline != header.width) {
        fail(kNot8Bit);
    }
    checkElementCount(header, 1, path);
    const RowBuffer buffer = allocateRow(header);

    const int width = static_cast<int>(header.width);
    Plane<unsigned char> plane(width, static_cast<int>(header.height));
    for (std::uint32_t row = 0; row < header.height; ++row) {
        readRow(header, buffer.get(), row, path);
        std::memcpy(plane.row(static_cast<int>(row)), buffer.get(), header.width);
    }
    return plane.take();
}

Image<unsigned short> TiffImporter::readTiff16(const std::string& path) {
    Header header = open(path);
    const std::uint64_t pair = std::uint64_t{2} * header.width;
    if (header.scanline % pair != 0) {
        fail(kNot16Bit);
    }
    const std::uint64_t samples = header.scanline / pair;
    if (samples != 1 && samples != 3) {
        fail(kInvalidDepth + std::to_string(samples));
    }
    checkElementCount(header, samples, path);
    RowBuffer buffer = allocateRow(header);
    const auto* bytes = static_cast<const unsigned char*>(buffer.get());

    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    if (samples == 1) {
        Plane<unsigned short> plane(width, height);
        for (std::uint32_t row = 0; row < header.height; ++row) {
            readRow(header, buffer.get(), row, path);
            std::memcpy(plane.row(static_cast<int>(row)), bytes, pair);
        }
        return plane.take();
    }

    Plane<unsigned short> red(width, height);
    Plane<unsigned short> green(width, height);
    Plane<unsigned short> blue(width, height);
    for (std::uint32_t row = 0; row < header.height; ++row) {
        readRow(header, buffer.get(), row, path);
        unsigned short* r = red.row(static_cast<int>(row));
        unsigned short* g = green.row(static_cast<int>(row));
        unsigned short* b = blue.row(static_cast<int>(row));
        for (std::uint32_t c = 0; c < header.width; ++c) {
            r[c] = sampleAt(bytes, 3 * std::uint64_t{c});
            g[c] = sampleAt(bytes, 3 * std::uint64_t{c} + 1);
            b[c] = sampleAt(bytes, 3 * std::uint64_t{c} + 2);
        }
    }
    header.tif.reset();
    buffer.reset();
    std::vector<Image<unsigned short>> planes;
    planes.reserve(3);
    planes.push_back(red.take());
    planes.push_back(green.take());
    planes.push_back(blue.take());
    return ImageProcessor<unsigned short>::merge(planes);
}

}  // namespace ko
