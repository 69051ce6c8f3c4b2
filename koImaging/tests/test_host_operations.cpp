// The host operations beside literal per-pixel versions of their rules (read with pixelAtChecked,
// written with setPixel, in row, column and channel order), on random images of every pixel
// type and layout: small ones, and ones large enough to be spread over worker threads.
#include "../src/imageutils_cpu.h"
#include "cpu_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

using detail::pixelValue;
using detail::truncateToInt;

struct Shape {
    int width;
    int height;
    int channels;
};

// 1 x 1, odd small sizes, and 300 x 230 x 3, whose planes exceed one chunk of work.
const Shape kShapes[] = {{1, 1, 1}, {7, 5, 1}, {13, 11, 3}, {1, 9, 2}, {300, 230, 3}};

// Values across and beyond each type's range: NaN and fractions for float and double, values
// beyond 32 bits for long.
template <class T>
Image<T> noisyImage(const Shape& s, ImageLayout::Type layout, std::mt19937& rng) {
    Image<T> image(s.width, s.height, s.channels, layout);
    std::uniform_int_distribution<int> pick(0, 99);
    for (T& v : image) {
        if constexpr (std::is_floating_point_v<T>) {
            const int p = pick(rng);
            v = p < 3    ? std::numeric_limits<T>::quiet_NaN()
                : p < 40 ? static_cast<T>(std::uniform_real_distribution<double>(-2, 3)(rng))
                         : static_cast<T>(std::uniform_real_distribution<double>(-300, 70000)(rng));
        } else if constexpr (sizeof(T) <= 2) {
            v = static_cast<T>(
                std::uniform_int_distribution<int>(0, std::numeric_limits<T>::max())(rng));
        } else {
            v = static_cast<T>(std::uniform_int_distribution<int>(-70000, 140000)(rng));
            if constexpr (sizeof(T) == 8) {
                if (pick(rng) < 5) {
                    v = static_cast<T>((std::int64_t{1} << 33) + v);
                }
            }
        }
    }
    return image;
}

// Same shape, layout and element bits.
template <class T>
void expectSameBits(const Image<T>& actual, const Image<T>& expected) {
    ASSERT_EQ(actual.width(), expected.width());
    ASSERT_EQ(actual.height(), expected.height());
    ASSERT_EQ(actual.channels(), expected.channels());
    ASSERT_EQ(actual.layoutType(), expected.layoutType());
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        if (std::memcmp(actual.data() + i, expected.data() + i, sizeof(T)) != 0) {
            ADD_FAILURE() << "element " << i << ": " << +actual.data()[i] << " instead of "
                          << +expected.data()[i];
            return;
        }
    }
}

// Runs check(image, label) for random images of every shape and layout.
template <class T, class Check>
void forRandomImages(unsigned seed, Check check) {
    std::mt19937 rng(seed);
    for (const Shape& s : kShapes) {
        for (ImageLayout::Type layout : kLayouts) {
            SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << "x" << s.channels
                                              << " layout " << layout);
            check(noisyImage<T>(s, layout, rng));
        }
    }
}

template <class T, class F>
Image<T> perPixel(const Image<T>& image, F f) {
    Image<T> result(image.width(), image.height(), image.channels(), image.layoutType());
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            for (int c = 0; c < image.channels(); ++c) {
                result.setPixel(row, col, c, f(image.pixelAtChecked(row, col, c)));
            }
        }
    }
    return result;
}

template <class T>
Image<T> referenceBrightness(const Image<T>& image, double contrast, double brightness) {
    const double mid = (static_cast<int>(maxIntensity<T>()) + 1) / 2.0;
    return perPixel(image, [&](T value) {
        const double v = static_cast<double>(pixelValue(value));
        return saturateCast<T>(truncateToInt(contrast * (v - mid) + mid + brightness));
    });
}

template <class T>
Image<T> referenceThreshold(const Image<T>& image, int thresholdValue) {
    const int thr = static_cast<int>(saturateCast<T>(thresholdValue));
    return perPixel(image, [&](T v) {
        bool above = false;
        if constexpr (std::is_floating_point_v<T>) {
            above = v >= static_cast<T>(thr);
        } else {
            above = pixelValue(v) >= thr;
        }
        return above ? maxIntensity<T>() : T(0);
    });
}

