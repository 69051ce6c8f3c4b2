#include "histogram_test_support.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

__extension__ typedef __int128 Int128;

struct ThresholdCase {
    int threshold;
    std::vector<double> in;
    std::vector<double> expected;
};

template <class T>
void expectThresholds(const std::vector<ThresholdCase>& cases) {
    for (const ThresholdCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << k.threshold);
        const Image<T> image = imageOf<T>(static_cast<int>(k.in.size()), 1, 1, k.in);
        EXPECT_EQ(valuesOf(IP<T>::threshold(image, k.threshold)), k.expected);
    }
}

// At or above the threshold: the maximum; the threshold is saturated into the type's range.
TEST(Threshold, GivenThreshold) {
    expectThresholds<unsigned char>({{100, {99, 100, 101}, {0, 255, 255}},
                                     {300, {254, 255}, {0, 255}},
                                     {-5, {0, 3}, {255, 255}},
                                     {0, {0}, {255}}});
    const std::vector<ThresholdCase> sixteen = {{70000, {65534, 65535}, {0, 65535}},
                                                {-5, {0, 3}, {65535, 65535}},
                                                {1000, {999, 1000}, {0, 65535}}};
    expectThresholds<unsigned short>(sixteen);
    expectThresholds<int>(sixteen);
    expectThresholds<long>(sixteen);
    expectThresholds<int>({{0, {-1, 70000}, {0, 65535}}});
}

TEST(Threshold, FloatingPointComparesWithTheWholeNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ThresholdCase> cases = {{1, {0.5, 1.0, 2.0}, {0, 1, 1}},
                                              {0, {0.0, -1.0, nan, 0.25}, {1, 0, 0, 1}},
                                              {70000, {65535.0, 70000.0}, {1, 1}}};
    expectThresholds<float>(cases);
    expectThresholds<double>(cases);
}

TEST(Threshold, LongPixelsAreThirtyTwoBitValues) {
    Image<long> image(2, 1, 1);
    image[0] = static_cast<long>((std::int64_t{1} << 32) + 5);  // 5
    image[1] = static_cast<long>((std::int64_t{1} << 32) - 1);  // -1
    EXPECT_EQ(valuesOf(IP<long>::threshold(image, 6)), (std::vector<double>{0, 0}));
    EXPECT_EQ(valuesOf(IP<long>::threshold(image, 0)), (std::vector<double>{65535, 0}));
}

template <class T>
class ThresholdTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ThresholdTyped, PixelTypes);

TYPED_TEST(ThresholdTyped, EveryChannelAndTheShapeKept) {
    using T = TypeParam;
    const double top = static_cast<double>(maxIntensity<T>());
    for (ImageLayout::Type layout : kLayouts) {
        const Image<T> image = imageOf<T>(2, 1, 3, {0, 1, 1, 0, 1, 1}, layout);
        const Image<T> result = IP<T>::threshold(image, 1);
        EXPECT_EQ(result.channels(), 3);
        EXPECT_EQ(result.layoutType(), layout);
        EXPECT_EQ(valuesOf(result), (std::vector<double>{0, top, top, 0, top, top}));
    }
}

