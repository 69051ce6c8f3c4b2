// Private to the image-processing module: hist256's counting, for operations that count 8-bit
// elements already on the device. Device code only.
#pragma once

namespace ko::detail {

// Threads per block of the counting launch; a device that allows fewer refuses it.
inline constexpr int kHistCountThreads = 128;
// Ints of the partial histograms of the counting launch.
inline constexpr int kHistPartialInts = 256 * 1024;

// Launches hist256's two kernels over the n elements at `elements`, with `partial` of
// kHistPartialInts ints as their work space (its contents do not matter) and the 256 bins into
// `bins`; all three in device memory. Neither waits nor checks: the caller's checks after its
// next wait report a refused launch.
void countEightBitElements(const unsigned char* elements, int n, int* partial, int* bins);

}  // namespace ko::detail
