#include <koImaging/imagehistogram.h>

#include <utility>

namespace ko {

namespace {

std::unique_ptr<Buffer<int>> copyBins(const std::unique_ptr<Buffer<int>>& bins) {
    return bins ? std::make_unique<Buffer<int>>(*bins) : nullptr;
}

}  // namespace

ImageHistogram::ImageHistogram() = default;

ImageHistogram::ImageHistogram(const int& bins) : _bins(std::make_unique<Buffer<int>>(bins)) {}

std::unique_ptr<ImageHistogram> ImageHistogram::create(const int& bins) {
    return std::make_unique<ImageHistogram>(bins);
}

ImageHistogram::ImageHistogram(const ImageHistogram& other) : _bins(copyBins(other._bins)) {}

ImageHistogram::ImageHistogram(ImageHistogram&& other) noexcept = default;

// The copy is made before the old bins go, so a failed allocation leaves the histogram intact.
ImageHistogram& ImageHistogram::operator=(const ImageHistogram& other) {
    if (this != &other) {
        _bins = copyBins(other._bins);
    }
    return *this;
}

ImageHistogram& ImageHistogram::operator=(ImageHistogram&& other) noexcept {
    if (_bins != other._bins) {
        _bins = std::move(other._bins);
    }
    return *this;
}

ImageHistogram::~ImageHistogram() = default;

int ImageHistogram::size() const { return _bins ? _bins->size() : 0; }

int ImageHistogram::at(const int& i) const { return _bins->at(i); }

int& ImageHistogram::operator[](const int& i) const { return (*_bins)[i]; }

int* ImageHistogram::data() const { return _bins ? _bins->data() : nullptr; }

}  // namespace ko
