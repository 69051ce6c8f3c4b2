#include <koQt/splashscreen.h>

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <algorithm>

namespace {

constexpr int kWidth = 520;
constexpr int kStrip = 40;

}  // namespace

// The parent-taking base constructor is the one that keeps the splash owned by its host.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
SplashScreen::SplashScreen(QString pixmapPath, QWidget* parent) : QSplashScreen(parent, QPixmap()) {
#pragma GCC diagnostic pop
    const QPixmap picture =
        QPixmap(pixmapPath, nullptr, Qt::AutoColor).scaledToWidth(kWidth, Qt::SmoothTransformation);
    setFixedHeight(picture.height() + kStrip);
    setFixedWidth(picture.width());
    setPixmap(picture);
    // The window type stays: without it a splash given a parent would become a child widget
    // drawn inside that parent.
    setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setCursor(Qt::BusyCursor);
}

void SplashScreen::setProgressMax(int max) {
    _progressMax = max;
    repaint();
}

void SplashScreen::updateProgress(int value) {
    _progress = value;
    // QSplashScreen::repaint() processes pending events: the host may delete the splash there.
    const QPointer<SplashScreen> self(this);
    repaint();
    if (self.isNull()) {
        return;
    }
    // A host that skips past the maximum still gets its splash closed, once.
    if (!_closed && _progress >= _progressMax) {
        _closed = true;
        emit onSplashClosed();
        close();
    }
}

void SplashScreen::drawContents(QPainter* painter) {
    QSplashScreen::drawContents(painter);
    const int w = width();
    const int h = height();
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->setPen(Qt::NoPen);
    painter->drawRect(QRect(0, h - kStrip, w, kStrip));

    painter->setPen(QPen(QBrush(_progressColor, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::RoundCap,
                         Qt::BevelJoin));
    if (_progressMax > 0) {
        // The line stays inside the strip whatever the host reports.
        const double reach = static_cast<double>(w) * _progress / _progressMax;
        const int end = static_cast<int>(std::clamp(reach, 0.0, static_cast<double>(w)));
        painter->drawLine(0, h - 25, end, h - 25);
        painter->drawText(QRect(w / 2 - 40, h - 25, 80, 15), Qt::AlignCenter, tr("Loading..."));
    }
}
