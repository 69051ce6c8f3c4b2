// convolve2D and medianFilter2D on random planes, compared with plain references: shapes that
// straddle the blocks, every odd window up to 7, values that make the integer types wrap.
#include "gpualgorithms_helpers.h"

#include <koGpu/gpualgorithms.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace ko {
namespace {

template <typename T>
std::vector<T> randomPlane(std::mt19937& rng, int rows, int cols) {
    std::vector<T> result(static_cast<std::size_t>(rows) * cols);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> values(T(-1000), T(1000));
        for (T& v : result) v = values(rng);
    } else {
        // int and long far beyond what float holds exactly; the narrow types over their range.
        const long long span = sizeof(T) >= 4 ? 100000000 : (1ll << (8 * sizeof(T))) - 1;
        const long long low = std::is_signed_v<T> ? -(span / 2) : 0;
        std::uniform_int_distribution<long long> values(low, low + span);
        for (T& v : result) v = static_cast<T>(values(rng));
    }
    return result;
}

std::vector<float> randomWeights(std::mt19937& rng, int k) {
    std::uniform_real_distribution<float> values(-0.5f, 1.5f);
    std::vector<float> result(static_cast<std::size_t>(k) * k);
    for (float& w : result) w = values(rng);
    return result;
}

// The plane convolved with random weights, against the reference.
template <typename T>
void expectConvolutionMatchesTheReference(std::mt19937& rng, const std::vector<T>& src, int rows,
                                          int cols, int k) {
    const std::vector<float> weights = randomWeights(rng, k);
    std::vector<T> convolved(src.size(), T(0));
    GpuAlgorithms<T>::convolve2D(src.data(), convolved.data(), rows, cols, weights.data(), k);
    EXPECT_EQ(convolved, test::referenceConvolve(src, rows, cols, weights, k));
}

template <typename T>
class RandomPlanes : public ::testing::Test {};
TYPED_TEST_SUITE(RandomPlanes, test::AlgorithmTypes);

TYPED_TEST(RandomPlanes, MatchThePlainReferences) {
    using T = TypeParam;
    std::mt19937 rng(20240611u + sizeof(T));
    std::uniform_int_distribution<int> side(1, 50);
    for (int trial = 0; trial < 16; ++trial) {
        const int rows = side(rng);
        const int cols = side(rng);
        const int k = 2 * (trial % 4) + 1;
        SCOPED_TRACE(::testing::Message() << rows << " x " << cols << ", k = " << k);
        const std::vector<T> src = randomPlane<T>(rng, rows, cols);
        expectConvolutionMatchesTheReference(rng, src, rows, cols, k);

        std::vector<T> filtered(src.size(), T(0));
        GpuAlgorithms<T>::medianFilter2D(src.data(), filtered.data(), rows, cols, k);
        EXPECT_EQ(filtered, test::referenceMedian2D(src, rows, cols, k));
    }
}

// Planes of several blocks each way, where whole rows of a block lie inside the plane.
TYPED_TEST(RandomPlanes, ConvolutionsOfWidePlanesMatchTheReference) {
    using T = TypeParam;
    std::mt19937 rng(20261229u + sizeof(T));
    std::uniform_int_distribution<int> side(70, 140);
    for (int k = 1; k <= 7; k += 2) {
        const int rows = side(rng);
        const int cols = side(rng);
        SCOPED_TRACE(::testing::Message() << rows << " x " << cols << ", k = " << k);
        expectConvolutionMatchesTheReference(rng, randomPlane<T>(rng, rows, cols), rows, cols, k);
    }
}

// The selection that defines the 2-D median, literally: the window sorted by selection up to
// its middle, a comparison with NaN never swapping.
template <typename T>
T selectedMedian(std::vector<T> w) {
    const std::size_t n = w.size();
    for (std::size_t i = 0; i <= n / 2; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const T smaller = w[j] < w[i] ? w[j] : w[i];
            const T larger = w[i] > w[j] ? w[i] : w[j];
            w[i] = smaller;
            w[j] = larger;
        }
    }
    return w[(n - 1) / 2];
}

// Planes of several blocks each way (whole rows of blocks inside the plane), floating ones with
// NaN and -0 here and there, against the selection bit for bit.
TYPED_TEST(RandomPlanes, MediansOfWidePlanesMatchTheSelection) {
    using T = TypeParam;
    std::mt19937 rng(20261230u + sizeof(T));
    std::uniform_int_distribution<int> side(70, 140);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int k = 1; k <= 7; k += 2) {
        const int rows = side(rng);
        const int cols = side(rng);
        SCOPED_TRACE(::testing::Message() << rows << " x " << cols << ", k = " << k);
        std::vector<T> src = randomPlane<T>(rng, rows, cols);
        if constexpr (std::is_floating_point_v<T>) {
            for (T& v : src) {
                const int p = percent(rng);
                if (p == 0) v = std::numeric_limits<T>::quiet_NaN();
                if (p == 1) v = T(-0.0);
            }
        }
        std::vector<T> filtered(src.size(), T(0));
        GpuAlgorithms<T>::medianFilter2D(src.data(), filtered.data(), rows, cols, k);
        const std::vector<T> expected =
            test::referenceMedian2D(src, rows, cols, k, selectedMedian<T>);
        ASSERT_EQ(filtered.size(), expected.size());
        EXPECT_EQ(std::memcmp(filtered.data(), expected.data(), filtered.size() * sizeof(T)), 0);
    }
}

}  // namespace
}  // namespace ko
