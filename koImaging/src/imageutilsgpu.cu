// The image-processing module. Its operations live in the imageutils_*.cu/.cpp files beside
// this one, each instantiating what it defines for the six pixel types; this file instantiates
// the header-defined ones.
#include "imageutilsgpu.h"

namespace ko {

#define KO_INSTANTIATE_HEADER_OPERATIONS(T) \
    template Image<T> ImageProcessor<T>::merge(const std::vector<Image<T>>& chans);
KO_FOR_EACH_PIXEL_TYPE(KO_INSTANTIATE_HEADER_OPERATIONS)
#undef KO_INSTANTIATE_HEADER_OPERATIONS

}  // namespace ko
