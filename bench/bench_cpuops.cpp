// The host operations of ImageProcessor on 4096 x 4096 images beside the same job in OpenCV, on
// the same pixels in the same run. Every job allocates its result per call on both sides. OpenCV
// runs with one thread and with its default thread count; the ratios (ko time / OpenCV time) are
// printed after the runs.
#include "ratio_reporter.h"

#include <koImaging/ImageUtils.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kPad = 16;
constexpr double kContrast = 1.5;
constexpr double kBrightness = 10.0;
constexpr int kThreshold = 128;
const ko::Rect kCropRect(512, 256, 3072, 3584);

// Smooth structure with noise on top, `channels` planes of it.
template <class T>
ko::Image<T> makeImage(int channels, int seed, int scale) {
    ko::Image<T> image(kSide, kSide, channels);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> noise(-20, 20);
    T* out = image.data();
    for (int c = 0; c < channels; ++c) {
        for (int row = 0; row < kSide; ++row) {
            for (int col = 0; col < kSide; ++col) {
                const int v = ((row + 7 * c) ^ col) % 200 + 28 + noise(rng);
                *out++ = static_cast<T>(v * scale);
            }
        }
    }
    return image;
}

const ko::Image<unsigned char>& grey8() {
    static const ko::Image<unsigned char> image = makeImage<unsigned char>(1, 1, 1);
    return image;
}

const ko::Image<unsigned char>& rgb8() {
    static const ko::Image<unsigned char> image = makeImage<unsigned char>(3, 2, 1);
    return image;
}

const ko::Image<unsigned short>& grey16() {
    static const ko::Image<unsigned short> image = makeImage<unsigned short>(1, 3, 200);
    return image;
}

// A filled disc of 255 on 0, and the points of its outline (8-connected), for the contour jobs.
constexpr int kRadius = 1800;

const ko::Image<unsigned char>& disc8() {
    static const ko::Image<unsigned char> image = [] {
        ko::Image<unsigned char> result(kSide, kSide, 1);
        const int centre = kSide / 2;
        for (int row = 0; row < kSide; ++row) {
            for (int col = 0; col < kSide; ++col) {
                const int dx = col - centre;
                const int dy = row - centre;
                result[row * kSide + col] = dx * dx + dy * dy <= kRadius * kRadius ? 255 : 0;
            }
        }
        return result;
    }();
    return image;
}

const std::vector<ko::Point2D<int, int>>& discOutline() {
    static const std::vector<ko::Point2D<int, int>> points =
        ko::ImageProcessor<unsigned char>::traceBoundary(disc8(), 255).at(0);
    return points;
}

template <class T>
cv::Mat planeOf(const ko::Image<T>& image, int type, int plane) {
    // OpenCV reads the pixels in place: plane after plane of ROW_MAJOR elements.
    T* data = const_cast<T*>(image.data()) +
              static_cast<std::size_t>(plane) * image.width() * image.height();
    return cv::Mat(image.height(), image.width(), type, data);
}

int defaultThreads = 1;

template <class Result>
void keep(const Result& result) {
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
}

struct Job {
    const char* name;
    std::function<void()> ko;
    std::function<void()> cv;
};

using IP8 = ko::ImageProcessor<unsigned char>;
using IP16 = ko::ImageProcessor<unsigned short>;

