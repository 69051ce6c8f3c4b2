#include <koQt/qbaseimagegraphicsscene.h>
#include <koQt/qwindowlevelgraphicsscene.h>

#include <gtest/gtest.h>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QToolTip>

#include <memory>

namespace {

// A picture with hard edges, so that blurring shows up in its pixels.
QImage checkerImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, ((x / 8 + y / 8) % 2) != 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    }
    return image;
}

// Resizes the viewport and delivers the resize at once, as a shown view would.
void resizeViewport(QGraphicsView& view, const QSize& size) {
    const QSize old = view.viewport()->size();
    view.viewport()->resize(size);
    QResizeEvent event(size, old);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

void sendMouse(QGraphicsScene& scene, QEvent::Type type, Qt::MouseButton button, QPointF pos,
               QPointF lastPos) {
    QGraphicsSceneMouseEvent event(type);
    event.setButton(button);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : button);
    event.setScenePos(pos);
    event.setLastScenePos(lastPos);
    event.setScreenPos(pos.toPoint());
    QCoreApplication::sendEvent(&scene, &event);
}

}  // namespace

TEST(QBaseImageGraphicsScene, StartsEmptyWithOnePixmapItem) {
    QBaseImageGraphicsScene scene;
    EXPECT_FALSE(scene.hasImage());
    EXPECT_TRUE(scene.getImage().isNull());
    EXPECT_EQ(scene.graphicsView(), nullptr);
    ASSERT_EQ(scene.items().size(), 1);
    EXPECT_NE(qgraphicsitem_cast<QGraphicsPixmapItem*>(scene.items().first()), nullptr);
    EXPECT_EQ(scene.items().first()->zValue(), 0.0);
}

TEST(QBaseImageGraphicsScene, SetAndResetImage) {
    QBaseImageGraphicsScene scene;
    const QImage image = checkerImage(40, 20);
    scene.setImage(image);
    EXPECT_TRUE(scene.hasImage());
    EXPECT_EQ(scene.getImage(), image);
    auto* item = qgraphicsitem_cast<QGraphicsPixmapItem*>(scene.items().first());
    EXPECT_EQ(item->pixmap().size(), QSize(40, 20));

    scene.resetImage();
    EXPECT_FALSE(scene.hasImage());
    ASSERT_EQ(scene.items().size(), 1);
    EXPECT_TRUE(item->pixmap().isNull());
}

TEST(QBaseImageGraphicsScene, ViewResizeScalesImageToSmallerSide) {
    QBaseImageGraphicsScene scene;
    QGraphicsView view;
    scene.setGraphicsView(&view);
    EXPECT_EQ(scene.graphicsView(), &view);
    scene.setImage(checkerImage(1024, 512));
    resizeViewport(view, QSize(800, 600));
    EXPECT_EQ(scene.getImage().size(), QSize(600, 300));
}

TEST(QBaseImageGraphicsScene, RepeatedResizesScaleFromTheGivenImage) {
    QBaseImageGraphicsScene scene;
    QGraphicsView view;
    scene.setGraphicsView(&view);
    const QImage source = checkerImage(1024, 512);
    scene.setImage(source);
    resizeViewport(view, QSize(64, 64));
    EXPECT_EQ(scene.getImage().size(), QSize(64, 32));
    resizeViewport(view, QSize(800, 600));
    const QImage expected = source.scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(scene.getImage(), expected);
}

TEST(QBaseImageGraphicsScene, ViewportOfZeroSizeDoesNotLoseTheImage) {
    QBaseImageGraphicsScene scene;
    QGraphicsView view;
    scene.setGraphicsView(&view);
    scene.setImage(checkerImage(100, 50));
    resizeViewport(view, QSize(0, 300));
    resizeViewport(view, QSize(200, 300));
    EXPECT_EQ(scene.getImage().size(), QSize(200, 100));
}

