#include <koImaging/exception.h>
#include <koImaging/imagefilter.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace ko {

namespace {

// The convolution sums a window in one float accumulator: past 2^24 terms a term of the average
// size no longer changes the sum, so larger kernels cannot give their result there.
constexpr std::int64_t kMaxWeights = std::int64_t{1} << 24;

int weightCount(int size) {
    const std::int64_t count = std::int64_t{size} * size;
    if (size < 0 || count > kMaxWeights) {
        throw Exception("Filter size " + std::to_string(size) + " needs " + std::to_string(count) +
                            " weights; a filter has at most " + std::to_string(kMaxWeights) +
                            " (a side of 4096).",
                        -1, "");
    }
    return static_cast<int>(count);
}

// The kernels run over offsets -size/2 .. size/2, which cover exactly size x size weights only
// for an odd size.
int oddPositiveSize(int size, const char* kernel) {
    if (size <= 0 || size % 2 == 0) {
        throw Exception(
            std::string(kernel) + " size must be odd and positive, got " + std::to_string(size), -1,
            "");
    }
    return size;
}

int positiveSize(int size, const char* kernel) {
    if (size <= 0) {
        throw Exception(std::string(kernel) + " size must be positive, got " + std::to_string(size),
                        -1, "");
    }
    return size;
}

}  // namespace

ImageFilter2D::ImageFilter2D(const int& size) : _size(size), _filter(weightCount(size)) {}

ImageFilter2D::ImageFilter2D(const ImageFilter2D& other) = default;

ImageFilter2D& ImageFilter2D::operator=(const ImageFilter2D& other) = default;

ImageFilter2D::~ImageFilter2D() = default;

float& ImageFilter2D::operator[](const int& i) { return _filter[i]; }

float* ImageFilter2D::filter() const { return const_cast<float*>(_filter.data()); }

int ImageFilter2D::length() const { return _size * _size; }

int ImageFilter2D::size() const { return _size; }

GaussianFilter::GaussianFilter(const int& size, const float& sigma)
    : ImageFilter2D(oddPositiveSize(size, "Gaussian filter")), _sigma(sigma) {
    calculateFilter();
}

GaussianFilter::GaussianFilter(const GaussianFilter& other) = default;

GaussianFilter& GaussianFilter::operator=(const GaussianFilter& other) = default;

GaussianFilter::~GaussianFilter() = default;

void GaussianFilter::calculateFilter() {
    const int h = _size / 2;
    float sum = 0.0f;
    for (int i = -h; i <= h; ++i) {
        for (int j = -h; j <= h; ++j) {
            const float w =
                std::exp(-static_cast<float>(j * j + i * i) / ((2.0f * _sigma) * _sigma));
            _filter[(i + h) * _size + (j + h)] = w;
            sum += w;
        }
    }
    const float r = 1.0f / sum;
    for (float& w : _filter) {
        w *= r;
    }
}

LaplacianOfGaussian::LaplacianOfGaussian(const int& size, const float& sigma)
    : ImageFilter2D(oddPositiveSize(size, "Laplacian of Gaussian filter")),
      _sigma(sigma),
      _sigma2(sigma * sigma),
      _sigma4(((sigma * sigma) * sigma) * sigma) {
    calculateFilter();
}

LaplacianOfGaussian::LaplacianOfGaussian(const LaplacianOfGaussian& other) = default;

LaplacianOfGaussian& LaplacianOfGaussian::operator=(const LaplacianOfGaussian& other) = default;

LaplacianOfGaussian::~LaplacianOfGaussian() = default;

void LaplacianOfGaussian::calculateFilter() {
    // The constant is this decimal, not the full-precision pi.
    constexpr double pi = 3.14159265359;
    const int h = _size / 2;
    float sum = 0.0f;
    for (int i = -h; i <= h; ++i) {
        for (int j = -h; j <= h; ++j) {
            const float a = std::pow(static_cast<float>(i), 2.0f);
            const float b = std::pow(static_cast<float>(j), 2.0f);
            const float q = (b + a) / (2.0f * _sigma2);
            const double c =
                (-1.0 / (pi * static_cast<double>(_sigma4))) * static_cast<double>(1.0f - q);
            const float e = std::exp(-1.0f * q);
            const float w = static_cast<float>(c * static_cast<double>(e));
            _filter[(i + h) * _size + (j + h)] = w;
            sum += w;
        }
    }
    const float r = 1.0f / sum;
    for (float& w : _filter) {
        w *= r;
    }
}

MeanFilter::MeanFilter(const int& size) : ImageFilter2D(positiveSize(size, "Mean filter")) {
    calculateFilter();
}

MeanFilter::MeanFilter(const MeanFilter& other) = default;

MeanFilter& MeanFilter::operator=(const MeanFilter& other) = default;

MeanFilter::~MeanFilter() = default;

void MeanFilter::calculateFilter() {
    const float n = static_cast<float>(length());
    for (float& w : _filter) {
        w = 1.0f / n;
    }
}

}  // namespace ko
