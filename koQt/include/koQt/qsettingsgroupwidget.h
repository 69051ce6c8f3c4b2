#pragma once

#include <koQt/export.h>
#include <koQt/qsettingsentry.h>

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// One tab of a settings page: one row per entry, a label and the editor its type asks for.
class KO_QT_EXPORT QSettingsGroupWidget : public QWidget {
    Q_OBJECT

  public:
    explicit QSettingsGroupWidget(const QString& title, QWidget* parent = nullptr);

    // Stores the title only; a tab already showing it keeps its text.
    void setTitle(const QString& title);
    QString title();
    // Adds a row for the entry and returns its editor, filled from the entry's loader; null
    // for a type without an editor.
    QWidget* addEntry(const QSettingsEntry& entry);

  private slots:
    void onFileButtonClicked(QAbstractButton* button);

  private:
    static void setupWidget(const QSettingsEntry& entry, QWidget* widget);
    void setupGui();
    void alignLabels();

    QVBoxLayout* _layout;
    QString _title;
    QHash<QAbstractButton*, QPair<QSettingsEntry::EntryType, QLineEdit*>> _pathEditors;
    QButtonGroup* _buttonGroup;
    QList<QLabel*> _labels;
};
