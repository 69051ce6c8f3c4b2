// Every shape of image that the image model holds runs on the GPU: a column of 3,000,000 pixels
// (more blocks down than a grid may have along y, whatever the block) and a row of as many,
// through every operation that uses the GPU, against the same pixels in a shape whose grids fit.
#include "../../koGpu/tests/devices.h"
#include "cpu_test_support.h"

#include <koImaging/imagefilter.h>
#include <koImaging/imagehistogram.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace ko::test {
namespace {

using Pixel = unsigned char;
using Result = std::vector<double>;

constexpr int kLong = 3'000'000;

Image<Pixel> randomImage(int width, int height, unsigned seed) {
    Image<Pixel> image(width, height, 1);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> values(0, 255);
    for (Pixel& p : image) p = static_cast<Pixel>(values(rng));
    return image;
}

// The same elements in another shape.
Image<Pixel> reshaped(const Image<Pixel>& image, int width, int height) {
    Image<Pixel> result(width, height, 1);
    std::copy(image.begin(), image.end(), result.begin());
    return result;
}

Result elementsOf(const Image<Pixel>& image) { return Result(image.begin(), image.end()); }

Result binsOf(const ImageHistogram& h) {
    Result bins;
    for (int i = 0; i < h.size(); ++i) bins.push_back(h.at(i));
    return bins;
}

struct Operation {
    const char* name;
    std::function<Result(const Image<Pixel>& image, const Image<Pixel>& other)> run;
};

// What these operations make of an image depends on its elements alone, not on its shape.
std::vector<Operation> elementOperations() {
    using P = IP<Pixel>;
    return {
        {"sum", [](const auto& a, const auto& b) { return elementsOf(P::sum(a, b)); }},
        {"subtract", [](const auto& a, const auto& b) { return elementsOf(P::subtract(a, b)); }},
        {"subtractScalar",
         [](const auto& a, const auto&) { return elementsOf(P::subtract(a, 7)); }},
        {"divide", [](const auto& a, const auto&) { return elementsOf(P::divide(a, 3)); }},
        {"windowLevel",
         [](const auto& a, const auto&) { return elementsOf(P::windowLevel(a, 100, 128)); }},
        {"compressImage",
         [](const auto& a, const auto&) { return elementsOf(P::compressImage(a)); }},
        {"equalizeHistogram",
         [](const auto& a, const auto&) { return elementsOf(P::equalizeHistogram(a)); }},
        {"threshold", [](const auto& a, const auto&) { return elementsOf(P::threshold(a, -1)); }},
        {"imadjust",
         [](const auto& a, const auto&) { return elementsOf(P::imadjust(a, 2, 0, 255, 10, 240)); }},
        {"hist256", [](const auto& a, const auto&) { return binsOf(P::hist256(a)); }},
        {"hist", [](const auto& a, const auto&) { return binsOf(P::hist(a)); }},
        {"getSortedPixels",
         [](const auto& a, const auto&) {
             const Buffer<Pixel> sorted = P::getSortedPixels(a);
             return Result(sorted.begin(), sorted.end());
         }},
        {"pixelSum",
         [](const auto& a, const auto&) { return Result{static_cast<double>(P::sum(a))}; }},
        {"mean", [](const auto& a, const auto&) { return Result{P::mean(a)}; }},
        {"minMax",
         [](const auto& a, const auto&) {
             Pixel min = 0;
             Pixel max = 0;
             P::minMax(a, &min, &max);
             return Result{double(min), double(max)};
         }},
        {"thresholdOtsu",
         [](const auto& a, const auto&) { return Result{double(P::thresholdOtsu(a))}; }},
    };
}

TEST(LongImages, ElementOperationsMatchAShapeThatFits) {
    KO_SKIP_WHEN_SANITIZED();
    const Image<Pixel> column = randomImage(1, kLong, 1);
    const Image<Pixel> otherColumn = randomImage(1, kLong, 2);
    const Image<Pixel> block = reshaped(column, 1500, 2000);
    const Image<Pixel> otherBlock = reshaped(otherColumn, 1500, 2000);
    const Image<Pixel> row = reshaped(column, kLong, 1);
    const Image<Pixel> otherRow = reshaped(otherColumn, kLong, 1);
    for (const Operation& op : elementOperations()) {
        SCOPED_TRACE(op.name);
        const Result expected = op.run(block, otherBlock);
        EXPECT_EQ(op.run(column, otherColumn), expected);
        EXPECT_EQ(op.run(row, otherRow), expected);
    }
}

// The filters of a line (a column or a row) in pieces of at most `pieceLength` pixels, each
// filtered with `margin` more pixels on either side where the line goes on.
Result inPieces(const Image<Pixel>& line, int pieceLength, int margin,
                const std::function<Image<Pixel>(const Image<Pixel>&)>& filter) {
    const bool column = line.width() == 1;
    const int length = line.size();
    Result result(static_cast<std::size_t>(length));
    for (int begin = 0; begin < length; begin += pieceLength) {
        const int end = std::min(begin + pieceLength, length);
        const int from = std::max(begin - margin, 0);
        const int to = std::min(end + margin, length);
        Image<Pixel> piece(column ? 1 : to - from, column ? to - from : 1, 1);
        std::copy(line.begin() + from, line.begin() + to, piece.begin());
        const Image<Pixel> filtered = filter(piece);
        std::copy(filtered.begin() + (begin - from), filtered.begin() + (end - from),
                  result.begin() + begin);
    }
    return result;
}

TEST(LongImages, FiltersMatchThePieces) {
    KO_SKIP_WHEN_SANITIZED();
    using P = IP<Pixel>;
    const Image<Pixel> column = randomImage(1, kLong, 3);
    const Image<Pixel> row = reshaped(column, kLong, 1);
    const MeanFilter mean(3);
    const struct {
        const char* name;
        int margin;
        std::function<Image<Pixel>(const Image<Pixel>&)> run;
    } filters[] = {
        {"applyFilter", 1, [&](const Image<Pixel>& a) { return P::applyFilter(a, mean); }},
        {"gaussianBlur", 2, [](const Image<Pixel>& a) { return P::gaussianBlur(a, 5, 1.5f); }},
        {"medianFilter", 1, [](const Image<Pixel>& a) { return P::medianFilter(a, 3); }},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.name);
        for (const Image<Pixel>* line : {&column, &row}) {
            EXPECT_EQ(elementsOf(f.run(*line)), inPieces(*line, 1'000'000, f.margin, f.run));
        }
    }
}

}  // namespace
}  // namespace ko::test
