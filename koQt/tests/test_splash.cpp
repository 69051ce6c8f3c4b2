#include <koQt/splashscreen.h>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QColor kGreen(85, 185, 73);

// Paints the splash's own contents onto any surface.
class PaintableSplash : public SplashScreen {
  public:
    using SplashScreen::drawContents;
    using SplashScreen::SplashScreen;
};

class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        picture = dir.filePath(QStringLiteral("splash.png"));
        QImage image(1040, 780, QImage::Format_RGB32);
        image.fill(QColor(20, 40, 160));
        ASSERT_TRUE(image.save(picture));
    }

    // The splash's contents painted onto an image wider than the splash, so that anything drawn
    // outside the strip shows.
    static QImage contents(PaintableSplash& splash, int extraWidth = 0) {
        QImage image(splash.width() + extraWidth, splash.height(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        splash.drawContents(&painter);
        return image;
    }

    static bool green(const QImage& image, int x, int y) {
        return QColor(image.pixel(x, y)) == kGreen;
    }

    QTemporaryDir dir;
    QString picture;
};

TEST_F(SplashTest, ScalesThePictureAndAddsTheStrip) {
    SplashScreen splash(picture, nullptr);
    EXPECT_EQ(splash.size(), QSize(520, 430));
    EXPECT_EQ(splash.minimumSize(), splash.maximumSize());
    EXPECT_EQ(splash.pixmap().size(), QSize(520, 390));
    EXPECT_EQ(splash.windowFlags() & (Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint),
              Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    EXPECT_EQ(splash.cursor().shape(), Qt::BusyCursor);
}

TEST_F(SplashTest, AParentKeepsItASplashWindow) {
    QWidget host;
    host.resize(300, 200);
    host.show();
    auto* splash = new SplashScreen(picture, &host);  // owned by the host
    splash->show();
    EXPECT_EQ(splash->parentWidget(), &host);
    EXPECT_TRUE(splash->isWindow());
    EXPECT_EQ(splash->windowType(), Qt::SplashScreen);
    EXPECT_EQ(splash->size(), QSize(520, 430));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(SplashTest, MissingPictureLeavesTheStripAlone) {
    SplashScreen splash(dir.filePath(QStringLiteral("absent.png")), nullptr);
    EXPECT_TRUE(splash.pixmap().isNull());
    EXPECT_EQ(splash.height(), 40);
}

struct LineCase {
    int maximum;
    int value;
    int end;  // -1: no line
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.value << " of " << c.maximum; }

class SplashLineTest : public SplashTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SplashLineTest, DrawsTheLineToTheFractionOfTheWidth) {
    const LineCase& c = GetParam();
    PaintableSplash splash(picture, nullptr);
    splash.setProgressMax(c.maximum);
    splash.updateProgress(c.value);
    const QImage image = contents(splash, 60);
    const int w = splash.width();
    const int h = splash.height();
    const int y = h - 25;

    // The strip is white, the line green, and nothing leaves the strip.
    EXPECT_EQ(QColor(image.pixel(w - 1, h - 40)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(w - 1, h - 41)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(w + 1, y)), QColor(Qt::black));
    // Away from the centred "Loading...".
    auto outsideText = [&](int x) { return x < w / 2 - 45 || x > w / 2 + 45; };
    if (c.end < 0) {  // neither line nor text
        for (int yy = h - 40; yy < h; ++yy) {
            for (int x = 0; x < w; ++x) {
                ASSERT_FALSE(green(image, x, yy)) << x << "," << yy;
            }
        }
        return;
    }
    for (int x = 0; x <= c.end - 2; ++x) {
        if (outsideText(x)) {
            ASSERT_TRUE(green(image, x, y) || green(image, x, y - 1)) << x;
        }
    }
    for (int x = c.end + 3; x < w; ++x) {
        if (outsideText(x)) {
            ASSERT_FALSE(green(image, x, y) || green(image, x, y - 1)) << x;
        }
    }
    // "Loading..." is drawn in green in its centred box.
    bool text = false;
    for (int x = w / 2 - 40; x < w / 2 + 40; ++x) {
        for (int yy = y; yy < y + 15; ++yy) {
            text = text || green(image, x, yy);
        }
    }
    EXPECT_TRUE(text);
}

INSTANTIATE_TEST_SUITE_P(Progress, SplashLineTest,
                         ::testing::Values(LineCase{100, 25, 130}, LineCase{100, 50, 260},
                                           LineCase{100, 75, 390}, LineCase{3, 1, 173},
                                           LineCase{100, 100, 520}, LineCase{100, 250, 520},
                                           LineCase{100, -30, 0}, LineCase{0, 50, -1}));

TEST_F(SplashTest, ClosesOnceWhenTheMaximumIsReached) {
    SplashScreen splash(picture, nullptr);
    QSignalSpy closed(&splash, &SplashScreen::onSplashClosed);
    splash.show();
    splash.updateProgress(50);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(splash.isVisible());
    splash.updateProgress(100);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(splash.isVisible());
    splash.updateProgress(100);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(SplashTest, HostMayDeleteItWhileItRepaints) {
    auto* splash = new SplashScreen(picture, nullptr);
    QSignalSpy closed(splash, &SplashScreen::onSplashClosed);
    splash->show();
    // Runs in the events the repaint processes.
    QTimer::singleShot(0, [splash] { delete splash; });
    splash->updateProgress(100);
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(SplashTest, ClosesWhenTheProgressJumpsPastTheMaximum) {
    SplashScreen splash(picture, nullptr);
    QSignalSpy closed(&splash, &SplashScreen::onSplashClosed);
    splash.setProgressMax(10);
    splash.show();
    splash.updateProgress(9);
    EXPECT_EQ(closed.count(), 0);
    splash.updateProgress(12);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(splash.isVisible());
    splash.updateProgress(15);
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
