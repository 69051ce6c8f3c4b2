#include <koQt/qbaseimagegraphicsscene.h>
#include <koQt/qimagestackviewer.h>
#include <koQt/qzoomablegraphicsview.h>

#include <gtest/gtest.h>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneWheelEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The zoom reads the application's modifiers, which synthetic key events set.
class HeldModifiers {
  public:
    explicit HeldModifiers(Qt::KeyboardModifiers modifiers) : _modifiers(modifiers) {
        if (_modifiers & Qt::ControlModifier) {
            QTest::keyPress(&_target, Qt::Key_Control, Qt::ControlModifier);
        }
        if (_modifiers & Qt::ShiftModifier) {
            QTest::keyPress(&_target, Qt::Key_Shift, _modifiers);
        }
    }
    ~HeldModifiers() { QTest::keyRelease(&_target, Qt::Key_Control, Qt::NoModifier); }

  private:
    QWidget _target;
    Qt::KeyboardModifiers _modifiers;
};

QWheelEvent wheel(QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QWheelEvent(QPointF(100, 100), QPointF(100, 100), QPoint(), angle, Qt::NoButton,
                       modifiers, Qt::NoScrollPhase, false);
}

void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

// A 200 x 200 view onto the middle of a 2000 x 2000 scene.
class ZoomableView : public ::testing::Test {
  protected:
    void SetUp() override {
        QImage image(2000, 2000, QImage::Format_RGB32);
        image.fill(Qt::gray);
        scene.setImage(image);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(200, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.viewport()->installEventFilter(&view);
        view.centerOn(1000, 1000);
    }

    double zoom() const { return view.transform().m11(); }
    void move(QPoint pos) { sendMouse(view.viewport(), QEvent::MouseMove, Qt::NoButton, pos); }
    bool sendWheel(QPoint angle) {
        QWheelEvent event = wheel(angle);
        return view.eventFilter(view.viewport(), &event);
    }

    QBaseImageGraphicsScene scene;
    QZoomableGraphicsView view{&scene, nullptr};
};

TEST_F(ZoomableView, TracksTheMouseWithoutScrollBars) {
    EXPECT_TRUE(view.hasMouseTracking());
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QZoomableGraphicsView plain;
    EXPECT_TRUE(plain.hasMouseTracking());
    EXPECT_EQ(plain.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ZoomableView, CtrlWheelZoomsByTheBasePowerOfTheAngle) {
    HeldModifiers ctrl(Qt::ControlModifier);
    EXPECT_TRUE(sendWheel({0, 120}));
    EXPECT_DOUBLE_EQ(zoom(), std::pow(1.0015, 120));
    EXPECT_TRUE(sendWheel({0, 120}));
    EXPECT_DOUBLE_EQ(zoom(), std::pow(1.0015, 240));
}

TEST_F(ZoomableView, ZoomingOutStopsAtTheInitialScale) {
    HeldModifiers ctrl(Qt::ControlModifier);
    sendWheel({0, 240});
    EXPECT_TRUE(sendWheel({0, -360}));
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    EXPECT_TRUE(sendWheel({0, -120}));  // scales by 1.0 and still consumes the event
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    sendWheel({0, 120});
    EXPECT_DOUBLE_EQ(zoom(), std::pow(1.0015, 120));
}

TEST_F(ZoomableView, WheelWithoutCtrlAloneIsConsumedAndDoesNothing) {
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
        HeldModifiers held(modifiers);
        EXPECT_TRUE(sendWheel({0, 120}));
        EXPECT_DOUBLE_EQ(zoom(), 1.0);
    }
    // Delivered for real: neither the view nor its scroll bars move.
    const int before = view.verticalScrollBar()->value();
    QWheelEvent event = wheel({0, -120});
    QCoreApplication::sendEvent(view.viewport(), &event);
    EXPECT_EQ(view.verticalScrollBar()->value(), before);
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
}

TEST_F(ZoomableView, OnlyVerticalWheelsZoomAndOtherEventsPass) {
    HeldModifiers ctrl(Qt::ControlModifier);
    EXPECT_FALSE(sendWheel({120, 0}));
    EXPECT_FALSE(sendWheel({120, -60}));
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    EXPECT_TRUE(sendWheel({-60, 120}));  // more vertical than horizontal: a vertical wheel
    EXPECT_DOUBLE_EQ(zoom(), std::pow(1.0015, 120));
    QEvent other(QEvent::MouseMove);
    EXPECT_FALSE(view.eventFilter(view.viewport(), &other));
}

TEST_F(ZoomableView, ZoomKeepsThePointUnderThePointer) {
    const QPoint pointer(60, 150);
    move(pointer);
    const QPointF underPointer = view.mapToScene(pointer);
    HeldModifiers ctrl(Qt::ControlModifier);
    sendWheel({0, 480});
    const QPointF after = view.mapToScene(pointer);
    EXPECT_NEAR(after.x(), underPointer.x(), 1.0);
    EXPECT_NEAR(after.y(), underPointer.y(), 1.0);
}

TEST_F(ZoomableView, ZoomStopsAtItsCeilingAndKeepsThePointUnderThePointer) {
    const QPoint pointer(37, 151);
    move(pointer);
    const QPointF underPointer = view.mapToScene(pointer);
    HeldModifiers ctrl(Qt::ControlModifier);
    for (int notch = 0; notch < 200; ++notch) {
        EXPECT_TRUE(sendWheel({0, 120}));
    }
    EXPECT_DOUBLE_EQ(zoom(), 256.0);
    const QPointF after = view.viewportTransform().inverted().map(QPointF(pointer));
    EXPECT_NEAR(after.x(), underPointer.x(), 1.0);
    EXPECT_NEAR(after.y(), underPointer.y(), 1.0);
    EXPECT_TRUE(sendWheel({0, -120}));  // and back out from the ceiling
    EXPECT_DOUBLE_EQ(zoom(), 256.0 / std::pow(1.0015, 120));
}

TEST_F(ZoomableView, ZoomTargetFollowsMovesOfFivePixels) {
    move({60, 150});
    const QPointF first = view.mapToScene(QPoint(60, 150));
    move({64, 146});  // 4 pixels: the target stays at (60, 150)
    {
        HeldModifiers ctrl(Qt::ControlModifier);
        sendWheel({0, 480});
    }
    EXPECT_NEAR(view.mapToScene(QPoint(60, 150)).x(), first.x(), 1.0);
    EXPECT_NEAR(view.mapToScene(QPoint(60, 150)).y(), first.y(), 1.0);

    const QPoint moved(65, 146);  // 5 pixels in x: the target moves here
    move(moved);
    const QPointF second = view.mapToScene(moved);
    HeldModifiers ctrl(Qt::ControlModifier);
    sendWheel({0, 480});
    EXPECT_NEAR(view.mapToScene(moved).x(), second.x(), 0.5);
    EXPECT_NEAR(view.mapToScene(moved).y(), second.y(), 0.5);
}

TEST_F(ZoomableView, ReportsEveryMoveInSceneCoordinates) {
    QSignalSpy spy(&view, &QZoomableGraphicsView::onMouseMoved);
    move({10, 20});
    move({11, 20});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.last().at(0).toPointF(), view.mapToScene(QPoint(11, 20)));
}

