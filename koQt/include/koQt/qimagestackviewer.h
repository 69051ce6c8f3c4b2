#pragma once

#include <koQt/export.h>

#include <QGraphicsScene>
#include <QImage>
#include <QList>

class QGraphicsPixmapItem;
class QGraphicsSceneWheelEvent;

// A scene that holds a stack of images (slices), of which one is visible. Wheel steps are
// reported so that the host can move through the stack and show the slice it wants.
class KO_QT_EXPORT QImageStackViewer : public QGraphicsScene {
    Q_OBJECT

  public:
    explicit QImageStackViewer(QObject* parent = nullptr);

    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

    // Replaces the stack; clears the scene first when a stack was loaded before.
    void setImageStack(QList<QImage>& images);
    QImage imageAt(int index);

  public slots:
    void showSlice(int sliceNumber);

  signals:
    void scrollDelta(int delta);

  private:
    void checkItemsList();

    QList<QGraphicsPixmapItem*> _items;
    int _currentSlice = 0;
};
