#include <koQt/qlogdialog.h>

#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

#include <mutex>
#include <set>

// Qt's object hooks, the ones debugging tools attach to: called for every QObject made and
// destroyed, on whatever thread.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace {

// The QObjects alive while a test runs, so that it can tell that no loader outlived its work
// (a leak the sanitizer would blame on Qt, whose own leaks are suppressed).
class LiveObjects {
  public:
    LiveObjects() {
        std::lock_guard<std::mutex> lock(mutex);
        usable = qtHookData[kVersion] >= 1 && qtHookData[kSize] > kRemove &&
                 qtHookData[kAdd] == 0 && qtHookData[kRemove] == 0;
        if (usable) {
            qtHookData[kAdd] = reinterpret_cast<quintptr>(&added);
            qtHookData[kRemove] = reinterpret_cast<quintptr>(&removed);
        }
    }
    ~LiveObjects() {
        if (usable) {
            qtHookData[kAdd] = 0;
            qtHookData[kRemove] = 0;
        }
        std::lock_guard<std::mutex> lock(mutex);
        objects.clear();
    }

    bool isUsable() const { return usable; }

    int count(const char* className) const {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (QObject* object : objects) {
            n += object->inherits(className) ? 1 : 0;
        }
        return n;
    }

  private:
    static constexpr int kVersion = 0;
    static constexpr int kSize = 1;
    static constexpr int kAdd = 3;
    static constexpr int kRemove = 4;

    static void added(QObject* object) {
        std::lock_guard<std::mutex> lock(mutex);
        objects.insert(object);
    }
    static void removed(QObject* object) {
        std::lock_guard<std::mutex> lock(mutex);
        objects.erase(object);
    }

    static std::mutex mutex;
    static std::set<QObject*> objects;
    bool usable = false;
};

std::mutex LiveObjects::mutex;
std::set<QObject*> LiveObjects::objects;

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return path;
}

// What a busy dialog looked like when it was shown.
struct SeenProgress {
    QPointer<QProgressDialog> dialog;
    QString title;
    QString label;
    int minimum = -1;
    int maximum = -1;
    bool hasCancelButton = true;
    QWidget* parent = nullptr;
};

class ProgressWatcher : public QObject {
  public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* progress = qobject_cast<QProgressDialog*>(watched);
        if (progress != nullptr && event->type() == QEvent::Show) {
            seen.push_back({progress, progress->windowTitle(), progress->labelText(),
                            progress->minimum(), progress->maximum(),
                            progress->findChild<QPushButton*>() != nullptr,
                            progress->parentWidget()});
        }
        return false;
    }

    bool allGone() const {
        for (const SeenProgress& s : seen) {
            if (!s.dialog.isNull()) {
                return false;
            }
        }
        return true;
    }

    std::vector<SeenProgress> seen;
};

// Waits until every busy dialog is gone and every loader has deleted itself.
void waitForLoads(const ProgressWatcher& watcher, size_t loads, const LiveObjects& live) {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return watcher.seen.size() == loads && watcher.allGone(); }, 10000));
    if (live.isUsable()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.count("QLogLoader") == 0; }, 10000));
    }
}

class LogDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QPlainTextEdit* view() { return dialog->findChild<QPlainTextEdit*>(); }
    QLabel* label() { return dialog->findChild<QLabel*>(); }

    void settle(size_t loads) { waitForLoads(watcher, loads, live); }

    LiveObjects live;
    QTemporaryDir dir;
    QWidget host;
    ProgressWatcher watcher;
    std::unique_ptr<QLogDialog> dialog = std::make_unique<QLogDialog>(&host);
};

// The visual lines the view lays out for the block holding position.
int laidOutLines(QPlainTextEdit* view, int position) {
    const QTextBlock block = view->document()->findBlock(position);
    view->document()->documentLayout()->blockBoundingRect(block);  // lays the block out
    return block.layout()->lineCount();
}

class LogDialogWidthTest : public LogDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogDialogWidthTest, WidensToTheLongestLineUpToTheScreen) {
    const QByteArray longLine = QByteArray(GetParam(), 'w');
    const QByteArray content = "first line\n" + longLine + "\nlast line\n";
    const QString path = writeFile(dir, QStringLiteral("run.log"), content);

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Log Dialog"));
    EXPECT_EQ(dialog->minimumSize(), QSize(200, 600));
    EXPECT_TRUE(view()->isReadOnly());

    dialog->showLog(path);
    settle(1);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(view()->toPlainText(), QString::fromUtf8(content));
    EXPECT_EQ(label()->text(), QStringLiteral("Loaded File: ") + path);

