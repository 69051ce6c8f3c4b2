#include <koImaging/conversion.h>
#include <koImaging/display.h>
#include <koImaging/exception.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QSizePolicy>
#include <QThread>
#include <QVBoxLayout>

#include <cstddef>
#include <vector>

namespace ko {

namespace {

constexpr const char* kNoApplication =
    "QApplication instance must already be running to use the imshow function.";

// Qt aborts the process when widgets are made without a QApplication or off its thread.
void requireGuiThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        throw Exception(kNoApplication, -1, "");
    }
}

}  // namespace

QImage imageToQImage(const Image<unsigned char>& image) {
    const int width = image.width();
    const int height = image.height();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    if (image.channels() == 3) {
        std::vector<uchar> rgb(3 * pixels);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                uchar* pixel = rgb.data() + 3 * (column + static_cast<std::size_t>(width) * row);
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = image.pixelAtChecked(row, column, c);
                }
            }
        }
        return QImage(rgb.data(), width, height, 3 * width, QImage::Format_RGB888).copy(QRect());
    }

    if (image.layoutType() == ImageLayout::ROW_MAJOR) {
        // Channel 0 is the first width x height elements.
        return QImage(image.data(), width, height, width, QImage::Format_Grayscale8).copy(QRect());
    }

    // Channel 0 in row order; a plane's worth of bytes whatever the channel count.
    std::vector<uchar> grey(pixels);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            grey[static_cast<std::size_t>(width) * row + column] =
                image.pixelAtChecked(row, column, 0);
        }
    }
    return QImage(grey.data(), width, height, width, QImage::Format_Grayscale8).copy(QRect());
}

QImage imageToQImage(const Image<unsigned short>& image) {
    return imageToQImage(convertTo8Bit(image));
}

void imshow(const Image<unsigned char>& image) {
    requireGuiThread();

    const QImage picture = imageToQImage(image);

    QDialog dialog;
    dialog.setMinimumSize(500, 500);

    auto* label = new QLabel;
    label->setBackgroundRole(QPalette::Base);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setScaledContents(true);

    auto* layout = new QVBoxLayout;
    layout->addWidget(label, 0);
    dialog.setLayout(layout);  // the dialog now owns the layout and the label

    dialog.resize(picture.size());
    label->setPixmap(QPixmap::fromImage(picture, Qt::AutoColor));
    dialog.exec();
}

void imshow(const Image<unsigned short>& image) { imshow(convertTo8Bit(image)); }

}  // namespace ko