TEST(QBaseImageGraphicsScene, NullImageAndOtherViewsAreLeftAlone) {
    QBaseImageGraphicsScene scene;
    QGraphicsView first;
    QGraphicsView second;
    scene.setGraphicsView(&first);
    resizeViewport(first, QSize(300, 300));
    EXPECT_TRUE(scene.getImage().isNull());

    scene.setGraphicsView(&second);
    scene.setImage(checkerImage(100, 100));
    resizeViewport(first, QSize(50, 50));
    EXPECT_EQ(scene.getImage().size(), QSize(100, 100));
    resizeViewport(second, QSize(50, 50));
    EXPECT_EQ(scene.getImage().size(), QSize(50, 50));
}

TEST(QBaseImageGraphicsScene, DestroyedViewIsForgotten) {
    QWindowLevelGraphicsScene scene(100, 100, 0, 1000, 0, 1000, nullptr);
    scene.setImage(checkerImage(100, 100));
    auto view = std::make_unique<QGraphicsView>();
    scene.setGraphicsView(view.get());
    view.reset();
    EXPECT_EQ(scene.graphicsView(), nullptr);
    // A drag step shows its tool tip only with a view; it must not reach the dead one.
    QSignalSpy spy(&scene, &QWindowLevelGraphicsScene::windowLevelChanged);
    sendMouse(scene, QEvent::GraphicsSceneMousePress, Qt::LeftButton, {50, 50}, {50, 50});
    sendMouse(scene, QEvent::GraphicsSceneMouseMove, Qt::LeftButton, {70, 50}, {50, 50});
    sendMouse(scene, QEvent::GraphicsSceneMouseMove, Qt::LeftButton, {80, 50}, {70, 50});
    EXPECT_EQ(spy.count(), 1);
}

// Window extents [0, 4000] and level extents [0, 2000] over a 1000 x 1000 scene: one scene unit
// of movement is 2 window units or 1 level unit.
class WindowLevelDrag : public ::testing::Test {
  protected:
    void SetUp() override { scene.setImage(checkerImage(1000, 1000)); }

    void press(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
        sendMouse(scene, QEvent::GraphicsSceneMousePress, button, pos, pos);
        last = pos;
    }
    void moveTo(QPointF pos) {
        sendMouse(scene, QEvent::GraphicsSceneMouseMove, Qt::LeftButton, pos, last);
        last = pos;
    }
    void release() {
        sendMouse(scene, QEvent::GraphicsSceneMouseRelease, Qt::LeftButton, last, last);
    }
    QList<int> lastSignal() const { return {spy.last().at(0).toInt(), spy.last().at(1).toInt()}; }

    QWindowLevelGraphicsScene scene{2000, 1000, 0, 4000, 0, 2000, nullptr};
    QSignalSpy spy{&scene, &QWindowLevelGraphicsScene::windowLevelChanged};
    QPointF last;
};

TEST_F(WindowLevelDrag, ConstructorsTakeValuesUnclamped) {
    QWindowLevelGraphicsScene plain;
    EXPECT_EQ(plain.currentWindow(), 0);
    EXPECT_EQ(plain.currentLevel(), 0);
    QWindowLevelGraphicsScene outside(9000, -5, 0, 4000, 0, 2000, nullptr);
    EXPECT_EQ(outside.currentWindow(), 9000);
    EXPECT_EQ(outside.currentLevel(), -5);
}

TEST_F(WindowLevelDrag, StaysStillWithinTwelveUnitsOfThePress) {
    press({500, 500});
    moveTo({511.9, 488.1});
    moveTo({488.5, 511.5});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(scene.currentWindow(), 2000);
    EXPECT_EQ(scene.currentLevel(), 1000);
}

TEST_F(WindowLevelDrag, HorizontalStepsTruncatePerMove) {
    press({500, 500});
    moveTo({512, 500});  // activates the horizontal axis, changes nothing
    EXPECT_EQ(spy.count(), 0);
    moveTo({522, 500});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(lastSignal(), (QList<int>{2020, 1000}));
    moveTo({522.4, 500});  // trunc(0.8) = 0, still announced
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(lastSignal(), (QList<int>{2020, 1000}));
    moveTo({512, 503});  // left lowers the window; the level axis is not active yet
    EXPECT_EQ(lastSignal(), (QList<int>{2000, 1000}));
}

