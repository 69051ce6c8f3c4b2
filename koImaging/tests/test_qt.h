// A QApplication for tests that need one.
#pragma once

#include <QApplication>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Qt's offscreen platform plugin keeps what it builds while the application starts (screen,
// cursor) past the application's end; that is Qt's, not ours, so the leak checker ignores
// exactly these allocations.
inline std::unique_ptr<QApplication> makeTestApplication(int& argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler qtPlatform;
#endif
    return std::make_unique<QApplication>(argc, argv);
}
