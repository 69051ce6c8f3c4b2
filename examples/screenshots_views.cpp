// Shows the image views and the settings dialog of koQt in real windows and saves screenshots
// of them, for a look by eye:
//   screenshots_views <output directory>
// Run it on a display, or under Xvfb with examples/screenshots-views.sh.
#include <koQt/qsettingscategory.h>
#include <koQt/qsettingsdialog.h>
#include <koQt/qsettingsentry.h>
#include <koQt/qsettingsloader.h>
#include <koQt/qwindowlevelgraphicsscene.h>
#include <koQt/qzoomablegraphicsview.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGraphicsSceneMouseEvent>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVector>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace {

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs the screen area of a window (with any tool tip over it) and saves it.
bool saveScreenshot(QWidget& window, const QDir& out, const QString& name, int margin = 0) {
    settle(300);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    const QPixmap shot = window.screen()->grabWindow(0, origin.x(), origin.y(),
                                                     window.width() + margin, window.height());
    const QString path = out.filePath(name);
    const bool written = shot.save(path);
    std::printf("%s %s\n", written ? "wrote" : "could not write", qPrintable(path));
    return written;
}

QPixmap swatch(const QColor& color) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 20, 20);
    return pixmap;
}

bool settingsScreenshots(const QDir& out) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("example.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("filter/size"), 5);
    settings.setValue(QStringLiteral("filter/sigma"), 1.5);
    settings.setValue(QStringLiteral("study/name"), QStringLiteral("Phantom 12"));
    settings.setValue(QStringLiteral("study/anonymise"), true);
    settings.setValue(QStringLiteral("paths/log"), QStringLiteral("/var/log/ko/ko.log"));
    settings.setValue(QStringLiteral("paths/export"), QStringLiteral("/home/user/exports"));
    settings.setValue(QStringLiteral("display/palette"), QStringLiteral("jet"));
    settings.setValue(QStringLiteral("display/depth"), 16);

    QSettingsCategory general(QStringLiteral("General"), swatch(QColor(0x2e, 0x7d, 0x32)));
    QSettingsCategory display(QStringLiteral("Display"), swatch(QColor(0x15, 0x65, 0xc0)));
    QSettingsCategory paths(QStringLiteral("Paths"), QPixmap());
    QSettingsCategory acquisition(QStringLiteral("Acquisition and calibration"),
                                  swatch(QColor(0xc6, 0x28, 0x28)));
    std::deque<QSettingsLoader> loaders;
    const auto loader = [&](const char* key) {
        loaders.emplace_back(&settings, QString::fromUtf8(key));
        return &loaders.back();
    };
    using Entry = QSettingsEntry;
    const QList<Entry> entries{
        Entry(Entry::IntValue, loader("filter/size"), &general, "Kernel size", false,
              "Side of the filter kernel", {{"minimum", 1}, {"maximum", 31}, {"suffix", " px"}},
              nullptr),
        Entry(Entry::DoubleValue, loader("filter/sigma"), &general, "Sigma", false,
              "Width of the Gaussian", {{"decimals", 2}}, nullptr),
        Entry(Entry::TextValue, loader("study/name"), &general, "Study", false, "Study name", {},
              nullptr),
        Entry(Entry::BoolValue, loader("study/anonymise"), &general, "Anonymise exports", false,
              "Remove patient data", {}, nullptr),
        Entry(Entry::FilePath, loader("paths/log"), &general, "Log file", false, "Log file", {},
              &paths),
        Entry(Entry::DirectoryPath, loader("paths/export"), &general, "Exports", false,
              "Export folder", {}, &paths),
        Entry(Entry::TextChoice, loader("display/palette"), &display, "Palette", false,
              "False colours", {{"currentData", QVariantList{"grey", "jet", "hot"}}}, nullptr),
        Entry(Entry::IntChoice, loader("display/depth"), &display, "Bit depth", false,
              "Bits per pixel", {{"currentData", QVariantList{8, 16}}}, nullptr),
        Entry(Entry::DoubleChoice, loader("display/zoom"), &display, "Zoom step", false,
              "Zoom per wheel notch", {{"currentData", QVariantList{1.1, 1.2, 1.5}}}, nullptr),
        Entry(Entry::DirectoryPath, loader("acquisition/incoming"), &acquisition, "Incoming folder",
              false, "Where the scanner writes", {}, nullptr),
        Entry(Entry::IntValue, loader("acquisition/frames"), &acquisition, "Frames", false,
              "Frames per scan", {}, nullptr),
    };

    QSettingsDialog dialog(entries, nullptr);
    dialog.move(40, 40);
    dialog.show();
    bool ok = saveScreenshot(dialog, out, QStringLiteral("settings-general.png"));
    auto* pages = dialog.findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    pages->currentWidget()->findChild<QTabWidget*>()->setCurrentIndex(1);
    ok = saveScreenshot(dialog, out, QStringLiteral("settings-paths.png")) && ok;
    dialog.findChild<QListWidget*>()->setCurrentRow(1);
    ok = saveScreenshot(dialog, out, QStringLiteral("settings-display.png")) && ok;
    dialog.findChild<QListWidget*>()->setCurrentRow(2);
    ok = saveScreenshot(dialog, out, QStringLiteral("settings-acquisition.png")) && ok;
    dialog.hide();
    return ok;
}

