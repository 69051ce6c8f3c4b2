#include <koQt/qpagewidget.h>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// ---- QPage ----

QPage::QPage(QString title, QWidget* parent) : QWidget(parent), _title(std::move(title)) {}

QString QPage::getTitle() { return _title; }

// ---- QPageWidget ----

QPageWidget::QPageWidget(QWidget* parent) : QWidget(parent) { build(); }

QPageWidget::QPageWidget(QList<QPage*> pages, QWidget* parent) : QWidget(parent) {
    pages.removeAll(nullptr);
    _pages = pages;
    build();
    // The first page is current from the start: it gets its title and is told, as a page
    // becoming current always is.
    if (!_pages.isEmpty()) {
        _group->setTitle(_pages.first()->getTitle());
        QMetaObject::invokeMethod(_pages.first(), "isCurrentPage");
    }
}

void QPageWidget::build() {
    auto* layout = new QVBoxLayout(this);
    _label = new QLabel(this);
    _group = new QGroupBox(this);
    _stack = new QStackedWidget(_group);
    auto* groupLayout = new QVBoxLayout(_group);
    groupLayout->addWidget(_stack);
    _group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* buttons = new QHBoxLayout();
    layout->addWidget(_label);
    layout->addWidget(_group);
    layout->addLayout(buttons);

    for (QPage* page : qAsConst(_pages)) {
        connectPage(page);
        _stack->addWidget(page);
        _ready.append(false);
    }

    _next = new QToolButton(this);
    _prev = new QToolButton(this);
    for (QToolButton* button : {_next, _prev}) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    _next->setArrowType(Qt::RightArrow);
    _next->setText(QStringLiteral("Next"));
    _prev->setArrowType(Qt::LeftArrow);
    _prev->setText(QStringLiteral("Previous"));
    _next->setVisible(true);
    _next->setEnabled(false);
    _prev->setVisible(false);
    buttons->addWidget(_prev);
    buttons->addWidget(_next);

    showStep(0);

    connect(_next, &QToolButton::clicked, this, &QPageWidget::onNextTriggered);
    connect(_prev, &QToolButton::clicked, this, &QPageWidget::onPrevTriggered);
}

void QPageWidget::connectPage(QPage* page) {
    connect(page, &QPage::readyToProceed, this, &QPageWidget::onPageReadyToProceed);
    connect(page, &QPage::resetReadyToProceed, this, &QPageWidget::onPageRequestReset);
}

void QPageWidget::showStep(int page) {
    _label->setText(QStringLiteral("Step %1 of %2").arg(page + 1).arg(_pages.size()));
}

void QPageWidget::addPage(QPage* page) {
    if (page == nullptr) {
        return;
    }
    const bool first = _pages.isEmpty();
    _pages.append(page);
    connectPage(page);
    _stack->addWidget(page);
    _group->setTitle(_pages.at(_current)->getTitle());
    _ready.append(false);
    showStep(_current);
    if (first) {
        QMetaObject::invokeMethod(page, "isCurrentPage");
    }
}

void QPageWidget::onNextTriggered() {
    if (_current < _pages.size() - 1) {
        goToPage(_current + 1);
    }
}

void QPageWidget::onPrevTriggered() {
    if (_current > 0) {
        goToPage(_current - 1);
    }
}

void QPageWidget::goToPage(int page) {
    if (_pages.isEmpty()) {
        return;
    }
    const int old = _current;
    const int count = _pages.size();
    QPage* target = _pages.at(page);
    showStep(page);
    _stack->setCurrentWidget(target);
    _group->setTitle(target->getTitle());
    QMetaObject::invokeMethod(target, "isCurrentPage");

    if (page < old) {
        _next->setEnabled(true);
        if (page == 0) {
            _prev->hide();
        }
        if (_next->isHidden()) {
            _next->show();
        }
    } else if (old < page && page < count - 1) {
        _next->show();
        _next->setEnabled(_ready.at(page));
    } else {
        _next->hide();
    }
    if (page > 0) {
        _prev->show();
    }
    _current = page;
}

void QPageWidget::onPageReadyToProceed(QPage* page) { setReady(page, true); }

void QPageWidget::onPageRequestReset(QPage* page) { setReady(page, false); }

void QPageWidget::setReady(QPage* page, bool ready) {
    const int index = _pages.indexOf(page);
    if (index < 0) {
        return;
    }
    _ready[index] = ready;
    if (index == _current) {
        _next->setEnabled(ready);
    }
}
