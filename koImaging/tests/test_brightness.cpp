#include "../src/imageutils_cpu.h"
#include "cpu_test_support.h"

#include <limits>
#include <vector>

namespace ko::test {
namespace {

struct BrightnessCase {
    double contrast;
    double brightness;
    std::vector<double> in;
    std::vector<double> expected;
};

template <class T>
void expectCases(const std::vector<BrightnessCase>& cases) {
    for (const BrightnessCase& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "contrast " << k.contrast << ", brightness " << k.brightness);
        const int n = static_cast<int>(k.in.size());
        const Image<T> image = imageOf<T>(n, 1, 1, k.in);
        EXPECT_EQ(valuesOf(IP<T>::adjustBrightnessContrast(image, k.contrast, k.brightness)),
                  k.expected);
    }
}

const double kHuge = 1e12;
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Scaling about 128, truncation toward zero, saturation at 0 and 255.
TEST(AdjustBrightnessContrast, UnsignedChar) {
    expectCases<unsigned char>({
        {1.0, 0.0, {0, 10, 128, 255}, {0, 10, 128, 255}},
        {2.0, 0.0, {100, 200, 50}, {72, 255, 0}},
        {1.0, -0.5, {10}, {9}},
        // Results beyond the int range saturate with their sign; NaN becomes 0.
        {kHuge, 0.0, {200, 50}, {255, 0}},
        {1.0, kHuge, {0}, {255}},
        {1.0, -kHuge, {255}, {0}},
        {kNan, 0.0, {200}, {0}},
    });
}

// Scaling about 32768; int and long results are clamped to 0 .. 65535 as well.
TEST(AdjustBrightnessContrast, SixteenBitRangeTypes) {
    const std::vector<BrightnessCase> cases = {
        {2.0, 0.0, {40000, 60000}, {47232, 65535}},
        {1.0, 0.0, {0, 65535}, {0, 65535}},
        {kHuge, 0.0, {40000}, {65535}},
    };
    expectCases<unsigned short>(cases);
    expectCases<int>(cases);
    expectCases<long>(cases);
    expectCases<int>({{1.0, 0.0, {100000, -5}, {65535, 0}}});
    expectCases<long>({{1.0, 0.0, {100000, -5}, {65535, 0}}});
}

// The middle of the float range is 1, not 0.5, and results are whole numbers.
TEST(AdjustBrightnessContrast, FloatingPoint) {
    const std::vector<BrightnessCase> cases = {
        {1.0, 0.0, {0.25, 1.0}, {0.0, 1.0}},
        {1.0, 10.0, {0.5}, {10.0}},
        {3.0, 0.0, {0.0}, {0.0}},  // 3 x (0 - 1) + 1 = -2
        {1.0, 0.0, {70000.0}, {65535.0}},
        {1.0, kHuge, {0.0}, {65535.0}},
        {1.0, 0.0, {kNan}, {0.0}},
    };
    expectCases<float>(cases);
    expectCases<double>(cases);
}

// The conversion behind every float-to-int step of the CPU operations.
TEST(TruncateToInt, TruncatesSaturatesAndSendsNanToZero) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int expected;
    };
    const Case doubles[] = {{2.9, 2},
                            {-2.9, -2},
                            {0.0, 0},
                            {-0.5, 0},
                            {2147483647.0, kMax},
                            {2147483647.9, kMax},
                            {2147483648.0, kMax},
                            {1e300, kMax},
                            {inf, kMax},
                            {-2147483648.0, kMin},
                            {-2147483648.9, kMin},
                            {-1e300, kMin},
                            {-inf, kMin},
                            {kNan, 0}};
    for (const Case& k : doubles) {
        EXPECT_EQ(detail::truncateToInt(k.value), k.expected) << k.value;
    }
    const Case floats[] = {
        {2.9, 2},     {-2.9, -2},  {2147483520.0, 2147483520}, {2147483648.0, kMax},
        {1e30, kMax}, {inf, kMax}, {-2147483648.0, kMin},      {-1e30, kMin},
        {-inf, kMin}, {kNan, 0}};
    for (const Case& k : floats) {
        EXPECT_EQ(detail::truncateToInt(static_cast<float>(k.value)), k.expected) << k.value;
    }
}

TEST(AdjustBrightnessContrast, KeepsShapeAndLayout) {
    const Image<unsigned char> image =
        imageOf<unsigned char>(2, 2, 3, std::vector<double>(12, 100), ImageLayout::COLUMN_MAJOR);
    const Image<unsigned char> result = IP<unsigned char>::adjustBrightnessContrast(image, 1, 5);
    EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(result.channels(), 3);
    EXPECT_EQ(valuesOf(result), std::vector<double>(12, 105));
}

}  // namespace
}  // namespace ko::test
