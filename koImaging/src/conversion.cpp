#include <koImaging/conversion.h>

#include <cstdint>

namespace ko {

namespace {

// Builds the result with the input's shape and fills element i from element i of the input.
template <class U, class T, class Rule>
Image<U> convertElements(const Image<T>& image, Rule rule) {
    Image<U> result(image.width(), image.height(), image.channels(), image.layoutType());
    const T* in = image.data();
    U* out = result.data();
    const int n = image.size();
    for (int i = 0; i < n; ++i) {
        out[i] = rule(in[i]);
    }
    return result;
}

// Truncation toward zero to 64 bits, with the values a cast leaves undefined (NaN, out of
// range) sent to 0.
std::int64_t truncateTo64(double v) {
    constexpr double bound = 0x1p63;
    if (!(v >= -bound && v < bound)) {
        return 0;
    }
    return static_cast<std::int64_t>(v);
}

}  // namespace

Image<unsigned short> convertTo16Bit(const Image<long>& image) {
    return convertElements<unsigned short>(image, [](long v) {
        return static_cast<unsigned short>(static_cast<std::uint32_t>(v) & 0xFFFFu);
    });
}

Image<unsigned short> convertTo16Bit(const Image<double>& image) {
    const double scale = static_cast<double>(maxIntensity<unsigned short>());
    return convertElements<unsigned short>(image, [scale](double v) {
        return static_cast<unsigned short>(static_cast<std::uint64_t>(truncateTo64(v * scale)) &
                                           0xFFFFu);
    });
}

Image<unsigned short> convertTo16Bit(const Image<unsigned char>& image) {
    return convertElements<unsigned short>(
        image, [](unsigned char v) { return static_cast<unsigned short>(v * 257); });
}

Image<unsigned char> convertTo8Bit(const Image<long>& image) {
    const int divisor = maxIntensity<unsigned char>() + 1;
    return convertElements<unsigned char>(image, [divisor](long v) {
        // long pixels are 32-bit values.
        return saturateCast<unsigned char>(static_cast<std::int32_t>(v) / divisor);
    });
}

Image<unsigned char> convertTo8Bit(const Image<unsigned short>& image) {
    const float divisor = static_cast<float>(maxIntensity<unsigned char>() + 1);
    return convertElements<unsigned char>(image, [divisor](unsigned short v) {
        return saturateCast<unsigned char>(
            static_cast<int>(static_cast<float>(v) / divisor - 0.5f));
    });
}

}  // namespace ko
