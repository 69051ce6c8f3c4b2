#include <koQt/qrunguard.h>

#include <QByteArray>
#include <QCryptographicHash>

namespace {

// Cooperating instances of every version must derive the same names: never change these.
const char* const kSemaphoreSuffix = "_koRunGuardLock";
const char* const kSharedMemorySuffix = "_koRunGuardSegment";

constexpr int kSegmentBytes = 8;

QString deriveName(const QString& key, const char* suffix) {
    QByteArray bytes = key.toUtf8();
    bytes.append(suffix);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Holds the semaphore for one scope; every use acquires once and releases once.
class Locked {
  public:
    explicit Locked(QSystemSemaphore& lock) : _lock(lock) { _lock.acquire(); }
    ~Locked() { _lock.release(1); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    QSystemSemaphore& _lock;
};

}  // namespace

QRunGuard::QRunGuard(const QString& key)
    : _key(key),
      _semaphoreName(deriveName(key, kSemaphoreSuffix)),
      _sharedMemoryName(deriveName(key, kSharedMemorySuffix)),
      _sharedMemory(_sharedMemoryName),
      _lock(_semaphoreName, 1, QSystemSemaphore::Open) {
    Locked locked(_lock);
    // Attaching and dropping again releases a segment that an instance which crashed left
    // behind, where the platform keeps such segments alive with nobody attached.
    QSharedMemory leftover(_sharedMemoryName);
    if (leftover.attach()) {
        leftover.detach();
    }
}

QRunGuard::~QRunGuard() { release(); }

bool QRunGuard::isAnotherRunning() {
    if (_sharedMemory.isAttached()) {
        return false;
    }
    Locked locked(_lock);
    const bool attached = _sharedMemory.attach();
    if (attached) {
        _sharedMemory.detach();
    }
    return attached;
}

bool QRunGuard::tryToRun() {
    // This guard holds the segment already: creating it again would fail, and releasing it then
    // would let a second instance start.
    if (_sharedMemory.isAttached()) {
        return true;
    }
    if (isAnotherRunning()) {
        return false;
    }
    bool created = false;
    {
        Locked locked(_lock);
        created = _sharedMemory.create(kSegmentBytes);
    }
    if (!created) {
        release();
        return false;
    }
    return true;
}

void QRunGuard::release() {
    Locked locked(_lock);
    if (_sharedMemory.isAttached()) {
        _sharedMemory.detach();
    }
}
