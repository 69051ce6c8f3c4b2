#include "cpu_test_support.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;
constexpr double kFloatMax = std::numeric_limits<float>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One element combined with another (or with a scalar) and what the pixel type makes of it.
struct Case {
    double a;
    double b;
    double expected;
};

// Rows per pixel type, in the order of PixelTypes.
using CaseTable = std::vector<Case>[6];

template <class T>
class ArithTyped : public ::testing::Test {
  protected:
    // A row of elements, one per case, so that a table runs in one call.
    static Image<T> column(const std::vector<Case>& cases, double Case::*field) {
        std::vector<double> values;
        for (const Case& c : cases) values.push_back(c.*field);
        return imageOf<T>(static_cast<int>(values.size()), 1, 1, values);
    }
    static std::vector<double> expected(const std::vector<Case>& cases) {
        std::vector<double> values;
        for (const Case& c : cases) values.push_back(c.expected);
        return values;
    }
    static const std::vector<Case>& rows(const CaseTable& table) {
        return table[pixelTypeIndex<T>()];
    }
};
TYPED_TEST_SUITE(ArithTyped, PixelTypes);

// a + b.
const CaseTable kSums = {
    {{200, 100, 44}, {255, 1, 0}, {3, 4, 7}},
    {{65535, 1, 0}, {40000, 30000, 4464}, {3, 4, 7}},
    {{kIntMax, 1, kIntMin}, {kIntMin, -1, kIntMax}, {-3, 4, 1}},
    {{kIntMax, 1, kIntMin}, {kIntMin, -1, kIntMax}, {-3, 4, 1}},
    {{0.5, 0.25, 0.75}, {16777216, 1, 16777216}, {kFloatMax, kFloatMax, kInfinity}},
    {{0.5, 0.25, 0.75}, {16777216, 1, 16777217}, {1e308, 1e308, kInfinity}},
};

TYPED_TEST(ArithTyped, SumWrapsOrRoundsAsThePixelType) {
    using T = TypeParam;
    const auto& cases = this->rows(kSums);
    const Image<T> result =
        IP<T>::sum(this->column(cases, &Case::a), this->column(cases, &Case::b));
    EXPECT_EQ(valuesOf(result), this->expected(cases));
}

// subtract(first = b, second = a): a - b.
const CaseTable kDifferences = {
    {{3, 10, 249}, {0, 1, 255}, {10, 3, 7}},
    {{3, 10, 65529}, {0, 1, 65535}, {10, 3, 7}},
    {{3, 10, -7}, {kIntMin, 1, kIntMax}, {kIntMax, -1, kIntMin}},
    {{3, 10, -7}, {kIntMin, 1, kIntMax}, {kIntMax, -1, kIntMin}},
    {{3, 10, -7}, {0.75, 0.5, 0.25}, {16777216, -1, 16777216}},
    {{3, 10, -7}, {0.75, 0.5, 0.25}, {16777216, -1, 16777217}},
};

TYPED_TEST(ArithTyped, SubtractIsSecondMinusFirst) {
    using T = TypeParam;
    const auto& cases = this->rows(kDifferences);
    const Image<T> first = this->column(cases, &Case::b);
    const Image<T> second = this->column(cases, &Case::a);
    EXPECT_EQ(valuesOf(IP<T>::subtract(first, second)), this->expected(cases));
}

// subtract(image = a, value = b): a - b, one case at a time.
const CaseTable kScalarDifferences = {
    {{10, 20, 246}, {0, 255, 1}, {200, 100, 100}},
    {{0, 1, 65535}, {10, 20, 65526}, {200, 100, 100}},
    {{kIntMin, 1, kIntMax}, {kIntMax, -1, kIntMin}, {10, 20, -10}},
    {{kIntMin, 1, kIntMax}, {kIntMax, -1, kIntMin}, {10, 20, -10}},
    {{0.5, 0.25, 0.25}, {10, 20, -10}, {16777216, -1, 16777216}},
    {{0.5, 0.25, 0.25}, {10, 20, -10}, {16777216, -1, 16777217}},
};

TYPED_TEST(ArithTyped, SubtractScalarWrapsOrRounds) {
    using T = TypeParam;
    for (const Case& c : this->rows(kScalarDifferences)) {
        SCOPED_TRACE(::testing::Message() << c.a << " - " << c.b);
        const Image<T> result =
            IP<T>::subtract(imageOf<T>(2, 1, 1, {c.a, c.a}), static_cast<T>(c.b));
        EXPECT_EQ(valuesOf(result), (std::vector<double>{c.expected, c.expected}));
    }
}

