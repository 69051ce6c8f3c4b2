#include <koQt/qtextinputdialog.h>

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

constexpr auto kDefaultTypes =
    QTextInputDialog::InputType(int{QTextInputDialog::Letters} | int{QTextInputDialog::Digits} |
                                int{QTextInputDialog::Symbols});

// The longest text the validator admits; the combo box is sized for it.
constexpr int kMaxLength = 30;
// QStatusBar draws its message 6 px from the left and keeps 12 px free at the right.
constexpr int kMessageMargins = 18;

// Runs a dialog made on the heap and deletes it; its text is the result whether it was accepted
// or not. A parent destroyed while the dialog runs takes the dialog with it: that counts as a
// cancel, with the text as it was last seen.
QString run(QTextInputDialog* created, bool* ok) {
    const QPointer<QTextInputDialog> dialog(created);
    QString text = dialog->getInputText();
    auto* comboBox = dialog->findChild<QComboBox*>();
    QObject::connect(comboBox, &QComboBox::currentTextChanged, comboBox,
                     [&text](const QString& current) { text = current; });
    const bool accepted = dialog->exec() == QDialog::Accepted && !dialog.isNull();
    if (!dialog.isNull()) {
        text = dialog->getInputText();
        delete dialog.data();
    }
    if (ok != nullptr) {
        *ok = accepted && !text.isEmpty();
    }
    return text;
}

}  // namespace

QTextInputDialog::InputType operator|(QTextInputDialog::InputType a,
                                      QTextInputDialog::InputType b) {
    return QTextInputDialog::InputType(static_cast<int>(a) | static_cast<int>(b));
}

QTextInputDialog::QTextInputDialog(QWidget* parent) : QDialog(parent), _types(kDefaultTypes) {
    build();
}

QTextInputDialog::QTextInputDialog(QTextInputDialog::InputType types, QWidget* parent)
    : QDialog(parent), _types(types) {
    build();
}

QTextInputDialog::QTextInputDialog(QStringList items, QWidget* parent)
    : QDialog(parent), _types(kDefaultTypes), _items(std::move(items)) {
    build();
}

void QTextInputDialog::build() {
    auto* layout = new QVBoxLayout(this);
    _label = new QLabel(this);
    _comboBox = new QComboBox(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    _statusBar = new QStatusBar(this);
    layout->addWidget(_label);
    layout->addWidget(_comboBox);
    layout->addWidget(buttons);
    layout->addWidget(_statusBar);

    QPalette palette = _statusBar->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    _statusBar->setPalette(palette);
    _statusBar->setStyleSheet(QStringLiteral("color: red"));
    _statusBar->setSizeGripEnabled(false);
    _statusBar->hide();

    if (_items.isEmpty()) {
        _comboBox->setEditable(true);
        // Wide enough for the longest name the validator admits, without scrolling.
        _comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        _comboBox->setMinimumContentsLength(kMaxLength);
    } else {
        _comboBox->insertItems(0, _items);
        _comboBox->setEditable(false);
    }

    _comboBox->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[a-zA-Z0-9\\-_]{0,30}$")), this));

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_comboBox, &QComboBox::currentTextChanged, this,
            &QTextInputDialog::onComboBoxTextChanged);

    setInputTypes(_types);
}

void QTextInputDialog::setInputTypes(QTextInputDialog::InputType types) {
    _types = types;
    if (!_items.isEmpty()) {
        return;
    }
    const bool letters = (types & Letters) != 0;
    const bool digits = (types & Digits) != 0;
    QString set;
    if (letters && digits) {
        set = QStringLiteral("a-zA-Z0-9");
    } else if (letters) {
        set = QStringLiteral("a-zA-Z");
    } else if (digits) {
        set = QStringLiteral("0-9");
    }
    if ((types & Whitespace) != 0) {
        set += QStringLiteral("\\s");
    }
    auto* validator =
        findChild<QRegularExpressionValidator*>(QString(), Qt::FindDirectChildrenOnly);
    if (validator != nullptr) {
        validator->setRegularExpression(
            QRegularExpression(QStringLiteral("^[%1\\-_]{0,30}$").arg(set)));
    }
}

void QTextInputDialog::setLabelText(const QString& text) const { _label->setText(text); }

void QTextInputDialog::setMatchErrorMessage(const QString& message) {
    _matchErrorMessage = message;
}

void QTextInputDialog::setInputTextComparisons(QStringList comparisons) {
    _comparisons = std::move(comparisons);
}

QString QTextInputDialog::getInputText() { return _comboBox->currentText(); }

void QTextInputDialog::refuse(const QString& message) {
    if (_statusBar->isHidden()) {
        // A dialog not yet shown has no height of its own yet: it takes its size hint then.
        _heightWithoutMessage = isVisible() ? height() : 0;
    }
    // The bar does not size itself for its message; the dialog grows to show all of it.
    _statusBar->setMinimumWidth(_statusBar->fontMetrics().horizontalAdvance(message) +
                                kMessageMargins);
    _statusBar->show();
    _statusBar->showMessage(message);
    layout()->activate();
}

void QTextInputDialog::hideMessage() {
    _statusBar->clearMessage();
    _statusBar->hide();
    _statusBar->setMinimumWidth(0);
    layout()->activate();
    // Back to the height the dialog had before the message took its room.
    if (_heightWithoutMessage > 0 && isVisible()) {
        resize(width(), qMax(_heightWithoutMessage, minimumHeight()));
    }
}

void QTextInputDialog::done(int r) {
    _statusBar->clearMessage();
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    const QString text = _comboBox->currentText();
    if (text.isEmpty()) {
        refuse(QStringLiteral("Input cannot be empty."));
        return;
    }
    for (const QString& comparison : qAsConst(_comparisons)) {
        if (comparison.compare(text, Qt::CaseInsensitive) == 0) {
            refuse(_matchErrorMessage);
            return;
        }
    }
    QDialog::done(QDialog::Accepted);
}

void QTextInputDialog::onComboBoxTextChanged(QString /*text*/) {
    // Visible in the dialog's eyes: the dialog itself may not be on screen yet.
    if (!_statusBar->isHidden()) {
        hideMessage();
    }
}

QString QTextInput::getText(QWidget* parent, const QString& title, const QString& label,
                            QTextInputDialog::InputType types, bool* ok, QStringList comparisons,
                            const QString& matchError) {
    auto* dialog = new QTextInputDialog(types, parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setInputTextComparisons(std::move(comparisons));
    dialog->setMatchErrorMessage(matchError);
    return run(dialog, ok);
}

QString QTextInput::getItem(QWidget* parent, const QStringList& items, const QString& title,
                            const QString& label, bool* ok, QTextInputDialog::InputType types) {
    auto* dialog = new QTextInputDialog(items, parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setInputTypes(types);
    return run(dialog, ok);
}
