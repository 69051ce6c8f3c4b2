#pragma once

#include <koQt/export.h>
#include <koQt/qsettingsentry.h>

#include <QDialog>
#include <QHash>
#include <QList>

class QListWidget;
class QPushButton;
class QSettingsCategory;
class QSettingsCategoryWidget;
class QStackedWidget;

// A settings dialog built from the host's entries: the categories on the left, one page per
// category with one tab per sub-category, one editor per entry. The editors are loaded when
// the dialog is built; "Ok" saves them through their loaders, "Cancel" writes nothing.
class KO_QT_EXPORT QSettingsDialog : public QDialog {
    Q_OBJECT

  public:
    QSettingsDialog(QList<QSettingsEntry> entries, QWidget* parent);

    // Both keep the dialog a window under the new parent.
    void execSettings(QWidget* parent);
    void showSettings(QWidget* parent);

  signals:
    void saved(bool closed);
    void reset();
    void canceled();

  private slots:
    void onOkClicked();
    void onCancelClicked();
    void onCurrentRowChanged(int row);

  private:
    void setupGui();
    void setupEntryGui(QList<QSettingsEntry> entries);

    QList<QSettingsEntry> _entries;
    QHash<int, QWidget*> _editors;
    QHash<QSettingsCategory*, QSettingsCategoryWidget*> _pages;
    QListWidget* _categoryList;
    QStackedWidget* _pageStack;
    QPushButton* _okButton;
    QPushButton* _cancelButton;
};
