#include <koQt/qasynctask.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Records where and in which order its parts ran.
struct Record {
    std::atomic<int> runs{0};
    std::atomic<int> postExecs{0};
    std::atomic<bool> postExecBeforeDeletion{false};
    std::atomic<bool> deleted{false};
    QThread* runThread = nullptr;
    QThread* postExecThread = nullptr;
};

class Worker : public Thread {
  public:
    explicit Worker(Record& record) : _record(record) {}
    ~Worker() override { _record.deleted = true; }

  protected:
    void run() override {
        _record.runThread = QThread::currentThread();
        ++_record.runs;
    }
    void postExec() override {
        _record.postExecThread = QThread::currentThread();
        _record.postExecBeforeDeletion = !_record.deleted;
        ++_record.postExecs;
    }

  private:
    Record& _record;
};

TEST(Thread, PostExecutesInTheCreatingThreadThenDeletesItself) {
    Record record;
    auto* worker = new Worker(record);
    QPointer<QThread> alive(worker);
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.postExecs, 1);
    EXPECT_TRUE(record.postExecBeforeDeletion);
    EXPECT_TRUE(record.deleted);
    EXPECT_NE(record.runThread, QThread::currentThread());
    EXPECT_EQ(record.postExecThread, QThread::currentThread());
}

TEST(Thread, BaseRunAndPostExecAreHarmless) {
    // The base run() enters an event loop; quit ends it.
    auto* thread = new Thread();
    QPointer<QThread> alive(thread);
    thread->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread->isRunning(); }, 10000));
    thread->quit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
}

TEST(Thread, WithoutAnEventLoopInTheCreatingThreadNothingFollows) {
    Record record;
    std::thread creator([&record] {
        auto* worker = new Worker(record);
        worker->start();
        worker->wait();
        QThread::msleep(50);
        EXPECT_EQ(record.runs, 1);
        EXPECT_EQ(record.postExecs, 0);
        EXPECT_FALSE(record.deleted);
        delete worker;  // finished: the creator may clean up itself
    });
    creator.join();
    EXPECT_EQ(record.postExecs, 0);
    EXPECT_TRUE(record.deleted);
}

TEST(TaskCompletedListener, FiresItsFunctionAndCopiesShareIt) {
    int calls = 0;
    TaskCompletedListener listener([&calls] { ++calls; });
    TaskCompletedListener copy(listener);
    TaskCompletedListener assigned(nullptr);
    assigned = listener;
    listener.fire();
    copy.fire();
    assigned.fire();
    EXPECT_EQ(calls, 3);
}

TEST(TaskCompletedListener, EmptyFunctionThrowsBadFunctionCall) {
    const TaskCompletedListener empty(nullptr);
    EXPECT_THROW(empty.fire(), std::bad_function_call);
    const TaskCompletedListener defaulted{std::function<void()>()};
    EXPECT_THROW(defaulted.fire(), std::bad_function_call);
}

}  // namespace
