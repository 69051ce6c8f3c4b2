#include <koQt/qbaseimagegraphicsscene.h>
#include <koQt/qzoomablegraphicsview.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace {

// The zoom target follows the pointer only once it has moved this far, so that small jitter
// does not shift the point a zoom keeps in place.
constexpr double kZoomTargetDistance = 5.0;

// The deepest zoom, relative to the initial scale: an image pixel then fills a 256 px square,
// as deep as image viewers go, and every view coordinate stays far inside int range.
constexpr double kMaxZoom = 256.0;

}  // namespace

QZoomableGraphicsView::QZoomableGraphicsView(QWidget* parent) : QGraphicsView(parent) { setup(); }

QZoomableGraphicsView::QZoomableGraphicsView(QBaseImageGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent) {
    setup();
}

void QZoomableGraphicsView::setup() {
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

bool QZoomableGraphicsView::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::Wheel) {
        return false;
    }
    // The application's modifiers, not the event's: Ctrl must be the only one held.
    if (QGuiApplication::keyboardModifiers() != Qt::ControlModifier) {
        return true;
    }
    const QPoint angle = static_cast<QWheelEvent*>(event)->angleDelta();
    // A wheel turn counts as vertical unless it moves more sideways than up or down.
    if (std::abs(angle.x()) > std::abs(angle.y())) {
        return false;
    }
    gentleZoom(std::pow(_zoomBase, static_cast<double>(angle.y())));
    return true;
}

void QZoomableGraphicsView::gentleZoom(double factor) {
    const double newTotal = _totalZoom * factor;
    if (newTotal < 1.0) {
        factor = 1.0 / _totalZoom;
        _totalZoom = 1.0;
    } else if (newTotal > kMaxZoom) {
        factor = kMaxZoom / _totalZoom;
        _totalZoom = kMaxZoom;
    } else {
        _totalZoom = newTotal;
    }
    scale(factor, factor);
    centerOn(_zoomTargetScene);
    const QPointF offset =
        _zoomTargetViewport - QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
    // In floating point throughout: the int mappings of QGraphicsView round and can overflow.
    const QTransform toViewport = viewportTransform();
    const QPointF target = toViewport.map(_zoomTargetScene) - offset;
    centerOn(toViewport.inverted().map(target));
}

void QZoomableGraphicsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        _panX = event->x();
        _panY = event->y();
        _panning = true;
    }
    QGraphicsView::mousePressEvent(event);
}

void QZoomableGraphicsView::mouseMoveEvent(QMouseEvent* event) {
    if (_panning) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (event->x() - _panX));
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (event->y() - _panY));
        _panX = event->x();
        _panY = event->y();
    } else {
        const QPointF position = event->localPos();
        const QPointF distance = position - _zoomTargetViewport;
        if (std::abs(distance.x()) >= kZoomTargetDistance ||
            std::abs(distance.y()) >= kZoomTargetDistance) {
            _zoomTargetViewport = position;
            _zoomTargetScene = mapToScene(event->pos());
        }
        emit onMouseMoved(mapToScene(event->pos()));
    }
    QGraphicsView::mouseMoveEvent(event);
}

void QZoomableGraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        _panning = false;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void QZoomableGraphicsView::resizeEvent(QResizeEvent* event) {
    // The host re-renders its image for the new size; the base handler is left out on purpose.
    emit imageResizeRequest(event->size().width(), event->size().height());
}