// A 16-bit phantom: a body, organs of different values and a smooth gradient.
QVector<int> phantom(int side) {
    QVector<int> values(side * side);
    const double c = side / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = (x - c) / (0.45 * side);
            const double dy = (y - c) / (0.38 * side);
            int v = 80;
            if (dx * dx + dy * dy < 1.0) {
                v = 900 + static_cast<int>(300.0 * x / side);
                const auto inside = [&](double cx, double cy, double r) {
                    return std::hypot(x - cx * side, y - cy * side) < r * side;
                };
                if (inside(0.35, 0.45, 0.09)) v = 1600;
                if (inside(0.65, 0.45, 0.09)) v = 2400;
                if (inside(0.5, 0.65, 0.06)) v = 3600;
                if (inside(0.5, 0.33, 0.035)) v = 3000;
            }
            values[y * side + x] = v;
        }
    }
    return values;
}

QImage render(const QVector<int>& values, int side, int window, int level) {
    QImage image(side, side, QImage::Format_Grayscale8);
    const double low = level - window / 2.0;
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            const double v = 255.0 * (values[y * side + x] - low) / std::max(window, 1);
            line[x] = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
        }
    }
    return image;
}

void sendDrag(QGraphicsScene& scene, QGraphicsView& view, QEvent::Type type, QPointF pos,
              QPointF last) {
    QGraphicsSceneMouseEvent event(type);
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setScenePos(pos);
    event.setLastScenePos(last);
    event.setScreenPos(view.viewport()->mapToGlobal(view.mapFromScene(pos)));
    QApplication::sendEvent(&scene, &event);
}

bool windowLevelScreenshots(const QDir& out) {
    const int side = 512;
    const QVector<int> values = phantom(side);
    QWindowLevelGraphicsScene scene(4000, 2000, 1, 4000, 0, 4000, nullptr);
    QZoomableGraphicsView view(&scene, nullptr);
    view.setWindowTitle(QStringLiteral("Window/level"));
    view.setBackgroundBrush(Qt::black);
    view.viewport()->installEventFilter(&view);
    scene.setGraphicsView(&view);
    scene.setImage(render(values, side, scene.currentWindow(), scene.currentLevel()));
    // The host re-renders for new values at the size the scene shows.
    QObject::connect(
        &scene, &QWindowLevelGraphicsScene::windowLevelChanged, [&](int window, int level) {
            const QSize shown = scene.getImage().size();
            scene.setImage(render(values, side, window, level)
                               .scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        });
    view.move(40, 40);
    view.resize(640, 480);
    view.show();
    bool ok = saveScreenshot(view, out, QStringLiteral("windowlevel-initial.png"));

    // Two strokes to the left and slightly up: a narrower window at a lower level.
    QPointF pos;
    for (int stroke = 0; stroke < 2; ++stroke) {
        if (stroke > 0) {
            sendDrag(scene, view, QEvent::GraphicsSceneMouseRelease, pos, pos);
        }
        pos = QPointF(420, 300);
        sendDrag(scene, view, QEvent::GraphicsSceneMousePress, pos, pos);
        for (int i = 0; i < 25; ++i) {
            const QPointF next = pos + QPointF(-12, -1);
            sendDrag(scene, view, QEvent::GraphicsSceneMouseMove, next, pos);
            pos = next;
        }
    }
    std::printf("window %d, level %d\n", scene.currentWindow(), scene.currentLevel());
    ok = saveScreenshot(view, out, QStringLiteral("windowlevel-drag.png"), 120) && ok;
    sendDrag(scene, view, QEvent::GraphicsSceneMouseRelease, pos, pos);

    // Ctrl + wheel around the small organ at the top: a few notches, then far past the
    // ceiling, the organ's edge staying under the pointer.
    const double shown = static_cast<double>(scene.getImage().width()) / side;
    const QPoint pointer = view.mapFromScene(QPointF(0.5, 0.33 + 0.035) * side * shown);
    QMouseEvent move(QEvent::MouseMove, pointer, view.viewport()->mapToGlobal(pointer),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
    const auto notches = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QWheelEvent wheel(pointer, view.viewport()->mapToGlobal(pointer), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(view.viewport(), &wheel);
        }
    };
    const auto underPointer = [&] {
        const QPointF p = view.viewportTransform().inverted().map(QPointF(pointer));
        return QString::asprintf("(%.2f, %.2f)", p.x(), p.y());
    };
    std::printf("pointer at (%d, %d) over %s\n", pointer.x(), pointer.y(),
                qPrintable(underPointer()));
    notches(8);
    std::printf("zoom after 8 notches: %.2f, pointer over %s\n", view.transform().m11(),
                qPrintable(underPointer()));
    ok = saveScreenshot(view, out, QStringLiteral("zoom-in.png")) && ok;
    notches(200);
    std::printf("zoom after 208 notches: %.2f, pointer over %s\n", view.transform().m11(),
                qPrintable(underPointer()));
    ok = saveScreenshot(view, out, QStringLiteral("zoom-ceiling.png")) && ok;
    QTest::keyRelease(&view, Qt::Key_Control, Qt::NoModifier);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    const bool settingsOk = settingsScreenshots(out);
    const bool scenesOk = windowLevelScreenshots(out);
    return settingsOk && scenesOk ? 0 : 1;
}
