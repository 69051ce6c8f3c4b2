// Writing an 8-bit or a 16-bit image as an uncompressed single-strip TIFF file.
#pragma once

#include <koImaging/export.h>
#include <koImaging/image.h>

#include <string>

namespace ko {

class KO_IMAGING_EXPORT TiffExporter {
  public:
    TiffExporter() = default;
    TiffExporter(const TiffExporter& other) = default;
    TiffExporter& operator=(const TiffExporter& other);

    // Greyscale (1 channel) or RGB (3 channels, channel 0 red). A path without any "." gets
    // ".tif" appended, in the caller's string. Throws ko::Exception for an empty path, an image
    // without pixels or of another channel count (before any file is touched), and when the
    // file cannot be opened, written or closed. The file is written beside the target under a
    // temporary name and replaces it only once complete, so a failure leaves the old file as it
    // was and no partial one.
    //
    // A one-channel image is written in its storage order, whatever its layout; a three-channel
    // image pixel by pixel in row order.
    static void writeTiff(std::string& path, const Image<unsigned char>& image);
    static void writeTiff(std::string& path, const Image<unsigned short>& image);
};

}  // namespace ko
