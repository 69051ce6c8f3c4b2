// The median networks of the 2-D median filter, checked on every input of zeros and ones: by the
// 0-1 principle a comparator network that leaves the median of every such input in the middle
// does so for every input. Sixty-four inputs at a time, one bit each: a comparator is then the
// AND (smaller) and the OR (larger) of its two wires.
#include "../src/mediannetworks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <random>
#include <vector>

namespace ko::median {
namespace {

template <int N>
void expectMedianOfEveryZeroOneInput() {
    const std::uint64_t words = (std::uint64_t{1} << N) / 64;
    std::uint64_t wrong = 0;
    for (std::uint64_t q = 0; q < words; ++q) {
        std::uint64_t wire[N];
        for (int w = 0; w < N; ++w) {
            if (w < 6) {
                // Bit j of the word is bit w of the input q * 64 + j.
                std::uint64_t pattern = 0;
                for (int j = 0; j < 64; ++j)
                    pattern |= static_cast<std::uint64_t>((j >> w) & 1) << j;
                wire[w] = pattern;
            } else {
                wire[w] = ((q >> (w - 6)) & 1) ? ~std::uint64_t{0} : 0;
            }
        }
        for (int i = 0; i < Network<N>::kSize; ++i) {
            const Comparator c = Network<N>::at(i);
            const std::uint64_t smaller = wire[c.low] & wire[c.high];
            const std::uint64_t larger = wire[c.low] | wire[c.high];
            if (c.keep != kMax) wire[c.low] = smaller;
            if (c.keep != kMin) wire[c.high] = larger;
        }
        std::uint64_t expected = 0;
        for (int j = 0; j < 64; ++j) {
            const auto ones = std::bitset<64>(q * 64 + j).count();
            if (ones >= (N + 1) / 2) expected |= std::uint64_t{1} << j;
        }
        wrong += std::bitset<64>(wire[(N - 1) / 2] ^ expected).count();
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(MedianNetworks, NineValuesEveryZeroOneInput) { expectMedianOfEveryZeroOneInput<9>(); }

TEST(MedianNetworks, TwentyFiveValuesEveryZeroOneInput) { expectMedianOfEveryZeroOneInput<25>(); }

// medianOf itself on values, integers and floats with repeated values: the middle of the sorted
// values.
template <typename U>
void expectMiddlesOfSortedValues() {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(-50, 50);
    for (int trial = 0; trial < 1000; ++trial) {
        U nine[9];
        U twentyFive[25];
        for (U& v : nine) v = static_cast<U>(value(rng)) / U(4);
        for (U& v : twentyFive) v = static_cast<U>(value(rng)) / U(4);
        std::vector<U> sortedNine(nine, nine + 9);
        std::vector<U> sortedTwentyFive(twentyFive, twentyFive + 25);
        std::sort(sortedNine.begin(), sortedNine.end());
        std::sort(sortedTwentyFive.begin(), sortedTwentyFive.end());
        ASSERT_EQ(medianOf(nine), sortedNine[4]);
        ASSERT_EQ(medianOf(twentyFive), sortedTwentyFive[12]);
    }
}

TEST(MedianNetworks, MedianOfValues) {
    expectMiddlesOfSortedValues<int>();
    expectMiddlesOfSortedValues<float>();
    expectMiddlesOfSortedValues<double>();
}

}  // namespace
}  // namespace ko::median
