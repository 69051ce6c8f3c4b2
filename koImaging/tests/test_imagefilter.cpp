#include <koImaging/exception.h>
#include <koImaging/imagefilter.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ko::GaussianFilter;
using ko::ImageFilter2D;
using ko::LaplacianOfGaussian;
using ko::MeanFilter;

float weight(const ImageFilter2D& f, int row, int col) { return f.filter()[row * f.size() + col]; }

float sum(const ImageFilter2D& f) {
    float s = 0.0f;
    for (int i = 0; i < f.length(); ++i) {
        s += f.filter()[i];
    }
    return s;
}

// Weights symmetric under swapping the offsets and under a sign change of either.
void expectSymmetric(const ImageFilter2D& f) {
    const int n = f.size();
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            EXPECT_FLOAT_EQ(weight(f, r, c), weight(f, c, r));
            EXPECT_FLOAT_EQ(weight(f, r, c), weight(f, n - 1 - r, c));
            EXPECT_FLOAT_EQ(weight(f, r, c), weight(f, r, n - 1 - c));
        }
    }
}

TEST(MeanFilter, EveryWeightIsTheSameFraction) {
    for (const int size : {1, 3, 4, 7}) {
        const MeanFilter f(size);
        EXPECT_EQ(f.size(), size);
        EXPECT_EQ(f.length(), size * size);
        for (int i = 0; i < f.length(); ++i) {
            EXPECT_EQ(f.filter()[i], 1.0f / static_cast<float>(size * size));
        }
    }
}

TEST(GaussianFilter, ThreeByThreeWithSigmaOne) {
    const GaussianFilter f(3, 1.0f);
    EXPECT_EQ(f.size(), 3);
    EXPECT_EQ(f.length(), 9);
    EXPECT_NEAR(weight(f, 1, 1), 0.204180f, 1e-6f);
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1, 2}, {2, 1}}) {
        EXPECT_NEAR(weight(f, r, c), 0.123841f, 1e-6f);
    }
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {2, 0}, {2, 2}}) {
        EXPECT_NEAR(weight(f, r, c), 0.075114f, 1e-6f);
    }
    EXPECT_NEAR(sum(f), 1.0f, 1e-6f);
}

TEST(GaussianFilter, LargerKernelsAreNormalisedAndSymmetric) {
    const GaussianFilter f(7, 1.5f);
    expectSymmetric(f);
    EXPECT_NEAR(sum(f), 1.0f, 1e-6f);
    EXPECT_GT(weight(f, 3, 3), weight(f, 3, 4));
    EXPECT_GT(weight(f, 3, 4), weight(f, 3, 5));
}

TEST(GaussianFilter, SizeOneIsTheIdentity) { EXPECT_EQ(GaussianFilter(1, 2.0f).filter()[0], 1.0f); }

TEST(GaussianFilter, SigmaEntersOnlySquared) {
    const GaussianFilter positive(5, 1.3f);
    const GaussianFilter negative(5, -1.3f);
    for (int i = 0; i < positive.length(); ++i) {
        EXPECT_EQ(positive.filter()[i], negative.filter()[i]);
    }
}

TEST(GaussianFilter, SigmaZeroGivesNotANumber) {
    const GaussianFilter f(3, 0.0f);
    for (int i = 0; i < f.length(); ++i) {
        EXPECT_TRUE(std::isnan(f.filter()[i]));
    }
}

TEST(LaplacianOfGaussian, ThreeByThreeWithSigmaOne) {
    const LaplacianOfGaussian f(3, 1.0f);
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {2, 0}, {2, 2}}) {
        EXPECT_EQ(weight(f, r, c), 0.0f);
    }
    // The raw weights sum to about -0.7044, so scaling turns the negative centre positive.
    EXPECT_NEAR(weight(f, 1, 1), 0.4519f, 1e-4f);
    EXPECT_NEAR(sum(f), 1.0f, 1e-5f);
    expectSymmetric(f);
}

TEST(LaplacianOfGaussian, FiveByFiveIsSymmetricAndSumsToOne) {
    const LaplacianOfGaussian f(5, 1.0f);
    expectSymmetric(f);
    EXPECT_NEAR(sum(f), 1.0f, 1e-5f);
}

