#pragma once

#include <koQt/export.h>

#include <QSharedPointer>
#include <QString>
#include <QVariant>

class QSettings;

// Where one setting lives: one QSettings object and one key, both chosen by the host.
class KO_QT_EXPORT QSettingsLoader {
  public:
    // Creates and owns a default QSettings (the application's organisation and name).
    explicit QSettingsLoader(const QString& key);
    // Uses the caller's QSettings without owning it.
    QSettingsLoader(QSettings* settings, const QString& key);
    // Copies of an owning loader share the ownership: the QSettings is scheduled for deletion
    // (deleteLater) once, when the last of them goes.
    QSettingsLoader(const QSettingsLoader& other);
    QSettingsLoader& operator=(const QSettingsLoader& other);
    ~QSettingsLoader();

    // False without a QSettings; a key never stored gives an invalid value and true.
    bool load(QVariant& value) const;
    // False without a QSettings. A loader that owns its QSettings writes the value to disk
    // before it returns; the caller's QSettings syncs as the caller arranges.
    bool save(const QVariant& value) const;

  private:
    QSettings* _settings;
    QString _key;
    // Set when the loader made the QSettings itself; shared by its copies.
    QSharedPointer<QSettings> _ownedSettings;
};
