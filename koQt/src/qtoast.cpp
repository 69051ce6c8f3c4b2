#include <koQt/qtoast.h>

#include <QColor>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <QtGlobal>
#include <cstdint>

namespace {

const QColor kToastFill(131, 61, 150, 255);

constexpr int kFadeMs = 150;
constexpr int kSlideMs = 400;
constexpr int kToasterDurationMs = 3000;
const char* const kSlideName = "koToastSlide";

// Stops the slide a toast may still be in and returns where that slide was taking it, so that
// a new slide starts from the toast's resting place rather than from a point half-way.
QRect stopSlide(QToast* toast) {
    QRect rest = toast->geometry();
    const auto slides =
        toast->findChildren<QPropertyAnimation*>(kSlideName, Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* slide : slides) {
        if (slide->state() != QAbstractAnimation::Stopped) {
            rest = slide->endValue().toRect();
            slide->stop();
        }
    }
    return rest;
}

// Each toast slides with an animation of its own, owned by the toast, so that it dies with the
// toast and never has to be retargeted while running.
void slide(QToast* toast, const QRect& to, const QEasingCurve& easing) {
    auto* animation = new QPropertyAnimation(toast, "geometry", toast);
    animation->setObjectName(QLatin1String(kSlideName));
    animation->setDuration(kSlideMs);
    animation->setEasingCurve(easing);
    animation->setStartValue(toast->geometry());
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// ---- QToastListener ----

QToastListener::QToastListener(std::function<void(QToastEvent&)> callback)
    : _callback(std::move(callback)) {}

QToastListener::QToastListener(const QToastListener& other) = default;

QToastListener& QToastListener::operator=(const QToastListener& other) = default;

QToastListener::~QToastListener() = default;

void QToastListener::fire(QToastEvent& event) const {
    if (_callback) {
        _callback(event);
    }
}

// ---- QToast ----

QToast::QToast(QWidget* parent, QString text, long duration, QToastGravity gravity)
    : QWidget(parent),
      _parent(parent),
      _text(std::move(text)),
      // Milliseconds are a 32-bit count.
      _duration(static_cast<std::int32_t>(duration)),
      _gravity(gravity) {
    Q_ASSERT(parent != NULL);
    Q_ASSERT(gravity == QToastGravity::TOP_LEFT || gravity == QToastGravity::TOP_RIGHT);
    Q_ASSERT(duration > 0);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setMaximumHeight(350);

    _label.setText(tr("<font color ='%1'>%2</font>").arg(QStringLiteral("white"), _text));
    _label.setAlignment(Qt::AlignCenter);
    _label.setTextFormat(Qt::RichText);
    _label.setAttribute(Qt::WA_TransparentForMouseEvents);
    _layout.addWidget(&_label, 0, 0);
    setLayout(&_layout);

    setMouseTracking(true);
    adjustSize();
    _animation.setTargetObject(this);
    _animation.setPropertyName("_op");
    _animation.setDuration(kFadeMs);
}

QToast::~QToast() { delete _listener; }

void QToast::setGravity(QToastGravity gravity) { _gravity = gravity; }

QToastGravity QToast::gravity() { return _gravity; }

void QToast::setOpacity(float opacity) {
    _opacity = opacity;
    setWindowOpacity(opacity);
    if (_opacity == 1.0f && _autoClose) {
        QTimer::singleShot(static_cast<int>(_duration), this, SLOT(close()));
    } else if (_opacity == 0.0f && _closing) {
        _closing = false;
        emit closed(this);
        QWidget::close();
    }
}

float QToast::getOpacity() const { return _opacity; }

void QToast::autoClose(bool enabled) { _autoClose = enabled; }

void QToast::setOnClickListener(QToastListener* listener, bool closeOnClick) {
    if (listener != _listener) {
        delete _listener;
    }
    _listener = listener;
    _closeOnClick = closeOnClick;
}

void QToast::show() {
    setOpacity(0.0f);
    _animation.setStartValue(0.0f);
    _animation.setEndValue(1.0f);
    autoPlacePopup();
    QWidget::show();
    _animation.start();
}

void QToast::close() {
    _closing = true;
    _animation.setStartValue(1.0f);
    _animation.setEndValue(0.0f);
    _animation.start();
}

void QToast::autoPlacePopup() {
    if (_parent == nullptr) {
        return;
    }
    const QRect g = _parent->geometry();
    int x = g.x();
    int y = g.y();
    if (QWidget* grandparent = _parent->parentWidget()) {
        const QPoint shift = grandparent->geometry().center() - g.center();
        x += shift.x();
        y += shift.y();
    }
    const int w = width();
    const int h = height();
    switch (_gravity) {
        case QToastGravity::TOP_LEFT:
            setGeometry(x, y, w, h);
            break;
        case QToastGravity::TOP_RIGHT:
            setGeometry(x + g.width() - w, y, w, h);
            break;
    }
}

void QToast::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(3, 3, width() - 6, height() - 6), QBrush(kToastFill, Qt::SolidPattern));