TEST_F(ZoomableView, MiddleButtonPansWithoutReporting) {
    {
        HeldModifiers ctrl(Qt::ControlModifier);
        sendWheel({0, 1200});  // zoomed in, so that the scene can scroll
    }
    QSignalSpy spy(&view, &QZoomableGraphicsView::onMouseMoved);
    const int x = view.horizontalScrollBar()->value();
    const int y = view.verticalScrollBar()->value();
    sendMouse(view.viewport(), QEvent::MouseButtonPress, Qt::MiddleButton, {100, 100});
    sendMouse(view.viewport(), QEvent::MouseMove, Qt::MiddleButton, {90, 95});
    sendMouse(view.viewport(), QEvent::MouseMove, Qt::MiddleButton, {80, 95});
    EXPECT_EQ(view.horizontalScrollBar()->value(), x + 20);
    EXPECT_EQ(view.verticalScrollBar()->value(), y + 5);
    EXPECT_EQ(spy.count(), 0);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, Qt::MiddleButton, {80, 95});
    move({70, 95});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view.horizontalScrollBar()->value(), x + 20);
}

TEST_F(ZoomableView, ResizeAsksForAnImageOfTheNewSize) {
    QSignalSpy spy(&view, &QZoomableGraphicsView::imageResizeRequest);
    view.resize(320, 240);
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last().at(0).toInt(), 320);
    EXPECT_EQ(spy.last().at(1).toInt(), 240);
}