    const int measured = QFontMetrics(view()->document()->defaultFont())
                             .size(0, QString::fromUtf8(longLine))
                             .width();
    const int screenWidth = dialog->screen()->availableGeometry().width();
    QCoreApplication::processEvents();  // the widened layout takes effect
    if (GetParam() < 100) {
        EXPECT_GE(view()->minimumWidth(), measured);
        EXPECT_GT(dialog->minimumWidth(), view()->minimumWidth());
        // Wide enough for real: the line is not wrapped.
        EXPECT_EQ(laidOutLines(view(), content.indexOf(longLine)), 4);
    } else {
        EXPECT_EQ(dialog->minimumWidth(), screenWidth);
        EXPECT_LT(view()->minimumWidth(), screenWidth);
    }

    const SeenProgress& busy = watcher.seen.front();
    EXPECT_EQ(busy.title, QStringLiteral("Opening File"));
    EXPECT_EQ(busy.label, QStringLiteral("Reading log file..."));
    EXPECT_EQ(busy.minimum, 0);
    EXPECT_EQ(busy.maximum, 0);
    EXPECT_FALSE(busy.hasCancelButton);
    EXPECT_EQ(busy.parent, &host);
}

INSTANTIATE_TEST_SUITE_P(LongLines, LogDialogWidthTest, ::testing::Values(25, 2000));

// A log of n numbered lines with two- and three-byte characters, so that pieces end inside
// characters as well as inside lines.
QByteArray numberedLines(int n, const char* ending = "\n") {
    QByteArray bytes;
    for (int i = 0; i < n; ++i) {
        bytes += "line " + QByteArray::number(i) + " \xc3\xa9t\xc3\xa9 \xe2\x82\xac " +
                 QByteArray(i % 97, 'x') + ending;
    }
    return bytes;
}

TEST_F(LogDialogTest, KeepsThirtyTwoLinesPerBlock) {
    const QByteArray content = numberedLines(100);
    dialog->showLog(writeFile(dir, QStringLiteral("blocks.log"), content));
    settle(1);
    EXPECT_EQ(view()->toPlainText(), QString::fromUtf8(content));
    const QTextDocument* document = view()->document();
    ASSERT_EQ(document->blockCount(), 4);
    EXPECT_EQ(document->firstBlock().text().count(QChar::LineSeparator), 31);
    EXPECT_TRUE(document->firstBlock().text().startsWith(QStringLiteral("line 0 ")));
    EXPECT_TRUE(document->findBlockByNumber(1).text().startsWith(QStringLiteral("line 32 ")));
}

TEST_F(LogDialogTest, SpacesAllLinesEvenly) {
    const QByteArray content = numberedLines(70);
    dialog->showLog(writeFile(dir, QStringLiteral("even.log"), content));
    settle(1);
    QTextCursor cursor(view()->document());
    QList<int> tops;
    for (int line = 0; line < 70; ++line) {
        tops << view()->cursorRect(cursor).top();
        cursor.movePosition(QTextCursor::Down);
    }
    for (int line = 1; line < 70; ++line) {  // across the ends of blocks too
        EXPECT_EQ(tops.at(line) - tops.at(line - 1), tops.at(1) - tops.at(0)) << line;
    }
}

struct PiecesCase {
    const char* name;
    QByteArray bytes;
    QString text;  // what the view shows
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

PiecesCase piecesCase(const char* name, const QByteArray& bytes) {
    QByteArray readable = bytes;
    readable.truncate(qstrnlen(bytes.constData(), static_cast<uint>(bytes.size())));
    readable.replace("\r", "");
    return {name, bytes, QString::fromUtf8(readable)};
}

class LogDialogPiecesTest : public LogDialogTest,
                            public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(LogDialogPiecesTest, ShowsALargeFileWhole) {
    const PiecesCase& c = GetParam();
    dialog->showLog(writeFile(dir, QStringLiteral("large.log"), c.bytes));
    settle(1);
    EXPECT_TRUE(dialog->isVisible());
    const QString shown = view()->toPlainText();
    EXPECT_EQ(shown.size(), c.text.size());
    EXPECT_TRUE(shown == c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogDialogPiecesTest,
    ::testing::Values(
        piecesCase("ManyLines", numberedLines(40000)),
        piecesCase("CrLf", numberedLines(30000, "\r\n")),
        piecesCase("ZeroByteInside", numberedLines(20000) + QByteArray(1, '\0') + "hidden\n"),
        piecesCase("OneHugeLine", QByteArray(240000, ' ').replace(" ", "word ") + "\nend"),
        piecesCase("CutSequenceAtTheEnd", numberedLines(5000) + "\xe2\x82")),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

TEST_F(LogDialogTest, FileLabelIsPlainText) {
    const QString path = writeFile(dir, QStringLiteral("<b>bold<i>&amp;.log"), "text\n");
    dialog->showLog(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 10000));
    EXPECT_EQ(label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(label()->text(), QStringLiteral("Loaded File: ") + path);
    settle(1);
}

// Answers the warning once it is up and records it.
struct WarningAnswer {
    QString title;
    QString text;
    QWidget* parent = nullptr;
    bool answered = false;
};

void answerWarning(WarningAnswer* answer) {
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        answer->title = box->windowTitle();
        answer->text = box->text();
        answer->parent = box->parentWidget();
        answer->answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    poll->start();
}

class LogDialogErrorTest : public LogDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogDialogErrorTest, WarnsAndCloses) {
    const bool missing = GetParam();
    const QString path = missing ? dir.filePath(QStringLiteral("absent.log"))
                                 : writeFile(dir, QStringLiteral("empty.log"), QByteArray());
    dialog->show();
    WarningAnswer answer;
    answerWarning(&answer);
    dialog->showLog(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.answered; }, 10000));
    EXPECT_EQ(answer.title, QStringLiteral("Error"));
    EXPECT_EQ(answer.text, QStringLiteral("An error occured while reading the log file."));
    EXPECT_EQ(answer.parent, &host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
    EXPECT_TRUE(view()->toPlainText().isEmpty());
    settle(1);
}

TEST_F(LogDialogTest, HostMayDeleteTheDialogWhileTheWarningIsUp) {
    QPointer<QLogDialog> gone(dialog.release());
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, gone] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            poll->stop();
            poll->deleteLater();
            gone->deleteLater();  // while the warning's own event loop runs
            QTimer::singleShot(20, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
    });
    poll->start();
    gone->showLog(dir.filePath(QStringLiteral("absent.log")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 10000));
    settle(1);
}

