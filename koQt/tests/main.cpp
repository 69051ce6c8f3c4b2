#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// One application object for the whole test program, on the offscreen platform unless the
// caller chose another.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    {
#if defined(__SANITIZE_ADDRESS__)
        // Qt's platform plugin keeps what it builds here (screen, cursor) past the application's
        // end; that is Qt's, not ours, so the leak checker ignores exactly these allocations.
        __lsan::ScopedDisabler qtPlatform;
#endif
        app = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
