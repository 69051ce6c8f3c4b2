// Private to the image-processing module: what its source files share.
#pragma once

#include <koImaging/ImageUtils.h>

namespace ko::detail {

// CUDA error reports name the module, whichever of its files holds the check.
inline constexpr const char* kImageUtilsFile = "koImaging/src/imageutilsgpu.cu";

}  // namespace ko::detail

// Applies X to each of the six pixel types, in their fixed order.
#define KO_FOR_EACH_PIXEL_TYPE(X) \
    X(unsigned char)              \
    X(unsigned short)             \
    X(int)                        \
    X(long)                       \
    X(float)                      \
    X(double)
