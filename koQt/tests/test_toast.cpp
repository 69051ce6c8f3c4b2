#include <koQt/qtoast.h>

#include <gtest/gtest.h>
#include <QAnimationDriver>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <array>
#include <memory>

namespace {

// Animation time that moves only when a test says so: the fades and slides can then be checked
// to the millisecond, whatever the load on the machine. Timers (the auto-close duration) keep
// running on the real clock.
class AnimationClock : public QAnimationDriver {
  public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }

    qint64 elapsed() const override { return _now - _startedAt; }

    // Advances animation time by ms, one millisecond at a time, delivering posted events (the
    // queued starts of animations, which post further events, and timers that are due) before
    // every tick.
    void step(int ms) {
        for (int i = 0; i < ms; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            ++_now;
            if (isRunning()) {
                advance();
            }
        }
        QCoreApplication::processEvents();
    }

  protected:
    void start() override {
        _startedAt = _now;
        QAnimationDriver::start();
    }

  private:
    qint64 _now = 0;
    qint64 _startedAt = 0;
};

// The offscreen platform says, at every fade step, that it cannot make windows translucent.
QtMessageHandler previousHandler = nullptr;
void quietOpacity(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("does not support setting window opacity"))) {
        previousHandler(type, context, message);
    }
}

void deleteClosedWidgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class ToastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousHandler = qInstallMessageHandler(quietOpacity);
        host.setGeometry(100, 120, 640, 400);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Paints once so that the close cross has its place.
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    static void painted(QToast* toast) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(toast));
        toast->repaint();
    }

    static QPoint crossPoint(QToast* toast) { return QPoint(toast->width() - 10, 10); }
    static QPoint bodyPoint(QToast* toast) { return QPoint(10, toast->height() / 2); }

    AnimationClock clock;
    QWidget host;
};

TEST_F(ToastTest, FadesInStaysForItsDurationThenFadesOutAndIsDeleted) {
    constexpr int durationMs = 100;
    auto* toast = new QToast(&host, QStringLiteral("Saved"), durationMs, QToastGravity::TOP_LEFT);
    QPointer<QToast> alive(toast);
    QSignalSpy closed(toast, &QToast::closed);
    toast->autoClose(true);
    EXPECT_EQ(toast->getOpacity(), 0.0f);

    toast->show();
    EXPECT_TRUE(toast->isVisible());
    clock.step(147);
    EXPECT_GT(toast->getOpacity(), 0.9f);
    EXPECT_LT(toast->getOpacity(), 1.0f);
    clock.step(3);
    ASSERT_EQ(toast->getOpacity(), 1.0f);
    EXPECT_EQ(toast->windowOpacity(), 1.0);

    // Full opacity for the duration (real time), then the fade-out begins.
    QElapsedTimer held;
    held.start();
    while (toast->getOpacity() == 1.0f && held.elapsed() < 10000) {
        QThread::msleep(1);
        clock.step(1);
    }
    EXPECT_GE(held.elapsed(), durationMs - 5);
    ASSERT_LT(toast->getOpacity(), 1.0f);

    clock.step(145);
    EXPECT_GT(toast->getOpacity(), 0.0f);
    EXPECT_EQ(closed.count(), 0);
    clock.step(5);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<QToast*>(), toast);
    EXPECT_FALSE(toast->isVisible());
    deleteClosedWidgets();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(ToastTest, ShortDurationStillCloses) {
    // A duration shorter than the fade-out: the wait that the fade-out's first frame starts
    // again must not keep the toast alive.
    auto* toast = new QToast(&host, QStringLiteral("Quick"), 20, QToastGravity::TOP_LEFT);
    QPointer<QToast> alive(toast);
    toast->autoClose(true);
    toast->show();
    clock.step(150);
    QElapsedTimer waited;
    waited.start();
    while (alive && waited.elapsed() < 10000) {
        QThread::msleep(1);
        clock.step(1);
        deleteClosedWidgets();
    }
    EXPECT_TRUE(alive.isNull());
}

TEST_F(ToastTest, WithoutAutoCloseStaysAtFullOpacity) {
    auto* toast = new QToast(&host, QStringLiteral("Sticky"), 10, QToastGravity::TOP_LEFT);
    QSignalSpy closed(toast, &QToast::closed);
    toast->show();
    clock.step(150);
    QTest::qWait(60);
    clock.step(300);
    EXPECT_EQ(toast->getOpacity(), 1.0f);
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(ToastTest, PaintsThePanelAndTheCross) {
    auto* toast = new QToast(&host, QStringLiteral("Panel"), 1000, QToastGravity::TOP_LEFT);
    toast->show();
    clock.step(150);
    const QImage image = toast->grab().toImage();
    const int w = image.width();
    const int h = image.height();
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(w - 2, h - 2)), 0);
    EXPECT_EQ(QColor(image.pixel(5, h - 5)), QColor(131, 61, 150));
    EXPECT_EQ(QColor(image.pixel(w - 10, 10)), QColor(Qt::white));
}

