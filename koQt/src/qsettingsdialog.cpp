#include <koQt/qsettingscategory.h>
#include <koQt/qsettingscategorywidget.h>
#include <koQt/qsettingsdialog.h>
#include <koQt/qsettingsloader.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The width the category list may take at least; longer names get what they need.
constexpr int kCategoryListWidth = 150;

// Reads the editor's value as the entry's type says. False when the editor is not of the
// expected class or a required text is empty: the stored value then stays as it was.
bool readEditor(const QSettingsEntry& entry, QWidget* widget, QVariant& value) {
    switch (entry.dataType()) {
        case QSettingsEntry::DoubleValue:
            if (auto* spinBox = qobject_cast<QDoubleSpinBox*>(widget)) {
                value = spinBox->value();
                return true;
            }
            return false;
        case QSettingsEntry::IntValue:
            if (auto* spinBox = qobject_cast<QSpinBox*>(widget)) {
                value = spinBox->value();
                return true;
            }
            return false;
        case QSettingsEntry::TextValue:
            if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
                if (lineEdit->text().isEmpty() && !entry.isOptional()) {
                    return false;
                }
                value = lineEdit->text();
                return true;
            }
            return false;
        case QSettingsEntry::BoolValue:
            if (auto* checkBox = qobject_cast<QCheckBox*>(widget)) {
                value = checkBox->isChecked();
                return true;
            }
            return false;
        case QSettingsEntry::DoubleChoice:
        case QSettingsEntry::IntChoice:
        case QSettingsEntry::TextChoice:
            if (auto* comboBox = qobject_cast<QComboBox*>(widget)) {
                const QVariant data = comboBox->currentData(Qt::UserRole);
                if (entry.dataType() == QSettingsEntry::DoubleChoice) {
                    value = data.toDouble();
                } else if (entry.dataType() == QSettingsEntry::IntChoice) {
                    value = data.toInt();
                } else {
                    value = data.toString();
                }
                return true;
            }
            return false;
        case QSettingsEntry::FilePath:
        case QSettingsEntry::DirectoryPath:
            if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
                value = lineEdit->text();
                return true;
            }
            return false;
    }
    return false;
}

}  // namespace

QSettingsDialog::QSettingsDialog(QList<QSettingsEntry> entries, QWidget* parent)
    : QDialog(parent),
      _categoryList(nullptr),
      _pageStack(nullptr),
      _okButton(nullptr),
      _cancelButton(nullptr) {
    setMinimumSize(600, 400);
    setWindowTitle(tr("Settings"));
    setupGui();
    if (!entries.isEmpty()) {
        setupEntryGui(entries);
    }
}

void QSettingsDialog::setupGui() {
    _categoryList = new QListWidget();
    _categoryList->setMaximumWidth(kCategoryListWidth);
    _categoryList->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    _pageStack = new QStackedWidget();
    _pageStack->setMinimumWidth(350);
    _pageStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* topRow = new QHBoxLayout();
    topRow->addWidget(_categoryList);
    topRow->addWidget(_pageStack);

    _okButton = new QPushButton(tr("Ok"));
    _cancelButton = new QPushButton(tr("Cancel"));
    auto* bottomRow = new QHBoxLayout();
    bottomRow->addStretch(1);
    bottomRow->addWidget(_okButton);
    bottomRow->addWidget(_cancelButton);

    auto* layout = new QVBoxLayout();
    layout->addLayout(topRow);
    layout->addLayout(bottomRow);
    setLayout(layout);

    connect(_categoryList, &QListWidget::currentRowChanged, this,
            &QSettingsDialog::onCurrentRowChanged);
    connect(_okButton, &QPushButton::clicked, this, &QSettingsDialog::onOkClicked);
    connect(_cancelButton, &QPushButton::clicked, this, &QSettingsDialog::onCancelClicked);
}

void QSettingsDialog::setupEntryGui(QList<QSettingsEntry> entries) {
    for (const QSettingsEntry& entry : entries) {
        QSettingsCategory* category = entry.category();
        // Without a category there is no page to show the entry on.
        if (category == nullptr) {
            continue;
        }
        QSettingsCategoryWidget* page = _pages.value(category, nullptr);
        if (page == nullptr) {
            page = new QSettingsCategoryWidget(category->name());
            page->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
            _pageStack->addWidget(page);
            _pages.insert(category, page);
            _categoryList->addItem(new QListWidgetItem(QIcon(category->icon()), category->name()));
        }
        QWidget* editor = page->addEntry(entry);
        _entries.append(entry);
        _editors.insert(_entries.size() - 1, editor);
    }
    // Wide enough for the longest category name with its icon.
    const int needed = _categoryList->sizeHintForColumn(0) + 2 * _categoryList->frameWidth();
    _categoryList->setMinimumWidth(needed);
    _categoryList->setMaximumWidth(qMax(kCategoryListWidth, needed));
}

void QSettingsDialog::execSettings(QWidget* parent) {
    // With the dialog's own flags, so that it stays a window under the new parent.
    setParent(parent, windowFlags());
    exec();
}

void QSettingsDialog::showSettings(QWidget* parent) {
    setParent(parent, windowFlags());
    show();
}

void QSettingsDialog::onOkClicked() {
    // In entry order, one value per loader: of entries sharing a loader the last one wins.
    QList<int> indexes = _editors.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<QSettingsLoader*> loaders;
    QHash<QSettingsLoader*, QVariant> values;
    for (const int index : indexes) {
        const QSettingsEntry& entry = _entries.at(index);
        QSettingsLoader* loader = entry.loader();
        QVariant value;
        if (loader == nullptr || !readEditor(entry, _editors.value(index), value)) {
            continue;
        }
        if (!values.contains(loader)) {
            loaders.append(loader);
        }
        values.insert(loader, value);
    }
    for (QSettingsLoader* loader : loaders) {
        loader->save(values.value(loader));
    }
    setResult(QDialog::Accepted);
    emit saved(true);
    // done() rather than close(): closing a visible dialog rejects it, which would turn the
    // accepted result into a rejected one.
    done(QDialog::Accepted);
}

void QSettingsDialog::onCancelClicked() {
    setResult(QDialog::Rejected);
    emit canceled();
    close();
}

void QSettingsDialog::onCurrentRowChanged(int row) {
    if (row >= 0 && row < _pages.size()) {
        _pageStack->setCurrentIndex(row);
    }
}
