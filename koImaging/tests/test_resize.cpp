#include "cpu_test_support.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

// The interpolations written per destination pixel, straight from their definition, to check
// the row-by-row implementation against.
float cubic(float p0, float p1, float p2, float p3, float t) {
    const float a = ((-p0 / 2.0f + (3.0f * p1) / 2.0f) - (3.0f * p2) / 2.0f) + p3 / 2.0f;
    const float b = ((p0 - (5.0f * p1) / 2.0f) + 2.0f * p2) - p3 / 2.0f;
    const float c = -p0 / 2.0f + p2 / 2.0f;
    return a * t * t * t + b * t * t + c * t + p1;
}

template <class T>
T stored(float v) {
    if (std::isnan(v)) {
        return T(0);
    }
    const double bound = sizeof(T) == 1 ? 255.0 : 65535.0;
    const double t = std::trunc(static_cast<double>(v));
    return static_cast<T>(t < 0 ? 0.0 : t > bound ? bound : t);
}

template <class T>
Image<T> referenceResize(const Image<T>& s, int w, int h, ResizeMethod method) {
    Image<T> out(w, h, s.channels(), s.layoutType());
    const float scaleX = static_cast<float>(s.width()) / static_cast<float>(w);
    const float scaleY = static_cast<float>(s.height()) / static_cast<float>(h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < s.channels(); ++c) {
                const float sx = scaleX * static_cast<float>(x) - 0.5f;
                const float sy = scaleY * static_cast<float>(y) - 0.5f;
                T value{};
                if (method == NEAREST) {
                    value = s(static_cast<int>(sy), static_cast<int>(sx), c);
                } else if (method == BILINEAR) {
                    const int x0 = static_cast<int>(sx);
                    const int y0 = static_cast<int>(sy);
                    const int x1 = x0 + 1;
                    const int y1 = y0 + 1;
                    const float wx0 = (static_cast<float>(x1) - sx) / static_cast<float>(x1 - x0);
                    const float wx1 = (sx - static_cast<float>(x0)) / static_cast<float>(x1 - x0);
                    const float wy0 = (static_cast<float>(y1) - sy) / static_cast<float>(y1 - y0);
                    const float wy1 = (sy - static_cast<float>(y0)) / static_cast<float>(y1 - y0);
                    const T q00 = s.pixelAtClamped(y0, x0, c);
                    const T q01 = s.pixelAtClamped(y0, x1, c);
                    const T q10 = s.pixelAtClamped(y1, x0, c);
                    const T q11 = s.pixelAtClamped(y1, x1, c);
                    float top;
                    float bottom;
                    if constexpr (std::is_same_v<T, double>) {
                        top = static_cast<float>(wx0 * q00 + wx1 * q01);
                        bottom = static_cast<float>(wx0 * q10 + wx1 * q11);
                    } else {
                        top = wx0 * static_cast<float>(q00) + wx1 * static_cast<float>(q01);
                        bottom = wx0 * static_cast<float>(q10) + wx1 * static_cast<float>(q11);
                    }
                    value = stored<T>(wy0 * top + wy1 * bottom);
                } else {
                    const int ix = static_cast<int>(std::floor(sx));
                    const int iy = static_cast<int>(std::floor(sy));
                    const float fx = sx - std::floor(sx);
                    const float fy = sy - std::floor(sy);
                    float q[4];
                    for (int r = -1; r <= 2; ++r) {
                        float p[4];
                        for (int k = -1; k <= 2; ++k) {
                            p[k + 1] = static_cast<float>(s.pixelAtClamped(iy + r, ix + k, c));
                        }
                        q[r + 1] = cubic(p[0], p[1], p[2], p[3], fx);
                    }
                    value = stored<T>(cubic(q[0], q[1], q[2], q[3], fy));
                }
                out.setPixel(y, x, c, value);
            }
        }
    }
    return out;
}