enum class Press { Cross, Body, BodyRightButton };
enum class Callback { None, Counting, Empty };

struct ClickCase {
    const char* name;
    Press press;
    Callback callback;
    bool closeOnClick;
    int fired;
    bool closes;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ToastClickTest : public ToastTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ToastClickTest, ReactsToTheClick) {
    const ClickCase& c = GetParam();
    auto* toast = new QToast(&host, QStringLiteral("Click me"), 1000, QToastGravity::TOP_LEFT);
    QSignalSpy closed(toast, &QToast::closed);
    int fired = 0;
    QWidget* seenParent = nullptr;
    if (c.callback == Callback::Counting) {
        toast->setOnClickListener(new QToastListener([&](QToastEvent& event) {
                                      ++fired;
                                      seenParent = event.parent;
                                  }),
                                  c.closeOnClick);
    } else if (c.callback == Callback::Empty) {
        toast->setOnClickListener(new QToastListener(nullptr), c.closeOnClick);
    } else {
        toast->setOnClickListener(nullptr, c.closeOnClick);
    }
    toast->show();
    clock.step(150);
    painted(toast);

    const QPoint where = c.press == Press::Cross ? crossPoint(toast) : bodyPoint(toast);
    const Qt::MouseButton button =
        c.press == Press::BodyRightButton ? Qt::RightButton : Qt::LeftButton;
    EXPECT_NO_THROW(QTest::mouseClick(toast, button, Qt::NoModifier, where));
    clock.step(150);

    EXPECT_EQ(fired, c.fired);
    if (c.fired > 0) {
        EXPECT_EQ(seenParent, &host);
    }
    EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ToastClickTest,
    ::testing::Values(
        ClickCase{"CrossCloses", Press::Cross, Callback::Counting, false, 0, true},
        ClickCase{"BodyFires", Press::Body, Callback::Counting, false, 1, false},
        ClickCase{"BodyFiresAndCloses", Press::Body, Callback::Counting, true, 1, true},
        ClickCase{"BodyWithoutListener", Press::Body, Callback::None, true, 0, true},
        ClickCase{"EmptyListenerCloses", Press::Body, Callback::Empty, true, 0, true},
        ClickCase{"EmptyListenerStays", Press::Body, Callback::Empty, false, 0, false},
        ClickCase{"RightButtonIgnored", Press::BodyRightButton, Callback::Counting, true, 0,
                  false}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(ToastTest, ReplacedAndFinalListenersAreDeleted) {
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    auto* toast = new QToast(&host, QStringLiteral("Owner"), 1000, QToastGravity::TOP_LEFT);
    toast->setOnClickListener(new QToastListener([first](QToastEvent&) {}), false);
    EXPECT_EQ(first.use_count(), 2);
    toast->setOnClickListener(new QToastListener([second](QToastEvent&) {}), true);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
    delete toast;
    EXPECT_EQ(second.use_count(), 1);
}

TEST(ToastListener, CopiesCallTheSameFunction) {
    int calls = 0;
    QToastListener listener([&calls](QToastEvent&) { ++calls; });
    QToastListener copy(listener);
    QToastListener assigned(nullptr);
    assigned = listener;
    QToastEvent event{nullptr};
    listener.fire(event);
    copy.fire(event);
    assigned.fire(event);
    EXPECT_EQ(calls, 3);
}

TEST_F(ToastTest, GravityPicksTheCorner) {
    auto* left = new QToast(&host, QStringLiteral("Left"), 1000, QToastGravity::TOP_LEFT);
    auto* right = new QToast(&host, QStringLiteral("Right"), 1000, QToastGravity::TOP_RIGHT);
    EXPECT_EQ(right->gravity(), QToastGravity::TOP_RIGHT);
    left->show();
    right->show();
    const QRect g = host.geometry();
    EXPECT_EQ(left->geometry().topLeft(), g.topLeft());
    EXPECT_EQ(right->geometry().topLeft(), QPoint(g.x() + g.width() - right->width(), g.y()));
    right->setGravity(QToastGravity::TOP_LEFT);
    right->show();
    EXPECT_EQ(right->geometry().topLeft(), g.topLeft());
}

class ToasterTest : public ToastTest {
  protected:
    // Toasts of one, two and three lines: their heights differ.
    QToast* toastOfLines(int lines) {
        QStringList text;
        for (int i = 0; i < lines; ++i) {
            text << QStringLiteral("line %1").arg(i + 1);
        }
        return new QToast(&host, text.join(QStringLiteral("<br>")), 1000, QToastGravity::TOP_LEFT);
    }

    // Toasts of one, three and two lines.
    std::array<QToast*, 3> threeToasts() {
        return {toastOfLines(1), toastOfLines(3), toastOfLines(2)};
    }

    int top() const { return host.geometry().y(); }
};

TEST_F(ToasterTest, StacksToastsDownwardsAndMovesThemUpByTheClosedHeight) {
    QToaster toaster(&host, QToastGravity::TOP_LEFT);
    const auto [a, b, c] = threeToasts();
    const int ha = a->height();
    const int hb = b->height();
    const int hc = c->height();
    ASSERT_NE(ha, hb);
    ASSERT_NE(hb, hc);

    toaster.notify(a);
    clock.step(150);
    toaster.notify(b);
    toaster.notify(c);
    clock.step(200);
    EXPECT_GT(b->y(), top());
    EXPECT_LT(b->y(), top() + ha);
    clock.step(210);
    EXPECT_EQ(a->y(), top());
    EXPECT_EQ(b->y(), top() + ha);
    EXPECT_EQ(c->y(), top() + ha + hb);
    EXPECT_EQ(c->x(), host.geometry().x());

    b->close();
    clock.step(150 + 410);
    EXPECT_EQ(a->y(), top());
    EXPECT_EQ(c->y(), top() + ha);

    a->close();
    clock.step(550);
    EXPECT_EQ(c->y(), top());
}

TEST_F(ToasterTest, CloseDuringTheSlideInEndsInTheRightPlace) {
    QToaster toaster(&host, QToastGravity::TOP_LEFT);
    QToast* a = toastOfLines(2);
    QToast* b = toastOfLines(1);
    QToast* c = toastOfLines(3);
    const int hb = b->height();
    toaster.notify(a);
    toaster.notify(b);
    toaster.notify(c);
    a->close();
    clock.step(150);  // a is gone while b and c are still sliding down
    clock.step(500);
    EXPECT_EQ(b->y(), top());
    EXPECT_EQ(c->y(), top() + hb);
}

TEST_F(ToasterTest, AToastDeletedWithoutClosingGivesItsPlaceBack) {
    QToaster toaster(&host, QToastGravity::TOP_LEFT);
    const auto [a, b, c] = threeToasts();
    const int ha = a->height();
    const int hc = c->height();
    toaster.notify(a);
    toaster.notify(b);
    toaster.notify(c);
    clock.step(560);

    delete b;  // no fade, no closed signal
    clock.step(410);
    EXPECT_EQ(a->y(), top());
    EXPECT_EQ(c->y(), top() + ha);

    QToast* d = toastOfLines(1);
    toaster.notify(d);
    clock.step(560);
    EXPECT_EQ(d->y(), top() + ha + hc);  // below the others, not on top of one

    delete a;
    clock.step(410);
    EXPECT_EQ(c->y(), top());
    EXPECT_EQ(d->y(), top() + hc);
}

TEST_F(ToasterTest, NotifyTextShowsAnAutoClosingToastInTheCorner) {
    QToaster toaster(&host, QToastGravity::TOP_RIGHT);
    toaster.notify(QStringLiteral("Hello"));
    auto toasts = host.findChildren<QToast*>();
    ASSERT_EQ(toasts.size(), 1);
    QToast* toast = toasts.first();
    EXPECT_EQ(toast->gravity(), QToastGravity::TOP_RIGHT);
    clock.step(150);
    EXPECT_EQ(toast->getOpacity(), 1.0f);
    EXPECT_EQ(toast->geometry().right(), host.geometry().right());
}

TEST_F(ToasterTest, ForgetsToastsDestroyedWithTheirParent) {
    QToaster toaster(&host, QToastGravity::TOP_LEFT);
    auto* other = new QWidget();
    other->setGeometry(host.geometry());
    toaster.notify(new QToast(other, QStringLiteral("Gone soon"), 1000, QToastGravity::TOP_LEFT));
    clock.step(150);
    delete other;

    QToast* next = toastOfLines(1);
    toaster.notify(next);
    clock.step(500);
    EXPECT_EQ(next->y(), top());

    QToast stranger(&host, QStringLiteral("Unknown"), 1000, QToastGravity::TOP_LEFT);
    toaster.onToastClosed(&stranger);
    toaster.notify(static_cast<QToast*>(nullptr));
    EXPECT_EQ(next->y(), top());
}

#ifndef QT_NO_DEBUG
TEST(ToastDeathTest, PreconditionsAreAsserted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QWidget parent;
    EXPECT_DEATH(QToast(nullptr, QStringLiteral("x"), 10, QToastGravity::TOP_LEFT),
                 "parent != NULL");
    EXPECT_DEATH(QToast(&parent, QStringLiteral("x"), 10, static_cast<QToastGravity>(2)),
                 "gravity == QToastGravity::TOP_LEFT");
    EXPECT_DEATH(QToast(&parent, QStringLiteral("x"), 0, QToastGravity::TOP_LEFT), "duration > 0");
    EXPECT_DEATH(QToaster(nullptr, QToastGravity::TOP_LEFT), "parent != NULL");
}
#endif

}  // namespace
