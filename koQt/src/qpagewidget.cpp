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
    // A page is held once: the stack holds each widget once.
    for (QPage* page : qAsConst(pages)) {
        if (page != nullptr && !_pages.contains(page)) {
            _pages.append(page);
        }
    }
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
    // A single page is the last one: nothing to go on to.
    _next->setVisible(_pages.size() != 1);
    _next->setEnabled(false);
    _prev->setVisible(false);
    buttons->addWidget(_prev);
    buttons->addWidget(_next);

    showStep(0);

    connect(_next, &QToolButton::clicked, this, &QPageWidget::onNextTriggered);
    connect(_prev, &QToolButton::clicked, this, &QPageWidget::onPrevTriggered);
    // A page deleted by the host (or moved elsewhere) leaves the stack; it must leave the
    // container too, so that nothing dangles.
    connect(_stack, &QStackedWidget::widgetRemoved, this, &QPageWidget::forgetRemovedPages);
}

void QPageWidget::connectPage(QPage* page) {
    connect(page, &QPage::readyToProceed, this, &QPageWidget::onPageReadyToProceed);
    connect(page, &QPage::resetReadyToProceed, this, &QPageWidget::onPageRequestReset);
}

void QPageWidget::showStep(int page) {
    _label->setText(QStringLiteral("Step %1 of %2").arg(page + 1).arg(_pages.size()));
}

void QPageWidget::addPage(QPage* page) {
    if (page == nullptr || _pages.contains(page)) {
        return;
    }
    const bool first = _pages.isEmpty();
    const bool wasLast = !first && _current == _pages.size() - 1;
    _pages.append(page);
    connectPage(page);
    _stack->addWidget(page);
    _group->setTitle(_pages.at(_current)->getTitle());
    _ready.append(false);
    showStep(_current);
    if (first) {
        _next->setVisible(false);
        QMetaObject::invokeMethod(page, "isCurrentPage");
    } else if (wasLast) {
        _next->setEnabled(_ready.at(_current));
        _next->show();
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
    if (page < 0 || page >= _pages.size()) {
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

void QPageWidget::forgetRemovedPages() {
    // Only addresses are compared: a page being deleted is no longer a usable widget.
    int removedBefore = 0;
    bool currentGone = false;
    for (int i = _pages.size() - 1; i >= 0; --i) {
        if (_stack->indexOf(_pages.at(i)) >= 0) {
            continue;
        }
        currentGone = currentGone || i == _current;
        removedBefore += i < _current ? 1 : 0;
        _pages.removeAt(i);
        _ready.removeAt(i);
    }
    // As the stack does: the page that took the removed one's place, else the new last page.
    _current = qMax(0, qMin(_current - removedBefore, _pages.size() - 1));
    if (currentGone) {
        showCurrent();
        return;
    }
    showStep(_current);
    _prev->setVisible(_current > 0);
    if (_current == _pages.size() - 1) {
        _next->hide();
    }
}

void QPageWidget::showCurrent() {
    showStep(_current);
    _prev->setVisible(_current > 0);
    if (_pages.isEmpty()) {
        _group->setTitle(QString());
        _next->setEnabled(false);
        _next->show();
        return;
    }
    QPage* page = _pages.at(_current);
    _stack->setCurrentWidget(page);
    _group->setTitle(page->getTitle());
    _next->setEnabled(_ready.at(_current));
    _next->setVisible(_current < _pages.size() - 1);
    QMetaObject::invokeMethod(page, "isCurrentPage");
}
