#pragma once

#include <koQt/export.h>

#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

// Corner of the parent widget a toast sits in.
enum class QToastGravity : int { TOP_LEFT = 0, TOP_RIGHT = 1 };

// What a click listener learns about the clicked toast.
struct KO_QT_EXPORT QToastEvent {
    QWidget* parent;
};

// Reaction of the host to a click on a toast's body.
class KO_QT_EXPORT QToastListener {
  public:
    QToastListener(std::function<void(QToastEvent&)> callback);
    QToastListener(const QToastListener& other);
    QToastListener& operator=(const QToastListener& other);
    ~QToastListener();

    // Calls the stored function; an empty one does nothing, since a click must never throw
    // out of a mouse event.
    void fire(QToastEvent& event) const;

  private:
    std::function<void(QToastEvent&)> _callback;
};

// A small frameless notification window that fades in at a corner of its parent, shows a short
// rich text in white on a purple panel with a close cross, and fades out again by itself after
// its duration (auto-close) or when clicked.
class KO_QT_EXPORT QToast : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float _op READ getOpacity WRITE setOpacity)

  public:
    // parent must not be null, duration (milliseconds at full opacity) must be positive.
    QToast(QWidget* parent, QString text, long duration, QToastGravity gravity);
    ~QToast() override;

    void setGravity(QToastGravity gravity);
    QToastGravity gravity();

    void setOpacity(float opacity);
    float getOpacity() const;

    void autoClose(bool enabled);

    // Takes ownership of listener; a listener set earlier is deleted.
    void setOnClickListener(QToastListener* listener, bool closeOnClick);

  signals:
    void shown(QToast* t);
    void closed(QToast* t);

  public slots:
    void show();
    void close();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void clicked();
    void autoPlacePopup();

    bool _autoClose = false;
    bool _crossPressed = false;
    bool _bodyPressed = false;
    bool _closing = false;
    bool _closeOnClick = false;
    QPropertyAnimation _animation;
    QWidget* _parent;
    QString _text;
    long _duration;
    QLabel _label;
    QGridLayout _layout;
    QRect _crossRect;
    float _opacity = 0.0f;
    QToastGravity _gravity;
    QToastListener* _listener = nullptr;
};

// Shows toasts for one host widget, stacked downwards from its corner while several are open;
// when one goes (closed, or deleted by anyone), the toasts below it move up into its place.
class KO_QT_EXPORT QToaster : public QObject {
    Q_OBJECT

  public:
    // parent must not be null.
    QToaster(QWidget* parent, QToastGravity gravity);

    // Shows a toast of the text for 3000 ms.
    void notify(QString text);
    // Shows a toast made by the caller, in this toaster's corner.
    void notify(QToast* toast);

  public slots:
    static void onToastShown(QToast* t);
    void onToastClosed(QToast* t);

  private:
    // An open toast and the room it took in the stack. The address tells a toast apart even
    // while it is being destroyed, when the guard is already null.
    struct OpenToast {
        QPointer<QToast> toast;
        const QObject* address;
        int height;
    };

    void forget(const QObject* toast);
    void redrawToasts(int from, int height) const;

    QToastGravity _gravity;
    QWidget* _parent;
    QList<OpenToast> _toasts;
};
