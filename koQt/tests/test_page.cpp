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

struct RemovalCase {
    const char* name;
    int start;   // current page before the removal
    int victim;  // the page deleted
    QString step;
    QString title;
    bool nextVisible;
    bool previousVisible;
    int toldAgain;  // page told once more that it became current, -1: none
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class PageRemovalTest : public PageWidgetTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(PageRemovalTest, ADeletedPageLeavesTheContainer) {
    const RemovalCase& c = GetParam();
    for (CountingPage* page : qAsConst(pages)) {
        page->ready();
    }
    for (int i = 0; i < c.start; ++i) {
        click(next());
    }
    QList<int> timesCurrent;
    for (CountingPage* page : qAsConst(pages)) {
        timesCurrent << page->timesCurrent;
    }
    delete pages.at(c.victim);
    pages[c.victim] = nullptr;

    EXPECT_EQ(step(), c.step);
    EXPECT_EQ(title(), c.title);
    EXPECT_EQ(next()->isHidden(), !c.nextVisible);
    EXPECT_EQ(previous()->isHidden(), !c.previousVisible);
    for (int i = 0; i < pages.size(); ++i) {
        if (pages.at(i) != nullptr) {
            EXPECT_EQ(pages.at(i)->timesCurrent, timesCurrent.at(i) + (i == c.toldAgain ? 1 : 0))
                << i;
        }
    }
    // Both buttons keep working on what is left.
    QMetaObject::invokeMethod(container.get(), "onNextTriggered");
    EXPECT_EQ(step(), QStringLiteral("Step 2 of 2"));
    EXPECT_TRUE(next()->isHidden());
    QMetaObject::invokeMethod(container.get(), "onPrevTriggered");
    QMetaObject::invokeMethod(container.get(), "onPrevTriggered");
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 2"));
    EXPECT_FALSE(next()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageRemovalTest,
    ::testing::Values(RemovalCase{"LaterThanCurrent", 0, 1, QStringLiteral("Step 1 of 2"),
                                  QStringLiteral("Page 1"), true, false, -1},
                      RemovalCase{"CurrentInTheMiddle", 1, 1, QStringLiteral("Step 2 of 2"),
                                  QStringLiteral("Page 3"), false, true, 2},
                      RemovalCase{"CurrentAndLast", 2, 2, QStringLiteral("Step 2 of 2"),
                                  QStringLiteral("Page 2"), false, true, 1},
                      RemovalCase{"EarlierThanCurrent", 2, 0, QStringLiteral("Step 2 of 2"),
                                  QStringLiteral("Page 3"), false, true, -1},
                      RemovalCase{"FirstWhileOnTheSecond", 1, 0, QStringLiteral("Step 1 of 2"),
                                  QStringLiteral("Page 2"), true, false, -1}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(PageWidgetTest, PagesTakenAwayEmptyTheContainer) {
    QWidget elsewhere;
    pages.at(0)->setParent(&elsewhere);  // moved out by the host: no longer a page here
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 2"));
    EXPECT_EQ(title(), QStringLiteral("Page 2"));
    delete pages.at(1);
    delete pages.at(2);
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 0"));
    QMetaObject::invokeMethod(container.get(), "onNextTriggered");
    QMetaObject::invokeMethod(container.get(), "onPrevTriggered");
    EXPECT_EQ(step(), QStringLiteral("Step 1 of 0"));
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_TRUE(previous()->isHidden());
}

TEST(PageWidget, ASinglePageHasNoNextUntilASecondComes) {
    auto* only = new CountingPage(QStringLiteral("Only"));
    QPageWidget container(QList<QPage*>{only, only}, nullptr);
    auto* next = container.findChildren<QToolButton*>().first();
    ASSERT_EQ(next->text(), QStringLiteral("Next"));
    EXPECT_EQ(container.findChild<QLabel*>()->text(), QStringLiteral("Step 1 of 1"));
    EXPECT_TRUE(next->isHidden());
    only->ready();
    EXPECT_TRUE(next->isHidden());

    container.addPage(new CountingPage(QStringLiteral("Second")));
    EXPECT_FALSE(next->isHidden());
    EXPECT_TRUE(next->isEnabled());  // the first page said it was ready
    QMetaObject::invokeMethod(&container, "onNextTriggered");
    EXPECT_TRUE(next->isHidden());

    QPageWidget grown;
    auto* first = new CountingPage(QStringLiteral("First"));
    grown.addPage(first);
    next = grown.findChildren<QToolButton*>().first();
    EXPECT_TRUE(next->isHidden());
    grown.addPage(new CountingPage(QStringLiteral("Then")));
    EXPECT_FALSE(next->isHidden());
    EXPECT_FALSE(next->isEnabled());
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
