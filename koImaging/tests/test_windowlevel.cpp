#include "cpu_test_support.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// Elements in, elements out, for one window and level.
struct Mapping {
    int window;
    int level;
    std::vector<double> in;
    std::vector<double> out;
};

void PrintTo(const Mapping& m, std::ostream* os) {
    *os << "window " << m.window << ", level " << m.level;
}

template <class T>
void expectMapping(const Mapping& m) {
    SCOPED_TRACE(::testing::PrintToString(m));
    const int n = static_cast<int>(m.in.size());
    const Image<T> result = IP<T>::windowLevel(imageOf<T>(n, 1, 1, m.in), m.window, m.level);
    EXPECT_EQ(valuesOf(result), m.out);
}

const std::vector<Mapping> kMappings[6] = {
    // unsigned char: a 256-entry table.
    {
        // lower 78, top 177: entry 177 is 99 x 2.55 truncated.
        {100, 128, {0, 77, 78, 128, 177, 178, 200, 255}, {0, 0, 0, 127, 252, 255, 255, 255}},
        // The window reaches past the table: the last entry alone is 255.
        {1000, 128, {0, 1, 254, 255}, {0, 0, 64, 255}},
        // A window of 0 is a hard threshold.
        {0, 100, {0, 99, 100, 255}, {0, 0, 255, 255}},
        {-50, 100, {0, 124, 125, 255}, {0, 0, 255, 255}},
        // Entry 0 is always 0.
        {0, -100, {0, 1, 255}, {0, 255, 255}},
        // Windows and levels whose bounds leave 32 bits.
        {kIntMax, kIntMin, {0, 1, 254, 255}, {0, 0, 0, 255}},
        {kIntMax, kIntMax, {0, 128, 255}, {0, 0, 0}},
        {kIntMin, kIntMax, {0, 128, 255}, {0, 0, 0}},
        {kIntMin, kIntMin, {0, 1, 255}, {0, 255, 255}},
    },
    // unsigned short: 65536 entries.
    {
        {100, 50, {0, 1, 50, 100, 101, 65535}, {0, 0, 32112, 64879, 65535, 65535}},
        {kIntMax, 0, {0, 1, 60000, 65534, 65535}, {0, 0, 1, 1, 65535}},
    },
    // int: elements beyond the table take its last value, negative ones entry 0.
    {
        {100, 50, {-5, kIntMin, 50, 70000, kIntMax}, {0, 0, 32112, 65535, 65535}},
        {0, -100, {-1, 0, 1}, {0, 0, 65535}},
    },
    // long: likewise, as 32-bit values.
    {
        {100, 50, {-5, kIntMin, 50, 70000, kIntMax}, {0, 0, 32112, 65535, 65535}},
    },
    // float: a two-entry table, elements truncated toward zero first.
    {
        {2, 1, {-3.5, -1, -0.5, 0.5, 1, 1.9, 2, 1e30}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {2, 5, {0.5, 1, 1.9, 2}, {0, 0, 0, 1}},
    },
    // double
    {
        {2, 1, {-3.5, -1, -0.5, 0.5, 1, 1.9, 2, 1e300}, {0, 0, 0, 0, 1, 1, 1, 1}},
        {4, 4, {0.5, 1, 1.9, 2}, {0, 0, 0, 1}},
    },
};

template <class T>
class WindowLevelTyped : public ::testing::Test {};
TYPED_TEST_SUITE(WindowLevelTyped, PixelTypes);

TYPED_TEST(WindowLevelTyped, MapsThroughTheTableOfItsType) {
    for (const Mapping& m : kMappings[pixelTypeIndex<TypeParam>()]) {
        expectMapping<TypeParam>(m);
    }
}

// Every channel through the same table; the shape and layout stay the input's.
TYPED_TEST(WindowLevelTyped, MapsEveryChannelAlikeAndKeepsTheLayout) {
    using T = TypeParam;
    const bool floating = std::is_floating_point_v<T>;
    const double top = floating ? 1 : static_cast<double>(maxIntensity<T>());
    const Image<T> image =
        imageOf<T>(2, 1, 3, {0, 200, 0, 200, 0, 200}, ImageLayout::COLUMN_MAJOR_FLIPPED);
    const Image<T> result = IP<T>::windowLevel(image, 10, 5);
    EXPECT_EQ(result.width(), 2);
    EXPECT_EQ(result.height(), 1);
    EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR_FLIPPED);
    EXPECT_EQ(valuesOf(result), (std::vector<double>{0, top, 0, top, 0, top}));
}

