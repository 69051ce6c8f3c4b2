#include <koQt/qrunguard.h>

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QProcess>
#include <QSharedMemory>
#include <QSystemSemaphore>
#include <QUuid>

namespace {

constexpr int kAdmitted = 0;
constexpr int kRefused = 3;

// A key no other test run shares.
QString uniqueKey(const char* what) {
    return QStringLiteral("ko-test/%1/%2").arg(QLatin1String(what), QUuid::createUuid().toString());
}

// The names every version of the library derives from a key; cooperating instances rely on
// them, so they must never change.
QString derived(const QString& key, const char* suffix) {
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8() + suffix, QCryptographicHash::Sha1).toHex());
}

int tryInAnotherProcess(const QString& key) {
    QProcess process;
    process.start(QStringLiteral(KO_RUNGUARD_HELPER), {QStringLiteral("try"), key});
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "helper did not finish";
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A second process that holds the key until told otherwise.
class Holder {
  public:
    explicit Holder(const QString& key) {
        _process.start(QStringLiteral(KO_RUNGUARD_HELPER), {QStringLiteral("hold"), key});
        _answer = readLine();
    }
    ~Holder() {
        if (_process.state() != QProcess::NotRunning) {
            _process.write("exit\n");
            _process.closeWriteChannel();
            if (!_process.waitForFinished(30000)) {
                _process.kill();
                _process.waitForFinished();
            }
        }
    }

    const QString& answer() const { return _answer; }

    QString release() {
        _process.write("release\n");
        return readLine();
    }
    void exitNormally() {
        _process.write("exit\n");
        ASSERT_TRUE(_process.waitForFinished(30000));
        EXPECT_EQ(_process.exitCode(), 0);
    }
    void kill() {
        _process.kill();  // SIGKILL: no destructor, no release
        ASSERT_TRUE(_process.waitForFinished(30000));
        EXPECT_EQ(_process.exitStatus(), QProcess::CrashExit);
    }

  private:
    QString readLine() {
        while (!_process.canReadLine()) {
            if (!_process.waitForReadyRead(30000)) {
                return QStringLiteral("<no answer>");
            }
        }
        return QString::fromUtf8(_process.readLine()).trimmed();
    }

    QProcess _process;
    QString _answer;
};

TEST(RunGuard, AnotherProcessIsRefusedWhileTheKeyIsHeld) {
    const QString key = uniqueKey("held");
    QRunGuard mine(key);
    Holder holder(key);
    ASSERT_EQ(holder.answer(), QStringLiteral("held"));

    EXPECT_EQ(tryInAnotherProcess(key), kRefused);
    EXPECT_TRUE(mine.isAnotherRunning());
    EXPECT_FALSE(mine.tryToRun());

    ASSERT_EQ(holder.release(), QStringLiteral("released"));
    EXPECT_FALSE(mine.isAnotherRunning());
    EXPECT_EQ(tryInAnotherProcess(key), kAdmitted);
    EXPECT_TRUE(mine.tryToRun());

    // Now this process holds it: the other one is refused.
    Holder second(key);
    EXPECT_EQ(second.answer(), QStringLiteral("refused"));
    mine.release();
}

TEST(RunGuard, AdmittedAfterTheHolderExits) {
    const QString key = uniqueKey("exit");
    QRunGuard mine(key);
    Holder holder(key);
    ASSERT_EQ(holder.answer(), QStringLiteral("held"));
    holder.exitNormally();
    EXPECT_EQ(tryInAnotherProcess(key), kAdmitted);
    EXPECT_TRUE(mine.tryToRun());
}

TEST(RunGuard, AdmittedAfterTheHolderWasKilled) {
    const QString key = uniqueKey("killed");
    // Made first, so that this process owns the system objects and removes them at the end.
    QRunGuard mine(key);
    {
        Holder holder(key);
        ASSERT_EQ(holder.answer(), QStringLiteral("held"));
        EXPECT_EQ(tryInAnotherProcess(key), kRefused);
        holder.kill();
    }
    // A new instance after the crash starts, and then holds the key itself.
    EXPECT_EQ(tryInAnotherProcess(key), kAdmitted);
    QRunGuard next(key);
    EXPECT_FALSE(next.isAnotherRunning());
    ASSERT_TRUE(next.tryToRun());
    Holder late(key);
    EXPECT_EQ(late.answer(), QStringLiteral("refused"));
    EXPECT_FALSE(mine.tryToRun());
}

TEST(RunGuard, TheHolderKeepsHoldingWhenAskedAgain) {
    const QString key = uniqueKey("again");
    QRunGuard first(key);
    QRunGuard second(key);
    ASSERT_TRUE(first.tryToRun());
    EXPECT_FALSE(first.isAnotherRunning());
    EXPECT_TRUE(first.tryToRun());
    EXPECT_TRUE(second.isAnotherRunning());
    EXPECT_FALSE(second.tryToRun());

    first.release();
    EXPECT_FALSE(second.isAnotherRunning());
    EXPECT_TRUE(second.tryToRun());
    EXPECT_TRUE(first.isAnotherRunning());
}

TEST(RunGuard, DestructionReleases) {
    const QString key = uniqueKey("scope");
    {
        QRunGuard first(key);
        ASSERT_TRUE(first.tryToRun());
    }
    QRunGuard second(key);
    EXPECT_TRUE(second.tryToRun());
}

TEST(RunGuard, KeysDifferingInCaseOrFullOfPathCharactersAreApart) {
    const QString key = uniqueKey("Case") + QStringLiteral("/C:\\Program Files\\app:*?\"<>|");
    QRunGuard upper(key.toUpper());
    QRunGuard lower(key.toLower());
    ASSERT_TRUE(upper.tryToRun());
    EXPECT_FALSE(lower.isAnotherRunning());
    EXPECT_TRUE(lower.tryToRun());
}

TEST(RunGuard, SegmentNameIsTheDigestOfKeyAndSuffix) {
    const QString key = uniqueKey("segment");
    QRunGuard guard(key);
    ASSERT_TRUE(guard.tryToRun());
    const QString name = derived(key, "_koRunGuardSegment");
    EXPECT_EQ(name.size(), 40);
    QSharedMemory segment(name);
    ASSERT_TRUE(segment.attach(QSharedMemory::ReadOnly));
    EXPECT_EQ(segment.size(), 8);
    segment.detach();
}

TEST(RunGuard, EveryCheckWaitsForTheSemaphoreOfTheKey) {
    const QString key = uniqueKey("lock");
    // Create sets the count even if a semaphore left behind by a killed process holds the key.
    QSystemSemaphore lock(derived(key, "_koRunGuardLock"), 1, QSystemSemaphore::Create);
    ASSERT_TRUE(lock.acquire());
    QProcess process;
    process.start(QStringLiteral(KO_RUNGUARD_HELPER), {QStringLiteral("try"), key});
    ASSERT_TRUE(process.waitForStarted(30000));
    // Blocked on the lock.
    EXPECT_FALSE(process.waitForFinished(300)) << "helper ended with " << process.exitCode() << ": "
                                               << process.readAllStandardError().toStdString();
    ASSERT_TRUE(lock.release());
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), kAdmitted);
}

}  // namespace
