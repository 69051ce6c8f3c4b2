// Planes and volumes that are long along one axis: more blocks than a grid may have along y or z
// (65535), on any block. (The 2-D median of such planes is tested through the image operations.)
// Each is filtered whole and compared with the same data filtered in pieces that fit, every piece
// reaching far enough beyond its own elements that the window sees the real neighbours.
#include "gpualgorithms_helpers.h"

#include <koGpu/gpualgorithms.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace ko {
namespace {

constexpr int kLong = 3'000'000;

template <typename T>
std::vector<T> randomLine(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> values(0, 255);
    std::vector<T> line(count);
    for (T& v : line) v = static_cast<T>(values(rng));
    return line;
}

// `filter(src, dst, length)` over a line in pieces of `pieceLength` elements, each filtered with
// `margin` more elements on either side where the line goes on, and contributing its own.
template <typename T, typename Filter>
std::vector<T> inPieces(const std::vector<T>& line, int pieceLength, int margin, Filter filter) {
    const int length = static_cast<int>(line.size());
    std::vector<T> result(line.size());
    for (int begin = 0; begin < length; begin += pieceLength) {
        const int end = std::min(begin + pieceLength, length);
        const int from = std::max(begin - margin, 0);
        const int to = std::min(end + margin, length);
        const std::vector<T> piece(line.begin() + from, line.begin() + to);
        std::vector<T> filtered(piece.size());
        filter(piece.data(), filtered.data(), to - from);
        std::copy(filtered.begin() + (begin - from), filtered.begin() + (end - from),
                  result.begin() + begin);
    }
    return result;
}

template <typename T, typename Filter>
std::vector<T> whole(const std::vector<T>& line, Filter filter) {
    std::vector<T> result(line.size());
    filter(line.data(), result.data(), static_cast<int>(line.size()));
    return result;
}

// A column of kLong rows and a row of kLong columns.
struct Direction {
    const char* name;
    bool column;
};
constexpr Direction kDirections[] = {{"column", true}, {"row", false}};

TEST(LongPlanes, ConvolutionMatchesThePieces) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> values(-0.5f, 1.5f);
    std::vector<float> weights(25);
    for (float& w : weights) w = values(rng);
    const std::vector<float> line = randomLine<float>(kLong, 1);
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(d.name);
        const auto convolve = [&](const float* src, float* dst, int length) {
            GpuAlgorithms<float>::convolve2D(src, dst, d.column ? length : 1, d.column ? 1 : length,
                                             weights.data(), 5);
        };
        EXPECT_EQ(whole(line, convolve), inPieces(line, 1'000'000, 2, convolve));
    }
}

// The volume's columns run along the grid's y axis and its slices along z.
TEST(LongVolumes, MedianMatchesThePieces) {
    const int length = 600'000;
    const std::vector<unsigned char> line = randomLine<unsigned char>(length, 3);
    for (const bool slices : {false, true}) {
        SCOPED_TRACE(slices ? "slices" : "columns");
        const auto median = [&](const unsigned char* src, unsigned char* dst, int n) {
            GpuAlgorithms<unsigned char>::medianFilter3D(src, dst, 1, slices ? 1 : n,
                                                         slices ? n : 1, 3);
        };
        EXPECT_EQ(whole(line, median), inPieces(line, 300'000, 1, median));
    }
}

}  // namespace
}  // namespace ko
