#include <koQt/qsettingsloader.h>

#include <QSettings>

QSettingsLoader::QSettingsLoader(const QString& key)
    : _settings(new QSettings()),
      _key(key),
      // deleteLater: the QSettings goes when control next returns to the event loop.
      _ownedSettings(_settings, &QObject::deleteLater) {}

QSettingsLoader::QSettingsLoader(QSettings* settings, const QString& key)
    : _settings(settings), _key(key) {}

QSettingsLoader::QSettingsLoader(const QSettingsLoader& other) = default;

QSettingsLoader& QSettingsLoader::operator=(const QSettingsLoader& other) = default;

QSettingsLoader::~QSettingsLoader() = default;

bool QSettingsLoader::load(QVariant& value) const {
    if (_settings == nullptr) {
        return false;
    }
    value = _settings->value(_key, QVariant());
    return true;
}

bool QSettingsLoader::save(const QVariant& value) const {
    if (_settings == nullptr) {
        return false;
    }
    _settings->setValue(_key, value);
    // Its own QSettings is deleted only by the event loop, which an application that saves and
    // then exits never reaches again: what was saved goes to disk now.
    if (_ownedSettings != nullptr) {
        _ownedSettings->sync();
    }
    return true;
}
