#include <koQt/qtextinputdialog.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <functional>

namespace {

using Type = QTextInputDialog::InputType;

struct ValidatorCase {
    const char* name;
    int types;
    QString text;
    bool admitted;
};

void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

class TextInputValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(TextInputValidatorTest, AdmitsTheCharacterSetOfTheTypes) {
    const ValidatorCase& c = GetParam();
    QTextInputDialog dialog(Type(c.types), nullptr);
    const QValidator* validator = dialog.findChild<QComboBox*>()->validator();
    ASSERT_NE(validator, nullptr);
    QString text = c.text;
    int pos = text.size();
    EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.admitted);
}

const QString k30 = QString(30, QLatin1Char('a'));
const QString k31 = QString(31, QLatin1Char('a'));

INSTANTIATE_TEST_SUITE_P(
    Types, TextInputValidatorTest,
    ::testing::Values(ValidatorCase{"DefaultNameLike", 7, QStringLiteral("Scan-01_b"), true},
                      ValidatorCase{"DefaultEmpty", 7, QString(), true},
                      ValidatorCase{"DefaultThirtyChars", 7, k30, true},
                      ValidatorCase{"DefaultThirtyOneChars", 7, k31, false},
                      ValidatorCase{"DefaultSpace", 7, QStringLiteral("a b"), false},
                      ValidatorCase{"DefaultDot", 7, QStringLiteral("a.b"), false},
                      ValidatorCase{"DefaultAccent", 7, QStringLiteral("\u00e9"), false},
                      ValidatorCase{"LettersWhitespaceSpace", 1 | 8, QStringLiteral("ab cd-e_f"),
                                    true},
                      ValidatorCase{"LettersWhitespaceDigit", 1 | 8, QStringLiteral("ab1"), false},
                      ValidatorCase{"LettersDigit", 1, QStringLiteral("a1"), false},
                      ValidatorCase{"DigitsOnly", 2, QStringLiteral("0-9_"), true},
                      ValidatorCase{"DigitsLetter", 2, QStringLiteral("1a"), false},
                      ValidatorCase{"SymbolsHyphenUnderscore", 4, QStringLiteral("-_"), true},
                      ValidatorCase{"SymbolsLetter", 4, QStringLiteral("a"), false},
                      ValidatorCase{"SymbolsDigit", 4, QStringLiteral("1"), false},
                      ValidatorCase{"WhitespaceOnly", 8, QStringLiteral(" -\t"), true},
                      ValidatorCase{"WhitespaceLetter", 8, QStringLiteral("a"), false}),
    [](const ::testing::TestParamInfo<ValidatorCase>& info) {
        return std::string(info.param.name);
    });

TEST(TextInputDialog, FlagsCombineAndDefaultIsSeven) {
    EXPECT_EQ(int(QTextInputDialog::Letters | QTextInputDialog::Digits | QTextInputDialog::Symbols),
              7);
    EXPECT_EQ(int(QTextInputDialog::Letters | QTextInputDialog::Whitespace), 9);
}

class TextInputDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QComboBox* combo() { return dialog.findChild<QComboBox*>(); }
    QStatusBar* status() { return dialog.findChild<QStatusBar*>(); }
    void type(const QString& text) { QTest::keyClicks(combo()->lineEdit(), text); }
    void clear() { combo()->lineEdit()->clear(); }
    void pressOk() {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }

    QTextInputDialog dialog;
};

TEST_F(TextInputDialogTest, StopsTypingAtThirtyCharacters) {
    type(QString(35, QLatin1Char('x')));
    EXPECT_EQ(dialog.getInputText(), QString(30, QLatin1Char('x')));
    type(QStringLiteral(" "));
    EXPECT_EQ(dialog.getInputText().size(), 30);
}