// The mapping step of imadjust on channel 0; an empty input range is a step at lowIn.
template <class T>
Image<T> referenceImadjust(const Image<T>& image, int lowIn, int highIn, int lowOut, int highOut) {
    Image<T> result = image.clone();
    const std::int64_t width = std::int64_t{highIn} - lowIn;
    const float scale = static_cast<float>(maxIntensity<T>()) / static_cast<float>(width);
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            const T v = image.pixelAtChecked(row, col, 0);
            std::int64_t d = 0;
            if constexpr (std::is_floating_point_v<T>) {
                d = std::max(0, truncateToInt(v - static_cast<T>(lowIn)));
            } else {
                d = std::max<std::int64_t>(0, std::int64_t{pixelValue(v)} - lowIn);
            }
            std::int64_t t = 0;
            if (width == 0) {
                if constexpr (std::is_floating_point_v<T>) {
                    t = v > static_cast<T>(lowIn) ? highOut : lowOut;
                } else {
                    t = pixelValue(v) > lowIn ? highOut : lowOut;
                }
            } else {
                t = std::int64_t{truncateToInt(static_cast<float>(d) * scale + 0.5f)} + lowOut;
            }
            t = std::min<std::int64_t>(t, highOut);
            const int clamped = static_cast<int>(std::clamp<std::int64_t>(
                t, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            result.setPixel(row, col, 0, saturateCast<T>(clamped));
        }
    }
    return result;
}

// Positions outside the image read the out-of-range value.
template <class T>
T readOrMissing(const Image<T>& image, std::int64_t row, std::int64_t col, int c) {
    if (row < 0 || col < 0 || row >= image.height() || col >= image.width() ||
        c >= image.channels()) {
        return static_cast<T>(-1);
    }
    return image.pixelAtChecked(static_cast<int>(row), static_cast<int>(col), c);
}

template <class T>
Image<T> referenceCrop(const Image<T>& image, const Rect& rect) {
    Image<T> result(rect.width, rect.height, image.channels(), image.layoutType());
    for (int r = 0; r < rect.height; ++r) {
        for (int k = 0; k < rect.width; ++k) {
            for (int c = 0; c < image.channels(); ++c) {
                result.setPixel(
                    r, k, c,
                    readOrMissing(image, std::int64_t{rect.y} + r, std::int64_t{rect.x} + k, c));
            }
        }
    }
    return result;
}

template <class T>
Image<T> referencePad(const Image<T>& image, int pad, T value) {
    Image<T> result(image.width() + 2 * pad, image.height() + 2 * pad, image.channels(),
                    image.layoutType());
    result.fillSaturated(value);
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            for (int c = 0; c < image.channels(); ++c) {
                result.setPixel(row + pad, col + pad, c, image.pixelAtChecked(row, col, c));
            }
        }
    }
    return result;
}

template <class T>
Image<T> referenceRemovePadding(const Image<T>& image, int pad) {
    Image<T> result(image.width() - 2 * pad, image.height() - 2 * pad, image.channels(),
                    image.layoutType());
    for (int row = 0; row < result.height(); ++row) {
        for (int col = 0; col < result.width(); ++col) {
            for (int c = 0; c < image.channels(); ++c) {
                result.setPixel(row, col, c, image.pixelAtChecked(row + pad, col + pad, c));
            }
        }
    }
    return result;
}

template <class T>
Image<T> referenceGreyToRgb(const Image<T>& image) {
    Image<T> result(image.width(), image.height(), 3);
    for (int row = 0; row < result.height(); ++row) {
        for (int col = 0; col < result.width(); ++col) {
            for (int c = 0; c < 3; ++c) {
                result.setPixel(row, col, c, image.pixelAtChecked(row, col, 0));
            }
        }
    }
    return result;
}

template <class T>
Image<T> referenceRgbToGrey(const Image<T>& image) {
    Image<T> result(image.width(), image.height(), 1, image.layoutType());
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            const double r = static_cast<double>(pixelValue(image.pixelAtChecked(row, col, 0)));
            const double g = static_cast<double>(pixelValue(image.pixelAtChecked(row, col, 1)));
            const double b = static_cast<double>(pixelValue(image.pixelAtChecked(row, col, 2)));
            const double grey = 0.2989 * r + 0.587 * g + 0.114 * b;
            if constexpr (std::is_floating_point_v<T>) {
                result.setPixel(row, col, 0, static_cast<T>(grey));
            } else {
                result.setPixel(row, col, 0, static_cast<T>(truncateToInt(grey)));
            }
        }
    }
    return result;
}

