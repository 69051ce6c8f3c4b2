// Whole-image conversion between bit depths. Element i of the result comes from element i of the
// input; the result keeps the input's width, height, channels and layout.
#pragma once

#include <koImaging/export.h>
#include <koImaging/image.h>

namespace ko {

// The low 16 bits of each 32-bit value: 0 to 65535 pass through, the rest wraps.
KO_IMAGING_EXPORT Image<unsigned short> convertTo16Bit(const Image<long>& image);
// v * 65535 truncated toward zero, then its low 16 bits: [0, 1] maps onto [0, 65535], values
// outside wrap. NaN and products beyond the 64-bit integer range give 0.
KO_IMAGING_EXPORT Image<unsigned short> convertTo16Bit(const Image<double>& image);
// v * 257: 0 to 0, 255 to 65535.
KO_IMAGING_EXPORT Image<unsigned short> convertTo16Bit(const Image<unsigned char>& image);

// The 32-bit value divided by 256 (truncating), clamped to [0, 255].
KO_IMAGING_EXPORT Image<unsigned char> convertTo8Bit(const Image<long>& image);
// v / 256 - 0.5 in float, truncated and clamped to [0, 255]: 383 gives 0, 384 gives 1.
KO_IMAGING_EXPORT Image<unsigned char> convertTo8Bit(const Image<unsigned short>& image);

}  // namespace ko
