// Blurs a float image with a 5 x 5 Gaussian through ko::ImageProcessor<float>::gaussianBlur and
// prints a few numbers of the result: the blur spreads a bright square's edge over its
// neighbours and keeps the total brightness.
//   blur_example [size] [sigma]     (defaults: 5 and 1.5)
#include <koImaging/ImageUtils.h>

#include <cstdio>
#include <exception>
#include <numeric>
#include <string>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A dark image with a bright square in the middle.
ko::Image<float> testImage() {
    ko::Image<float> image(kWidth, kHeight, 1);
    for (int row = 16; row < 32; ++row) {
        for (int col = 24; col < 40; ++col) {
            image.setPixel(row, col, 0, 1.0f);
        }
    }
    return image;
}

double total(const ko::Image<float>& image) {
    return std::accumulate(image.begin(), image.end(), 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    int size = 5;
    float sigma = 1.5f;
    try {
        if (argc > 1) size = std::stoi(argv[1]);
        if (argc > 2) sigma = std::stof(argv[2]);
    } catch (const std::exception&) {
        std::fprintf(stderr, "usage: blur_example [size] [sigma]\n");
        return 2;
    }

    const ko::Image<float> image = testImage();
    ko::Image<float> blurred(0, 0, 0);
    try {
        blurred = ko::ImageProcessor<float>::gaussianBlur(image, size, sigma);
    } catch (const ko::Exception& e) {
        std::fprintf(stderr, "blur_example: %s\n", e.what());
        return 1;
    }

    float low = 0.0f;
    float high = 0.0f;
    ko::ImageProcessor<float>::minMax(blurred, &low, &high);
    std::printf("gaussianBlur %d x %d, sigma %.2f of a %d x %d float image\n", size, size, sigma,
                image.width(), image.height());
    std::printf("values %.4f ... %.4f, total %.4f (input total %.4f)\n", low, high, total(blurred),
                total(image));
    std::printf("row 24: outside %.4f, edge %.4f %.4f, inside %.4f\n",
                blurred.pixelAtChecked(24, 20, 0), blurred.pixelAtChecked(24, 23, 0),
                blurred.pixelAtChecked(24, 24, 0), blurred.pixelAtChecked(24, 31, 0));
    return 0;
}