template <class T>
Image<T> referenceMerge(const std::vector<Image<T>>& chans) {
    const int n = static_cast<int>(chans.size());
    Image<T> result(chans[0].width(), chans[0].height(), n, chans[0].layoutType());
    for (int row = 0; row < result.height(); ++row) {
        for (int col = 0; col < result.width(); ++col) {
            for (int c = 0; c < n; ++c) {
                result.setPixel(row, col, c, chans[c].pixelAtChecked(row, col, 0));
            }
        }
    }
    return result;
}

template <class T>
class HostOperations : public ::testing::Test {};
TYPED_TEST_SUITE(HostOperations, PixelTypes);

TYPED_TEST(HostOperations, BrightnessAndThresholdMatchTheirRules) {
    using T = TypeParam;
    forRandomImages<T>(1, [](const Image<T>& image) {
        for (const auto& [contrast, brightness] :
             {std::pair{1.0, 0.0}, {2.5, -40.0}, {0.3, 1000.5}, {-1.0, 7.0}, {1e6, 0.0}}) {
            expectSameBits(IP<T>::adjustBrightnessContrast(image, contrast, brightness),
                           referenceBrightness(image, contrast, brightness));
        }
        for (int thr : {-5, 0, 1, 100, 255, 30000, 70000}) {
            expectSameBits(IP<T>::threshold(image, thr), referenceThreshold(image, thr));
        }
    });
}

TYPED_TEST(HostOperations, ImadjustMappingMatchesItsRule) {
    using T = TypeParam;
    struct Range {
        int lowIn, highIn, lowOut, highOut;
    };
    const Range ranges[] = {{0, 255, 0, 255},       {40, 220, 10, 200},     {100, 100, 3, 70000},
                            {0, 0, 0, 65535},       {300, 70000, 0, 65535}, {500, -20, -7, 1000},
                            {-100, 65535, 5, 65535}};
    forRandomImages<T>(2, [&](const Image<T>& image) {
        for (const Range& r : ranges) {
            SCOPED_TRACE(::testing::Message() << r.lowIn << " .. " << r.highIn);
            expectSameBits(IP<T>::imadjust(image, 0, r.lowIn, r.highIn, r.lowOut, r.highOut),
                           referenceImadjust(image, r.lowIn, r.highIn, r.lowOut, r.highOut));
        }
    });
}

TYPED_TEST(HostOperations, CropAndPaddingMatchTheirRules) {
    using T = TypeParam;
    forRandomImages<T>(3, [](const Image<T>& image) {
        const int w = image.width();
        const int h = image.height();
        // Inside, the whole image, and reaching past each edge.
        for (const Rect& rect : {Rect(0, 0, w, h), Rect(w / 3, h / 4, w - w / 3, h / 2 + 1),
                                 Rect(-2, 1, w, h + 3), Rect(w / 2, -3, w + 1, 2)}) {
            SCOPED_TRACE(::testing::Message() << "rect " << rect.x << ", " << rect.y);
            expectSameBits(IP<T>::crop(image, rect), referenceCrop(image, rect));
        }
        for (int pad : {0, 1, 5}) {
            SCOPED_TRACE(pad);
            const T value = static_cast<T>(77);
            const Image<T> padded = IP<T>::padImage(image, pad, value);
            expectSameBits(padded, referencePad(image, pad, value));
            expectSameBits(IP<T>::removePadding(padded, pad), referenceRemovePadding(padded, pad));
        }
        const int inner = std::min(w, h) / 2;
        expectSameBits(IP<T>::removePadding(image, inner), referenceRemovePadding(image, inner));
    });
}

TYPED_TEST(HostOperations, ChannelOperationsMatchTheirRules) {
    using T = TypeParam;
    forRandomImages<T>(4, [](const Image<T>& image) {
        expectSameBits(IP<T>::greyToRGB(image), referenceGreyToRgb(image));
        expectSameBits(IP<T>::rgbToGrey(image), referenceRgbToGrey(image));
        const std::vector<Image<T>> planes = IP<T>::split(image);
        ASSERT_EQ(planes.size(), static_cast<std::size_t>(image.channels()));
        for (int c = 0; c < image.channels(); ++c) {
            const Buffer<T> plane = image.extractChannel(c);
            ASSERT_EQ(planes[c].size(), plane.size());
            EXPECT_EQ(std::memcmp(planes[c].data(), plane.data(), sizeof(T) * plane.size()), 0);
        }
        expectSameBits(IP<T>::merge(planes), referenceMerge(planes));
    });
}

