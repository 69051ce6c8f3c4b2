#include <koQt/qbaseimagegraphicsscene.h>

#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QPixmap>

#include <algorithm>

QBaseImageGraphicsScene::QBaseImageGraphicsScene(QObject* parent)
    : QGraphicsScene(parent), _image(), _pixmapItem(new QGraphicsPixmapItem()) {
    _pixmapItem->setZValue(0);
    _pixmapItem->setPixmap(QPixmap::fromImage(_image));
    addItem(_pixmapItem);
}

QBaseImageGraphicsScene::~QBaseImageGraphicsScene() = default;

void QBaseImageGraphicsScene::setImage(QImage image) {
    if (!_rescaling) {
        _sourceImage = image;
    }
    _image = image;
    _pixmapItem->setPixmap(QPixmap::fromImage(image));
}

QImage QBaseImageGraphicsScene::getImage() { return _image; }

void QBaseImageGraphicsScene::resetImage() {
    _image = QImage();
    _sourceImage = QImage();
    _pixmapItem->setPixmap(QPixmap::fromImage(_image));
}

bool QBaseImageGraphicsScene::hasImage() const { return !_image.isNull(); }

void QBaseImageGraphicsScene::setGraphicsView(QGraphicsView* view) {
    _view = view;
    if (view != nullptr) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
}

QGraphicsView* QBaseImageGraphicsScene::graphicsView() const { return _view.data(); }

bool QBaseImageGraphicsScene::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Resize || _view.isNull()) {
        return false;
    }
    QWidget* viewport = _view->viewport();
    if (watched != _view.data() && watched != viewport) {
        return false;
    }
    const QSize size = viewport->size();
    if (_sourceImage.isNull() || _sourceImage.width() <= 0 || _sourceImage.height() <= 0) {
        return false;
    }
    const int side = std::min(size.height(), size.width());
    const QImage scaled =
        _sourceImage.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Through the virtual setter, so that derived scenes see the new copy; the source stays.
    _rescaling = true;
    setImage(scaled);
    _rescaling = false;
    return false;
}
