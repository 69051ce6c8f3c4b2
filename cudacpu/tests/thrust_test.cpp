// Thrust's sequential algorithms inside kernels, with Thrust's headers included before the
// runtime's (the other order is taken by every other test file).
#include <thrust/execution_policy.h>
#include <thrust/sort.h>

#include "helpers.h"

#include <algorithm>
#include <vector>

namespace cudacpu::test {
namespace {

// Each thread sorts its own window of 27 values, as the 3-D median filter does.
__global__ void sortWindows(const int* in, int* medians, int n) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i >= n) return;
    auto* window = static_cast<int*>(deviceMalloc(27 * sizeof(int)));
    for (int j = 0; j < 27; ++j) window[j] = in[(i + j) % n];
    thrust::sort(thrust::seq, window, window + 27);
    medians[i] = window[13];
    deviceFree(window);
}

class ThrustInKernels : public RuntimeTest {};

TEST_F(ThrustInKernels, SequentialSortRunsPerThread) {
    const int n = 3000;
    std::vector<int> in(n);
    for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = (i * 7919) % 1000;
    DeviceArray<int> dIn(in);
    DeviceArray<int> dOut(n);
    launch<sortWindows>((n + 255) / 256, 256, 0)(dIn.get(), dOut.get(), n);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<int> out = dOut.download();
    for (int i = 0; i < n; ++i) {
        std::vector<int> w;
        for (int j = 0; j < 27; ++j) w.push_back(in[static_cast<std::size_t>((i + j) % n)]);
        std::nth_element(w.begin(), w.begin() + 13, w.end());
        ASSERT_EQ(out[static_cast<std::size_t>(i)], w[13]) << i;
    }
}

}  // namespace
}  // namespace cudacpu::test