INSTANTIATE_TEST_SUITE_P(Files, LogDialogErrorTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MissingFile" : "EmptyFile");
                         });

TEST_F(LogDialogTest, ALaterLoadReplacesOneStillRunning) {
    const QString a = writeFile(dir, QStringLiteral("a.log"), numberedLines(40000));
    const QString b = writeFile(dir, QStringLiteral("b.log"), "beta\n");
    dialog->showLog(a);
    dialog->showLog(b);
    settle(2);
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("beta\n"));
    EXPECT_EQ(label()->text(), QStringLiteral("Loaded File: ") + b);

    // A whole text handed in by the host replaces the file's as well.
    dialog->onLogLoaded(QStringLiteral("one\r\ntwo\n"), QStringLiteral("given"));
    EXPECT_EQ(view()->toPlainText(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(label()->text(), QStringLiteral("Loaded File: given"));
}

TEST_F(LogDialogTest, LoaderOutlivesADialogDestroyedWhileReading) {
    const QString path = writeFile(dir, QStringLiteral("late.log"), QByteArray(1 << 20, 'x'));
    dialog->showLog(path);
    dialog.reset();
    settle(1);
}

TEST_F(LogDialogTest, HighlighterWorksOnTheViewsDocument) {
    struct Plain : QSyntaxHighlighter {
        Plain() : QSyntaxHighlighter(static_cast<QObject*>(nullptr)) {}
        void highlightBlock(const QString&) override {}
    } highlighter;
    dialog->setSyntaxHighlighter(&highlighter);
    EXPECT_EQ(highlighter.document(), view()->document());
    dialog->setSyntaxHighlighter(nullptr);
}

struct LoaderCase {
    const char* name;
    QByteArray bytes;  // null: no file at all
    bool readable;
    QString text;
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LogLoaderTest : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LogLoaderTest, ReportsTheTextOrAnError) {
    const LoaderCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = c.bytes.isNull() ? dir.filePath(QStringLiteral("none.log"))
                                          : writeFile(dir, QStringLiteral("x.log"), c.bytes);
    QLogLoader loader(path, nullptr);
    QSignalSpy read(&loader, &QLogLoader::readFile);
    QSignalSpy failed(&loader, &QLogLoader::errorReadingFile);
    loader.start();
    ASSERT_TRUE(loader.wait(10000));
    QCoreApplication::processEvents();
    if (c.readable) {
        ASSERT_EQ(read.count(), 1);
        EXPECT_EQ(failed.count(), 0);
        EXPECT_EQ(read.at(0).at(0).toString(), c.text);
        EXPECT_EQ(read.at(0).at(1).toString(), path);
    } else {
        EXPECT_EQ(read.count(), 0);
        EXPECT_EQ(failed.count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogLoaderTest,
    ::testing::Values(
        LoaderCase{"Text", "a\r\nb \xc3\xa9\n", true, QStringLiteral("a\nb \u00e9\n")},
        LoaderCase{"EndsAtZeroByte", QByteArray("ab\0cd", 5), true, QStringLiteral("ab")},
        LoaderCase{"Empty", QByteArray(""), false, QString()},
        LoaderCase{"StartsWithZeroByte", QByteArray("\0x", 2), false, QString()},
        LoaderCase{"Missing", QByteArray(), false, QString()},
        LoaderCase{"ManyPieces", numberedLines(40000) + "\xe2\x82", true,
                   QString::fromUtf8(numberedLines(40000) + "\xe2\x82")}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

}  // namespace
