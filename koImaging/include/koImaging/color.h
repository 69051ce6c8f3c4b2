// False colours: RGB triples, palettes interpolated between key colours over a value range, and
// the jet colour map.
#pragma once

#include <koImaging/export.h>

#include <vector>

namespace ko {

// Components nominally in 0..1.
class KO_IMAGING_EXPORT Color {
  public:
    // White.
    Color();
    Color(const double& r, const double& g, const double& b);
    Color(const Color& other);
    Color& operator=(const Color& other);

    double r;
    double g;
    double b;
};

// A lookup table of one entry per whole unit of the range [min, max), interpolated linearly
// between neighbouring key colours and padded with the last one. A palette without key colours,
// or with max below min, has an empty table; a range of more than 2^31 - 1 units is refused.
class KO_IMAGING_EXPORT ColorPallete {
  public:
    ColorPallete(const std::vector<Color>& keyColors, const double& min, const double& max);
    ColorPallete(const ColorPallete& other);
    // The source keeps its bounds but no colours.
    ColorPallete(ColorPallete&& other) noexcept;
    ColorPallete& operator=(const ColorPallete& other);
    ColorPallete& operator=(ColorPallete&& other) noexcept;
    ~ColorPallete();

    // The entry of the value, clamped into the table; NaN gives the first entry. With an empty
    // table: the first key colour up to min, the last from max on, white between them and for
    // a palette without key colours.
    Color getColor(const double& value) const;

    // Entry i of the table; i must lie inside it (checked by an assertion in debug builds).
    Color& operator[](const int& i);

  private:
    void buildPallete();

    std::vector<Color> _keyColors;
    std::vector<Color> _pallete;
    double _min;
    double _max;
};

// The nine-colour jet ramp from dark blue through cyan and yellow to dark red over [min, max).
class KO_IMAGING_EXPORT JetColorMapper {
  public:
    JetColorMapper(const double& min, const double& max);
    JetColorMapper(const JetColorMapper& other);
    JetColorMapper& operator=(const JetColorMapper& other);
    ~JetColorMapper();

    Color getColor(const double& value) const;

  private:
    static const int table_size = 9;
    static const Color colorTable[table_size];

    ColorPallete _pallete;
};

}  // namespace ko