// Planes of other layouts than the first, and planes without channels, are read by position.
TYPED_TEST(HostOperations, MergeOfMixedLayoutsMatchesItsRule) {
    using T = TypeParam;
    std::mt19937 rng(5);
    for (const Shape& s : {Shape{7, 5, 1}, Shape{300, 230, 1}}) {
        std::vector<Image<T>> planes;
        for (ImageLayout::Type layout : kLayouts) {
            planes.push_back(noisyImage<T>(s, layout, rng));
        }
        planes.push_back(Image<T>(s.width, s.height, 0));
        planes.push_back(noisyImage<T>(Shape{s.width, s.height, 2}, kLayouts[1], rng));
        expectSameBits(IP<T>::merge(planes), referenceMerge(planes));
        std::rotate(planes.begin(), planes.begin() + 1, planes.end());
        expectSameBits(IP<T>::merge(planes), referenceMerge(planes));
    }
}

// The fill as it was first written: a first-in first-out queue of points, each tested when it
// leaves the queue, neighbours appended below, above, left, right.
template <class T>
void referenceFillContour(Image<T>& mask, const Contour& contour) {
    if (contour.empty()) {
        return;
    }
    const auto inside = [&](const Point2D<int, int>& p) {
        return p.x >= 0 && p.x < mask.width() && p.y >= 0 && p.y < mask.height();
    };
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    for (const Point2D<int, int>& p : contour) {
        if (inside(p)) {
            mask.setPixel(p.y, p.x, 0, maxIntensity<T>());
        }
        sumX += p.x;
        sumY += p.y;
    }
    const double cx = static_cast<double>(sumX) / static_cast<double>(contour.size());
    const double cy = static_cast<double>(sumY) / static_cast<double>(contour.size());
    Point2D<int, int> start(static_cast<int>(std::round(cx)), static_cast<int>(std::round(cy)));
    if (std::find(contour.begin(), contour.end(), start) != contour.end()) {
        start = Point2D<int, int>(static_cast<int>(cx), static_cast<int>(cy));
    }
    std::deque<Point2D<int, int>> queue{start};
    while (!queue.empty()) {
        const Point2D<int, int> p = queue.front();
        queue.pop_front();
        if (!inside(p) || mask.pixelAtChecked(p.y, p.x, 0) != minIntensity<T>()) {
            continue;
        }
        mask.setPixel(p.y, p.x, 0, maxIntensity<T>());
        for (const Point2D<int, int> d : {Point2D<int, int>(0, 1), Point2D<int, int>(0, -1),
                                          Point2D<int, int>(-1, 0), Point2D<int, int>(1, 0)}) {
            queue.push_back(p + d);
        }
    }
}

// Random outlines: rings of points around a centre, some with gaps, some reaching outside.
Contours randomContours(int width, int height, std::mt19937& rng) {
    Contours contours;
    std::uniform_int_distribution<int> count(1, 4);
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        std::uniform_real_distribution<double> cx(-0.1 * width, 1.1 * width);
        std::uniform_real_distribution<double> cy(-0.1 * height, 1.1 * height);
        std::uniform_real_distribution<double> radius(1.0, 0.6 * std::max(width, height));
        const double x0 = cx(rng);
        const double y0 = cy(rng);
        const double rx = radius(rng);
        const double ry = radius(rng);
        const int steps = std::uniform_int_distribution<int>(3, 400)(rng);
        Contour contour;
        for (int k = 0; k < steps; ++k) {
            const double a = 6.283185307179586 * k / steps;
            contour.emplace_back(static_cast<int>(std::lround(x0 + rx * std::cos(a))),
                                 static_cast<int>(std::lround(y0 + ry * std::sin(a))));
        }
        contours.push_back(contour);
    }
    return contours;
}

