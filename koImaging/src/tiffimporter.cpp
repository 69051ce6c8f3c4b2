#include <koImaging/ImageUtils.h>
#include <koImaging/exception.h>
#include <koImaging/tiffimporter.h>

#include <sys/stat.h>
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

// The open file, closed on every way out of a reader.
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;
using Bytes = std::unique_ptr<unsigned char[]>;

struct Header {
    TiffFile tif;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bytes per row of the image with the samples of a pixel side by side, as libtiff computes
    // it from the file's own tags: what a file of one plane would have as its scanline.
    std::uint64_t scanline = 0;
    // Samples in planes of their own (PlanarConfiguration 2), else 1.
    std::uint32_t planes = 1;
    // Bytes per row of one plane.
    std::uint64_t planeScanline = 0;
    std::uint32_t bitsPerSample = 0;
    bool tiled = false;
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
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    header.bitsPerSample = bits;
    header.tiled = TIFFIsTiled(tif) != 0;
    if (planar == PLANARCONFIG_SEPARATE && samples > 1) {
        header.planes = samples;
    }
    // 0 when libtiff finds the size absurd; the callers refuse that as a wrong depth.
    header.planeScanline = TIFFScanlineSize64(tif);
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / header.planes;
    header.scanline = header.planeScanline <= limit ? header.planeScanline * header.planes : 0;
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

// Planes and tiles are put together byte by byte: their samples must be whole bytes.
void checkWholeBytes(const Header& header, const char* refusal) {
    if ((header.planes > 1 || header.tiled) && header.bitsPerSample % 8 != 0) {
        fail(refusal);
    }
}

[[noreturn]] void failRow(std::uint64_t row, const std::string& path) {
    fail(kReadError + std::to_string(row) + " of tif file: " + path);
}

// The most bytes one encoded byte can decode to: deflate's 258-byte matches of two bits, LZW's
// strings of up to 4096 bytes per code of at least 9 bits, PackBits' runs of 128 from 2 bytes.
// Codecs without such a bound get one far above what real images compress to.
std::uint64_t maxExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_LZW:
            return 4096;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        default:
            return 65536;
    }
}

// What strips or tiles of the file can decode to at most.
class Capacity {
  public:
    explicit Capacity(TIFF* tif)
        : _tif(tif), _count(TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) {
        struct stat st {};
        _fileSize = fstat(TIFFFileno(tif), &st) == 0 && st.st_size > 0
                        ? static_cast<std::uint64_t>(st.st_size)
                        : 0;
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        _ratio = maxExpansion(compression);
    }

    std::uint64_t of(std::uint64_t strile) const {
        if (strile >= _count) {
            return 0;
        }
        const auto index = static_cast<std::uint32_t>(strile);
        const std::uint64_t offset = TIFFGetStrileOffset(_tif, index);
        const std::uint64_t bytes = TIFFGetStrileByteCount(_tif, index);
        // libtiff reads a strip or tile whole: one that runs past the end delivers nothing.
        const bool inside = offset <= _fileSize && bytes <= _fileSize - offset;
        const std::uint64_t present = inside ? bytes : 0;
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / _ratio;
        return present <= limit ? present * _ratio : std::numeric_limits<std::uint64_t>::max();
    }

  private:
    TIFF* _tif;
    std::uint64_t _count;
    std::uint64_t _fileSize = 0;
    std::uint64_t _ratio = 1;
};

