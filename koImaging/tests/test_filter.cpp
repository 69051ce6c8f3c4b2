#include "cpu_test_support.h"

#include <cudacpu/devices.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace ko::test {
namespace {

// A filter of the caller's weights, row after row.
class Weights : public ImageFilter2D {
  public:
    Weights(int size, const std::vector<float>& weights) : ImageFilter2D(size) {
        for (int i = 0; i < length(); ++i) (*this)[i] = weights.at(static_cast<std::size_t>(i));
    }

  protected:
    void calculateFilter() override {}
};

// Weight (0, 0) of a 3 x 3 table applies to the element above and to the left: the image moves
// down and to the right by one, the top row and the left column repeating the edge.
const Weights kShift(3, {1, 0, 0, 0, 0, 0, 0, 0, 0});

// Plane c holds 50 x c + row x width + column + 1: planes that mix would show.
template <class T>
Image<T> planes(int width, int height, int channels) {
    std::vector<double> values;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < width * height; ++i) values.push_back(50 * c + i + 1);
    }
    return imageOf<T>(width, height, channels, values);
}

template <class T>
std::vector<double> shifted(const Image<T>& image) {
    std::vector<double> values;
    for (int c = 0; c < image.channels(); ++c) {
        for (int row = 0; row < image.height(); ++row) {
            for (int col = 0; col < image.width(); ++col) {
                const int from = row > 0 ? row - 1 : 0;
                const int to = col > 0 ? col - 1 : 0;
                values.push_back(static_cast<double>(image.pixelAtChecked(from, to, c)));
            }
        }
    }
    return values;
}

template <class T>
class FilterTyped : public ::testing::Test {};
TYPED_TEST_SUITE(FilterTyped, PixelTypes);

// Every channel count filters plane by plane with the same table; planes do not mix.
TYPED_TEST(FilterTyped, ApplyFilterFiltersEveryPlane) {
    using T = TypeParam;
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        const Image<T> image = planes<T>(5, 4, channels);
        const Image<T> result = IP<T>::applyFilter(image, kShift);
        EXPECT_EQ(result.channels(), channels);
        EXPECT_EQ(valuesOf(result), shifted(image));
    }
}

TYPED_TEST(FilterTyped, MedianOfSizeOneCopiesEveryPlane) {
    using T = TypeParam;
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        const Image<T> image = planes<T>(5, 4, channels);
        expectSameImage(IP<T>::medianFilter(image, 1), image);
    }
}

// Positions outside the plane count as 0: with a 3 x 3 window the corners of a constant plane
// see 5 zeros and become 0, every other element keeps its value.
TYPED_TEST(FilterTyped, MedianFilterSeesZerosBeyondTheEdges) {
    using T = TypeParam;
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        std::vector<double> values;
        std::vector<double> expected;
        for (int c = 0; c < channels; ++c) {
            for (int row = 0; row < 4; ++row) {
                for (int col = 0; col < 5; ++col) {
                    const bool corner = (row == 0 || row == 3) && (col == 0 || col == 4);
                    values.push_back(c + 9);
                    expected.push_back(corner ? 0 : c + 9);
                }
            }
        }
        EXPECT_EQ(valuesOf(IP<T>::medianFilter(imageOf<T>(5, 4, channels, values), 3)), expected);
    }
}

TEST(MedianFilter, RemovesAnIsolatedBrightElement) {
    Image<unsigned short> image(20, 20, 1);
    image.fillSaturated(40);
    image.setPixel(7, 13, 0, 60000);
    const Image<unsigned short> result = IP<unsigned short>::medianFilter(image, 5);
    EXPECT_EQ(result.pixelAtChecked(7, 13, 0), 40);
    EXPECT_EQ(result.pixelAtChecked(10, 10, 0), 40);
}

// The sum of one weight of 2.0 is converted to the type without saturation: unsigned types keep
// its low bits.
TEST(ApplyFilter, ConvertsTheWeightedSumWithoutSaturating) {
    const Weights twice(1, {2.0f});
    EXPECT_EQ(valuesOf(IP<unsigned char>::applyFilter(
                  imageOf<unsigned char>(3, 1, 1, {3, 127, 200}), twice)),
              (std::vector<double>{6, 254, 144}));
    EXPECT_EQ(valuesOf(IP<float>::applyFilter(imageOf<float>(2, 1, 1, {0.25, -3}), twice)),
              (std::vector<double>{0.5, -6}));
}

// The float mean weights sum to just below 1: 255 becomes 254, 10 stays 10.
TEST(ApplyFilter, MeanFilterTruncatesTheFloatSum) {
    const MeanFilter mean(3);
    Image<unsigned char> bright(4, 4, 1);
    bright.fillSaturated(255);
    Image<unsigned char> dim(4, 4, 1);
    dim.fillSaturated(10);
    EXPECT_EQ(valuesOf(IP<unsigned char>::applyFilter(bright, mean)), std::vector<double>(16, 254));
    EXPECT_EQ(valuesOf(IP<unsigned char>::applyFilter(dim, mean)), std::vector<double>(16, 10));
}

