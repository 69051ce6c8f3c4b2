#pragma once

#include <koQt/export.h>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPointer>

class QEvent;
class QGraphicsPixmapItem;

// Shows one image in a graphics view and rescales it to the view whenever the view is resized.
// The scene never changes pixel values itself.
class KO_QT_EXPORT QBaseImageGraphicsScene : public QGraphicsScene {
    Q_OBJECT

  public:
    explicit QBaseImageGraphicsScene(QObject* parent = nullptr);
    ~QBaseImageGraphicsScene() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Shows the image as given; a later view resize rescales it from this image.
    virtual void setImage(QImage image);
    // Watches the view and its viewport for resizes. An earlier view keeps the filter but is
    // no longer followed.
    virtual void setGraphicsView(QGraphicsView* view);

    // The image as shown (after the last rescale).
    QImage getImage();
    void resetImage();
    bool hasImage() const;
    QGraphicsView* graphicsView() const;

  private:
    QImage _image;
    QGraphicsPixmapItem* _pixmapItem;
    // A guarded pointer: the host may destroy the view before the scene.
    QPointer<QGraphicsView> _view;
    // The image the host gave; every rescale starts from it so that repeated resizes do not
    // blur the picture for good.
    QImage _sourceImage;
    bool _rescaling = false;
};
