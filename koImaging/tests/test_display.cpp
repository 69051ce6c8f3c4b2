// imageToQImage and imshow: the pixels of every layout, a QImage that owns them, and the modal
// dialog, closed by a timer under the offscreen platform.
#include <koImaging/conversion.h>
#include <koImaging/display.h>
#include <koImaging/exception.h>

#include <gtest/gtest.h>

#include "test_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ko::Image;
using ko::ImageLayout;

const ImageLayout::Type kLayouts[] = {ImageLayout::ROW_MAJOR, ImageLayout::COLUMN_MAJOR,
                                      ImageLayout::ROW_MAJOR_FLIPPED,
                                      ImageLayout::COLUMN_MAJOR_FLIPPED};

unsigned char value(int row, int column, int channel) {
    return static_cast<unsigned char>(31 * row + 7 * column + 80 * channel + 3);
}

Image<unsigned char> pattern(int width, int height, int channels, ImageLayout::Type layout) {
    Image<unsigned char> image(width, height, channels, layout);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            for (int k = 0; k < channels; ++k) {
                image.setPixel(r, c, k, value(r, c, k));
            }
        }
    }
    return image;
}

class ToQImage : public ::testing::TestWithParam<ImageLayout::Type> {};

TEST_P(ToQImage, RgbCarriesTheChannelsOfEachPixel) {
    const QImage picture = ko::imageToQImage(pattern(9, 5, 3, GetParam()));
    ASSERT_EQ(picture.format(), QImage::Format_RGB888);
    ASSERT_EQ(picture.width(), 9);
    ASSERT_EQ(picture.height(), 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 9; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            EXPECT_EQ(qRed(pixel), value(y, x, 0));
            EXPECT_EQ(qGreen(pixel), value(y, x, 1));
            EXPECT_EQ(qBlue(pixel), value(y, x, 2));
        }
    }
}

// One channel in any layout, and two or four channels, give the grey picture of channel 0.
TEST_P(ToQImage, OtherChannelCountsShowChannelZero) {
    for (int channels : {1, 2, 4}) {
        SCOPED_TRACE(channels);
        const QImage picture = ko::imageToQImage(pattern(6, 11, channels, GetParam()));
        ASSERT_EQ(picture.format(), QImage::Format_Grayscale8);
        ASSERT_EQ(picture.size(), QSize(6, 11));
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(picture.constScanLine(y)[x], value(y, x, 0));
            }
        }
    }
}

// Without channels there is nothing to read; the picture must still stay inside its buffer.
TEST_P(ToQImage, NoChannels) {
    const QImage picture = ko::imageToQImage(Image<unsigned char>(7, 3, 0, GetParam()));
    if (!picture.isNull()) {
        EXPECT_EQ(picture.size(), QSize(7, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ToQImage, ::testing::ValuesIn(kLayouts));

TEST(ImageToQImage, OwnsItsPixels) {
    auto image = std::make_unique<Image<unsigned char>>(pattern(4, 3, 1, ImageLayout::ROW_MAJOR));
    const QImage picture = ko::imageToQImage(*image);
    const QImage rgb = ko::imageToQImage(pattern(4, 3, 3, ImageLayout::ROW_MAJOR));
    EXPECT_NE(static_cast<const void*>(picture.constBits()),
              static_cast<const void*>(image->data()));
    std::fill(image->begin(), image->end(), static_cast<unsigned char>(0));
    image.reset();
    EXPECT_EQ(picture.constScanLine(2)[3], value(2, 3, 0));
    EXPECT_EQ(qGreen(rgb.pixel(3, 2)), value(2, 3, 1));
}

TEST(ImageToQImage, EmptyImagesGiveANullPicture) {
    EXPECT_TRUE(ko::imageToQImage(Image<unsigned char>(0, 5, 1)).isNull());
    EXPECT_TRUE(ko::imageToQImage(Image<unsigned char>(5, 0, 3)).isNull());
    EXPECT_TRUE(ko::imageToQImage(Image<unsigned short>(0, 0, 1)).isNull());
}

TEST(ImageToQImage, SixteenBitsGoThroughTheEightBitConversion) {
    Image<unsigned short> image(5, 2, 3, ImageLayout::COLUMN_MAJOR);
    for (int i = 0; i < image.size(); ++i) {
        image.data()[i] = static_cast<unsigned short>(2113 * i);
    }
    EXPECT_EQ(ko::imageToQImage(image), ko::imageToQImage(ko::convertTo8Bit(image)));
}

const char* const kNoApplication =
    "QApplication instance must already be running to use the imshow function.";

template <class Show>
std::string refusal(Show show) {
    try {
        show();
    } catch (const ko::Exception& e) {
        return e.what();
    }
    return "shown";
}

TEST(Imshow, RefusesWithoutAnApplication) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(refusal([] { ko::imshow(Image<unsigned char>(4, 4, 1)); }), kNoApplication);
    EXPECT_EQ(refusal([] { ko::imshow(Image<unsigned short>(4, 4, 1)); }), kNoApplication);
}

TEST(Imshow, RefusesAnApplicationWithoutWidgets) {
    int argc = 1;
    char name[] = "koImaging_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(refusal([] { ko::imshow(Image<unsigned char>(4, 4, 1)); }), kNoApplication);
}

class ImshowWithApplication : public ::testing::Test {
  protected:
    ImshowWithApplication() = default;

    // Closes the next modal dialog once it is up and reports what it looked like.
    struct Seen {
        bool shown = false;
        QSize dialog;
        QSize minimum;
        QSize pixmap;
        bool scaled = false;
    };
    static void closeWhenShown(Seen* seen) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, seen] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            seen->shown = true;
            seen->dialog = dialog->size();
            seen->minimum = dialog->minimumSize();
            if (auto* label = dialog->findChild<QLabel*>()) {
                seen->scaled = label->hasScaledContents();
                seen->pixmap = label->pixmap(Qt::ReturnByValue).size();
            }
            timer->stop();
            timer->deleteLater();
            dialog->reject();
        });
        timer->start(10);
    }

  private:
    int _argc = 1;
    char _name[16] = "koImaging_tests";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _app{makeTestApplication(_argc, _argv)};
};

TEST_F(ImshowWithApplication, ShowsAModalDialogUntilClosed) {
    Seen seen;
    closeWhenShown(&seen);
    ko::imshow(pattern(100, 100, 1, ImageLayout::ROW_MAJOR));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.minimum, QSize(500, 500));
    EXPECT_EQ(seen.dialog, QSize(500, 500));
    EXPECT_EQ(seen.pixmap, QSize(100, 100));
    EXPECT_TRUE(seen.scaled);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "the dialog outlived the call";
}

TEST_F(ImshowWithApplication, SixteenBitImagesAndLargerPictures) {
    Seen seen;
    closeWhenShown(&seen);
    ko::imshow(Image<unsigned short>(640, 520, 3));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.dialog, QSize(640, 520));
    EXPECT_EQ(seen.pixmap, QSize(640, 520));
}

TEST_F(ImshowWithApplication, RefusesOtherThreads) {
    std::string message;
    std::thread other(
        [&message] { message = refusal([] { ko::imshow(Image<unsigned char>(4, 4, 1)); }); });
    other.join();
    EXPECT_EQ(message, kNoApplication);
}

}  // namespace