    _crossRect = QRect(width() - 14, 6, 8, 8);
    painter.setPen(
        QPen(QBrush(Qt::white, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(_crossRect.topLeft(), _crossRect.bottomRight());
    painter.drawLine(_crossRect.topRight(), _crossRect.bottomLeft());
}

void QToast::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (_crossRect.contains(event->pos())) {
        _crossPressed = true;
    } else {
        _bodyPressed = true;
    }
}

void QToast::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (_crossPressed) {
        _crossPressed = false;
        close();
    } else if (_bodyPressed) {
        // Cleared first: the listener may do anything, even close the toast.
        _bodyPressed = false;
        clicked();
    }
}

void QToast::mouseMoveEvent(QMouseEvent* /*event*/) {}

void QToast::moveEvent(QMoveEvent* /*event*/) { update(); }

void QToast::clicked() {
    if (_listener != nullptr) {
        QToastEvent event{_parent};
        _listener->fire(event);
    }
    if (_closeOnClick) {
        close();
    }
}

// ---- QToaster ----

QToaster::QToaster(QWidget* parent, QToastGravity gravity)
    : QObject(parent), _gravity(gravity), _parent(parent) {
    Q_ASSERT(parent != NULL);
}

void QToaster::notify(QString text) {
    auto* toast = new QToast(_parent, std::move(text), kToasterDurationMs, _gravity);
    toast->autoClose(true);
    notify(toast);
}

void QToaster::notify(QToast* toast) {
    if (toast == nullptr) {
        return;
    }
    for (const OpenToast& open : qAsConst(_toasts)) {
        if (open.address == toast) {
            return;  // already in the stack
        }
    }
    toast->setGravity(_gravity);
    int offset = 0;
    for (const OpenToast& open : qAsConst(_toasts)) {
        offset += open.height;
    }
    _toasts.append({toast, toast, toast->height()});
    connect(toast, &QToast::closed, this, &QToaster::onToastClosed);
    // However a toast goes, closed or simply deleted, the stack closes its gap.
    connect(toast, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });
    if (_toasts.size() < 2) {
        toast->show();
        return;
    }
    toast->show();
    slide(toast, toast->geometry().translated(0, offset), QEasingCurve(QEasingCurve::InOutCubic));
}

void QToaster::onToastShown(QToast* /*t*/) {}

void QToaster::onToastClosed(QToast* t) { forget(t); }

void QToaster::forget(const QObject* toast) {
    for (int i = 0; i < _toasts.size(); ++i) {
        if (_toasts.at(i).address == toast) {
            const int height = _toasts.at(i).height;
            _toasts.removeAt(i);
            redrawToasts(i, height);
            return;
        }
    }
}

void QToaster::redrawToasts(int from, int height) const {
    for (int i = from; i < _toasts.size(); ++i) {
        QToast* toast = _toasts.at(i).toast;
        if (toast == nullptr) {
            continue;
        }
        const QRect rest = stopSlide(toast);
        slide(toast, rest.translated(0, -height), QEasingCurve());
    }
}
