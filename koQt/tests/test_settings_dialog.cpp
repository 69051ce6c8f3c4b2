#include <koQt/qsettingscategory.h>
#include <koQt/qsettingscategorywidget.h>
#include <koQt/qsettingsdialog.h>
#include <koQt/qsettingsentry.h>
#include <koQt/qsettingsgroupwidget.h>
#include <koQt/qsettingsloader.h>

#include <gtest/gtest.h>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

namespace {

using Properties = QHash<QString, QVariant>;

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

// Settings in a temporary INI file. Values stored before the dialog is built are read back
// from the file, as after a restart of the host.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void store(const QString& key, const QVariant& value) { settings->setValue(key, value); }
    // Writes what is stored and reopens the file, so that values come back as its text.
    void reopen() {
        settings->sync();
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    QVariant stored(const QString& key) {
        settings->sync();
        return QSettings(path, QSettings::IniFormat).value(key);
    }
    QByteArray fileContents() {
        settings->sync();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QSettingsLoader* loader(const QString& key) {
        loaders.emplace_back(settings.get(), key);
        return &loaders.back();
    }
    QSettingsEntry entry(QSettingsEntry::EntryType type, const QString& key, const QString& name,
                         QSettingsCategory* page, QSettingsCategory* tab = nullptr,
                         const Properties& properties = {}, bool optional = false) {
        return QSettingsEntry(type, loader(key), page, name, optional,
                              name + QStringLiteral(" tip"), properties, tab);
    }

    // Two pages, General with the tabs General, Advanced and Paths, Display with one tab.
    QList<QSettingsEntry> sampleEntries() {
        return {
            entry(QSettingsEntry::IntValue, "int", "Iterations", &general, nullptr,
                  {{"minimum", -10}, {"maximum", 1000}, {"suffix", " px"}}),
            entry(QSettingsEntry::DoubleValue, "double", "Gain", &general, nullptr,
                  {{"decimals", 3}, {"maximum", 10.0}}),
            entry(QSettingsEntry::TextValue, "text", "Title", &general, &advanced),
            entry(QSettingsEntry::TextValue, "comment", "Comment", &general, &advanced, {}, true),
            entry(QSettingsEntry::BoolValue, "bool", "Enabled", &display),
            entry(QSettingsEntry::IntChoice, "intChoice", "Depth", &display, nullptr,
                  {{"currentData", QVariantList{8, 16, 32}}}),
            entry(QSettingsEntry::DoubleChoice, "doubleChoice", "Scale", &display, nullptr,
                  {{"CurrentData", QVariantList{0.5, 1.0, 2.0}}}),
            entry(QSettingsEntry::TextChoice, "textChoice", "Palette", &display, nullptr,
                  {{"currentdata", QVariantList{"grey", "jet"}}}),
            entry(QSettingsEntry::FilePath, "file", "Log file", &general, &paths),
            entry(QSettingsEntry::DirectoryPath, "dir", "Output", &general, &paths),
        };
    }
    void storeSample() {
        store("int", 42);
        store("double", 2.5);
        store("text", "hello");
        store("comment", "note");
        store("bool", true);
        store("intChoice", 16);
        store("doubleChoice", 2.0);
        store("textChoice", "jet");
        store("file", "/tmp/a.log");
        store("dir", "/tmp");
        reopen();
    }

    // The editor of the row labelled name (or the check box carrying it).
    template <typename Editor>
    Editor* editor(QSettingsDialog& dialog, const QString& name) {
        for (Editor* candidate : dialog.findChildren<Editor*>()) {
            if (candidate->toolTip() == name + QStringLiteral(" tip")) {
                return candidate;
            }
        }
        return nullptr;
    }
    static QStackedWidget* pageStack(QSettingsDialog& dialog) {
        return dialog.findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    static QListWidget* categoryList(QSettingsDialog& dialog) {
        return dialog.findChild<QListWidget*>();
    }
    static QPushButton* button(QSettingsDialog& dialog, const QString& text) {
        for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }
    static QTabWidget* tabs(QSettingsDialog& dialog, int page) {
        return pageStack(dialog)->widget(page)->findChild<QTabWidget*>();
    }
    static QStringList tabTexts(QTabWidget* tabWidget) {
        QStringList texts;
        for (int i = 0; i < tabWidget->count(); ++i) {
            texts << tabWidget->tabText(i);
        }
        return texts;
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.ini"));
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    std::deque<QSettingsLoader> loaders;
    QSettingsCategory general{QStringLiteral("General"), QPixmap()};
    QSettingsCategory display{QStringLiteral("Display"), QPixmap()};
    QSettingsCategory advanced{QStringLiteral("Advanced"), QPixmap()};
    QSettingsCategory paths{QStringLiteral("Paths"), QPixmap()};
};

TEST_F(SettingsDialogTest, FrameHasListPagesAndButtons) {
    QSettingsDialog dialog({}, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.minimumSize(), QSize(600, 400));
    QListWidget* list = categoryList(dialog);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->maximumWidth(), 150);
    EXPECT_EQ(list->sizePolicy(), QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
    QStackedWidget* stack = pageStack(dialog);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->minimumWidth(), 350);
    EXPECT_EQ(stack->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    EXPECT_EQ(stack->count(), 0);
    QPushButton* ok = button(dialog, QStringLiteral("Ok"));
    QPushButton* cancel = button(dialog, QStringLiteral("Cancel"));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    dialog.show();
    EXPECT_LT(ok->x(), cancel->x());
    EXPECT_GT(ok->x(), dialog.width() / 2);
}

TEST_F(SettingsDialogTest, PagesAndTabsFollowFirstOccurrence) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    QListWidget* list = categoryList(dialog);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("General"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Display"));
    ASSERT_EQ(pageStack(dialog)->count(), 2);
    auto* page = qobject_cast<QSettingsCategoryWidget*>(pageStack(dialog)->widget(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("General"));
    EXPECT_EQ(page->sizePolicy(), QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    EXPECT_EQ(tabTexts(tabs(dialog, 0)),
              (QStringList{QStringLiteral("General"), QStringLiteral("Advanced"),
                           QStringLiteral("Paths")}));
    EXPECT_EQ(tabTexts(tabs(dialog, 1)), QStringList{QStringLiteral("Display")});
    auto* tab = qobject_cast<QSettingsGroupWidget*>(tabs(dialog, 0)->widget(1));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->title(), QStringLiteral("Advanced"));
    EXPECT_EQ(tab->sizePolicy(),
              QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));
}

TEST_F(SettingsDialogTest, CategoriesAreToldApartByObjectNotName) {
    QSettingsCategory twin(QStringLiteral("General"), QPixmap());
    QSettingsCategory twinTab(QStringLiteral("Advanced"), QPixmap());
    QSettingsDialog dialog({entry(QSettingsEntry::IntValue, "a", "A", &general, &advanced),
                            entry(QSettingsEntry::IntValue, "b", "B", &twin),
                            entry(QSettingsEntry::IntValue, "c", "C", &general, &twinTab),
                            entry(QSettingsEntry::IntValue, "d", "D", &general, &advanced)},
                           nullptr);
    ASSERT_EQ(categoryList(dialog)->count(), 2);
    EXPECT_EQ(categoryList(dialog)->item(1)->text(), QStringLiteral("General"));
    EXPECT_EQ(tabTexts(tabs(dialog, 0)),
              (QStringList{QStringLiteral("Advanced"), QStringLiteral("Advanced")}));
    EXPECT_EQ(tabTexts(tabs(dialog, 1)), QStringList{QStringLiteral("General")});
    EXPECT_EQ(tabs(dialog, 0)->widget(0)->findChildren<QSpinBox*>().size(), 2);
}

TEST_F(SettingsDialogTest, SelectingARowShowsItsPage) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    EXPECT_EQ(categoryList(dialog)->currentRow(), -1);
    EXPECT_EQ(pageStack(dialog)->currentIndex(), 0);
    categoryList(dialog)->setCurrentRow(1);
    EXPECT_EQ(pageStack(dialog)->currentIndex(), 1);
    QMetaObject::invokeMethod(&dialog, "onCurrentRowChanged", Q_ARG(int, 2));
    QMetaObject::invokeMethod(&dialog, "onCurrentRowChanged", Q_ARG(int, -1));
    EXPECT_EQ(pageStack(dialog)->currentIndex(), 1);
    categoryList(dialog)->setCurrentRow(0);
    EXPECT_EQ(pageStack(dialog)->currentIndex(), 0);
}

TEST_F(SettingsDialogTest, RowsHaveLabelsEditorsAndFileButtons) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    auto* tab = qobject_cast<QSettingsGroupWidget*>(tabs(dialog, 0)->widget(2));
    ASSERT_NE(tab, nullptr);
    QStringList labels;
    for (QLabel* label : tab->findChildren<QLabel*>()) {
        labels << label->text();
        EXPECT_EQ(label->maximumWidth(), 100);
        EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_EQ(label->sizePolicy(),
                  QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed));
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Log file:"), QStringLiteral("Output:")}));
    const QList<QPushButton*> fileButtons = tab->findChildren<QPushButton*>();
    ASSERT_EQ(fileButtons.size(), 2);
    for (QPushButton* fileButton : fileButtons) {
        EXPECT_EQ(fileButton->text(), QStringLiteral("..."));
        EXPECT_EQ(fileButton->maximumWidth(), 30);
        EXPECT_EQ(fileButton->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    }
    auto* group = tab->findChild<QButtonGroup*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent(), tab);
    EXPECT_EQ(group->buttons().size(), 2);

    QCheckBox* enabled = editor<QCheckBox>(dialog, QStringLiteral("Enabled"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->text(), QStringLiteral("Enabled"));
    QStringList displayLabels;
    for (QLabel* label : tabs(dialog, 1)->widget(0)->findChildren<QLabel*>()) {
        displayLabels << label->text();
    }
    EXPECT_EQ(displayLabels, (QStringList{QStringLiteral("Depth:"), QStringLiteral("Scale:"),
                                          QStringLiteral("Palette:")}));
}

TEST_F(SettingsDialogTest, LongLabelsAndTitlesAreNotCut) {
    QSettingsCategory acquisition(QStringLiteral("Acquisition and calibration"), QPixmap());
    QSettingsDialog dialog(
        {entry(QSettingsEntry::DirectoryPath, "in", "Incoming folder", &acquisition),
         entry(QSettingsEntry::IntValue, "n", "Frames", &acquisition),
         entry(QSettingsEntry::TextValue, "t", "Operator", &acquisition)},
        nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QWidget* page = pageStack(dialog)->widget(0);
    QLabel* title = page->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Acquisition and calibration"));
    EXPECT_GE(title->width(), title->sizeHint().width());

    const QList<QLabel*> labels = tabs(dialog, 0)->widget(0)->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels.at(0)->text(), QStringLiteral("Incoming folder:"));
    for (QLabel* label : labels) {
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // One width for the whole tab, so that the editors can start in one column.
        EXPECT_EQ(label->maximumWidth(), labels.at(0)->maximumWidth());
    }
    EXPECT_GT(labels.at(0)->maximumWidth(), 100);

    QListWidget* list = categoryList(dialog);
    EXPECT_GT(list->maximumWidth(), 150);
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
}

TEST_F(SettingsDialogTest, UiPropertiesAndToolTipsReachTheEditors) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    QSpinBox* iterations = editor<QSpinBox>(dialog, QStringLiteral("Iterations"));
    ASSERT_NE(iterations, nullptr);
    EXPECT_EQ(iterations->minimum(), -10);
    EXPECT_EQ(iterations->maximum(), 1000);
    EXPECT_EQ(iterations->suffix(), QStringLiteral(" px"));
    QDoubleSpinBox* gain = editor<QDoubleSpinBox>(dialog, QStringLiteral("Gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->decimals(), 3);
    QComboBox* scale = editor<QComboBox>(dialog, QStringLiteral("Scale"));
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->count(), 3);
    EXPECT_EQ(scale->itemText(0), QStringLiteral("0.5"));
    EXPECT_EQ(scale->itemData(2), QVariant(2.0));
    EXPECT_EQ(editor<QComboBox>(dialog, QStringLiteral("Palette"))->count(), 2);

    // "currentData" fills only a combo box; another key on any editor is a property.
    QSettingsDialog other({entry(QSettingsEntry::TextValue, "t", "Name", &general, nullptr,
                                 {{"currentData", QVariantList{1, 2}}, {"flavour", "sweet"}})},
                          nullptr);
    QLineEdit* name = editor<QLineEdit>(other, QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(name->property("currentData").isValid());
    EXPECT_EQ(name->property("flavour"), QVariant(QStringLiteral("sweet")));
}

TEST_F(SettingsDialogTest, EditorsAreLoadedFromTheStoredValues) {
    storeSample();
    QSettingsDialog dialog(sampleEntries(), nullptr);
    EXPECT_EQ(editor<QSpinBox>(dialog, "Iterations")->value(), 42);
    EXPECT_DOUBLE_EQ(editor<QDoubleSpinBox>(dialog, "Gain")->value(), 2.5);
    EXPECT_EQ(editor<QLineEdit>(dialog, "Title")->text(), QStringLiteral("hello"));
    EXPECT_EQ(editor<QLineEdit>(dialog, "Comment")->text(), QStringLiteral("note"));
    EXPECT_TRUE(editor<QCheckBox>(dialog, "Enabled")->isChecked());
    EXPECT_EQ(editor<QComboBox>(dialog, "Depth")->currentIndex(), 1);
    EXPECT_EQ(editor<QComboBox>(dialog, "Scale")->currentIndex(), 2);
    EXPECT_EQ(editor<QComboBox>(dialog, "Palette")->currentIndex(), 1);
    EXPECT_EQ(editor<QLineEdit>(dialog, "Log file")->text(), QStringLiteral("/tmp/a.log"));
    EXPECT_EQ(editor<QLineEdit>(dialog, "Output")->text(), QStringLiteral("/tmp"));
}

TEST_F(SettingsDialogTest, MissingOrUnreadableValuesLoadAsDefaults) {
    store("int", "not a number");
    store("textChoice", "viridis");
    reopen();
    QSettingsDialog dialog(sampleEntries(), nullptr);
    EXPECT_EQ(editor<QSpinBox>(dialog, "Iterations")->value(), 0);
    EXPECT_DOUBLE_EQ(editor<QDoubleSpinBox>(dialog, "Gain")->value(), 0.0);
    EXPECT_TRUE(editor<QLineEdit>(dialog, "Title")->text().isEmpty());
    EXPECT_TRUE(editor<QLineEdit>(dialog, "Log file")->text().isEmpty());
    EXPECT_FALSE(editor<QCheckBox>(dialog, "Enabled")->isChecked());
    EXPECT_EQ(editor<QComboBox>(dialog, "Depth")->currentIndex(), 0);
    EXPECT_EQ(editor<QComboBox>(dialog, "Palette")->currentIndex(), 0);
}

TEST_F(SettingsDialogTest, OkSavesEveryEditorAsItsTypeSays) {
    storeSample();
    QSettingsDialog dialog(sampleEntries(), nullptr);
    QSignalSpy saved(&dialog, &QSettingsDialog::saved);
    editor<QSpinBox>(dialog, "Iterations")->setValue(7);
    editor<QDoubleSpinBox>(dialog, "Gain")->setValue(1.25);
    editor<QLineEdit>(dialog, "Title")->clear();    // required: keeps "hello"
    editor<QLineEdit>(dialog, "Comment")->clear();  // optional: stores ""
    editor<QCheckBox>(dialog, "Enabled")->setChecked(false);
    editor<QComboBox>(dialog, "Depth")->setCurrentIndex(2);
    editor<QComboBox>(dialog, "Scale")->setCurrentIndex(0);
    editor<QComboBox>(dialog, "Palette")->setCurrentIndex(0);
    editor<QLineEdit>(dialog, "Log file")->clear();
    editor<QLineEdit>(dialog, "Output")->setText(QStringLiteral("/var"));
    button(dialog, QStringLiteral("Ok"))->click();

    ASSERT_EQ(saved.count(), 1);
    EXPECT_TRUE(saved.first().at(0).toBool());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored("int").toInt(), 7);
    EXPECT_DOUBLE_EQ(stored("double").toDouble(), 1.25);
    EXPECT_EQ(stored("text").toString(), QStringLiteral("hello"));
    EXPECT_TRUE(stored("comment").isValid());
    EXPECT_EQ(stored("comment").toString(), QString());
    EXPECT_FALSE(stored("bool").toBool());
    EXPECT_EQ(stored("intChoice").toInt(), 32);
    EXPECT_DOUBLE_EQ(stored("doubleChoice").toDouble(), 0.5);
    EXPECT_EQ(stored("textChoice").toString(), QStringLiteral("grey"));
    EXPECT_TRUE(stored("file").isValid());
    EXPECT_EQ(stored("file").toString(), QString());
    EXPECT_EQ(stored("dir").toString(), QStringLiteral("/var"));
}

TEST_F(SettingsDialogTest, UnmatchedChoiceKeepsAndSavesTheFirstItem) {
    store("intChoice", 12);
    reopen();
    QSettingsDialog dialog(sampleEntries(), nullptr);
    EXPECT_EQ(editor<QComboBox>(dialog, "Depth")->currentIndex(), 0);
    button(dialog, QStringLiteral("Ok"))->click();
    EXPECT_EQ(stored("intChoice").toInt(), 8);
}

TEST_F(SettingsDialogTest, RequiredTextNeverStoredStaysUnstored) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    button(dialog, QStringLiteral("Ok"))->click();
    EXPECT_FALSE(stored("text").isValid());
    EXPECT_TRUE(stored("comment").isValid());
}

TEST_F(SettingsDialogTest, CancelWritesNothing) {
    storeSample();
    const QByteArray before = fileContents();
    QSettingsDialog dialog(sampleEntries(), nullptr);
    QSignalSpy saved(&dialog, &QSettingsDialog::saved);
    QSignalSpy canceled(&dialog, &QSettingsDialog::canceled);
    dialog.show();
    editor<QSpinBox>(dialog, "Iterations")->setValue(7);
    editor<QLineEdit>(dialog, "Comment")->clear();
    QTest::mouseClick(button(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(fileContents(), before);
    // Not rebuilt: shown again, it still holds the edits.
    dialog.show();
    EXPECT_EQ(editor<QSpinBox>(dialog, "Iterations")->value(), 7);
}

TEST_F(SettingsDialogTest, OkOnAShownDialogClosesItAccepted) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    QTest::mouseClick(button(dialog, QStringLiteral("Ok")), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rejected.count(), 0);
}

TEST_F(SettingsDialogTest, EntriesSharingALoaderSaveTheLastValue) {
    QSettingsLoader* shared = loader(QStringLiteral("shared"));
    QList<QSettingsEntry> entries;
    for (int i = 0; i < 20; ++i) {
        entries << QSettingsEntry(QSettingsEntry::IntValue, shared, &general,
                                  QStringLiteral("Value %1").arg(i), false,
                                  QStringLiteral("Value %1 tip").arg(i), {}, nullptr);
    }
    QSettingsDialog dialog(entries, nullptr);
    for (int i = 0; i < 20; ++i) {
        editor<QSpinBox>(dialog, QStringLiteral("Value %1").arg(i))->setValue(i + 1);
    }
    button(dialog, QStringLiteral("Ok"))->click();
    EXPECT_EQ(stored("shared").toInt(), 20);
}

TEST_F(SettingsDialogTest, EntriesWithoutCategoryOrLoaderAreSafe) {
    store("kept", 5);
    QSettingsDialog dialog({QSettingsEntry(QSettingsEntry::IntValue, loader("skipped"), nullptr,
                                           "Skipped", false, "Skipped tip", {}, nullptr),
                            QSettingsEntry(QSettingsEntry::IntValue, nullptr, &general, "Unbound",
                                           false, "Unbound tip", {}, nullptr),
                            entry(QSettingsEntry::IntValue, "kept", "Kept", &general)},
                           nullptr);
    EXPECT_EQ(categoryList(dialog)->count(), 1);
    EXPECT_EQ(editor<QSpinBox>(dialog, "Skipped"), nullptr);
    QSpinBox* unbound = editor<QSpinBox>(dialog, "Unbound");
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(editor<QSpinBox>(dialog, "Kept")->value(), 5);
    unbound->setValue(9);
    editor<QSpinBox>(dialog, "Kept")->setValue(6);
    button(dialog, QStringLiteral("Ok"))->click();
    EXPECT_EQ(stored("kept").toInt(), 6);
    EXPECT_FALSE(stored("skipped").isValid());
}

TEST_F(SettingsDialogTest, UnknownTypeGetsNoEditorAndNoRow) {
    QSettingsGroupWidget tab(QStringLiteral("Tab"));
    const auto unknown = static_cast<QSettingsEntry::EntryType>(9);
    EXPECT_EQ(tab.addEntry(entry(unknown, "x", "Unknown", &general)), nullptr);
    EXPECT_TRUE(tab.findChildren<QWidget*>().isEmpty());
    QSettingsDialog dialog({entry(unknown, "x", "Unknown", &general)}, nullptr);
    button(dialog, QStringLiteral("Ok"))->click();
    EXPECT_FALSE(stored("x").isValid());
}

TEST_F(SettingsDialogTest, TitlesOfPagesAndTabs) {
    QSettingsCategoryWidget page(QStringLiteral("First"));
    auto* label = page.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("First"));
    EXPECT_EQ(label->styleSheet(), QStringLiteral("font-weight: bold; color: black"));
    EXPECT_EQ(label->maximumWidth(), 150);
    page.setTitle(QStringLiteral("Second"));
    EXPECT_EQ(page.title(), QStringLiteral("Second"));
    EXPECT_EQ(label->text(), QStringLiteral("Second"));
    QWidget* editor = page.addEntry(entry(QSettingsEntry::BoolValue, "b", "Flag", &general));
    ASSERT_NE(qobject_cast<QCheckBox*>(editor), nullptr);
    auto* tabWidget = page.findChild<QTabWidget*>();
    EXPECT_EQ(tabTexts(tabWidget), QStringList{QStringLiteral("Second")});
    auto* tab = qobject_cast<QSettingsGroupWidget*>(tabWidget->widget(0));
    tab->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(tab->title(), QStringLiteral("Renamed"));
    EXPECT_EQ(tabWidget->tabText(0), QStringLiteral("Second"));
}

TEST_F(SettingsDialogTest, ShowAndExecKeepTheDialogAWindow) {
    QWidget host;
    QWidget other;
    host.show();
    QSettingsDialog dialog(sampleEntries(), nullptr);
    dialog.showSettings(&host);
    EXPECT_EQ(dialog.parentWidget(), &host);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();

    QTimer::singleShot(0, button(dialog, QStringLiteral("Ok")), &QPushButton::click);
    dialog.execSettings(&other);
    EXPECT_EQ(dialog.parentWidget(), &other);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SettingsDialogTest, DirectoryButtonOpensAnOwnedDirectoryDialog) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    QLineEdit* output = editor<QLineEdit>(dialog, "Output");
    output->setText(QStringLiteral("/somewhere"));
    auto* tab = qobject_cast<QSettingsGroupWidget*>(tabs(dialog, 0)->widget(2));
    const QList<QPushButton*> fileButtons = tab->findChildren<QPushButton*>();
    ASSERT_EQ(fileButtons.size(), 2);
    fileButtons.at(1)->click();

    QPointer<QFileDialog> fileDialog = tab->findChild<QFileDialog*>();
    ASSERT_FALSE(fileDialog.isNull());
    EXPECT_TRUE(fileDialog->isVisible());
    EXPECT_TRUE(fileDialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(fileDialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(fileDialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(fileDialog->options(), QFileDialog::ShowDirsOnly);
    EXPECT_EQ(fileDialog->windowFilePath(), QStringLiteral("/somewhere"));

    QTemporaryDir chosen;
    fileDialog->setDirectory(QFileInfo(chosen.path()).path());
    fileDialog->selectFile(chosen.path());
    QMetaObject::invokeMethod(fileDialog, "accept");
    EXPECT_EQ(output->text(), chosen.path());
    runDeferredDeletes();
    EXPECT_TRUE(fileDialog.isNull());
}

TEST_F(SettingsDialogTest, FileButtonOpensAnExistingFileDialog) {
    QSettingsDialog dialog(sampleEntries(), nullptr);
    auto* tab = qobject_cast<QSettingsGroupWidget*>(tabs(dialog, 0)->widget(2));
    tab->findChildren<QPushButton*>().at(0)->click();
    QPointer<QFileDialog> fileDialog = tab->findChild<QFileDialog*>();
    ASSERT_FALSE(fileDialog.isNull());
    EXPECT_EQ(fileDialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(fileDialog->options(), QFileDialog::DontResolveSymlinks);
    emit fileDialog->fileSelected(QStringLiteral("/tmp/chosen.log"));
    EXPECT_EQ(editor<QLineEdit>(dialog, "Log file")->text(), QStringLiteral("/tmp/chosen.log"));
    fileDialog->close();
    runDeferredDeletes();
    EXPECT_TRUE(fileDialog.isNull());
}
