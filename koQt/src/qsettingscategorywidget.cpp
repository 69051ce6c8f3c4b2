#include <koQt/qsettingscategorywidget.h>
#include <koQt/qsettingsentry.h>
#include <koQt/qsettingsgroupwidget.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The width the title may take at least; a longer title gets what its bold text needs.
constexpr int kTitleWidth = 150;

void fitTitle(QLabel* label) {
    label->ensurePolished();  // the bold style sheet widens the text
    label->setMaximumWidth(qMax(kTitleWidth, label->sizeHint().width()));
}

}  // namespace

QSettingsCategoryWidget::QSettingsCategoryWidget(const QString& title, QWidget* parent)
    : QWidget(parent),
      _tabWidget(nullptr),
      _layout(nullptr),
      _titleLabel(nullptr),
      _title(title),
      _category(title, QPixmap()) {
    setupGui();
}

void QSettingsCategoryWidget::setupGui() {
    _tabWidget = new QTabWidget();
    _tabWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    _titleLabel = new QLabel(_title);
    _titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: black"));
    _titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _titleLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    fitTitle(_titleLabel);
    auto* titleRow = new QHBoxLayout();
    titleRow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleRow->addWidget(_titleLabel);

    _layout = new QVBoxLayout();
    _layout->setAlignment(Qt::AlignCenter);
    _layout->addLayout(titleRow);
    _layout->addWidget(_tabWidget);
    setLayout(_layout);
}

void QSettingsCategoryWidget::setTitle(const QString& title) {
    _title = title;
    _titleLabel->setText(title);
    fitTitle(_titleLabel);
    _category.setName(title);
}

QString QSettingsCategoryWidget::title() { return _title; }

QWidget* QSettingsCategoryWidget::addEntry(const QSettingsEntry& entry) {
    QSettingsCategory* key = entry.subCategory() != nullptr ? entry.subCategory() : &_category;
    QSettingsGroupWidget* tab = _tabs.value(key, nullptr);
    if (tab == nullptr) {
        tab = new QSettingsGroupWidget(key->name());
        tab->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        _tabWidget->addTab(tab, tab->title());
        _tabs.insert(key, tab);
    }
    return tab->addEntry(entry);
}
