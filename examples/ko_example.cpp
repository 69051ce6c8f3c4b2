// A small application on ko, built against the installed package: it reads a 16-bit TIFF, maps
// it through a window/level, converts it to 8 bits, saves the picture as PNG and, when asked and
// a display exists, shows it.
//
//   ko_example [--out DIR] [--show] [input.tif]
//
// Without an input it first writes a 16-bit test image (12-bit values, as a detector gives them)
// to DIR/ko_example_input.tif and reads that.
#include <koImaging/ImageUtils.h>
#include <koImaging/conversion.h>
#include <koImaging/display.h>
#include <koImaging/exception.h>
#include <koImaging/image.h>
#include <koImaging/tiffexporter.h>
#include <koImaging/tiffimporter.h>

#include <QApplication>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Options {
    std::string out = ".";
    std::string input;
    bool show = false;
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: ko_example [--out DIR] [--show] [input.tif]\n");
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (arg == "--show") {
            options.show = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (!arg.empty() && arg[0] != '-' && options.input.empty()) {
            options.input = arg;
        } else {
            return false;
        }
    }
    return true;
}

// A dim gradient with a bright disc and rings, in 0 ... 4095.
ko::Image<unsigned short> testImage() {
    const int width = 640;
    const int height = 480;
    ko::Image<unsigned short> image(width, height, 1);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const double dx = column - 0.6 * width;
            const double dy = row - 0.45 * height;
            const double r = std::sqrt(dx * dx + dy * dy);
            double value = 300.0 + 900.0 * column / width;
            if (r < 150.0) {
                value += 2500.0 * (1.0 - r / 150.0) + 300.0 * (0.5 + 0.5 * std::cos(r / 6.0));
            }
            image.setPixel(row, column, 0, static_cast<unsigned short>(std::min(value, 4095.0)));
        }
    }
    return image;
}

// An X or Wayland server to show the picture on.
bool haveDisplay() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

int run(int argc, char** argv, const Options& options) {
    std::filesystem::create_directories(options.out);
    std::string input = options.input;
    if (input.empty()) {
        input = options.out + "/ko_example_input.tif";
        ko::TiffExporter::writeTiff(input, testImage());
        std::printf("wrote the test image %s\n", input.c_str());
    }

    ko::Image<unsigned short> image = ko::TiffImporter::readTiff16(input);
    const auto range = std::minmax_element(image.data(), image.data() + image.size());
    const int low = image.size() > 0 ? *range.first : 0;
    const int high = image.size() > 0 ? *range.second : 0;
    std::printf("read %s: %d x %d x %d, values %d ... %d\n", input.c_str(), image.width(),
                image.height(), image.channels(), low, high);

    // Spread the values in use over the whole 16-bit range.
    const int window = high - low + 1;
    const int level = low + window / 2;
    std::printf("window %d, level %d\n", window, level);
    image = ko::ImageProcessor<unsigned short>::windowLevel(image, window, level);

    const ko::Image<unsigned char> picture8 = ko::convertTo8Bit(image);
    const QImage picture = ko::imageToQImage(picture8);
    const std::string png = options.out + "/ko_example.png";
    if (!picture.save(QString::fromStdString(png), "PNG")) {
        std::fprintf(stderr, "ko_example: cannot write %s\n", png.c_str());
        return 1;
    }
    std::printf("saved %s (%d x %d)\n", png.c_str(), picture.width(), picture.height());

    if (options.show) {
        if (!haveDisplay()) {
            std::printf("no display: not showing the picture\n");
        } else {
            QApplication app(argc, argv);
            ko::imshow(picture8);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage(stderr);
        return 2;
    }
    try {
        return run(argc, argv, options);
    } catch (const ko::Exception& e) {
        std::fprintf(stderr, "ko_example: %s\n", e.what());
        return 1;
    }
}
