#include <QApplication>
#include <gtest/gtest.h>

TEST(KoQt, RunsOnOffscreenPlatform) {
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(QApplication::platformName(), QStringLiteral("offscreen"));
}
