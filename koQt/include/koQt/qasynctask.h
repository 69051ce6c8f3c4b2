#pragma once

#include <koQt/export.h>

#include <QThread>
#include <functional>

// A fire-and-forget worker thread: derive, put the background work in run() and the follow-up
// in postExec(), start it and forget it. When run() returns, postExec() runs in the thread that
// created the object (which needs a running event loop), and the object then deletes itself.
// Do not use the object after it has finished.
class KO_QT_EXPORT Thread : public QThread {
    Q_OBJECT

  public:
    Thread();

  public slots:
    void onPostExecute();

  protected:
    // Runs in the creating thread once run() has returned; does nothing by default.
    virtual void postExec();
};

// A completion callback without arguments, handed around as an object.
class KO_QT_EXPORT TaskCompletedListener {
  public:
    TaskCompletedListener(std::function<void()> callback);
    TaskCompletedListener(const TaskCompletedListener& other);
    TaskCompletedListener& operator=(const TaskCompletedListener& other);
    ~TaskCompletedListener();

    // Calls the stored function; an empty one throws std::bad_function_call.
    void fire() const;

  private:
    std::function<void()> _callback;
};
