#pragma once

#include <koQt/export.h>

#include <QPixmap>
#include <QString>

// A named page of the settings dialog with its icon; also names the tabs inside a page.
// Pages and tabs are told apart by the address of the category object, never by name.
class KO_QT_EXPORT QSettingsCategory {
  public:
    QSettingsCategory(QString name, QPixmap icon);
    QSettingsCategory(const QSettingsCategory& other);
    QSettingsCategory& operator=(const QSettingsCategory& other);
    ~QSettingsCategory();

    QString name() const;
    void setName(const QString& name);
    QPixmap icon() const;
    void setIcon(const QPixmap& icon);

  private:
    QString _name;
    QPixmap _icon;
};
