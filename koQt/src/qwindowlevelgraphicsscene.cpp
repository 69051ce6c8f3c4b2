#include <koQt/qwindowlevelgraphicsscene.h>

#include <QGraphicsSceneMouseEvent>
#include <QToolTip>

#include <cmath>

namespace {

// An axis follows the pointer only once it has travelled this far from the press point.
constexpr double kAxisActivationDistance = 12.0;

// Compares the unclamped value with both bounds, so that lo > hi ends a value above hi at hi.
int clampValue(double value, int lo, int hi) {
    double result = value;
    if (value < lo) {
        result = lo;
    }
    if (value > hi) {
        result = hi;
    }
    return static_cast<int>(result);
}

}  // namespace

QWindowLevelGraphicsScene::QWindowLevelGraphicsScene(QObject* parent)
    : QWindowLevelGraphicsScene(0, 0, 0, 0, 0, 0, parent) {}

QWindowLevelGraphicsScene::QWindowLevelGraphicsScene(int window, int level, int windowMin,
                                                     int windowMax, int levelMin, int levelMax,
                                                     QObject* parent)
    : QBaseImageGraphicsScene(parent),
      _windowMin(windowMin),
      _windowMax(windowMax),
      _levelMin(levelMin),
      _levelMax(levelMax),
      _currentWindow(window),
      _currentLevel(level),
      _horizontalActive(false),
      _verticalActive(false),
      _dragging(false),
      _pressPosition(0, 0) {}

int QWindowLevelGraphicsScene::currentWindow() const { return _currentWindow; }

int QWindowLevelGraphicsScene::currentLevel() const { return _currentLevel; }

void QWindowLevelGraphicsScene::setWindow(int window) { _currentWindow = window; }

void QWindowLevelGraphicsScene::setLevel(int level) { _currentLevel = level; }

void QWindowLevelGraphicsScene::setWindowExtents(int min, int max) {
    _windowMin = min;
    _windowMax = max;
}

void QWindowLevelGraphicsScene::setLevelExtents(int min, int max) {
    _levelMin = min;
    _levelMax = max;
}

void QWindowLevelGraphicsScene::setGraphicsView(QGraphicsView* view) {
    QBaseImageGraphicsScene::setGraphicsView(view);
}

void QWindowLevelGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hasImage()) {
        _dragging = true;
        _pressPosition = event->scenePos();
    }
}

void QWindowLevelGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!_dragging) {
        return;
    }
    const double sceneWidth = width();
    const double sceneHeight = height();
    // A scene shrunk to nothing gives no meaningful step.
    if (!(sceneWidth > 0.0) || !(sceneHeight > 0.0)) {
        return;
    }
    // The extents' differences in double: exact where int arithmetic does not overflow.
    const double stepX =
        (static_cast<double>(_windowMax) - static_cast<double>(_windowMin)) / sceneWidth / 2.0;
    const double stepY =
        (static_cast<double>(_levelMax) - static_cast<double>(_levelMin)) / sceneHeight / 2.0;
    const QPointF pressDistance = _pressPosition - event->scenePos();
    const QPointF movement = event->lastScenePos() - event->scenePos();
    const double dx = movement.x() * stepX;
    const double dy = movement.y() * stepY;

    if (_horizontalActive && _verticalActive) {
        _currentWindow = clampValue(_currentWindow - std::trunc(dx), _windowMin, _windowMax);
        _currentLevel = clampValue(_currentLevel - std::trunc(dy), _levelMin, _levelMax);
    } else if (_horizontalActive) {
        if (std::abs(pressDistance.y()) >= kAxisActivationDistance) {
            _verticalActive = true;
        }
        _currentWindow = clampValue(_currentWindow - std::trunc(dx), _windowMin, _windowMax);
    } else if (_verticalActive) {
        if (std::abs(pressDistance.x()) >= kAxisActivationDistance) {
            _horizontalActive = true;
        }
        _currentLevel = clampValue(_currentLevel - std::trunc(dy), _levelMin, _levelMax);
    } else {
        _horizontalActive = std::abs(pressDistance.x()) >= kAxisActivationDistance;
        _verticalActive = std::abs(pressDistance.y()) >= kAxisActivationDistance;
        return;
    }
    showValues(event);
    emit windowLevelChanged(_currentWindow, _currentLevel);
}

void QWindowLevelGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
    if (_dragging) {
        _dragging = false;
        _horizontalActive = false;
        _verticalActive = false;
    }
}

void QWindowLevelGraphicsScene::showValues(QGraphicsSceneMouseEvent* event) {
    QGraphicsView* view = graphicsView();
    if (view == nullptr) {
        return;
    }
    const QString text =
        QStringLiteral("Win: %1 \n Level: %2").arg(_currentWindow).arg(_currentLevel);
    QToolTip::showText(event->screenPos(), text, view, view->rect());
}