// A constant plane stays (almost) constant under a normalised Gaussian; planes do not mix.
TEST(GaussianBlur, BlursEveryPlaneWithTheSameKernel) {
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        std::vector<double> values;
        for (int c = 0; c < channels; ++c) values.insert(values.end(), 36, c + 1.0);
        const Image<float> result =
            IP<float>::gaussianBlur(imageOf<float>(6, 6, channels, values), 5, 1.5f);
        ASSERT_EQ(result.channels(), channels);
        const std::vector<double> blurred = valuesOf(result);
        for (std::size_t i = 0; i < blurred.size(); ++i) EXPECT_NEAR(blurred[i], values[i], 1e-5);
    }
}

TEST(GaussianBlur, SpreadsAnEdgeSymmetrically) {
    Image<float> image(9, 1, 1);
    image.setPixel(0, 4, 0, 1.0f);
    const GaussianFilter gaussian(3, 1.0f);
    const Image<float> result = IP<float>::gaussianBlur(image, 3, 1.0f);
    // One row: the weights of the middle row of the table reach the neighbours.
    EXPECT_FLOAT_EQ(result.pixelAtChecked(0, 3, 0), result.pixelAtChecked(0, 5, 0));
    EXPECT_GT(result.pixelAtChecked(0, 4, 0), result.pixelAtChecked(0, 3, 0));
    EXPECT_EQ(result.pixelAtChecked(0, 1, 0), 0.0f);
    EXPECT_EQ(valuesOf(IP<float>::applyFilter(image, gaussian)), valuesOf(result));
}

// compressImage multiplies by the type's maximum intensity and caps there, with no lower cap.
struct Compression {
    std::vector<double> in;
    std::vector<double> out;
};

const Compression kCompressions[6] = {
    {{0, 1, 2, 200, 255}, {0, 255, 255, 255, 255}},
    {{0, 1, 2, 65535}, {0, 65535, 65535, 65535}},
    {{0, 1, 32768, -1, -32768}, {0, 65535, 65535, -65535, -2147450880}},
    {{0, 1, 32768, -1, -32768}, {0, 65535, 65535, -65535, -2147450880}},
    {{0.25, 0.999, 1.0, 3.5, -0.5, -1.0, -2.7}, {0, 0, 1, 1, 0, -1, -2}},
    {{0.25, 0.999, 1.0, 3.5, -0.5, -1.0, -2.7}, {0, 0, 1, 1, 0, -1, -2}},
};

TYPED_TEST(FilterTyped, CompressImageMapsEveryElementOfEveryChannel) {
    using T = TypeParam;
    const Compression& c = kCompressions[pixelTypeIndex<T>()];
    const int n = static_cast<int>(c.in.size());
    std::vector<double> in;
    std::vector<double> out;
    for (int channel = 0; channel < 3; ++channel) {
        in.insert(in.end(), c.in.begin(), c.in.end());
        out.insert(out.end(), c.out.begin(), c.out.end());
    }
    const Image<T> image = imageOf<T>(n, 1, 3, in, ImageLayout::COLUMN_MAJOR);
    const Image<T> result = IP<T>::compressImage(image);
    EXPECT_EQ(result.layoutType(), ImageLayout::COLUMN_MAJOR);
    EXPECT_EQ(valuesOf(result), out);
}

TYPED_TEST(FilterTyped, InputIsLeftAlone) {
    using T = TypeParam;
    const Image<T> image = planes<T>(4, 3, 1);
    const std::vector<double> before = valuesOf(image);
    IP<T>::applyFilter(image, kShift);
    IP<T>::gaussianBlur(image, 3, 1.0f);
    IP<T>::medianFilter(image, 3);
    IP<T>::compressImage(image);
    EXPECT_EQ(valuesOf(image), before);
}

// Sizes that koGpu cannot run are refused before it is called: with a driver that fails, any
// call into koGpu would end the process at its device check.
class FilterRefusal : public ::testing::Test {
  protected:
    void SetUp() override { cudacpu::installDriverFailure(cudaErrorNoDevice); }
    void TearDown() override { cudacpu::installMachineDevice(); }
};

TEST_F(FilterRefusal, EvenOrNonPositiveSizesThrow) {
    const Image<float> image(8, 8, 3);
    for (int size : {0, -1, -3, 2, 4}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(IP<float>::medianFilter(image, size), Exception);
        EXPECT_THROW(IP<float>::gaussianBlur(image, size, 1.0f), Exception);
        EXPECT_THROW(IP<float>::medianFilter(Image<float>(0, 0, 1), size), Exception);
    }
    EXPECT_THROW(IP<float>::applyFilter(image, MeanFilter(2)), Exception);
    EXPECT_THROW(IP<float>::applyFilter(image, MeanFilter(4)), Exception);
    EXPECT_THROW(IP<float>::applyFilter(image, Weights(0, {})), Exception);
}

// The window's tile must fit in a block's shared memory; koGpu tells once it knows the device.
TEST(MedianFilter, WindowBeyondTheSharedMemoryOfABlockThrows) {
    const Image<unsigned short> image(40, 30, 3);
    EXPECT_THROW(IP<unsigned short>::medianFilter(image, 201), Exception);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

}  // namespace
}  // namespace ko::test
