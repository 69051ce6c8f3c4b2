#include <koImaging/color.h>
#include <koImaging/exception.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace ko {

namespace {

// The most memory this process can be given: the machine's memory, or less when the process is
// limited.
std::uint64_t memoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    std::uint64_t limit = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                          static_cast<std::uint64_t>(pageSize)
                                                    : std::numeric_limits<std::uint64_t>::max();
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit rl{};
        if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
            limit = std::min<std::uint64_t>(limit, rl.rlim_cur);
        }
    }
    return limit;
}

[[noreturn]] void refuseTable(std::size_t entries, const std::string& reason) {
    throw Exception("Color palette of " + std::to_string(entries) + " entries needs " +
                        std::to_string(entries * sizeof(Color)) + " bytes, " + reason,
                    -1, "");
}

}  // namespace

Color::Color() : Color(1.0, 1.0, 1.0) {}

Color::Color(const double& r, const double& g, const double& b) : r(r), g(g), b(b) {}

Color::Color(const Color& other) = default;

Color& Color::operator=(const Color& other) = default;

ColorPallete::ColorPallete(const std::vector<Color>& keyColors, const double& min,
                           const double& max)
    : _keyColors(keyColors), _min(min), _max(max) {
    buildPallete();
}

ColorPallete::ColorPallete(const ColorPallete& other) = default;

ColorPallete::ColorPallete(ColorPallete&& other) noexcept
    : _keyColors(std::move(other._keyColors)),
      _pallete(std::move(other._pallete)),
      _min(other._min),
      _max(other._max) {
    other._keyColors.clear();
    other._pallete.clear();
}

ColorPallete& ColorPallete::operator=(const ColorPallete& other) = default;

ColorPallete& ColorPallete::operator=(ColorPallete&& other) noexcept {
    if (this != &other) {
        _keyColors = std::move(other._keyColors);
        _pallete = std::move(other._pallete);
        _min = other._min;
        _max = other._max;
        other._keyColors.clear();
        other._pallete.clear();
    }
    return *this;
}

ColorPallete::~ColorPallete() = default;

void ColorPallete::buildPallete() {
    const double range = _max - _min;
    // No colours to fill with, or no range (NaN bounds included): the table stays empty.
    if (_keyColors.empty() || !(range >= 0.0)) {
        return;
    }
    if (range >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0) {
        throw Exception("Color palette range needs more than 2147483647 entries.", -1, "");
    }
    const int entries = static_cast<int>(range);
    const std::size_t pairs = _keyColors.size() - 1;
    const auto count = static_cast<std::size_t>(entries);
    const std::uint64_t limit = memoryLimit();
    if (count * sizeof(Color) > limit) {
        refuseTable(count,
                    "more than the " + std::to_string(limit) + " bytes this process can have.");
    }
    try {
        _pallete.reserve(count);
    } catch (const std::bad_alloc&) {
        refuseTable(count, "more than could be allocated.");
    }

    // A single key colour has no pair to interpolate and fills the table on its own.
    if (pairs > 0) {
        const int steps = static_cast<int>(range / static_cast<double>(pairs));
        for (std::size_t i = 1; i <= pairs; ++i) {
            const Color& c0 = _keyColors[i - 1];
            const Color& c1 = _keyColors[i];
            for (int j = 0; j < steps; ++j) {
                const double t = static_cast<double>(j) / steps;
                _pallete.emplace_back(c0.r * (1.0 - t) + c1.r * t, c0.g * (1.0 - t) + c1.g * t,
                                      c0.b * (1.0 - t) + c1.b * t);
            }
        }
    }
    while (_pallete.size() < static_cast<std::size_t>(entries)) {
        _pallete.push_back(_keyColors.back());
    }
}

Color ColorPallete::getColor(const double& value) const {
    const double range = _max - _min;
    if (!_pallete.empty()) {
        double idx = value - _min;
        if (idx >= range) {
            idx = range - 1.0;
        }
        if (idx < 0.0 || std::isnan(idx)) {
            idx = 0.0;
        }
        return _pallete[static_cast<std::size_t>(idx)];
    }
    if (_keyColors.empty()) {
        return Color();
    }
    if (_min >= value) {
        return _keyColors.front();
    }
    if (value >= _max) {
        return _keyColors.back();
    }
    return Color();
}

Color& ColorPallete::operator[](const int& i) {
    assert(i >= 0 && static_cast<std::size_t>(i) < _pallete.size());
    return _pallete[static_cast<std::size_t>(i)];
}

// Filled while the library loads, before any caller can reach it.
const int JetColorMapper::table_size;
const Color JetColorMapper::colorTable[JetColorMapper::table_size] = {
    Color(0.0, 0.0, 0.5), Color(0.0, 0.0, 1.0), Color(0.0, 0.5, 1.0),
    Color(0.0, 1.0, 1.0), Color(0.5, 1.0, 0.5), Color(1.0, 1.0, 0.0),
    Color(1.0, 0.5, 0.0), Color(1.0, 0.0, 0.0), Color(0.5, 0.0, 0.0),
};

JetColorMapper::JetColorMapper(const double& min, const double& max)
    : _pallete(std::vector<Color>(colorTable, colorTable + table_size), min, max) {}

JetColorMapper::JetColorMapper(const JetColorMapper& other) = default;

JetColorMapper& JetColorMapper::operator=(const JetColorMapper& other) = default;

JetColorMapper::~JetColorMapper() = default;

Color JetColorMapper::getColor(const double& value) const { return _pallete.getColor(value); }

}  // namespace ko
