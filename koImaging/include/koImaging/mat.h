// Arrays of MAT files (levels 5 and 7.3) and the correction maps stored in them.
#pragma once

#include <koCore/buffer.h>
#include <koImaging/export.h>
#include <koImaging/image.h>

#include <cstdint>
#include <memory>

namespace ko {

// The filters whose correction maps exist; any other value reads as FILTER_590.
enum CorrectionMapFilter : std::int32_t {
    FILTER_590 = 0,
    FILTER_610 = 1,
    FILTER_630 = 2,
    FILTER_650 = 3,
};

namespace Mat {

// Reads the real numeric array `name` of the MAT file `file` as double, in the file's
// column-major order (the row varies fastest), and writes its extents: width = columns,
// height = rows, channels = the third extent (1 for a two-dimensional array). Throws
// ko::FileNotFoundException when the file cannot be opened, and ko::Exception (naming the file,
// and the variable where there is one) when it is no MAT file of level 5 or 7.3, holds no such
// variable, or holds one that is not a real numeric array of at most three dimensions that fits
// an image, or one whose data are shorter than its dimensions say. Nothing of the size that the
// dimensions claim is allocated before the file is known to hold that much data.
KO_IMAGING_EXPORT std::unique_ptr<Buffer<double>> readMatFile(const char* file, const char* name,
                                                              int* width, int* height,
                                                              int* channels);

}  // namespace Mat

// The map "CorrMap_<filter code>_<first>x<second>" of the MAT file `file`, as a column-major
// image. Throws as Mat::readMatFile does.
KO_IMAGING_EXPORT std::unique_ptr<Image<double>> loadCorrectionMap(
    const char* file, const CorrectionMapFilter& filter, const int& first, const int& second);

}  // namespace ko