// Rows of a band: a strip, or a row of tiles.
std::uint32_t bandRows(const Header& header) {
    std::uint32_t rows = header.height;
    if (header.tiled) {
        TIFFGetField(header.tif.get(), TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(header.tif.get(), TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return rows == 0 ? header.height : std::min(rows, header.height);
}

// Before anything is sized by the header: every strip or tile must be able to deliver the rows
// it stands for. The first row that cannot be delivered fails as its read would.
void checkDeliverable(const Header& header, const std::string& path) {
    TIFF* tif = header.tif.get();
    const Capacity capacity(tif);
    const std::uint32_t rows = bandRows(header);
    const std::uint64_t bands = (std::uint64_t{header.height} + rows - 1) / rows;
    if (header.tiled) {
        std::uint32_t tileWidth = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        const std::uint64_t tileSize = TIFFTileSize64(tif);
        if (tileWidth == 0 || tileSize == 0) {
            failRow(0, path);
        }
        const std::uint64_t across = (std::uint64_t{header.width} + tileWidth - 1) / tileWidth;
        for (std::uint64_t band = 0; band < bands; ++band) {
            for (std::uint32_t plane = 0; plane < header.planes; ++plane) {
                for (std::uint64_t column = 0; column < across; ++column) {
                    const std::uint64_t tile = (plane * bands + band) * across + column;
                    if (capacity.of(tile) < tileSize) {
                        failRow(band * rows, path);
                    }
                }
            }
        }
        return;
    }
    for (std::uint64_t band = 0; band < bands; ++band) {
        const std::uint64_t first = band * rows;
        const std::uint64_t count = std::min<std::uint64_t>(rows, header.height - first);
        std::uint64_t delivered = count;
        for (std::uint32_t plane = 0; plane < header.planes; ++plane) {
            const std::uint64_t bytes = capacity.of(plane * bands + band);
            delivered = std::min(delivered, bytes / header.planeScanline);
        }
        if (delivered < count) {
            failRow(header.planes > 1 ? first : first + delivered, path);
        }
    }
}

std::uint64_t checkedProduct(std::uint64_t a, std::uint64_t b) {
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) {
        throw std::bad_alloc();
    }
    return a * b;
}

// The rows of the file in order, each with the samples of a pixel side by side. Striped files of
// one plane are read scanline by scanline; planes and tiles a band at a time, strip by strip or
// tile by tile, and put together.
class RowReader {
  public:
    RowReader(const Header& header, const std::string& path)
        : _header(header), _path(path), _bandRows(bandRows(header)) {
        if (!banded() || header.planes > 1) {
            _row.reset(new unsigned char[header.scanline]);
        }
        if (banded()) {
            _band.reset(new unsigned char[checkedProduct(
                checkedProduct(_bandRows, header.planeScanline), header.planes)]);
            if (header.tiled) {
                _tile.reset(new unsigned char[TIFFTileSize64(header.tif.get())]);
            }
        }
    }

    const unsigned char* read(std::uint32_t row) {
        TIFF* tif = _header.tif.get();
        if (!banded()) {
            if (TIFFReadScanline(tif, _row.get(), row, 0) < 0) {
                failRow(row, _path);
            }
            return _row.get();
        }
        if (row % _bandRows == 0) {
            loadBand(row);
        }
        const std::uint64_t offset = std::uint64_t{row % _bandRows} * _header.planeScanline;
        if (_header.planes == 1) {
            return _band.get() + offset;
        }
        // Sample k of pixel c comes from plane k.
        const std::uint64_t bytes = _header.bitsPerSample / 8;
        const std::uint64_t planeBytes = std::uint64_t{_bandRows} * _header.planeScanline;
        unsigned char* out = _row.get();
        for (std::uint64_t c = 0; c < _header.width; ++c) {
            for (std::uint32_t k = 0; k < _header.planes; ++k) {
                std::memcpy(out, _band.get() + k * planeBytes + offset + c * bytes, bytes);
                out += bytes;
            }
        }
        return _row.get();
    }

  private:
    bool banded() const { return _header.planes > 1 || _header.tiled; }

    void loadBand(std::uint32_t first) {
        TIFF* tif = _header.tif.get();
        const std::uint32_t rows = std::min(_bandRows, _header.height - first);
        const std::uint64_t planeBytes = std::uint64_t{_bandRows} * _header.planeScanline;
        for (std::uint32_t plane = 0; plane < _header.planes; ++plane) {
            unsigned char* target = _band.get() + plane * planeBytes;
            if (!_header.tiled) {
                const std::uint32_t strip =
                    TIFFComputeStrip(tif, first, static_cast<std::uint16_t>(plane));
                const tmsize_t got = TIFFReadEncodedStrip(tif, strip, target, -1);
                if (got < 0 || static_cast<std::uint64_t>(got) < rows * _header.planeScanline) {
                    failRow(first, _path);
                }
                continue;
            }
            loadTiles(first, rows, static_cast<std::uint16_t>(plane), target);
        }
    }

    // The tiles of one band of one plane, each row cut to the image's width.
    void loadTiles(std::uint32_t first, std::uint32_t rows, std::uint16_t plane,
                   unsigned char* target) {
        TIFF* tif = _header.tif.get();
        std::uint32_t tileWidth = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        const std::uint64_t tileRow = TIFFTileRowSize64(tif);
        const std::uint64_t pixelBytes = tileRow / tileWidth;
        for (std::uint64_t x = 0; x < _header.width; x += tileWidth) {
            const auto column = static_cast<std::uint32_t>(x);
            const std::uint32_t tile = TIFFComputeTile(tif, column, first, 0, plane);
            if (TIFFReadEncodedTile(tif, tile, _tile.get(), -1) < 0) {
                failRow(first, _path);
            }
            const std::uint64_t columns = std::min<std::uint64_t>(tileWidth, _header.width - x);
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::memcpy(target + r * _header.planeScanline + x * pixelBytes,
                            _tile.get() + r * tileRow, columns * pixelBytes);
            }
        }
    }

    const Header& _header;
    const std::string& _path;
    Bytes _row;
    Bytes _band;
    Bytes _tile;
    std::uint32_t _bandRows;
};

// One ROW_MAJOR channel plane, filled row by row. The header's height is not trusted up front:
// the plane takes memory only for rows that have decoded, and doubles as more come in, so a
// small file that claims a huge image fails before it has cost more than a little memory.
template <class T>
class Plane {
  public:
    Plane(int width, int height) : _width(width), _height(height), _image(width, 0, 1) {}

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
    void grow(int rows) {
        const std::int64_t first = kFirstPlaneBytes / static_cast<std::int64_t>(sizeof(T)) / _width;
        const int next = static_cast<int>(std::min<std::int64_t>(
            _height, std::max({std::int64_t{rows}, std::int64_t{2} * _image.height(), first})));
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
    checkWholeBytes(header, kNot8Bit);
    checkElementCount(header, 1, path);
    checkDeliverable(header, path);
    RowReader rows(header, path);

    const int width = static_cast<int>(header.width);
    Plane<unsigned char> plane(width, static_cast<int>(header.height));
    for (std::uint32_t row = 0; row < header.height; ++row) {
        const unsigned char* bytes = rows.read(row);
        std::memcpy(plane.row(static_cast<int>(row)), bytes, header.width);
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
    checkWholeBytes(header, kNot16Bit);
    checkElementCount(header, samples, path);
    checkDeliverable(header, path);
    RowReader rows(header, path);

    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    if (samples == 1) {
        Plane<unsigned short> plane(width, height);
        for (std::uint32_t row = 0; row < header.height; ++row) {
            std::memcpy(plane.row(static_cast<int>(row)), rows.read(row), pair);
        }
        return plane.take();
    }

    Plane<unsigned short> red(width, height);
    Plane<unsigned short> green(width, height);
    Plane<unsigned short> blue(width, height);
    for (std::uint32_t row = 0; row < header.height; ++row) {
        const unsigned char* bytes = rows.read(row);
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
    std::vector<Image<unsigned short>> planes;
    planes.reserve(3);
    planes.push_back(red.take());
    planes.push_back(green.take());
    planes.push_back(blue.take());
    return ImageProcessor<unsigned short>::merge(planes);
}

}  // namespace ko