std::vector<Job> jobs() {
    std::vector<Job> list;
    list.push_back({"brightness_8bit",
                    [] { keep(IP8::adjustBrightnessContrast(grey8(), kContrast, kBrightness)); },
                    [] {
                        const cv::Mat in = planeOf(grey8(), CV_8UC1, 0);
                        cv::Mat out;
                        in.convertTo(out, CV_8U, kContrast,
                                     128.0 * (1.0 - kContrast) + kBrightness);
                        keep(out.data);
                    }});
    list.push_back({"rgbToGrey_8bit", [] { keep(IP8::rgbToGrey(rgb8())); },
                    [] {
                        cv::Mat weighted;
                        cv::Mat out;
                        cv::addWeighted(planeOf(rgb8(), CV_8UC1, 0), 0.2989,
                                        planeOf(rgb8(), CV_8UC1, 1), 0.587, 0.0, weighted);
                        cv::addWeighted(weighted, 1.0, planeOf(rgb8(), CV_8UC1, 2), 0.114, 0.0,
                                        out);
                        keep(out.data);
                    }});
    list.push_back({"greyToRGB_8bit", [] { keep(IP8::greyToRGB(grey8())); },
                    [] {
                        const cv::Mat in = planeOf(grey8(), CV_8UC1, 0);
                        const cv::Mat planes[3] = {in, in, in};
                        cv::Mat out;
                        cv::merge(planes, 3, out);
                        keep(out.data);
                    }});
    list.push_back({"padImage_16bit", [] { keep(IP16::padImage(grey16(), kPad, 7)); },
                    [] {
                        cv::Mat out;
                        cv::copyMakeBorder(planeOf(grey16(), CV_16UC1, 0), out, kPad, kPad, kPad,
                                           kPad, cv::BORDER_CONSTANT, cv::Scalar(7));
                        keep(out.data);
                    }});
    list.push_back({"threshold_8bit", [] { keep(IP8::threshold(grey8(), kThreshold)); },
                    [] {
                        cv::Mat out;
                        // Binary threshold keeps values above `thresh`: at or above 128.
                        cv::threshold(planeOf(grey8(), CV_8UC1, 0), out, kThreshold - 1, 255,
                                      cv::THRESH_BINARY);
                        keep(out.data);
                    }});
    list.push_back({"crop_16bit", [] { keep(IP16::crop(grey16(), kCropRect)); },
                    [] {
                        cv::Mat out;
                        planeOf(grey16(), CV_16UC1, 0)(
                            cv::Rect(kCropRect.x, kCropRect.y, kCropRect.width, kCropRect.height))
                            .copyTo(out);
                        keep(out.data);
                    }});
    list.push_back(
        {"removePadding_16bit", [] { keep(IP16::removePadding(grey16(), kPad)); },
         [] {
             cv::Mat out;
             const int side = kSide - 2 * kPad;
             planeOf(grey16(), CV_16UC1, 0)(cv::Rect(kPad, kPad, side, side)).copyTo(out);
             keep(out.data);
         }});
    list.push_back({"split_8bit", [] { keep(IP8::split(rgb8())); },
                    [] {
                        // The planes are stored one after another: each is copied out.
                        std::vector<cv::Mat> out(3);
                        for (int c = 0; c < 3; ++c) out[c] = planeOf(rgb8(), CV_8UC1, c).clone();
                        keep(out[2].data);
                    }});
    list.push_back(
        {"merge_8bit",
         [] {
             static const std::vector<ko::Image<unsigned char>> planes = IP8::split(rgb8());
             keep(IP8::merge(planes));
         },
         [] {
             static const std::vector<ko::Image<unsigned char>> planes = IP8::split(rgb8());
             cv::Mat out(3 * kSide, kSide, CV_8UC1);
             for (int c = 0; c < 3; ++c) {
                 planeOf(planes[c], CV_8UC1, 0).copyTo(out.rowRange(c * kSide, (c + 1) * kSide));
             }
             keep(out.data);
         }});
    list.push_back({"imadjust_8bit", [] { keep(IP8::imadjust(grey8(), 0, 40, 220, 0, 255)); },
                    [] {
                        cv::Mat out;
                        const double scale = 255.0 / 180.0;
                        planeOf(grey8(), CV_8UC1, 0).convertTo(out, CV_8U, scale, -40.0 * scale);
                        keep(out.data);
                    }});
    list.push_back({"floodFill_8bit", [] { keep(IP8::floodFill(disc8(), discOutline())); },
                    [] {
                        cv::Mat mask = cv::Mat::zeros(kSide, kSide, CV_8UC1);
                        for (const ko::Point2D<int, int>& p : discOutline()) {
                            mask.at<unsigned char>(p.y, p.x) = 255;
                        }
                        cv::floodFill(mask, cv::Point(kSide / 2, kSide / 2), cv::Scalar(255),
                                      nullptr, cv::Scalar(), cv::Scalar(), 4);
                        keep(mask.data);
                    }});
    list.push_back({"traceBoundary_8bit", [] { keep(IP8::traceBoundary(disc8(), 255)); },
                    [] {
                        // findContours changes its input, so it works on a copy, as ko pads one.
                        cv::Mat work = planeOf(disc8(), CV_8UC1, 0).clone();
                        std::vector<std::vector<cv::Point>> contours;
                        cv::findContours(work, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
                        keep(contours.data());
                    }});
    return list;
}

void registerRun(const std::string& name, const std::function<void()>& job, int threads) {
    kobench::configure(
        benchmark::RegisterBenchmark(name.c_str(), [job, threads](benchmark::State& state) {
            if (threads > 0) cv::setNumThreads(threads);
            for (auto _ : state) job();
            cv::setNumThreads(defaultThreads);
        }));
}

}  // namespace

int main(int argc, char** argv) {
    defaultThreads = cv::getNumThreads();
    const std::vector<Job> list = jobs();
    std::vector<std::string> names;
    for (const Job& job : list) {
        registerRun(std::string("ko/") + job.name, job.ko, 0);
        registerRun(std::string("opencv_1thread/") + job.name, job.cv, 1);
        registerRun(std::string("opencv_default/") + job.name, job.cv, defaultThreads);
        names.push_back(job.name);
    }
    return kobench::runWithRatios(
        argc, argv, "host operations, " + std::to_string(kSide) + " x " + std::to_string(kSide),
        "operation", 22, names, defaultThreads);
}
