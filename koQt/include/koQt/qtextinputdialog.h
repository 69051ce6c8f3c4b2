#pragma once

#include <koQt/export.h>

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QStatusBar;
class QWidget;

// A small modal dialog asking for a short name-like text (at most 30 characters from a set
// chosen by flags, plus hyphen and underscore) or for a choice from a list. "Ok" is refused,
// with a red message at the bottom, on an empty text or one equal (ignoring case) to a
// forbidden text.
class KO_QT_EXPORT QTextInputDialog : public QDialog {
    Q_OBJECT

  public:
    enum InputType {
        Letters = 1,
        Digits = 2,
        // Part of the default set; hyphen and underscore are always admitted, so it adds no
        // characters of its own.
        Symbols = 4,
        Whitespace = 8,
    };

    QTextInputDialog(QWidget* parent = nullptr);
    QTextInputDialog(QTextInputDialog::InputType types, QWidget* parent);
    QTextInputDialog(QStringList items, QWidget* parent);

    // Without items, sets the characters the text may hold.
    void setInputTypes(QTextInputDialog::InputType types);
    void setLabelText(const QString& text) const;
    void setMatchErrorMessage(const QString& message);
    void setInputTextComparisons(QStringList comparisons);
    QString getInputText();

  private slots:
    void onComboBoxTextChanged(QString text);

  private:
    void done(int r) override;
    void build();
    void refuse(const QString& message);
    void hideMessage();

    QTextInputDialog::InputType _types;
    QLabel* _label;
    QComboBox* _comboBox;
    QStatusBar* _statusBar;
    QStringList _items;
    QStringList _comparisons;
    QString _matchErrorMessage;
    int _heightWithoutMessage = 0;
};

KO_QT_EXPORT QTextInputDialog::InputType operator|(QTextInputDialog::InputType a,
                                                   QTextInputDialog::InputType b);

// One-call forms of QTextInputDialog. Both return the current text whether the dialog was
// accepted or not; *ok (when given) tells whether it was accepted with a text. A parent
// destroyed while the dialog runs ends it as if it had been cancelled.
class KO_QT_EXPORT QTextInput {
  public:
    static QString getText(QWidget* parent, const QString& title, const QString& label,
                           QTextInputDialog::InputType types = QTextInputDialog::Letters |
                                                               QTextInputDialog::Digits |
                                                               QTextInputDialog::Symbols,
                           bool* ok = nullptr, QStringList comparisons = QStringList(),
                           const QString& matchError = QString());
    static QString getItem(QWidget* parent, const QStringList& items, const QString& title,
                           const QString& label, bool* ok = nullptr,
                           QTextInputDialog::InputType types = QTextInputDialog::Letters |
                                                               QTextInputDialog::Digits |
                                                               QTextInputDialog::Symbols);
};