template <class T>
Image<T> randomImage(int width, int height, int channels, ImageLayout::Type layout,
                     std::mt19937& rng) {
    Image<T> image(width, height, channels, layout);
    for (T& v : image) {
        if constexpr (std::is_floating_point_v<T>) {
            v = static_cast<T>(std::uniform_real_distribution<double>(-20.0, 300.0)(rng));
        } else if constexpr (sizeof(T) == 1) {
            v = static_cast<T>(std::uniform_int_distribution<int>(0, 255)(rng));
        } else if constexpr (std::is_same_v<T, unsigned short>) {
            v = static_cast<T>(std::uniform_int_distribution<int>(0, 65535)(rng));
        } else {
            v = static_cast<T>(std::uniform_int_distribution<int>(-1000, 70000)(rng));
        }
    }
    return image;
}

template <class T>
class ResizeTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ResizeTyped, PixelTypes);

// Every method, enlarging and shrinking, in every layout, matches the per-pixel definition bit
// for bit (sharp random data exercises extrapolation, overshoot and saturation).
TYPED_TEST(ResizeTyped, MatchesPerPixelDefinition) {
    using T = TypeParam;
    struct Case {
        int srcW, srcH, w, h;
    };
    const Case cases[] = {{7, 5, 16, 11},
                          {16, 11, 7, 5},
                          {9, 9, 9, 9},
                          {1, 1, 4, 3},
                          {13, 3, 5, 8},
                          {5, 1, 12, 2},
                          // More result rows than one chunk of work holds.
                          {23, 300, 130, 2100},
                          {130, 700, 61, 45}};
    std::mt19937 rng(7);
    for (const Case& k : cases) {
        for (ImageLayout::Type layout : kLayouts) {
            const Image<T> source = randomImage<T>(k.srcW, k.srcH, 1, layout, rng);
            for (ResizeMethod method : {NEAREST, BILINEAR, BICUBIC}) {
                SCOPED_TRACE(::testing::Message()
                             << k.srcW << "x" << k.srcH << " -> " << k.w << "x" << k.h << " layout "
                             << layout << " method " << method);
                expectSameImage(IP<T>::resize(source, ImageSize(k.w, k.h), method, false),
                                referenceResize(source, k.w, k.h, method));
            }
        }
    }
}

// Multi-channel images are resized plane by plane and keep their layout, so the same pixels
// sit at the same (row, column) for a COLUMN_MAJOR copy.
TYPED_TEST(ResizeTyped, ThreeChannelsArePlanesResizedAlone) {
    using T = TypeParam;
    std::mt19937 rng(11);
    const Image<T> source = randomImage<T>(6, 4, 3, ImageLayout::ROW_MAJOR, rng);
    Image<T> columnMajor(6, 4, 3, ImageLayout::COLUMN_MAJOR);
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 6; ++col) {
                columnMajor.setPixel(row, col, c, source.pixelAtChecked(row, col, c));
            }
        }
    }
    for (ResizeMethod method : {NEAREST, BILINEAR, BICUBIC}) {
        SCOPED_TRACE(method);
        const Image<T> result = IP<T>::resize(source, ImageSize(9, 7), method, false);
        std::vector<Image<T>> planes;
        for (const Image<T>& plane : IP<T>::split(source)) {
            planes.push_back(IP<T>::resize(plane, ImageSize(9, 7), method, false));
        }
        expectSameImage(result, IP<T>::merge(planes));

        const Image<T> fromColumns = IP<T>::resize(columnMajor, ImageSize(9, 7), method, false);
        EXPECT_EQ(fromColumns.layoutType(), ImageLayout::COLUMN_MAJOR);
        EXPECT_EQ(valuesOf(fromColumns), valuesOf(result));
    }
}

TYPED_TEST(ResizeTyped, BicubicKeepsUniformImagesUniform) {
    using T = TypeParam;
    const double top = sizeof(T) == 1 ? 255 : 65535;
    for (double value : {0.0, 1.0, 77.0, top}) {
        SCOPED_TRACE(value);
        const Image<T> source = imageOf<T>(3, 2, 1, std::vector<double>(6, value));
        const Image<T> result = IP<T>::resize(source, ImageSize(8, 5), BICUBIC, false);
        EXPECT_EQ(valuesOf(result), std::vector<double>(40, value));
    }
}

