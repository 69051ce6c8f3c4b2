#pragma once

#include <koQt/export.h>

#include <QList>
#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QStackedWidget;
class QToolButton;

// One step of a QPageWidget. A page says when the user may go on with readyToProceed and takes
// it back with resetReadyToProceed; isCurrentPage() is called whenever it becomes current.
class KO_QT_EXPORT QPage : public QWidget {
    Q_OBJECT

  public:
    QPage(QString title, QWidget* parent);

    QString getTitle();

  signals:
    void readyToProceed(QPage* page);
    void resetReadyToProceed(QPage* page);

  public slots:
    virtual void isCurrentPage() = 0;

  private:
    QString _title;
};

// A step-by-step container for wizard-like screens: one page at a time in a group box titled
// after the page, "Step n of m" above it and "Previous"/"Next" below it. "Next" is enabled only
// while the current page has declared itself ready to proceed, and hidden on the last page. A
// page deleted (or given another parent) by the host leaves the container.
class KO_QT_EXPORT QPageWidget : public QWidget {
    Q_OBJECT

  public:
    QPageWidget(QWidget* parent = nullptr);
    QPageWidget(QList<QPage*> pages, QWidget* parent);

    void addPage(QPage* page);

  private slots:
    void goToPage(int page);
    void onNextTriggered();
    void onPrevTriggered();
    void onPageReadyToProceed(QPage* page);
    void onPageRequestReset(QPage* page);

  private:
    void build();
    void connectPage(QPage* page);
    void showStep(int page);
    void setReady(QPage* page, bool ready);
    void forgetRemovedPages();
    void showCurrent();

    QStackedWidget* _stack;
    QToolButton* _next;
    QToolButton* _prev;
    QGroupBox* _group;
    QLabel* _label;
    QList<QPage*> _pages;
    QList<bool> _ready;
    int _current = 0;
};
