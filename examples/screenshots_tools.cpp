// Screenshots of koQt's toasts, page container, text-input dialog and splash screen, to be
// looked at by eye:  screenshots_tools <output folder>   (run under a real or virtual X server)
#include <koQt/qpagewidget.h>
#include <koQt/qtextinputdialog.h>
#include <koQt/qtoast.h>
#include <koQt/splashscreen.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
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
    return save(screenArea(frame.adjusted(-10, -10, 10, 10)), out, "toasts.png");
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
    for (auto* button : container.findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Next")) {
            button->click();
        }
    }
    folder->edit()->insert(QStringLiteral("/data/phantom3"));
    wait(100);
    return save(container.grab(), out, "pages.png");
}

bool textInput(const QDir& out) {
    QTextInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("New scan"));
    dialog.setLabelText(QStringLiteral("Scan name:"));
    dialog.setInputTextComparisons({QStringLiteral("scan-01")});
    dialog.setMatchErrorMessage(QStringLiteral("A scan of that name exists already."));
    dialog.resize(360, 150);
    dialog.show();
    wait(300);
    dialog.findChild<QComboBox*>()->lineEdit()->insert(QStringLiteral("Scan-01"));
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    wait(100);
    return save(dialog.grab(), out, "textinput.png");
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
    const bool ok = save(screen.grab(), out, "splash.png");
    QFile::remove(path);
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
    const bool ok = toasts(out) & pages(out) & textInput(out) & splash(out);
    return ok ? 0 : 1;
}