// divide(image = a, value = b).
const CaseTable kQuotients = {
    {{255, 2, 127}, {7, 7, 1}, {0, 3, 0}},
    {{65535, 256, 255}, {65535, 65535, 1}, {5, 6, 0}},
    {{-7, 2, -3}, {7, 2, 3}, {kIntMin, 1, kIntMin}},
    {{-7, 2, -3}, {7, 2, 3}, {kIntMin, 1, kIntMin}},
    {{1, 3, static_cast<float>(1.0 / 3.0)}, {-7, 2, -3.5}, {kFloatMax, 0.5, kInfinity}},
    {{1, 3, 1.0 / 3.0}, {-7, 2, -3.5}, {1e308, 0.1, kInfinity}},
};

TYPED_TEST(ArithTyped, DivideTruncatesIntegersAndRoundsFloatingValues) {
    using T = TypeParam;
    for (const Case& c : this->rows(kQuotients)) {
        SCOPED_TRACE(::testing::Message() << c.a << " / " << c.b);
        const Image<T> result = IP<T>::divide(imageOf<T>(1, 1, 1, {c.a}), static_cast<T>(c.b));
        EXPECT_EQ(valuesOf(result), std::vector<double>{c.expected});
    }
}

// Images larger than one block, of three channels: every element of every plane is combined,
// and the result keeps the channels and the first input's layout.
TYPED_TEST(ArithTyped, EveryElementOfEveryPlaneIsCombined) {
    using T = TypeParam;
    const int width = 67;
    const int height = 45;
    Image<T> first(width, height, 3, ImageLayout::COLUMN_MAJOR);
    Image<T> second(width, height, 3, ImageLayout::ROW_MAJOR);
    for (int i = 0; i < first.size(); ++i) {
        first[i] = static_cast<T>(i % 100);
        second[i] = static_cast<T>(i % 7 + 1);
    }
    const Image<T> sums = IP<T>::sum(first, second);
    const Image<T> differences = IP<T>::subtract(second, first);
    const Image<T> lowered = IP<T>::subtract(first, static_cast<T>(1));
    const Image<T> halves = IP<T>::divide(first, static_cast<T>(2));
    for (const Image<T>* result : {&sums, &differences, &lowered, &halves}) {
        EXPECT_EQ(result->width(), width);
        EXPECT_EQ(result->height(), height);
        EXPECT_EQ(result->channels(), 3);
    }
    EXPECT_EQ(sums.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(differences.layoutType(), ImageLayout::ROW_MAJOR);
    // What the type makes of an exact whole-number result: integers wrap, floating values keep it.
    const auto asPixel = [](double v) {
        return std::is_integral_v<T> ? static_cast<T>(static_cast<int>(v)) : static_cast<T>(v);
    };
    int wrong = 0;
    for (int i = 0; i < first.size(); ++i) {
        const double a = i % 100;
        const double b = i % 7 + 1;
        // Storage order, whatever the layouts; subtract(second, first) gives a - b.
        wrong += sums.at(i) != asPixel(a + b);
        wrong += differences.at(i) != asPixel(a - b);
        wrong += lowered.at(i) != asPixel(a - 1);
        wrong += halves.at(i) != (std::is_integral_v<T> ? asPixel((i % 100) / 2) : asPixel(a / 2));
    }
    EXPECT_EQ(wrong, 0);
}

// sum(image): one unsigned 64-bit count, each element converted first.
struct PixelSum {
    std::vector<double> elements;
    std::uint64_t expected;
};

const std::vector<PixelSum> kPixelSums[6] = {
    {{{255, 255, 3}, 513}, {{}, 0}},
    {{{65535, 65535}, 131070}, {{}, 0}},
    {{{-1}, UINT64_MAX}, {{-1, 1}, 0}, {{kIntMax, kIntMax, 2}, 4294967296}, {{}, 0}},
    {{{-1}, UINT64_MAX}, {{-1, 1}, 0}, {{kIntMax, kIntMax, 2}, 4294967296}, {{}, 0}},
    {{{0.5, 0.7, 1.9}, 1}, {{-3.5, 2}, 2}, {{1e30}, UINT64_MAX}, {{1e30, 1}, 0}, {{}, 0}},
    {{{0.5, 0.7, 1.9}, 1}, {{-3.5, 2}, 2}, {{1e300}, UINT64_MAX}, {{kIntMax, 0.99}, 2147483647}},
};

TYPED_TEST(ArithTyped, PixelSumConvertsEveryElementToUnsigned64Bits) {
    using T = TypeParam;
    for (const PixelSum& c : kPixelSums[pixelTypeIndex<T>()]) {
        SCOPED_TRACE(::testing::PrintToString(c.elements));
        const int n = static_cast<int>(c.elements.size());
        EXPECT_EQ(IP<T>::sum(imageOf<T>(n, 1, 1, c.elements)), c.expected);
    }
}

TEST(PixelSum, NaNCountsAsZeroAndLongIsA32BitValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(IP<float>::sum(imageOf<float>(2, 1, 1, {nan, 5})), 5u);
    EXPECT_EQ(IP<double>::sum(imageOf<double>(2, 1, 1, {nan, 5})), 5u);
    // Only the low 32 bits of a long element are its value.
    Image<long> wide(2, 1, 1);
    wide[0] = (1L << 32) + 5;
    wide[1] = (1L << 32) - 1;  // -1 as a 32-bit value
    EXPECT_EQ(IP<long>::sum(wide), 4u);
}

// Bad input. Debug builds keep the assertions, with the condition and the line they name;
// other builds refuse what would read outside an image or divide by zero.
template <class T>
class ArithRefusal : public ::testing::Test {};
TYPED_TEST_SUITE(ArithRefusal, PixelTypes);

#ifdef NDEBUG
TYPED_TEST(ArithRefusal, ImagesOfDifferentSizesAreRejected) {
    using T = TypeParam;
    const Image<T> image(4, 3, 1);
    for (const Image<T>& other :
         {Image<T>(3, 3, 1), Image<T>(4, 2, 1), Image<T>(4, 3, 3), Image<T>(0, 0, 0)}) {
        EXPECT_THROW(IP<T>::sum(image, other), Exception);
        EXPECT_THROW(IP<T>::sum(other, image), Exception);
        EXPECT_THROW(IP<T>::subtract(image, other), Exception);
        EXPECT_THROW(IP<T>::subtract(other, image), Exception);
    }
}

TYPED_TEST(ArithRefusal, IntegerZeroDivisorIsRejected) {
    using T = TypeParam;
    const Image<T> image = imageOf<T>(2, 1, 1, {6, 7});
    if constexpr (std::is_integral_v<T>) {
        EXPECT_THROW(IP<T>::divide(image, T(0)), Exception);
        EXPECT_THROW(IP<T>::divide(Image<T>(0, 0, 1), T(0)), Exception);
    } else {
        EXPECT_EQ(valuesOf(IP<T>::divide(image, T(0))),
                  (std::vector<double>{kInfinity, kInfinity}));
    }
}

TEST(DivideRefusal, LongDivisorCountsWithItsLow32Bits) {
    EXPECT_THROW(IP<long>::divide(imageOf<long>(1, 1, 1, {6}), 1L << 32), Exception);
}

// Without the assertion a negative divisor divides as the type does; -2^31 / -1 wraps to -2^31.
TEST(DivideRefusal, NegativeDivisorsDivideWithoutAssertions) {
    EXPECT_EQ(valuesOf(IP<int>::divide(imageOf<int>(3, 1, 1, {7, -7, kIntMin}), -1)),
              (std::vector<double>{-7, 7, kIntMin}));
    EXPECT_EQ(valuesOf(IP<long>::divide(imageOf<long>(2, 1, 1, {7, kIntMin}), -2L)),
              (std::vector<double>{-3, 1073741824}));
    EXPECT_EQ(valuesOf(IP<float>::divide(imageOf<float>(1, 1, 1, {3}), -2.0f)),
              std::vector<double>{-1.5});
}
#else
TYPED_TEST(ArithRefusal, ImagesOfDifferentSizesAreAsserted) {
    using T = TypeParam;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Image<T> image(4, 3, 1);
    EXPECT_DEATH(
        IP<T>::sum(image, Image<T>(3, 3, 1)),
        "imageutilsgpu.cu:375: Assertion `first.width\\(\\) == second.width\\(\\)' failed");
    EXPECT_DEATH(IP<T>::sum(image, Image<T>(4, 2, 1)),
                 "imageutilsgpu.cu:376: Assertion `first.height\\(\\) == second.height\\(\\)'");
    EXPECT_DEATH(IP<T>::sum(image, Image<T>(4, 3, 2)),
                 "imageutilsgpu.cu:377: Assertion `first.channels\\(\\) == second.channels\\(\\)'");
    EXPECT_DEATH(IP<T>::subtract(image, Image<T>(3, 3, 1)),
                 "imageutilsgpu.cu:416: Assertion `first.width\\(\\) == second.width\\(\\)'");
    EXPECT_DEATH(IP<T>::subtract(image, Image<T>(4, 2, 1)),
                 "imageutilsgpu.cu:417: Assertion `first.height\\(\\) == second.height\\(\\)'");
    EXPECT_DEATH(IP<T>::subtract(image, Image<T>(4, 3, 2)),
                 "imageutilsgpu.cu:418: Assertion `first.channels\\(\\) == second.channels\\(\\)'");
}

TYPED_TEST(ArithRefusal, DivisorNotAboveZeroIsAsserted) {
    using T = TypeParam;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Image<T> image(2, 1, 1);
    EXPECT_DEATH(IP<T>::divide(image, T(0)),
                 "imageutilsgpu.cu:463: Assertion `value > static_cast<T>\\(0\\)' failed");
    if constexpr (std::is_signed_v<T>) {
        EXPECT_DEATH(IP<T>::divide(image, T(-2)), "imageutilsgpu.cu:463: Assertion");
    }
}
#endif

}  // namespace
}  // namespace ko::test