TYPED_TEST(ResizeTyped, NearestCopiesValuesUnchanged) {
    using T = TypeParam;
    const double big = std::is_floating_point_v<T> ? 0.375 : sizeof(T) >= 4 ? 100000 : 200;
    const Image<T> source = imageOf<T>(2, 1, 1, {big, 3});
    EXPECT_EQ(valuesOf(IP<T>::resize(source, ImageSize(4, 1), NEAREST, false)),
              (std::vector<double>{big, big, big, 3}));
}

TYPED_TEST(ResizeTyped, EmptyTargetKeepsChannels) {
    using T = TypeParam;
    const Image<T> source(4, 3, 3);
    for (ResizeMethod method : {AUTOMATIC, NEAREST, BILINEAR, BICUBIC}) {
        for (const ImageSize& size : {ImageSize(0, 5), ImageSize(5, 0), ImageSize(0, 0)}) {
            const Image<T> result = IP<T>::resize(source, size, method, false);
            EXPECT_EQ(result.width(), size.width);
            EXPECT_EQ(result.height(), size.height);
            EXPECT_EQ(result.channels(), 3);
            EXPECT_EQ(result.size(), 0);
        }
    }
}

TEST(Resize, UnknownMethodGivesEmptyImage) {
    const Image<unsigned char> source(5, 3, 1);
    for (int method : {4, -1}) {
        for (bool keepAspect : {false, true}) {
            const Image<unsigned char> result = IP<unsigned char>::resize(
                source, ImageSize(10, 10), static_cast<ResizeMethod>(method), keepAspect);
            EXPECT_EQ(result.width(), 0);
            EXPECT_EQ(result.height(), 0);
            EXPECT_EQ(result.channels(), 0);
            EXPECT_EQ(result.layoutType(), ImageLayout::ROW_MAJOR);
        }
    }
}

TEST(Resize, KeepAspectDerivesHeightInSinglePrecision) {
    struct Case {
        int srcW, srcH, w, expectedH;
    };
    // 3 / 5 in float lies just above 0.6, so 100 x 3 / 5 rounds up to 61.
    const Case cases[] = {{5, 3, 100, 61}, {10, 3, 100, 31}, {4, 3, 8, 6}, {6, 0, 10, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.srcW << "x" << k.srcH << " to width " << k.w);
        const Image<unsigned char> source(k.srcW, k.srcH, 1);
        const Image<unsigned char> result =
            IP<unsigned char>::resize(source, ImageSize(k.w, 999), NEAREST, true);
        EXPECT_EQ(result.width(), k.w);
        EXPECT_EQ(result.height(), k.expectedH);
    }
}

// The automatic choice compares the target's pixel count with the source's element count,
// channels included; equality chooses bicubic.
TEST(Resize, AutomaticChoosesBySize) {
    struct Case {
        int channels, w, h;
        ResizeMethod expected;
    };
    const Case cases[] = {
        {1, 10, 10, BICUBIC}, {1, 9, 11, NEAREST}, {3, 15, 15, NEAREST}, {3, 20, 15, BICUBIC}};
    std::mt19937 rng(3);
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.channels << " channels to " << k.w << "x" << k.h);
        const Image<unsigned char> source =
            randomImage<unsigned char>(10, 10, k.channels, ImageLayout::ROW_MAJOR, rng);
        const ResizeMethod other = k.expected == BICUBIC ? NEAREST : BICUBIC;
        const ImageSize size(k.w, k.h);
        const auto automatic = valuesOf(IP<unsigned char>::resize(source, size, AUTOMATIC, false));
        EXPECT_EQ(automatic, valuesOf(IP<unsigned char>::resize(source, size, k.expected, false)));
        EXPECT_NE(automatic, valuesOf(IP<unsigned char>::resize(source, size, other, false)));
    }
}

