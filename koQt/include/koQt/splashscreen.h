#pragma once

#include <koQt/export.h>

#include <QColor>
#include <QSplashScreen>
#include <QString>

class QPainter;
class QWidget;

// A start-up splash: a picture scaled to 520 pixels wide over a 40-pixel white strip, in which
// a green line grows as the host reports progress under the word "Loading...". The splash
// closes itself, and says so, once the progress reaches the maximum.
class KO_QT_EXPORT SplashScreen : public QSplashScreen {
    Q_OBJECT

  public:
    SplashScreen(QString pixmapPath, QWidget* parent);

    void setProgressMax(int max);

  signals:
    void onSplashClosed();

  public slots:
    void updateProgress(int value);

  protected:
    void drawContents(QPainter* painter) override;

  private:
    int _progressMax = 100;
    int _progress = 0;
    QColor _progressColor = QColor(85, 185, 73, 255);
    bool _closed = false;
};
