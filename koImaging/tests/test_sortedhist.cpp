#include "histogram_test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace ko::test {
namespace {

std::vector<int> binsOf(const ImageHistogram& h) {
    return std::vector<int>(h.data(), h.data() + h.size());
}

template <class T>
std::vector<int> histOf(const std::vector<double>& values, int channels = 1) {
    const int width = static_cast<int>(values.size()) / channels;
    return binsOf(IP<T>::hist(imageOf<T>(width, 1, channels, values)));
}

struct HistCase {
    std::vector<double> values;
    std::vector<int> bins;
};

template <class T>
void expectHists(const std::vector<HistCase>& cases) {
    for (const HistCase& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.values));
        EXPECT_EQ(histOf<T>(k.values), k.bins);
    }
}

template <class T>
class SortedHistogram : public ::testing::Test {};
TYPED_TEST_SUITE(SortedHistogram, PixelTypes);

// One bin per whole number up to the largest value, every pixel type.
TYPED_TEST(SortedHistogram, OneBinPerWholeNumberUpToTheLargest) {
    using T = TypeParam;
    expectHists<T>({{{0, 0, 3}, {2, 0, 0, 1}}, {{7, 7, 2}, {0, 0, 1, 0, 0, 0, 0, 2}}, {{0}, {1}}});
    // All channels together.
    EXPECT_EQ(histOf<T>({1, 0, 1, 2, 2, 2}, 3), (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(SortedHistogram, NoElementsGiveNoBins) {
    using T = TypeParam;
    for (const Image<T>& image : {Image<T>(0, 0, 1), Image<T>(3, 2, 0), Image<T>(0, 4, 3)}) {
        const ImageHistogram h = IP<T>::hist(image);
        EXPECT_EQ(h.size(), 0);
        EXPECT_EQ(h.data(), nullptr);
    }
}

TEST(SortedHistogramBins, EightAndSixteenBitLengths) {
    EXPECT_EQ(histOf<unsigned char>({255, 0}).size(), 256u);
    EXPECT_EQ(histOf<unsigned short>({65535}).size(), 65536u);
    EXPECT_EQ(histOf<unsigned short>({65535}).back(), 1);
}

// Bin 0 takes everything at or below 0; a largest value below 0 gives no bins.
TEST(SortedHistogramBins, NegativeValues) {
    const std::vector<HistCase> cases = {
        {{-5, 0, 2}, {2, 0, 1}}, {{-5, -1}, {}}, {{-2147483648.0, 1}, {1, 1}}};
    expectHists<int>(cases);
    expectHists<long>(cases);
    expectHists<float>({{{-5, 0, 2}, {2, 0, 1}}, {{-0.5, -3}, {}}, {{-1.5, 0.0}, {2}}});
    expectHists<double>({{{-5, 0, 2}, {2, 0, 1}}, {{-0.5, -3}, {}}});
}

// Bin i counts (i - 1, i]: values above the largest whole number are left out.
TEST(SortedHistogramBins, FractionalValues) {
    const std::vector<HistCase> cases = {
        {{0.0, 0.5, 1.0}, {1, 2}}, {{0.2, 0.7}, {0}}, {{2.5, 0.25, 1.0}, {0, 2, 0}}};
    expectHists<float>(cases);
    expectHists<double>(cases);
}

// A long pixel is its 32-bit value.
TEST(SortedHistogramBins, LongPixelsAreThirtyTwoBitValues) {
    Image<long> image(2, 1, 1);
    image[0] = static_cast<long>((std::int64_t{1} << 32) + 2);  // 2
    image[1] = static_cast<long>((std::int64_t{1} << 33) - 1);  // -1
    EXPECT_EQ(binsOf(IP<long>::hist(image)), (std::vector<int>{1, 0, 1}));
}

template <class T>
void expectRefused(const Image<T>& image, const std::string& message) {
    try {
        IP<T>::hist(image);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// Bin counts an int cannot hold, and NaN, which has no place in the order, are refused before
// anything is allocated for the bins.
TEST(SortedHistogramBins, RefusesLargestValuesWithoutABinCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string tooMany =
        "histogram: the largest pixel value needs more bins than an int can count";
    const std::string notANumber = "histogram: a pixel value is not a number";
    expectRefused(imageOf<int>(2, 1, 1, {0, 2147483647}), tooMany);
    expectRefused(imageOf<long>(1, 1, 1, {2147483647}), tooMany);
    expectRefused(imageOf<float>(2, 1, 1, {1, 2147483648.0}), tooMany);
    expectRefused(imageOf<float>(1, 1, 1, {inf}), tooMany);
    expectRefused(imageOf<double>(1, 1, 1, {2147483647.0}), tooMany);
    expectRefused(imageOf<double>(1, 1, 1, {1e300}), tooMany);
    expectRefused(imageOf<float>(3, 1, 1, {1, nan, 2}), notANumber);
    expectRefused(imageOf<double>(2, 1, 1, {-nan, 0}), notANumber);
    // The largest that fits: 2^31 - 1 bins would be counted (not tried: 8 GiB).
}

template <class T>
class SortedPixels : public ::testing::Test {};
TYPED_TEST_SUITE(SortedPixels, PixelTypes);

TYPED_TEST(SortedPixels, AscendingWithEveryChannel) {
    using T = TypeParam;
    const Buffer<T> small = IP<T>::getSortedPixels(imageOf<T>(3, 1, 1, {3, 1, 2}));
    EXPECT_EQ(std::vector<T>(small.begin(), small.end()), (std::vector<T>{1, 2, 3}));

    Image<T> image(37, 11, 3);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 255);
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<T>(value(rng));
    }
    std::vector<T> expected(image.begin(), image.end());
    std::sort(expected.begin(), expected.end());
    const Buffer<T> sorted = IP<T>::getSortedPixels(image);
    EXPECT_EQ(std::vector<T>(sorted.begin(), sorted.end()), expected);

    EXPECT_EQ(IP<T>::getSortedPixels(Image<T>(0, 3, 1)).size(), 0);
}

TEST(SortedPixelsValues, SignedAndLongValues) {
    const Buffer<int> ints = IP<int>::getSortedPixels(imageOf<int>(3, 1, 1, {5, -7, 0}));
    EXPECT_EQ(std::vector<int>(ints.begin(), ints.end()), (std::vector<int>{-7, 0, 5}));
    Image<long> longs(2, 1, 1);
    longs[0] = 3;
    longs[1] = static_cast<long>((std::int64_t{1} << 32) - 1);  // -1 as a 32-bit value
    const Buffer<long> sorted = IP<long>::getSortedPixels(longs);
    EXPECT_EQ(std::vector<long>(sorted.begin(), sorted.end()), (std::vector<long>{-1, 3}));
}

// Against a plain count on random 8-bit images.
TEST(SortedHistogramBins, MatchesAPlainCountOfRandomImages) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const Image<unsigned char> image =
            randomImage(300, 200, seed, 0, 40 * static_cast<int>(seed));
        const auto counts = countValues(image);
        const std::vector<int> bins = binsOf(IP<unsigned char>::hist(image));
        const int largest = *std::max_element(image.begin(), image.end());
        ASSERT_EQ(bins.size(), static_cast<std::size_t>(largest + 1));
        for (int b = 0; b <= largest; ++b) {
            EXPECT_EQ(bins[static_cast<std::size_t>(b)], counts[static_cast<std::size_t>(b)]);
        }
    }
}

class ThrustOnDevices : public DevicesTest {};

// Thrust's work takes the device's memory like every other allocation: on a device of 1000 bytes
// it fails as Thrust's allocations fail, and leaves nothing behind for the next call.
TEST_F(ThrustOnDevices, DeviceMemoryLimitHolds) {
    const Image<long> image = imageOf<long>(32, 32, 1, std::vector<double>(32 * 32, 3.0));
    const std::vector<std::function<void()>> calls = {
        [&] { IP<long>::hist(image); },
        [&] { IP<long>::getSortedPixels(image); },
        [&] { IP<long>::sum(image); },
        [&] { IP<long>::mean(image); },
        [&] { IP<long>::equalizeHistogram(image); },
        [&] { IP<long>::imadjust(image, 5, 0, 0, 0, 65535); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        cudacpu::installDevices({deviceWithMemory(1000)});
        EXPECT_THROW(calls[i](), std::bad_alloc);
        EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
        cudacpu::installMachineDevice();
        EXPECT_EQ(histOf<long>({0, 2}), (std::vector<int>{1, 0, 1}));
    }
}

// One bright pixel of 2e9 in 16: its histogram would be 2,000,000,001 bins (8 GB). hist refuses
// it by its size; equalizeHistogram and imadjust do their work in memory that follows the
// pixels (here on a device of 1 MiB), with the results of the images whose largest value is just
// above their other pixels: both take the bins below each pixel only.
TEST_F(ThrustOnDevices, OneBrightPixelAsksForNoMemoryOfItsValue) {
    std::vector<double> values;
    for (int v = 0; v < 15; ++v) values.push_back((v * 7) % 15);
    std::vector<double> bright = values;
    bright.push_back(2e9);
    std::vector<double> dim = values;
    dim.push_back(15);
    for (const bool asLong : {false, true}) {
        SCOPED_TRACE(asLong ? "long" : "int");
        cudacpu::installDevices({deviceWithMemory(std::size_t{1} << 20)});
        const auto check = [&](auto pixel) {
            using T = decltype(pixel);
            const Image<T> image = imageOf<T>(4, 4, 1, bright);
            const Image<T> reference = imageOf<T>(4, 4, 1, dim);
            try {
                IP<T>::hist(image);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_THAT(e.what(), ::testing::HasSubstr("2000000001 bins (8000000004 bytes)"));
            }
            expectSameImage(IP<T>::equalizeHistogram(image), IP<T>::equalizeHistogram(reference));
            expectSameImage(IP<T>::imadjust(image, 10, 0, 0, 0, 65535),
                            IP<T>::imadjust(reference, 10, 0, 0, 0, 65535));
        };
        if (asLong) {
            check(long{});
        } else {
            check(int{});
        }
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    }
}

// The two ways of equalizing give one result: by the bins of the cdf (largest value 65535) and
// by the sorted pixels alone (65536, one bin more than the dense cdf is built for).
TEST(EqualizeBySortedPixels, MatchesTheCdfOfTheBins) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(0, 300);
    std::vector<double> values(99);
    for (double& v : values) v = value(rng);
    std::vector<double> dense = values;
    dense.push_back(65535);
    std::vector<double> sparse = values;
    sparse.push_back(65536);
    const std::vector<double> expected =
        valuesOf(IP<int>::equalizeHistogram(imageOf<int>(100, 1, 1, dense)));
    EXPECT_EQ(valuesOf(IP<int>::equalizeHistogram(imageOf<int>(100, 1, 1, sparse))), expected);
    // Each pixel v is 65535 x (the pixels below v) / n.
    for (std::size_t i = 0; i < dense.size(); ++i) {
        const auto below =
            std::count_if(dense.begin(), dense.end(), [&](double e) { return e < dense[i]; });
        EXPECT_EQ(expected[i], std::trunc(65535.0 * (static_cast<double>(below) / 100.0))) << i;
    }
    // A float of 2^24 is its own bin count: one past the last bin.
    EXPECT_EQ(valuesOf(IP<float>::equalizeHistogram(imageOf<float>(2, 1, 1, {0.0, 16777216.0}))),
              (std::vector<double>{0.0, 0.5}));
}

}  // namespace
}  // namespace ko::test
