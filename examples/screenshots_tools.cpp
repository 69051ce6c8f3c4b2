// Screenshots of koQt's toasts, page container, text-input dialog, splash screen and log viewer,
// to be looked at by eye:  screenshots_tools <output folder>   (run under a real or virtual X
// server)
#include <koQt/qlogdialog.h>
#include <koQt/qpagewidget.h>
#include <koQt/qtextinputdialog.h>
#include <koQt/qtoast.h>
#include <koQt/splashscreen.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Lets the event loop run: windows get exposed, animations and timers move on.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A page that is ready once its field holds text.
class NamePage : public QPage {
  public:
    NamePage(const QString& title, const QString& field) : QPage(title, nullptr) {
        auto* form = new QFormLayout(this);
        auto* edit = new QLineEdit(this);
        form->addRow(field, edit);
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (text.isEmpty()) {
                emit resetReadyToProceed(this);
            } else {
                emit readyToProceed(this);
            }
        });
        _edit = edit;
    }
    void isCurrentPage() override { _edit->setFocus(); }
    QLineEdit* edit() const { return _edit; }

  private:
    QLineEdit* _edit;
};

bool save(const QPixmap& pixmap, const QDir& out, const char* name) {
    const QString path = out.filePath(QLatin1String(name));
    const bool ok = pixmap.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

QPixmap screenArea(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                        area.height());
}

bool toasts(const QDir& out) {
    QWidget host;
    host.setWindowTitle(QStringLiteral("Host window"));
    auto* layout = new QVBoxLayout(&host);
    auto* label = new QLabel(QStringLiteral("Host window with three stacked toasts"), &host);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    host.setGeometry(80, 80, 640, 420);
    host.show();
    wait(300);

    QToaster toaster(&host, QToastGravity::TOP_RIGHT);
    toaster.notify(QStringLiteral("Scan <b>042</b> saved"));
    wait(200);
    auto* second = new QToast(&host, QStringLiteral("Calibration finished<br>in 12.4 s"), 20000,
                              QToastGravity::TOP_LEFT);
    second->autoClose(true);
    toaster.notify(second);
    auto* third = new QToast(&host,
                             QStringLiteral("Detector temperature high<br>Cooling down<br>"
                                            "Click to dismiss"),
                             20000, QToastGravity::TOP_LEFT);
    third->setOnClickListener(new QToastListener([](QToastEvent&) {}), true);
    toaster.notify(third);
    wait(900);
    const QRect frame = host.frameGeometry();
    bool ok = save(screenArea(frame.adjusted(-10, -10, 10, 10)), out, "toasts.png");

    // The middle toast deleted outright, without closing: the one below moves up, and a new
    // toast goes below the last, not on top of it.
    delete second;
    wait(600);
    auto* fourth = new QToast(&host, QStringLiteral("Export done"), 20000, QToastGravity::TOP_LEFT);
    toaster.notify(fourth);
    wait(700);
    ok = save(screenArea(frame.adjusted(-10, -10, 10, 10)), out, "toasts-after-delete.png") && ok;
    return ok;
}

void clickNext(QWidget& container) {
    for (auto* button : container.findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Next") && button->isVisible()) {
            button->click();
            return;
        }
    }
}

bool pages(const QDir& out) {
    auto* name = new NamePage(QStringLiteral("Name the study"), QStringLiteral("Study name:"));
    auto* folder = new NamePage(QStringLiteral("Choose a folder"), QStringLiteral("Folder:"));
    auto* check = new NamePage(QStringLiteral("Check and finish"), QStringLiteral("Notes:"));
    QPageWidget container({name, folder, check}, nullptr);
    container.resize(460, 280);
    container.show();
    wait(300);
    name->edit()->insert(QStringLiteral("Phantom 3"));
    clickNext(container);
    folder->edit()->insert(QStringLiteral("/data/phantom3"));
    wait(100);
    bool ok = save(container.grab(), out, "pages.png");
    clickNext(container);  // the last page: no "Next"
    wait(100);
    ok = save(container.grab(), out, "pages-last.png") && ok;
    delete check;  // the current page deleted by the host: its predecessor takes over
    wait(100);
    ok = save(container.grab(), out, "pages-deleted.png") && ok;

    QPageWidget single({new NamePage(QStringLiteral("Confirm"), QStringLiteral("Reason:"))},
                       nullptr);
    single.resize(460, 280);
    single.show();
    wait(300);
    ok = save(single.grab(), out, "pages-single.png") && ok;
    return ok;
}