// Larger than the grid-stride grid's one pass on a machine of few cores.
TEST(WindowLevel, MapsEveryElementOfALargeImage) {
    Image<unsigned short> image(1000, 700, 1);
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned short>(i % 200);
    const Image<unsigned short> result = IP<unsigned short>::windowLevel(image, 0, 100);
    int wrong = 0;
    for (int i = 0; i < image.size(); ++i) wrong += result.at(i) != (i % 200 < 100 ? 0 : 65535);
    EXPECT_EQ(wrong, 0);
}

// The table entry of input intensity i, written out as the mapping is defined.
double referenceEntry(std::int64_t i, int size, int level, int window) {
    const std::int64_t lower = std::max<std::int64_t>(1, std::int64_t{level} - window / 2);
    if (i < lower) return 0;
    const std::int64_t top = lower + window > size - 1 ? size - 2 : lower + window - 1;
    if (i > top) return size - 1;
    return static_cast<int>(static_cast<double>(i - lower) *
                            (static_cast<double>(size - 1) / static_cast<double>(window)));
}

// Random elements (some beyond the table) of images whose sizes end runs and chunks of the
// grid-stride kernel at every place, against the table written out.
TYPED_TEST(WindowLevelTyped, MapsRandomElementsOfEverySizeLikeTheReference) {
    using T = TypeParam;
    const bool floating = std::is_floating_point_v<T>;
    const int size = static_cast<int>(maxIntensity<T>()) + 1;
    const int window = floating ? 2 : size / 3;
    const int level = floating ? 1 : size / 2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(0.0, floating ? 3.0 : size * 1.1);
    for (int n : {1, 7, 31, 32, 33, 63, 64, 65, 1000, 4099, 65537, 1000003}) {
        SCOPED_TRACE(n);
        Image<T> image(n, 1, 1);
        std::vector<double> expected(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            image[i] =
                static_cast<T>(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>
                                   ? std::min(value(rng), size - 1.0)
                                   : value(rng));
            const double v = static_cast<double>(static_cast<std::int64_t>(image[i]));
            expected[static_cast<std::size_t>(i)] =
                v > size - 1 ? size - 1
                             : referenceEntry(static_cast<std::int64_t>(v), size, level, window);
        }
        EXPECT_EQ(valuesOf(IP<T>::windowLevel(image, window, level)), expected);
    }
}

TEST(WindowLevel, LongElementsAreTheirLow32Bits) {
    Image<long> image(2, 1, 1);
    image[0] = (1L << 32) + 50;
    image[1] = (1L << 32) - 1;  // -1
    EXPECT_EQ(valuesOf(IP<long>::windowLevel(image, 100, 50)), (std::vector<double>{32112, 0}));
}

TEST(WindowLevel, NaNTakesEntryZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(valuesOf(IP<float>::windowLevel(imageOf<float>(2, 1, 1, {nan, 1}), 2, 1)),
              (std::vector<double>{0, 1}));
    EXPECT_EQ(valuesOf(IP<double>::windowLevel(imageOf<double>(2, 1, 1, {nan, 1}), 2, 1)),
              (std::vector<double>{0, 1}));
}

TEST(WindowLevel, LeavesTheInputAlone) {
    const Image<unsigned char> image = imageOf<unsigned char>(3, 1, 1, {10, 128, 250});
    const Image<unsigned char> result = IP<unsigned char>::windowLevel(image, 100, 128);
    EXPECT_EQ(valuesOf(image), (std::vector<double>{10, 128, 250}));
    EXPECT_EQ(valuesOf(result), (std::vector<double>{0, 127, 255}));
}

}  // namespace
}  // namespace ko::test
