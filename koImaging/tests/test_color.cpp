#include <koImaging/color.h>
#include <koImaging/exception.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ko::Color;
using ko::ColorPallete;
using ko::JetColorMapper;

void expectColor(const Color& c, double r, double g, double b) {
    EXPECT_DOUBLE_EQ(c.r, r);
    EXPECT_DOUBLE_EQ(c.g, g);
    EXPECT_DOUBLE_EQ(c.b, b);
}

const Color kBlack(0, 0, 0);
const Color kRed(1, 0, 0);
const Color kBlue(0, 0, 1);

TEST(Color, DefaultIsWhite) { expectColor(Color(), 1, 1, 1); }

struct JetCase {
    double value;
    Color expected;
};

TEST(JetColorMapper, Over0To255) {
    const JetColorMapper jet(0, 255);
    const JetCase cases[] = {
        {0, Color(0, 0, 0.5)},
        {31, Color(0, 0, 1)},
        {62, Color(0, 0.5, 1)},
        {93, Color(0, 1, 1)},
        {124, Color(0.5, 1, 0.5)},
        {155, Color(1, 1, 0)},
        {186, Color(1, 0.5, 0)},
        {217, Color(1, 0, 0)},
        {248, Color(0.5, 0, 0)},
        {250, Color(0.5, 0, 0)},
        {1000, Color(0.5, 0, 0)},
        {-5, Color(0, 0, 0.5)},
        {15.9, Color(0, 0, 0.5 + 0.5 * 15.0 / 31.0)},
    };
    for (const JetCase& c : cases) {
        SCOPED_TRACE(c.value);
        expectColor(jet.getColor(c.value), c.expected.r, c.expected.g, c.expected.b);
    }
}

// Built while this program starts, after the library has loaded: the jet table is ready by then.
const JetColorMapper kStartupJet(0, 255);

TEST(JetColorMapper, TableIsFilledWhenTheLibraryLoads) {
    expectColor(kStartupJet.getColor(0), 0, 0, 0.5);
    expectColor(kStartupJet.getColor(124), 0.5, 1, 0.5);
    expectColor(kStartupJet.getColor(254), 0.5, 0, 0);
}

TEST(JetColorMapper, UnitRangeIsAllDarkRed) {
    const JetColorMapper jet(0, 1);
    for (double v : {-1.0, 0.0, 0.5, 1.0, 7.0}) {
        expectColor(jet.getColor(v), 0.5, 0, 0);
    }
}

TEST(JetColorMapper, CopiesMapAlike) {
    const JetColorMapper jet(0, 255);
    JetColorMapper copy(jet);
    JetColorMapper assigned(0, 1);
    assigned = jet;
    for (double v : {0.0, 100.0, 254.0}) {
        const Color c = jet.getColor(v);
        expectColor(copy.getColor(v), c.r, c.g, c.b);
        expectColor(assigned.getColor(v), c.r, c.g, c.b);
    }
}

// Interpolation runs from each key colour towards the next without reaching it; only the padding
// holds the last key colour.
TEST(ColorPallete, InterpolatesAndPads) {
    ColorPallete p({kBlack, Color(1, 1, 1)}, 0, 10.5);
    for (int i = 0; i < 10; ++i) {
        expectColor(p[i], i / 10.0, i / 10.0, i / 10.0);
    }
    ColorPallete three({kBlack, kRed, kBlue}, 10, 17);  // steps 3, 6 entries, one pad
    expectColor(three[0], 0, 0, 0);
    expectColor(three[2], 2.0 / 3.0, 0, 0);
    expectColor(three[3], 1, 0, 0);
    expectColor(three[5], 1.0 / 3.0, 0, 2.0 / 3.0);
    expectColor(three[6], 0, 0, 1);
    expectColor(three.getColor(16.99), 0, 0, 1);
}

TEST(ColorPallete, GetColorAgreesWithTheTable) {
    ColorPallete p({kBlack, kRed, kBlue, Color(0, 1, 0)}, -20, 80);
    for (double v = -20; v < 80; v += 0.25) {
        const Color& entry = p[static_cast<int>(std::trunc(v + 20))];
        expectColor(p.getColor(v), entry.r, entry.g, entry.b);
    }
}