// At its default size: a 30-character name, then its refusal, then the refusal gone again.
bool textInput(const QDir& out) {
    const QString name = QStringLiteral("CALIBRATION_RUN_2024_DETECTOR7");
    QTextInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("New protocol"));
    dialog.setLabelText(QStringLiteral("Protocol name:"));
    dialog.setInputTextComparisons({name});
    dialog.setMatchErrorMessage(
        QStringLiteral("A protocol of this name exists already; choose another name."));
    dialog.show();
    wait(300);
    QLineEdit* edit = dialog.findChild<QComboBox*>()->lineEdit();
    edit->insert(name);
    wait(100);
    bool ok = save(dialog.grab(), out, "textinput.png");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    wait(200);
    ok = save(dialog.grab(), out, "textinput-refused.png") && ok;
    edit->backspace();
    wait(200);
    ok = save(dialog.grab(), out, "textinput-edited.png") && ok;
    return ok;
}

bool splash(const QDir& out) {
    QImage picture(1040, 780, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1040, 780);
    gradient.setColorAt(0, QColor(20, 30, 80));
    gradient.setColorAt(1, QColor(60, 140, 200));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(96);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("ko"));
    painter.end();
    const QString path = out.filePath(QStringLiteral("splash-picture.png"));
    picture.save(path);

    SplashScreen screen(path, nullptr);
    screen.show();
    wait(300);
    screen.updateProgress(50);
    wait(100);
    bool ok = save(screen.grab(), out, "splash.png");
    screen.close();

    // Given a parent it is still a window of its own, above its small host.
    QWidget host;
    host.setWindowTitle(QStringLiteral("Host"));
    host.setGeometry(60, 60, 300, 200);
    host.show();
    auto* owned = new SplashScreen(path, &host);
    owned->move(200, 160);
    owned->show();
    wait(300);
    owned->updateProgress(30);
    wait(100);
    ok = save(screenArea(QRect(0, 0, 800, 640)), out, "splash-parented.png") && ok;
    QFile::remove(path);
    return ok;
}

// A log of some 30 MB with one long line: the first screen while it still loads, then the
// whole of it.
bool logViewer(const QDir& out) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("acquisition.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            return false;
        }
        const char* const levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
        for (int n = 0; n < 300000; ++n) {
            QByteArray line = "2024-05-01 12:00:" + QByteArray::number(n / 1000 % 60) + "." +
                              QByteArray::number(n % 1000) + " [" + levels[n % 7 % 4] +
                              "] worker-" + QByteArray::number(n % 5) + ": frame " +
                              QByteArray::number(n) + " written, latency " +
                              QByteArray::number(n % 97) + " \xc2\xb5s\n";
            if (n == 3) {
                line =
                    "2024-05-01 12:00:00.003 [ERROR] worker-3: detector timeout after 3 "
                    "retries; queue 12/64, temperature 41.5 \xc2\xb0"
                    "C, last frame 17, "
                    "retrying on the spare channel\n";
            }
            file.write(line);
        }
    }
    QWidget host;
    host.setGeometry(40, 40, 200, 100);
    host.show();
    QLogDialog dialog(&host);
    dialog.move(40, 40);
    dialog.showLog(path);
    QElapsedTimer clock;
    clock.start();
    while (!dialog.isVisible() && clock.elapsed() < 5000) {
        wait(5);
    }
    wait(60);
    bool ok = save(screenArea(QRect(0, 0, 1280, 900)), out, "log-loading.png");
    while (host.findChild<QProgressDialog*>() != nullptr && clock.elapsed() < 20000) {
        wait(20);
    }
    std::printf("log shown after %lld ms, %d blocks\n", static_cast<long long>(clock.elapsed()),
                dialog.findChild<QPlainTextEdit*>()->document()->blockCount());
    ok = save(dialog.grab(), out, "log.png") && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots_tools <output folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok = toasts(out) & pages(out) & textInput(out) & splash(out) & logViewer(out);
    return ok ? 0 : 1;
}
