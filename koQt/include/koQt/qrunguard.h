#pragma once

#include <koQt/export.h>

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Lets a host application run as a single instance per key. The first instance creates a small
// named shared-memory segment; later instances see that it exists and can give up. A named
// system semaphore serialises every check between processes. Both system names are derived
// from the key by SHA-1, so any key text gives valid names of a fixed length.
class KO_QT_EXPORT QRunGuard {
  public:
    explicit QRunGuard(const QString& key);
    ~QRunGuard();

    QRunGuard(const QRunGuard&) = delete;
    QRunGuard& operator=(const QRunGuard&) = delete;

    // Whether another guard (in this or another process) holds the key.
    bool isAnotherRunning();
    // Takes the key unless another guard holds it; true while this guard holds it.
    bool tryToRun();
    // Gives the key up.
    void release();

  private:
    const QString _key;
    const QString _semaphoreName;
    const QString _sharedMemoryName;
    QSharedMemory _sharedMemory;
    QSystemSemaphore _lock;
};
