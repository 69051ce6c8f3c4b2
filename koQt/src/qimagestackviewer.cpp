#include <koQt/qimagestackviewer.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneWheelEvent>
#include <QPixmap>

QImageStackViewer::QImageStackViewer(QObject* parent) : QGraphicsScene(parent) {}

void QImageStackViewer::checkItemsList() {
    if (!_items.isEmpty()) {
        _items.clear();
        clear();
    }
}

void QImageStackViewer::setImageStack(QList<QImage>& images) {
    checkItemsList();
    for (const QImage& image : images) {
        QGraphicsPixmapItem* item = addPixmap(QPixmap::fromImage(image));
        item->setVisible(_items.size() == _currentSlice);
        _items.append(item);
    }
}

QImage QImageStackViewer::imageAt(int index) {
    if (index < 0 || index >= _items.size()) {
        return QImage();
    }
    return _items.at(index)->pixmap().toImage();
}

void QImageStackViewer::showSlice(int sliceNumber) {
    if (_items.isEmpty() || sliceNumber < 0 || sliceNumber >= _items.size()) {
        return;
    }
    // After a shorter stack was loaded the current index may lie beyond it.
    if (_currentSlice >= 0 && _currentSlice < _items.size()) {
        _items.at(_currentSlice)->setVisible(false);
    }
    _currentSlice = sliceNumber;
    _items.at(_currentSlice)->setVisible(true);
}

void QImageStackViewer::wheelEvent(QGraphicsSceneWheelEvent* event) {
    if (_items.isEmpty() || (event->modifiers() & Qt::ControlModifier)) {
        return;
    }
    emit scrollDelta(event->delta() / 120);
}
