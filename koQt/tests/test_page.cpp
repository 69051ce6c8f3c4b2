#include <koQt/qpagewidget.h>

#include <gtest/gtest.h>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace {

// A page that counts how often it was made current.
class CountingPage : public QPage {
  public:
    explicit CountingPage(const QString& title) : QPage(title, nullptr) {}
    void isCurrentPage() override { ++timesCurrent; }
    void ready() { emit readyToProceed(this); }
    void notReady() { emit resetReadyToProceed(this); }

    int timesCurrent = 0;
};

class PageWidgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            pages.append(new CountingPage(QStringLiteral("Page %1").arg(i + 1)));
        }
        container = std::make_unique<QPageWidget>(
            QList<QPage*>{pages.at(0), pages.at(1), pages.at(2)}, nullptr);
    }

    QToolButton* button(const QString& text) const {
        for (QToolButton* b : container->findChildren<QToolButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    QToolButton* next() const { return button(QStringLiteral("Next")); }
    QToolButton* previous() const { return button(QStringLiteral("Previous")); }
    QString step() const { return container->findChild<QLabel*>()->text(); }
    QString title() const { return container->findChild<QGroupBox*>()->title(); }
    void click(QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    QList<CountingPage*> pages;
    std::unique_ptr<QPageWidget> container;
};

TEST_F(PageWidgetTest, StartsOnTheFirstPage) {
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 3"));
    EXPECT_EQ(title(), QStringLiteral("Page 1"));
    EXPECT_EQ(pages.at(0)->timesCurrent, 1);
    EXPECT_EQ(pages.at(1)->timesCurrent, 0);
    ASSERT_NE(next(), nullptr);
    ASSERT_NE(previous(), nullptr);
    EXPECT_FALSE(next()->isHidden());
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_TRUE(previous()->isHidden());
    EXPECT_EQ(next()->arrowType(), Qt::RightArrow);
    EXPECT_EQ(previous()->arrowType(), Qt::LeftArrow);
    EXPECT_EQ(next()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(PageWidgetTest, NextFollowsTheReadinessOfTheCurrentPage) {
    pages.at(0)->ready();
    EXPECT_TRUE(next()->isEnabled());
    pages.at(0)->notReady();
    EXPECT_FALSE(next()->isEnabled());
    pages.at(0)->ready();

    click(next());
    EXPECT_EQ(step(), QStringLiteral("Step 2 of 3"));
    EXPECT_EQ(title(), QStringLiteral("Page 2"));
    EXPECT_EQ(pages.at(1)->timesCurrent, 1);
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_FALSE(previous()->isHidden());
}

TEST_F(PageWidgetTest, APageReadyEarlierEnablesNextWhenReached) {
    pages.at(1)->ready();  // not current: only its flag changes
    EXPECT_FALSE(next()->isEnabled());
    pages.at(0)->ready();
    click(next());
    EXPECT_TRUE(next()->isEnabled());
}

TEST_F(PageWidgetTest, LastPageHidesNextAndGoingBackEnablesIt) {
    pages.at(0)->ready();
    click(next());
    pages.at(1)->ready();
    click(next());
    EXPECT_EQ(step(), QStringLiteral("Step 3 of 3"));
    EXPECT_TRUE(next()->isHidden());
    EXPECT_FALSE(previous()->isHidden());

    click(previous());
    EXPECT_EQ(step(), QStringLiteral("Step 2 of 3"));
    EXPECT_FALSE(next()->isHidden());
    EXPECT_TRUE(next()->isEnabled());
    EXPECT_FALSE(previous()->isHidden());

    pages.at(1)->notReady();
    click(previous());
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 3"));
    EXPECT_TRUE(next()->isEnabled());  // going back always enables it
    EXPECT_TRUE(previous()->isHidden());
    EXPECT_EQ(pages.at(0)->timesCurrent, 2);
}

TEST_F(PageWidgetTest, NavigationStopsAtBothEnds) {
    QMetaObject::invokeMethod(container.get(), "onPrevTriggered");
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 3"));
    EXPECT_EQ(pages.at(0)->timesCurrent, 1);
    QMetaObject::invokeMethod(container.get(), "onNextTriggered");
    QMetaObject::invokeMethod(container.get(), "onNextTriggered");
    EXPECT_EQ(step(), QStringLiteral("Step 3 of 3"));
    QMetaObject::invokeMethod(container.get(), "onNextTriggered");
    EXPECT_EQ(step(), QStringLiteral("Step 3 of 3"));
    EXPECT_EQ(pages.at(2)->timesCurrent, 1);
}

TEST_F(PageWidgetTest, IgnoresPagesItDoesNotHold) {
    CountingPage stranger(QStringLiteral("Elsewhere"));
    QMetaObject::invokeMethod(container.get(), "onPageReadyToProceed", Q_ARG(QPage*, &stranger));
    EXPECT_FALSE(next()->isEnabled());
}

TEST(PageWidget, AddPageBuildsTheSameContainer) {
    QPageWidget container;
    auto label = [&] { return container.findChild<QLabel*>()->text(); };
    EXPECT_EQ(label(), QStringLiteral("Step 1 of 0"));
    QMetaObject::invokeMethod(&container, "onNextTriggered");  // no pages: nothing happens

    auto* first = new CountingPage(QStringLiteral("Name"));
    auto* second = new CountingPage(QStringLiteral("Folder"));
    container.addPage(first);
    container.addPage(second);
    container.addPage(nullptr);
    EXPECT_EQ(label(), QStringLiteral("Step 1 of 2"));
    EXPECT_EQ(container.findChild<QGroupBox*>()->title(), QStringLiteral("Name"));
    EXPECT_EQ(first->timesCurrent, 1);
    EXPECT_EQ(second->timesCurrent, 0);
    EXPECT_EQ(first->parentWidget()->parentWidget(), container.findChild<QGroupBox*>());

    first->ready();
    QMetaObject::invokeMethod(&container, "onNextTriggered");
    EXPECT_EQ(label(), QStringLiteral("Step 2 of 2"));
    EXPECT_EQ(second->timesCurrent, 1);
}

}  // namespace