TEST(ColorPallete, EmptyTableUsesTheKeyColours) {
    const ColorPallete half({kRed, kBlue}, 0, 0.5);
    expectColor(half.getColor(0), 1, 0, 0);
    expectColor(half.getColor(0.5), 0, 0, 1);
    expectColor(half.getColor(0.25), 1, 1, 1);

    const ColorPallete point({kRed, kBlue}, 3, 3);
    expectColor(point.getColor(2), 1, 0, 0);
    expectColor(point.getColor(3), 1, 0, 0);
    expectColor(point.getColor(3.5), 0, 0, 1);
}

TEST(ColorPallete, SingleKeyColourFillsTheTable) {
    ColorPallete p({kRed}, 0, 5);
    for (int i = 0; i < 5; ++i) {
        expectColor(p[i], 1, 0, 0);
    }
    expectColor(p.getColor(100), 1, 0, 0);
}

TEST(ColorPallete, UnusableInputsGiveAnEmptyTable) {
    const ColorPallete none({}, 0, 255);
    for (double v : {-1.0, 0.0, 100.0, 300.0}) {
        expectColor(none.getColor(v), 1, 1, 1);
    }
    // max below min: no table, the key colours at the ends.
    const ColorPallete reversed({kRed, kBlue}, 10, 0);
    expectColor(reversed.getColor(20), 0, 0, 1);
    expectColor(reversed.getColor(-5), 1, 0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ColorPallete unbounded({kRed, kBlue}, nan, 5);
    expectColor(unbounded.getColor(1), 1, 1, 1);
}

TEST(ColorPallete, TooLargeARangeIsRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_THROW(ColorPallete({kRed, kBlue}, 0, 2147483648.0), ko::Exception);
    EXPECT_THROW(ColorPallete({kRed}, -1e10, 1e10), ko::Exception);
    EXPECT_THROW(ColorPallete({kRed, kBlue}, 0, inf), ko::Exception);
}

// A table larger than the machine's memory is refused with its size, before anything is
// allocated; 24 bytes per entry.
TEST(ColorPallete, TableLargerThanTheMachineIsRefusedWithItsSize) {
    const auto memory = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE));
    struct Case {
        double max;
        const char* bytes;
    };
    for (const Case& c :
         {Case{2e9, "48000000000 bytes"}, Case{2147483647.0, "51539607528 bytes"}}) {
        SCOPED_TRACE(c.max);
        if (memory >= 48000000000ull) {
            GTEST_SKIP() << "this machine could hold the table";
        }
        try {
            JetColorMapper jet(0, c.max);
            FAIL() << "built a table of " << c.max << " entries";
        } catch (const ko::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.bytes), std::string::npos) << e.what();
        }
        EXPECT_THROW(ColorPallete({kRed, kBlue}, -1, c.max - 1), ko::Exception);
    }
}

TEST(ColorPallete, NaNGivesTheFirstEntry) {
    const JetColorMapper jet(0, 255);
    expectColor(jet.getColor(std::numeric_limits<double>::quiet_NaN()), 0, 0, 0.5);
}

TEST(ColorPallete, CopyIsIndependent) {
    ColorPallete source({kRed, kBlue}, 0, 4);
    ColorPallete copy(source);
    copy[0] = Color(0, 1, 0);
    expectColor(source[0], 1, 0, 0);
    ColorPallete assigned({kBlack}, 0, 1);
    assigned = source;
    expectColor(assigned[2], 0.5, 0, 0.5);
}

TEST(ColorPallete, MoveLeavesTheSourceWithoutColours) {
    ColorPallete source({kRed, kBlue}, 0, 4);
    ColorPallete moved(std::move(source));
    expectColor(moved.getColor(2), 0.5, 0, 0.5);
    // Bounds stay, colours are gone: white everywhere.
    expectColor(source.getColor(0), 1, 1, 1);  // NOLINT(bugprone-use-after-move)

    ColorPallete target({kBlack}, 0, 1);
    target = std::move(moved);
    expectColor(target.getColor(0), 1, 0, 0);
    expectColor(moved.getColor(0), 1, 1, 1);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
