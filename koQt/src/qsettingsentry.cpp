#include <koQt/qsettingsentry.h>

QSettingsEntry::QSettingsEntry(QSettingsEntry::EntryType type, QSettingsLoader* loader,
                               QSettingsCategory* category, const QString& name, bool optional,
                               const QString& toolTip, const QHash<QString, QVariant>& uiProperties,
                               QSettingsCategory* subCategory)
    : _loader(loader),
      _category(category),
      _subCategory(subCategory),
      _name(name),
      _optional(optional),
      _toolTip(toolTip),
      _uiProperties(uiProperties),
      _dataType(type) {}

QSettingsEntry::QSettingsEntry(const QSettingsEntry& other) = default;

QSettingsEntry& QSettingsEntry::operator=(const QSettingsEntry& other) = default;

QSettingsEntry::~QSettingsEntry() = default;

QSettingsEntry::EntryType QSettingsEntry::dataType() const { return _dataType; }

void QSettingsEntry::setDataType(const QSettingsEntry::EntryType& type) { _dataType = type; }

QString QSettingsEntry::name() const { return _name; }

void QSettingsEntry::setName(const QString& name) { _name = name; }

bool QSettingsEntry::isOptional() const { return _optional; }

void QSettingsEntry::setOptional(const bool& optional) { _optional = optional; }

QString QSettingsEntry::toolTip() const { return _toolTip; }

void QSettingsEntry::setToolTip(const QString& toolTip) { _toolTip = toolTip; }

QHash<QString, QVariant> QSettingsEntry::getUiProperties() const { return _uiProperties; }

void QSettingsEntry::setUiProperties(const QHash<QString, QVariant>& uiProperties) {
    _uiProperties = uiProperties;
}

QSettingsLoader* QSettingsEntry::loader() const { return _loader; }

QSettingsCategory* QSettingsEntry::category() const { return _category; }

QSettingsCategory* QSettingsEntry::subCategory() const { return _subCategory; }

bool QSettingsEntry::operator==(const QSettingsEntry& other) const {
    return _dataType == other._dataType &&
           _name.toLower().compare(other._name.toLower(), Qt::CaseInsensitive) == 0;
}
