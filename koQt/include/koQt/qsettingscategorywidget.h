#pragma once

#include <koQt/export.h>
#include <koQt/qsettingscategory.h>

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class QSettingsEntry;
class QSettingsGroupWidget;
class QTabWidget;
class QVBoxLayout;

// One page of the settings dialog: a bold title and one tab per sub-category. Entries without
// a sub-category go to a default tab named after the page.
class KO_QT_EXPORT QSettingsCategoryWidget : public QWidget {
    Q_OBJECT

  public:
    explicit QSettingsCategoryWidget(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title();
    // Returns the editor made for the entry on the tab of its sub-category.
    QWidget* addEntry(const QSettingsEntry& entry);

  private:
    void setupGui();

    // Keyed by sub-category address; the default tab by the address of _category.
    QHash<QSettingsCategory*, QSettingsGroupWidget*> _tabs;
    QTabWidget* _tabWidget;
    QVBoxLayout* _layout;
    QLabel* _titleLabel;
    QString _title;
    QSettingsCategory _category;
};