TEST_F(TextInputDialogTest, RefusesAnEmptyText) {
    EXPECT_TRUE(status()->isHidden());
    EXPECT_EQ(status()->styleSheet(), QStringLiteral("color: red"));
    EXPECT_EQ(status()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(status()->isSizeGripEnabled());
    pressOk();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(status()->isVisible());
    EXPECT_EQ(status()->currentMessage(), QStringLiteral("Input cannot be empty."));

    type(QStringLiteral("a"));  // an edit takes the refusal away
    EXPECT_TRUE(status()->isHidden());
    EXPECT_TRUE(status()->currentMessage().isEmpty());
}

TEST_F(TextInputDialogTest, RefusesAForbiddenTextIgnoringCase) {
    dialog.setInputTextComparisons({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    dialog.setMatchErrorMessage(QStringLiteral("This name is taken."));
    type(QStringLiteral("bETA"));
    pressOk();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(status()->currentMessage(), QStringLiteral("This name is taken."));

    type(QStringLiteral("2"));
    EXPECT_TRUE(status()->isHidden());
    pressOk();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The rightmost column of the red message as the status bar paints it.
int messageRight(QStatusBar* bar) {
    const QImage image = bar->grab().toImage();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
                right = std::max(right, x);
            }
        }
    }
    return right;
}

TEST_F(TextInputDialogTest, DefaultSizeShowsALongNameAndTheWholeMessage) {
    const QString name = QStringLiteral("CALIBRATION_RUN_2024_DETECTOR7");
    ASSERT_EQ(name.size(), 30);
    type(name);
    QLineEdit* edit = combo()->lineEdit();
    EXPECT_EQ(edit->text(), name);
    // Not scrolled and not cut: the first character is at the left edge, the end before the
    // right one.
    const int middle = edit->height() / 2;
    EXPECT_EQ(edit->cursorPositionAt(QPoint(edit->contentsRect().left() + 2, middle)), 0);
    EXPECT_EQ(edit->cursorPositionAt(QPoint(edit->contentsRect().right() - 2, middle)), 30);

    const QString message = QStringLiteral("A protocol of this name exists already.");
    dialog.setInputTextComparisons({name});
    dialog.setMatchErrorMessage(message);
    const int height = dialog.height();
    pressOk();
    ASSERT_TRUE(status()->isVisible());
    EXPECT_GT(dialog.height(), height);
    EXPECT_GE(messageRight(status()), status()->fontMetrics().horizontalAdvance(message));

    QTest::keyClick(edit, Qt::Key_Backspace);  // an edit hides the message: its room goes too
    EXPECT_TRUE(status()->isHidden());
    EXPECT_EQ(dialog.height(), height);
}

TEST_F(TextInputDialogTest, CancelClosesWhateverTheText) {
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(TextInputDialog, ItemsAreAFixedChoice) {
    QTextInputDialog dialog(QStringList{QStringLiteral("red"), QStringLiteral("green blue")},
                            nullptr);
    auto* combo = dialog.findChild<QComboBox*>();
    EXPECT_FALSE(combo->isEditable());
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("red"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("green blue"));
    dialog.setLabelText(QStringLiteral("Colour"));
    dialog.setInputTypes(QTextInputDialog::Digits);
    combo->setCurrentIndex(1);
    EXPECT_EQ(dialog.getInputText(), QStringLiteral("green blue"));
}

// Runs action on the modal dialog once it is up.
void onceModal(std::function<void(QTextInputDialog*)> action) {
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* dialog = qobject_cast<QTextInputDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(dialog);
        }
    });
    poll->start();
}

void typeInto(QTextInputDialog* dialog, const QString& text) {
    QTest::keyClicks(dialog->findChild<QComboBox*>()->lineEdit(), text);
}

TEST(TextInput, GetTextCancelledReturnsTheTypedText) {
    onceModal([](QTextInputDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New scan"));
        typeInto(dialog, QStringLiteral("scan_7"));
        dialog->reject();
    });
    bool ok = true;
    const QString text =
        QTextInput::getText(nullptr, QStringLiteral("New scan"), QStringLiteral("Name:"),
                            QTextInputDialog::Letters | QTextInputDialog::Digits, &ok);
    EXPECT_EQ(text, QStringLiteral("scan_7"));
    EXPECT_FALSE(ok);
}

TEST(TextInput, GetTextAcceptedAfterARefusal) {
    onceModal([](QTextInputDialog* dialog) {
        typeInto(dialog, QStringLiteral("TAKEN"));
        dialog->accept();
        EXPECT_EQ(dialog->findChild<QStatusBar*>()->currentMessage(),
                  QStringLiteral("Already there"));
        typeInto(dialog, QStringLiteral(" two"));
        dialog->accept();
    });
    bool ok = false;
    const QString text =
        QTextInput::getText(nullptr, QStringLiteral("Rename"), QStringLiteral("Name:"),
                            QTextInputDialog::Letters | QTextInputDialog::Whitespace, &ok,
                            {QStringLiteral("taken")}, QStringLiteral("Already there"));
    EXPECT_EQ(text, QStringLiteral("TAKEN two"));
    EXPECT_TRUE(ok);
}

TEST(TextInput, GetItemReturnsTheChosenItem) {
    onceModal([](QTextInputDialog* dialog) {
        dialog->findChild<QComboBox*>()->setCurrentIndex(2);
        dialog->accept();
    });
    bool ok = false;
    const QString item = QTextInput::getItem(
        nullptr, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three 3")},
        QStringLiteral("Pick"), QStringLiteral("Item:"), &ok);
    EXPECT_EQ(item, QStringLiteral("three 3"));
    EXPECT_TRUE(ok);
}

// A parent destroyed while its dialog runs takes the dialog with it: the call ends as cancelled
// with the text last seen, and nothing is freed twice.
class TextInputParentGone : public ::testing::TestWithParam<bool> {};

TEST_P(TextInputParentGone, EndsAsCancelled) {
    const bool items = GetParam();
    auto* parent = new QWidget();
    onceModal([parent, items](QTextInputDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), parent);
        if (items) {
            dialog->findChild<QComboBox*>()->setCurrentIndex(1);
        } else {
            typeInto(dialog, QStringLiteral("half_typed"));
        }
        delete parent;
    });
    bool ok = true;
    const QString text =
        items ? QTextInput::getItem(parent, {QStringLiteral("one"), QStringLiteral("two")},
                                    QStringLiteral("Pick"), QStringLiteral("Item:"), &ok)
              : QTextInput::getText(parent, QStringLiteral("Name"), QStringLiteral("Name:"),
                                    QTextInputDialog::Letters, &ok);
    EXPECT_EQ(text, items ? QStringLiteral("two") : QStringLiteral("half_typed"));
    EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(Calls, TextInputParentGone, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "GetItem" : "GetText");
                         });

}  // namespace