TEST(LaplacianOfGaussian, SizeOneIsOneWithinRounding) {
    EXPECT_NEAR(LaplacianOfGaussian(1, 1.0f).filter()[0], 1.0f, 1e-6f);
}

struct BadSize {
    const char* kernel;
    int size;
};

std::ostream& operator<<(std::ostream& os, const BadSize& c) {
    return os << c.kernel << " " << c.size;
}

std::function<void()> construct(const BadSize& c) {
    const std::string kernel = c.kernel;
    const int size = c.size;
    if (kernel == "Gaussian") {
        return [size] { GaussianFilter(size, 1.0f); };
    }
    if (kernel == "LaplacianOfGaussian") {
        return [size] { LaplacianOfGaussian(size, 1.0f); };
    }
    return [size] { MeanFilter{size}; };
}

class FilterSize : public ::testing::TestWithParam<BadSize> {};

// The exception is thrown inside the library and caught here.
TEST_P(FilterSize, IsRejectedWithAnExceptionNamingIt) {
    const BadSize c = GetParam();
    try {
        construct(c)();
        FAIL() << c.kernel << " accepted size " << c.size;
    } catch (const ko::Exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("size"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(c.size)), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FilterSize,
    ::testing::Values(BadSize{"Gaussian", 0}, BadSize{"Gaussian", 2}, BadSize{"Gaussian", 4},
                      BadSize{"Gaussian", -1}, BadSize{"Gaussian", -3}, BadSize{"Gaussian", 46342},
                      BadSize{"Gaussian", 4097}, BadSize{"Gaussian", 40001},
                      BadSize{"Gaussian", 46341}, BadSize{"LaplacianOfGaussian", 40001},
                      BadSize{"MeanFilter", 4097}, BadSize{"MeanFilter", 40001},
                      BadSize{"LaplacianOfGaussian", 0}, BadSize{"LaplacianOfGaussian", 2},
                      BadSize{"LaplacianOfGaussian", 6}, BadSize{"LaplacianOfGaussian", -5},
                      BadSize{"MeanFilter", 0}, BadSize{"MeanFilter", -2}));

// 2^24 weights at most: a side of 4096, or 4095 for the odd kernels.
TEST(ImageFilter2D, LargestSizeIsTheLargestTheConvolutionCanSum) {
    const MeanFilter largest(4096);
    EXPECT_EQ(largest.length(), 1 << 24);
    EXPECT_EQ(largest.filter()[(1 << 24) - 1], 1.0f / (1 << 24));
}

TEST(ImageFilter2D, CopiesOwnTheirWeights) {
    const GaussianFilter original(3, 1.0f);
    GaussianFilter copy(original);
    copy[0] = 5.0f;
    EXPECT_EQ(copy.filter()[0], 5.0f);
    EXPECT_NEAR(original.filter()[0], 0.075114f, 1e-6f);
    EXPECT_NE(copy.filter(), original.filter());
}

TEST(ImageFilter2D, CopyAssignmentTakesSizeAndWeights) {
    const LaplacianOfGaussian small(3, 1.0f);
    LaplacianOfGaussian large(7, 2.0f);
    LaplacianOfGaussian& returned = (large = small);
    EXPECT_EQ(&returned, &large);
    EXPECT_EQ(large.size(), 3);
    EXPECT_EQ(large.length(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(large.filter()[i], small.filter()[i]);
    }
    large[4] = 0.0f;
    EXPECT_NE(small.filter()[4], 0.0f);

    MeanFilter mean(5);
    mean = MeanFilter(3);
    EXPECT_EQ(mean.size(), 3);
    EXPECT_EQ(mean.filter()[8], 1.0f / 9.0f);
}

TEST(ImageFilter2D, WorksThroughTheBase) {
    std::vector<std::unique_ptr<ImageFilter2D>> filters;
    filters.push_back(std::make_unique<GaussianFilter>(5, 1.0f));
    filters.push_back(std::make_unique<LaplacianOfGaussian>(5, 1.0f));
    filters.push_back(std::make_unique<MeanFilter>(5));
    for (const auto& f : filters) {
        EXPECT_EQ(f->size(), 5);
        EXPECT_EQ(f->length(), 25);
        EXPECT_NEAR(sum(*f), 1.0f, 1e-5f);
    }
}

}  // namespace