TEST_F(WindowLevelDrag, VerticalAxisJoinsFromTheNextMove) {
    press({500, 500});
    moveTo({515, 500});
    moveTo({520, 520});  // window +10; activates the level axis for later moves
    EXPECT_EQ(lastSignal(), (QList<int>{2010, 1000}));
    moveTo({525, 530});  // both axes: window +10, level +10 (moving down raises the level)
    EXPECT_EQ(lastSignal(), (QList<int>{2020, 1010}));
    EXPECT_EQ(scene.currentLevel(), 1010);
}

TEST_F(WindowLevelDrag, VerticalFirstThenHorizontal) {
    press({500, 500});
    moveTo({500, 480});
    moveTo({513, 470});  // level +10 (moving up lowers it), activates the window axis
    EXPECT_EQ(lastSignal(), (QList<int>{2000, 990}));
    moveTo({518, 470});
    EXPECT_EQ(lastSignal(), (QList<int>{2010, 990}));
}

TEST_F(WindowLevelDrag, ClampsToTheExtents) {
    press({500, 500});
    moveTo({520, 520});
    moveTo({1600, 1600});  // +2160 window and +1080 level units, beyond both maxima
    EXPECT_EQ(lastSignal(), (QList<int>{4000, 2000}));
    moveTo({1590, 1590});  // no overshoot is remembered
    EXPECT_EQ(lastSignal(), (QList<int>{3980, 1990}));
    moveTo({-3000, -3000});
    EXPECT_EQ(lastSignal(), (QList<int>{0, 0}));
}

TEST_F(WindowLevelDrag, ValuesSetOutsideTheExtentsAreClampedByTheFirstStep) {
    scene.setWindow(9000);
    scene.setLevel(-50);
    EXPECT_EQ(scene.currentWindow(), 9000);
    EXPECT_EQ(scene.currentLevel(), -50);
    press({500, 500});
    moveTo({520, 520});
    moveTo({521, 520});
    EXPECT_EQ(lastSignal(), (QList<int>{4000, 0}));
}

TEST_F(WindowLevelDrag, ReversedExtentsEndAboveTheMaximumAtTheMaximum) {
    scene.setWindowExtents(100, 50);
    scene.setWindow(70);
    press({500, 500});
    moveTo({520, 500});
    moveTo({520.1, 500});  // a step of nothing; 70 lies below the minimum and above the maximum
    EXPECT_EQ(lastSignal().first(), 50);
    scene.setWindow(30);
    moveTo({520.2, 500});  // below both bounds: the minimum
    EXPECT_EQ(lastSignal().first(), 100);
}

TEST_F(WindowLevelDrag, ReleaseEndsTheDragAndItsAxes) {
    press({500, 500});
    moveTo({520, 500});
    moveTo({530, 500});
    release();
    const int count = spy.count();
    moveTo({600, 600});
    EXPECT_EQ(spy.count(), count);
    press({600, 600});
    moveTo({605, 600});  // a new drag needs its own 12 units again
    EXPECT_EQ(spy.count(), count);
}

TEST_F(WindowLevelDrag, OnlyLeftPressWithAnImageStartsADrag) {
    press({500, 500}, Qt::RightButton);
    moveTo({520, 500});
    moveTo({530, 500});
    EXPECT_EQ(spy.count(), 0);

    scene.resetImage();
    press({500, 500});
    moveTo({520, 500});
    moveTo({530, 500});
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(WindowLevelDrag, SceneWithoutAreaSkipsTheMove) {
    scene.setSceneRect(0, 0, 0, 100);
    press({0, 50});
    moveTo({20, 50});
    moveTo({30, 50});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(scene.currentWindow(), 2000);
}

TEST_F(WindowLevelDrag, ShowsTheValuesInAToolTipOnTheView) {
    QGraphicsView view(&scene);
    scene.setGraphicsView(&view);
    view.show();
    press({500, 500});
    moveTo({520, 500});
    moveTo({530, 500});
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Win: 2020 \n Level: 1000"));
    QToolTip::hideText();
}
