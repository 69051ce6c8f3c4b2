// Kernels written with the dialect macros of cudaplatform.h, launched on device arrays. Built
// with the tests on the cpu back end and compiled (only) by nvcc on the cuda back end.
#pragma once

namespace ko::test {

// out[i] = 3 * in[neighbour] + 1, the neighbour read through the block's dynamic shared memory
// after a barrier (neighbour: the next thread of the block, cyclically).
void scaleThroughShared(const float* in, float* out, int n, unsigned block);
void scaleThroughShared(const double* in, double* out, int n, unsigned block);

// out[i] = in[i] through a working array from the device heap; -1 where the heap had none.
void copyThroughHeap(const int* in, int* out, int n);

// medians[i] = the median of the 9 values in[i .. i + 8] (cyclically), each thread sorting its own
// window with Thrust's sequential sort.
void mediansOfNine(const int* in, int* medians, int n);

// A launch on an empty plane's grid, which the runtime refuses.
void launchOnEmptyPlane();

}  // namespace ko::test