TEST(Resize, NearestAtOwnSizeShiftsByOnePixel) {
    const Image<unsigned char> source =
        imageOf<unsigned char>(3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(valuesOf(IP<unsigned char>::resize(source, ImageSize(3, 3), NEAREST, false)),
              (std::vector<double>{1, 1, 2, 1, 1, 2, 4, 4, 5}));
}

TEST(Resize, BilinearExamples) {
    struct Case {
        std::vector<double> row;
        int w;
        std::vector<double> expected;
    };
    const std::vector<double> uniform(33, 100);
    std::vector<double> stretched(100, 100);
    stretched[1] = 99;  // 1.17 x 100 - 0.17 x 100 falls just below 100
    const Case cases[] = {
        {{10, 20, 30, 40}, 4, {5, 15, 25, 35}},  // column 0 extrapolates
        {{10, 11, 30, 40}, 4, {9, 10, 20, 35}},  // halves truncate
        {uniform, 100, stretched},
    };
    for (const Case& k : cases) {
        const int width = static_cast<int>(k.row.size());
        const Image<unsigned char> source = imageOf<unsigned char>(width, 1, 1, k.row);
        EXPECT_EQ(valuesOf(IP<unsigned char>::resize(source, ImageSize(k.w, 1), BILINEAR, false)),
                  k.expected);
    }
}

// Interpolated values are truncated to whole numbers and saturated at 0 and 65535, also for
// floating-point images; values outside the int range and NaN convert soundly.
TEST(Resize, InterpolatedFloatValuesAreWholeAndSaturated) {
    struct Case {
        double value;
        double expected;
    };
    const Case cases[] = {{0.75, 0},     {1.5, 1},   {70000.0, 65535},
                          {1e20, 65535}, {-1e20, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        for (ResizeMethod method : {BILINEAR, BICUBIC}) {
            const Image<float> f = imageOf<float>(2, 2, 1, std::vector<double>(4, k.value));
            EXPECT_EQ(valuesOf(IP<float>::resize(f, ImageSize(3, 3), method, false)),
                      std::vector<double>(9, k.expected));
            const Image<double> d = imageOf<double>(2, 2, 1, std::vector<double>(4, k.value));
            EXPECT_EQ(valuesOf(IP<double>::resize(d, ImageSize(3, 3), method, false)),
                      std::vector<double>(9, k.expected));
        }
    }
    const Image<int> big = imageOf<int>(2, 2, 1, std::vector<double>(4, 2147483647.0));
    EXPECT_EQ(valuesOf(IP<int>::resize(big, ImageSize(3, 3), BICUBIC, false)),
              std::vector<double>(9, 65535));
}

TEST(Resize, RejectsArgumentsWithoutMeaning) {
    const Image<unsigned char> source(4, 3, 1);
    const Image<unsigned char> noPixels(0, 3, 1);
    const Image<unsigned char> noRows(4, 0, 1);
    EXPECT_THROW(IP<unsigned char>::resize(source, ImageSize(-1, 5), BILINEAR, false), Exception);
    EXPECT_THROW(IP<unsigned char>::resize(source, ImageSize(5, -1), NEAREST, false), Exception);
    EXPECT_THROW(IP<unsigned char>::resize(source, ImageSize(-4, 5), NEAREST, true), Exception);
    EXPECT_THROW(IP<unsigned char>::resize(noPixels, ImageSize(5, 5), NEAREST, true), Exception);
    for (ResizeMethod method : {AUTOMATIC, NEAREST, BILINEAR, BICUBIC}) {
        EXPECT_THROW(IP<unsigned char>::resize(noPixels, ImageSize(5, 5), method, false),
                     Exception);
        EXPECT_THROW(IP<unsigned char>::resize(noRows, ImageSize(5, 5), method, false), Exception);
    }
    // Nothing to fill: an empty target of a source without pixels is fine.
    EXPECT_EQ(IP<unsigned char>::resize(noPixels, ImageSize(0, 5), NEAREST, false).height(), 5);
}

TEST(Resize, ZeroChannelsGiveZeroChannelImageOfTargetSize) {
    const Image<float> source(4, 3, 0, ImageLayout::COLUMN_MAJOR);
    for (ResizeMethod method : {AUTOMATIC, NEAREST, BILINEAR, BICUBIC}) {
        const Image<float> result = IP<float>::resize(source, ImageSize(8, 2), method, false);
        EXPECT_EQ(result.width(), 8);
        EXPECT_EQ(result.height(), 2);
        EXPECT_EQ(result.channels(), 0);
        EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR);
    }
}

}  // namespace
}  // namespace ko::test
