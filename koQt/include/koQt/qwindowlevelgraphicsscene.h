#pragma once

#include <koQt/export.h>
#include <koQt/qbaseimagegraphicsscene.h>

#include <QPointF>

class QGraphicsSceneMouseEvent;

// An image scene with the window/level drag: with the left button held, horizontal movement
// changes the window and vertical movement the level, each inside its extents. The scene only
// announces the values; the host re-renders the image.
class KO_QT_EXPORT QWindowLevelGraphicsScene : public QBaseImageGraphicsScene {
    Q_OBJECT

  public:
    explicit QWindowLevelGraphicsScene(QObject* parent = nullptr);
    QWindowLevelGraphicsScene(int window, int level, int windowMin, int windowMax, int levelMin,
                              int levelMax, QObject* parent);

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void setGraphicsView(QGraphicsView* view) override;

    int currentWindow() const;
    int currentLevel() const;
    // Stored as given; the next drag step clamps them to the extents.
    void setWindow(int window);
    void setLevel(int level);
    void setWindowExtents(int min, int max);
    void setLevelExtents(int min, int max);

  signals:
    void windowLevelChanged(int window, int level);

  private:
    void showValues(QGraphicsSceneMouseEvent* event);

    int _windowMin;
    int _windowMax;
    int _levelMin;
    int _levelMax;
    int _currentWindow;
    int _currentLevel;
    bool _horizontalActive;
    bool _verticalActive;
    bool _dragging;
    QPointF _pressPosition;
};