template <class F>
std::string otsuMessage(const F& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Grayscale first, then eight bits, then the histogram's own check of 0 channels; threshold
// with -1 passes them on.
TYPED_TEST(ThresholdTyped, OtsuRefusalsInTheirOrder) {
    using T = TypeParam;
    const std::string grayscale = "Input image for thresholding must be grayscale.";
    const std::string eightBit = "Input image for Otsu threshold must be eight bit.";
    const std::string histogram = "Input image must be grayscale for histogram calculation.";
    const Image<T> three(2, 2, 3);
    const Image<T> one(2, 2, 1);
    const Image<T> none(2, 2, 0);
    EXPECT_EQ(otsuMessage([&] { IP<T>::thresholdOtsu(three); }), grayscale);
    EXPECT_EQ(otsuMessage([&] { IP<T>::threshold(three, -1); }), grayscale);
    if constexpr (std::is_same_v<T, unsigned char>) {
        EXPECT_EQ(otsuMessage([&] { IP<T>::thresholdOtsu(none); }), histogram);
        EXPECT_EQ(otsuMessage([&] { IP<T>::threshold(none, -1); }), histogram);
    } else {
        EXPECT_EQ(otsuMessage([&] { IP<T>::thresholdOtsu(one); }), eightBit);
        EXPECT_EQ(otsuMessage([&] { IP<T>::threshold(one, -1); }), eightBit);
        EXPECT_EQ(otsuMessage([&] { IP<T>::thresholdOtsu(none); }), eightBit);
    }
}

unsigned char otsuOf(const std::vector<double>& values) {
    return IP<unsigned char>::thresholdOtsu(
        imageOf<unsigned char>(static_cast<int>(values.size()), 1, 1, values));
}

TEST(ThresholdOtsu, Examples) {
    EXPECT_EQ(otsuOf({0, 0, 0, 50, 60, 200, 210, 255}), 60);
    // Every t from 10 to 199 gives the same variance: the smallest wins.
    EXPECT_EQ(otsuOf({10, 10, 200, 200}), 10);
    EXPECT_EQ(otsuOf({77, 77, 77}), 0);
    EXPECT_EQ(otsuOf({255}), 0);
    const Image<unsigned char> image = imageOf<unsigned char>(4, 1, 1, {10, 10, 200, 200});
    EXPECT_EQ(valuesOf(IP<unsigned char>::threshold(image, -1)), (std::vector<double>(4, 255)));
    const Image<unsigned char> flat = imageOf<unsigned char>(2, 1, 1, {77, 77});
    EXPECT_EQ(valuesOf(IP<unsigned char>::threshold(flat, -1)), (std::vector<double>(2, 255)));
}

// Otsu's threshold straight from its definition, each candidate computed on its own, exactly.
int referenceOtsu(const Image<unsigned char>& image) {
    const auto counts = countValues(image);
    const std::int64_t n = image.size();
    std::int64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += v * counts[static_cast<std::size_t>(v)];
    }
    Int128 best = 0;
    int threshold = 0;
    for (int t = 0; t < 256; ++t) {
        std::int64_t wB = 0;
        std::int64_t sumB = 0;
        for (int v = 0; v <= t; ++v) {
            wB += counts[static_cast<std::size_t>(v)];
            sumB += v * counts[static_cast<std::size_t>(v)];
        }
        const std::int64_t wF = n - wB;
        if (wB == 0 || wF == 0) {
            continue;
        }
        const Int128 d = sumB / wB - (sum - sumB) / wF;
        const Int128 var = Int128{wB} * wF * d * d;
        if (var > best) {
            best = var;
            threshold = t;
        }
    }
    return threshold;
}

TEST(ThresholdOtsu, MatchesTheDefinitionOnRandomImages) {
    unsigned seed = 1;
    for (int low : {0, 30, 100}) {
        for (int high : {120, 255}) {
            const Image<unsigned char> image = randomImage(97, 61, seed++, low, high);
            EXPECT_EQ(IP<unsigned char>::thresholdOtsu(image), referenceOtsu(image))
                << low << " .. " << high;
        }
    }
}

// Two populations on 512 x 512 pixels: wB x wF is far beyond 2^31.
TEST(ThresholdOtsu, TwoPopulationsOf512By512) {
    Image<unsigned char> image(512, 512, 1);
    std::mt19937 rng(5);
    std::normal_distribution<double> dark(60.0, 12.0);
    std::normal_distribution<double> bright(180.0, 20.0);
    for (int i = 0; i < image.size(); ++i) {
        const double v = i % 3 == 0 ? bright(rng) : dark(rng);
        image[i] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    }
    const int threshold = IP<unsigned char>::thresholdOtsu(image);
    EXPECT_EQ(threshold, referenceOtsu(image));
    EXPECT_GT(threshold, 80);
    EXPECT_LT(threshold, 160);
}

// Above 23 million pixels 64 bits no longer hold the variance: half the pixels 1, half 255 give
// wB x wF x 254^2 > 2^63, which would wrap negative and leave the threshold at 0.
TEST(ThresholdOtsu, ExactBeyondSixtyFourBits) {
    Image<unsigned char> image(6000, 4000, 1);
    const int half = image.size() / 2;
    for (int i = 0; i < image.size(); ++i) {
        image[i] = i < half ? 1 : 255;
    }
    const Int128 variance = Int128{half} * half * 254 * 254;
    ASSERT_GT(variance, Int128{std::numeric_limits<std::int64_t>::max()});
    EXPECT_EQ(IP<unsigned char>::thresholdOtsu(image), 1);
}

}  // namespace
}  // namespace ko::test