TYPED_TEST(HostOperations, FloodFillMatchesTheQueueFill) {
    using T = TypeParam;
    std::mt19937 rng(6);
    for (const Shape& s : {Shape{1, 1, 1}, Shape{9, 7, 1}, Shape{40, 31, 1}, Shape{300, 230, 1}}) {
        for (ImageLayout::Type layout : kLayouts) {
            for (int trial = 0; trial < 6; ++trial) {
                SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " layout "
                                                  << layout << " trial " << trial);
                const Image<T> image(s.width, s.height, 1, layout);
                const Contours contours = randomContours(s.width, s.height, rng);
                Image<T> expected(s.width, s.height, 1, layout);
                for (const Contour& contour : contours) {
                    referenceFillContour(expected, contour);
                }
                expectSameBits(IP<T>::floodFill(image, contours), expected);
                Image<T> single(s.width, s.height, 1, layout);
                referenceFillContour(single, contours[0]);
                expectSameBits(IP<T>::floodFill(image, contours[0]), single);
            }
        }
    }
}

// The scan as first written: rules tested pixel by pixel over the padded first plane, with a
// marker image, and the Moore walk from each new object pixel.
template <class T>
Contours referenceTrace(const Image<T>& image, T value) {
    Contours contours;
    const int w = image.width();
    const int h = image.height();
    if (image.channels() == 0 || w == 0 || h == 0) {
        return contours;
    }
    const T padValue = value > T(0) ? T(0) : maxIntensity<T>();
    const int stride = w + 2;
    Image<T> padded(stride, h + 2, 1);
    padded.fillSaturated(padValue);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            padded.setPixel(row + 1, col + 1, 0, image.pixelAtChecked(row, col, 0));
        }
    }
    Image<T> marker = padded.clone();
    marker.fillSaturated(padValue);
    const int offsets[9] = {0, -1, -(w + 3), -(w + 2), -(w + 1), 1, w + 3, w + 2, w + 1};
    const int nextDirection[9] = {0, 7, 7, 1, 1, 3, 3, 5, 5};
    const auto point = [stride](int i) {
        return Point2D<int, int>(i % stride - 1, i / stride - 1);
    };
    bool inside = false;
    for (int i = 0; i < padded.size(); ++i) {
        const T pixel = padded.data()[i];
        if (marker.data()[i] == value && !inside) {
            inside = true;
        } else if (pixel == value && inside) {
        } else if (pixel == padValue && inside) {
            inside = false;
        } else if (pixel == value && !inside) {
            Contour contour{point(i)};
            marker.data()[i] = value;
            int c = i;
            int d = 1;
            int returns = 0;
            int misses = 0;
            for (;;) {
                const int n = c + offsets[d];
                if (padded.data()[n] == value) {
                    if (n == i) {
                        ++returns;
                        if (nextDirection[d] == 1 || returns >= 3) {
                            inside = true;
                            break;
                        }
                    }
                    d = nextDirection[d];
                    c = n;
                    misses = 0;
                    marker.data()[n] = value;
                    contour.push_back(point(n));
                } else {
                    d = d % 8 + 1;
                    if (misses > 8) {
                        break;
                    }
                    ++misses;
                }
            }
            contours.push_back(contour);
        }
    }
    return contours;
}

TYPED_TEST(HostOperations, TraceBoundaryMatchesThePixelScan) {
    using T = TypeParam;
    std::mt19937 rng(8);
    const T third = static_cast<T>(3);
    for (const Shape& s : {Shape{1, 1, 1}, Shape{9, 7, 1}, Shape{70, 41, 2}, Shape{300, 230, 1}}) {
        for (ImageLayout::Type layout : kLayouts) {
            for (const T value : {maxIntensity<T>(), T(0)}) {
                SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " layout "
                                                  << layout << " value " << +value);
                // Blobs of the object value with holes, on the other value, with a few pixels
                // of a third value.
                const T background = value > T(0) ? T(0) : maxIntensity<T>();
                Image<T> image(s.width, s.height, s.channels, layout);
                image.fillSaturated(background);
                std::uniform_int_distribution<int> pick(0, 999);
                for (const Contour& ring : randomContours(s.width, s.height, rng)) {
                    Image<T> blob(s.width, s.height, 1, layout);
                    for (const Contour& c : {ring}) {
                        referenceFillContour(blob, c);
                    }
                    for (int row = 0; row < s.height; ++row) {
                        for (int col = 0; col < s.width; ++col) {
                            if (blob.pixelAtChecked(row, col, 0) != T(0) && pick(rng) < 970) {
                                image.setPixel(row, col, 0, value);
                            } else if (pick(rng) < 5) {
                                image.setPixel(row, col, 0, third);
                            }
                        }
                    }
                }
                EXPECT_EQ(IP<T>::traceBoundary(image, value), referenceTrace(image, value));
            }
        }
    }
}

}  // namespace
}  // namespace ko::test
