// Reading the first image of a TIFF file into an 8-bit or a 16-bit image.
#pragma once

#include <koImaging/export.h>
#include <koImaging/image.h>

#include <string>

namespace ko {

// The kind of image is judged from the size of a scanline alone: bits per sample, samples per
// pixel and compression are left to libtiff, whose messages about a bad file go to standard
// error. Results are ROW_MAJOR; row r of the file is row r of the image. Every failure throws
// ko::Exception (ko::FileNotFoundException when libtiff cannot open the file) and closes the
// file first.
class KO_IMAGING_EXPORT TiffImporter {
  public:
    TiffImporter() = default;
    TiffImporter(const TiffImporter& other) = default;
    TiffImporter& operator=(const TiffImporter& other);

    // A single-sample 8-bit file: width x height x 1.
    static Image<unsigned char> readTiff8(const std::string& path);
    // A 16-bit file of one or three samples per pixel: width x height x 1 or x 3, channel k
    // holding sample k (red, green, blue for RGB files).
    static Image<unsigned short> readTiff16(const std::string& path);
};

}  // namespace ko