class ImageStack : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            QImage image(8, 4, QImage::Format_RGB32);
            image.fill(qRgb(10 * i, 0, 0));
            images.append(image);
        }
        viewer.setImageStack(images);
    }

    QList<int> visible() const {
        QList<int> result;
        const QList<QGraphicsItem*> items = viewer.items(Qt::AscendingOrder);
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i)->isVisible()) {
                result.append(i);
            }
        }
        return result;
    }
    void sendWheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setDelta(delta);
        event.setModifiers(modifiers);
        QCoreApplication::sendEvent(&viewer, &event);
    }

    QList<QImage> images;
    QImageStackViewer viewer;
};

TEST_F(ImageStack, ShowsOnlyTheCurrentSlice) {
    ASSERT_EQ(viewer.items().size(), 3);
    EXPECT_EQ(visible(), QList<int>{0});
    viewer.showSlice(2);
    EXPECT_EQ(visible(), QList<int>{2});
}

TEST_F(ImageStack, SliceNumbersOutOfRangeAreIgnored) {
    viewer.showSlice(1);
    viewer.showSlice(-1);
    viewer.showSlice(3);
    EXPECT_EQ(visible(), QList<int>{1});
    QImageStackViewer empty;
    empty.showSlice(0);
    EXPECT_TRUE(empty.imageAt(0).isNull());
}

TEST_F(ImageStack, ImageAtGivesTheSliceBack) {
    EXPECT_EQ(viewer.imageAt(2).convertToFormat(QImage::Format_RGB32), images.at(2));
    EXPECT_TRUE(viewer.imageAt(3).isNull());
    EXPECT_TRUE(viewer.imageAt(-1).isNull());
}

TEST_F(ImageStack, NewStackReplacesEveryItemAndKeepsTheIndex) {
    viewer.addRect(0, 0, 5, 5);  // the host's own item goes with the old stack
    viewer.showSlice(2);
    QList<QImage> shorter = images.mid(0, 2);
    viewer.setImageStack(shorter);
    ASSERT_EQ(viewer.items().size(), 2);
    EXPECT_TRUE(visible().isEmpty());
    viewer.showSlice(1);  // the old index lies beyond the new stack
    EXPECT_EQ(visible(), QList<int>{1});
    viewer.setImageStack(images);
    EXPECT_EQ(visible(), QList<int>{1});
}

struct WheelCase {
    int delta;
    int steps;
};

class ImageStackWheel : public ImageStack, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(ImageStackWheel, ReportsWholeWheelSteps) {
    QSignalSpy spy(&viewer, &QImageStackViewer::scrollDelta);
    sendWheel(GetParam().delta);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.last().at(0).toInt(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Deltas, ImageStackWheel,
                         ::testing::Values(WheelCase{240, 2}, WheelCase{60, 0}, WheelCase{-120, -1},
                                           WheelCase{-200, -1}, WheelCase{120, 1}),
                         [](const ::testing::TestParamInfo<WheelCase>& info) {
                             const int delta = info.param.delta;
                             return (delta < 0 ? std::string("Minus") : std::string()) +
                                    std::to_string(std::abs(delta));
                         });

TEST_F(ImageStack, WheelWithCtrlOrWithoutSlicesIsNotReported) {
    QSignalSpy spy(&viewer, &QImageStackViewer::scrollDelta);
    sendWheel(120, Qt::ControlModifier);
    sendWheel(120, Qt::ControlModifier | Qt::ShiftModifier);
    QImageStackViewer empty;
    QSignalSpy emptySpy(&empty, &QImageStackViewer::scrollDelta);
    QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
    event.setDelta(120);
    QCoreApplication::sendEvent(&empty, &event);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(emptySpy.count(), 0);
}
