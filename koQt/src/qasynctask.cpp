#include <koQt/qasynctask.h>

// ---- Thread ----

Thread::Thread() : QThread(nullptr) {
    // finished() comes from the worker thread; both connections are queued to the creating
    // thread, follow-up first, deletion second.
    connect(this, &QThread::finished, this, &Thread::onPostExecute);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Thread::onPostExecute() { postExec(); }

void Thread::postExec() {}

// ---- TaskCompletedListener ----

TaskCompletedListener::TaskCompletedListener(std::function<void()> callback)
    : _callback(std::move(callback)) {}

TaskCompletedListener::TaskCompletedListener(const TaskCompletedListener& other) = default;

TaskCompletedListener& TaskCompletedListener::operator=(const TaskCompletedListener& other) =
    default;

TaskCompletedListener::~TaskCompletedListener() = default;

void TaskCompletedListener::fire() const { _callback(); }
