#pragma once

#include <koQt/export.h>

#include <QHash>
#include <QString>
#include <QVariant>

class QSettingsCategory;
class QSettingsLoader;

// One user-editable setting as the host declares it for the settings dialog: where its value
// lives (loader), the page and tab that show it, its label and the kind of editor it gets.
// Entries are values; the loader and categories are borrowed and must outlive any dialog
// built from the entry.
class KO_QT_EXPORT QSettingsEntry {
  public:
    // The editor, how its value is loaded and how it is saved.
    enum EntryType {
        DoubleValue = 0,    // QDoubleSpinBox
        IntValue = 1,       // QSpinBox
        TextValue = 2,      // QLineEdit; an empty text is saved only for an optional entry
        BoolValue = 3,      // QCheckBox carrying the name
        DoubleChoice = 4,   // QComboBox, the item's data as double
        IntChoice = 5,      // QComboBox, the item's data as int
        TextChoice = 6,     // QComboBox, the item's data as text
        FilePath = 7,       // QLineEdit with a "..." button choosing an existing file
        DirectoryPath = 8,  // QLineEdit with a "..." button choosing a directory
    };

    QSettingsEntry(QSettingsEntry::EntryType type, QSettingsLoader* loader,
                   QSettingsCategory* category, const QString& name, bool optional,
                   const QString& toolTip, const QHash<QString, QVariant>& uiProperties,
                   QSettingsCategory* subCategory);
    QSettingsEntry(const QSettingsEntry& other);
    QSettingsEntry& operator=(const QSettingsEntry& other);
    virtual ~QSettingsEntry();

    QSettingsEntry::EntryType dataType() const;
    void setDataType(const QSettingsEntry::EntryType& type);
    QString name() const;
    void setName(const QString& name);
    bool isOptional() const;
    void setOptional(const bool& optional);
    QString toolTip() const;
    void setToolTip(const QString& toolTip);
    // "currentData" (a list) fills a combo box; every other key is set as a Qt property.
    QHash<QString, QVariant> getUiProperties() const;
    void setUiProperties(const QHash<QString, QVariant>& uiProperties);
    QSettingsLoader* loader() const;
    QSettingsCategory* category() const;
    // Null puts the entry on the page's default tab.
    QSettingsCategory* subCategory() const;

    // Same type and the same name ignoring case; loader, categories and the rest do not count.
    bool operator==(const QSettingsEntry& other) const;

  private:
    QSettingsLoader* _loader;
    QSettingsCategory* _category;
    QSettingsCategory* _subCategory;
    QString _name;
    bool _optional;
    QString _toolTip;
    QHash<QString, QVariant> _uiProperties;
    QSettingsEntry::EntryType _dataType;
};
