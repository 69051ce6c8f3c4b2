#include <koQt/qsettingsgroupwidget.h>
#include <koQt/qsettingsloader.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The width a row label may take at least; a longer label gets what its text needs.
constexpr int kLabelWidth = 100;

QWidget* createEditor(const QSettingsEntry& entry) {
    switch (entry.dataType()) {
        case QSettingsEntry::DoubleValue:
            return new QDoubleSpinBox();
        case QSettingsEntry::IntValue:
            return new QSpinBox();
        case QSettingsEntry::TextValue:
        case QSettingsEntry::FilePath:
        case QSettingsEntry::DirectoryPath:
            return new QLineEdit();
        case QSettingsEntry::BoolValue:
            return new QCheckBox(entry.name());
        case QSettingsEntry::DoubleChoice:
        case QSettingsEntry::IntChoice:
        case QSettingsEntry::TextChoice:
            return new QComboBox();
    }
    return nullptr;
}

// Puts a loaded value into the editor of the entry's type; an editor of another class gets
// nothing.
void loadIntoEditor(QSettingsEntry::EntryType type, const QVariant& value, QWidget* widget) {
    switch (type) {
        case QSettingsEntry::DoubleValue:
            if (auto* spinBox = qobject_cast<QDoubleSpinBox*>(widget)) {
                spinBox->setValue(value.toDouble());
            }
            break;
        case QSettingsEntry::IntValue:
            if (auto* spinBox = qobject_cast<QSpinBox*>(widget)) {
                spinBox->setValue(value.toInt());
            }
            break;
        case QSettingsEntry::TextValue:
        case QSettingsEntry::FilePath:
        case QSettingsEntry::DirectoryPath:
            if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
                lineEdit->setText(value.toString());
            }
            break;
        case QSettingsEntry::BoolValue:
            if (auto* checkBox = qobject_cast<QCheckBox*>(widget)) {
                checkBox->setChecked(value.toBool());
            }
            break;
        case QSettingsEntry::DoubleChoice:
        case QSettingsEntry::IntChoice:
        case QSettingsEntry::TextChoice:
            if (auto* comboBox = qobject_cast<QComboBox*>(widget)) {
                // The item's data on the left: a text read back from a file converts to it.
                for (int i = 0; i < comboBox->count(); ++i) {
                    if (comboBox->itemData(i, Qt::UserRole) == value) {
                        comboBox->setCurrentIndex(i);
                        break;
                    }
                }
            }
            break;
    }
}

}  // namespace

QSettingsGroupWidget::QSettingsGroupWidget(const QString& title, QWidget* parent)
    : QWidget(parent), _layout(nullptr), _title(title), _buttonGroup(nullptr) {
    setupGui();
}

void QSettingsGroupWidget::setupGui() {
    _layout = new QVBoxLayout();
    _layout->setAlignment(Qt::AlignTop);
    setLayout(_layout);
    // Owned by the tab, so it goes with it.
    _buttonGroup = new QButtonGroup(this);
    connect(_buttonGroup, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), this,
            &QSettingsGroupWidget::onFileButtonClicked);
}

void QSettingsGroupWidget::setTitle(const QString& title) { _title = title; }

QString QSettingsGroupWidget::title() { return _title; }

QWidget* QSettingsGroupWidget::addEntry(const QSettingsEntry& entry) {
    QWidget* editor = createEditor(entry);
    if (editor == nullptr) {
        return nullptr;
    }
    auto* row = new QHBoxLayout();
    const QSettingsEntry::EntryType type = entry.dataType();
    if (type != QSettingsEntry::BoolValue) {
        auto* label = new QLabel(entry.name() + QStringLiteral(":"));
        label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(label);
        _labels.append(label);
        alignLabels();
    }
    setupWidget(entry, editor);
    row->addWidget(editor);
    row->setAlignment(Qt::AlignTop);
    if (type == QSettingsEntry::FilePath || type == QSettingsEntry::DirectoryPath) {
        auto* button = new QPushButton(QStringLiteral("..."));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setMaximumWidth(30);
        row->addWidget(button);
        _buttonGroup->addButton(button, -1);
        _pathEditors.insert(button, qMakePair(type, static_cast<QLineEdit*>(editor)));
    }
    _layout->addLayout(row);
    return editor;
}

void QSettingsGroupWidget::alignLabels() {
    // One width for every label of the tab, so that the editors line up, and none cut short.
    int width = kLabelWidth;
    for (QLabel* label : qAsConst(_labels)) {
        label->ensurePolished();
        width = qMax(width, label->sizeHint().width());
    }
    for (QLabel* label : qAsConst(_labels)) {
        label->setMaximumWidth(width);
    }
}

void QSettingsGroupWidget::setupWidget(const QSettingsEntry& entry, QWidget* widget) {
    const QHash<QString, QVariant> properties = entry.getUiProperties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (it.key().compare(QStringLiteral("currentData"), Qt::CaseInsensitive) == 0) {
            if (auto* comboBox = qobject_cast<QComboBox*>(widget)) {
                const QVariantList items = it.value().toList();
                for (const QVariant& item : items) {
                    comboBox->addItem(item.toString(), item);
                }
            }
        } else {
            widget->setProperty(it.key().toUtf8().constData(), it.value());
        }
    }
    widget->setToolTip(entry.toolTip());
    // An entry without a loader keeps an editor that is neither loaded nor saved.
    if (entry.loader() == nullptr) {
        return;
    }
    QVariant value;
    if (entry.loader()->load(value)) {
        loadIntoEditor(entry.dataType(), value, widget);
    }
}

void QSettingsGroupWidget::onFileButtonClicked(QAbstractButton* button) {
    const auto it = _pathEditors.constFind(button);
    if (it == _pathEditors.constEnd()) {
        return;
    }
    const QSettingsEntry::EntryType type = it.value().first;
    QLineEdit* lineEdit = it.value().second;
    // Owned by the tab and deleted when closed, so that repeated clicks leave nothing behind.
    auto* dialog = new QFileDialog(this, QString(), QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowFilePath(lineEdit->text());
    dialog->setOptions(QFileDialog::DontResolveSymlinks);
    if (type == QSettingsEntry::FilePath) {
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        // Directory with ShowDirsOnly is what the deprecated DirectoryOnly mode stood for.
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOptions(QFileDialog::ShowDirsOnly);
    }
    connect(dialog, &QFileDialog::fileSelected, lineEdit, &QLineEdit::setText);
    dialog->show();
}
