#include <koImaging/exception.h>
#include <koImaging/tiffexporter.h>

#include <tiffio.h>

#include "replacementfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ko {

namespace {

constexpr const char* kInvalidPath = "Output tiff path is not valid.";
constexpr const char* kOpenError = "Error openning tif file for writing: ";
constexpr const char* kChannelError = "Only images of 1 or 3 channels can be written as TIFF, not ";
constexpr const char* kNoPixels = "Image to write as TIFF has no pixels: ";
constexpr const char* kTagError = "Error setting the TIFF tags of ";
constexpr const char* kWriteError = "Error writing row ";
constexpr const char* kCloseError = "Error closing tif file: ";

[[noreturn]] void fail(const std::string& message) { throw Exception(message, -1, ""); }

// libtiff's handle on the temporary file, which ReplacementFile owns and closes: TIFFCleanup
// frees the handle without closing the descriptor.
class OutputFile {
  public:
    OutputFile(detail::ReplacementFile& file, const std::string& path)
        : _file(file), _tif(file.fd() < 0 ? nullptr : TIFFFdOpen(file.fd(), path.c_str(), "w")) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (_tif != nullptr) {
            TIFFCleanup(_tif);
        }
    }

    TIFF* get() const { return _tif; }

    // Writing the directory and closing the file are where a full disk shows itself; TIFFClose
    // would swallow both results. Only a complete file replaces the target.
    bool close() {
        TIFF* tif = _tif;
        _tif = nullptr;
        const bool flushed = TIFFFlush(tif) == 1;
        TIFFCleanup(tif);
        return flushed && _file.commit();
    }

  private:
    detail::ReplacementFile& _file;
    TIFF* _tif;
};

template <class T>
void write(std::string& path, const Image<T>& image) {
    if (path.empty()) {
        fail(kInvalidPath);
    }
    const int channels = image.channels();
    if (channels != 1 && channels != 3) {
        fail(kChannelError + std::to_string(channels) + ": " + path);
    }
    if (image.size() == 0) {
        fail(kNoPixels + std::to_string(image.width()) + " x " + std::to_string(image.height()) +
             ": " + path);
    }
    if (path.find('.') == std::string::npos) {
        path += ".tif";
    }

    detail::ReplacementFile replacement(path);
    OutputFile file(replacement, path);
    TIFF* tif = file.get();
    if (tif == nullptr) {
        fail(kOpenError + path);
    }

    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const int bits = 8 * static_cast<int>(sizeof(T));
    const int photometric = channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    const bool tagged = TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
                        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) == 1 &&
                        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) == 1 &&
                        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) == 1 &&
                        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1 &&
                        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height) == 1 &&
                        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1;
    if (!tagged) {
        fail(kTagError + path);
    }

    // One scanline at a time: samples of a pixel side by side.
    const int w = image.width();
    std::vector<T> line(static_cast<std::size_t>(w) * channels);
    for (int row = 0; row < image.height(); ++row) {
        if (channels == 1) {
            const T* plane = image.data() + std::int64_t{row} * w;
            std::copy(plane, plane + w, line.begin());
        } else {
            for (int column = 0; column < w; ++column) {
                for (int k = 0; k < 3; ++k) {
                    line[3 * static_cast<std::size_t>(column) + k] =
                        image.pixelAtChecked(row, column, k);
                }
            }
        }
        if (TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(row), 0) < 0) {
            fail(kWriteError + std::to_string(row) + " of tif file: " + path);
        }
    }
    if (!file.close()) {
        fail(kCloseError + path);
    }
}

}  // namespace

TiffExporter& TiffExporter::operator=(const TiffExporter&) { return *this; }

void TiffExporter::writeTiff(std::string& path, const Image<unsigned char>& image) {
    write(path, image);
}

void TiffExporter::writeTiff(std::string& path, const Image<unsigned short>& image) {
    write(path, image);
}

}  // namespace ko
