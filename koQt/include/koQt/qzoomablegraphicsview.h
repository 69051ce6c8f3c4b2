#pragma once

#include <koQt/export.h>

#include <QGraphicsView>
#include <QPointF>

class QBaseImageGraphicsScene;
class QEvent;
class QMouseEvent;
class QResizeEvent;

// A graphics view for image scenes: Ctrl + vertical wheel zooms around the point last under the
// pointer (never below the initial scale, at most 256 times it) once the host installs the view as
// an event filter (usually on its viewport), the middle button pans, pointer moves are reported in
// scene coordinates and resizes are reported so that the host can re-render its image.
class KO_QT_EXPORT QZoomableGraphicsView : public QGraphicsView {
    Q_OBJECT

  public:
    explicit QZoomableGraphicsView(QWidget* parent = nullptr);
    QZoomableGraphicsView(QBaseImageGraphicsScene* scene, QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  signals:
    void imageResizeRequest(int width, int height);
    void onMouseMoved(QPointF p);

  private:
    void setup();
    void gentleZoom(double factor);

    bool _panning = false;
    int _panX = 0;
    int _panY = 0;
    double _totalZoom = 1.0;
    double _zoomBase = 1.0015;
    QPointF _zoomTargetScene;
    QPointF _zoomTargetViewport;
};
