#include <koQt/qsettingscategory.h>

#include <utility>

QSettingsCategory::QSettingsCategory(QString name, QPixmap icon)
    : _name(std::move(name)), _icon(std::move(icon)) {}

QSettingsCategory::QSettingsCategory(const QSettingsCategory& other) = default;

QSettingsCategory& QSettingsCategory::operator=(const QSettingsCategory& other) = default;

QSettingsCategory::~QSettingsCategory() = default;

QString QSettingsCategory::name() const { return _name; }

void QSettingsCategory::setName(const QString& name) { _name = name; }

QPixmap QSettingsCategory::icon() const { return _icon; }

void QSettingsCategory::setIcon(const QPixmap& icon) { _icon = icon; }
