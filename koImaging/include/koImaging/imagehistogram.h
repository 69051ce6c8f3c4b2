// The bin counts that the histogram operations return.
#pragma once

#include <koCore/buffer.h>
#include <koImaging/export.h>

#include <memory>

namespace ko {

// Owns its bins; copies are deep. A default-constructed or moved-from histogram has no bins:
// size() is 0 and data() is null.
class KO_IMAGING_EXPORT ImageHistogram {
  public:
    ImageHistogram();
    // `bins` zero counts.
    explicit ImageHistogram(const int& bins);
    static std::unique_ptr<ImageHistogram> create(const int& bins);

    ImageHistogram(const ImageHistogram& other);
    ImageHistogram(ImageHistogram&& other) noexcept;
    ImageHistogram& operator=(const ImageHistogram& other);
    ImageHistogram& operator=(ImageHistogram&& other) noexcept;
    ~ImageHistogram();

    int size() const;
    // at() and operator[] need bins; at() asserts the upper bound in debug builds, operator[]
    // is unchecked and writable on a const histogram.
    int at(const int& i) const;
    int& operator[](const int& i) const;
    int* data() const;

  private:
    std::unique_ptr<Buffer<int>> _bins;
};

}  // namespace ko
