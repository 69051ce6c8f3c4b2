#include <koQt/qlogdialog.h>

#include <QByteArray>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSyntaxHighlighter>
#include <QTextDocument>
#include <QVBoxLayout>

// ---- QLogLoader ----

QLogLoader::QLogLoader(const QString& path, QWidget* parent) : QThread(parent), _path(path) {}

void QLogLoader::run() {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit errorReadingFile();
        return;
    }
    const QByteArray bytes = file.readAll();
    // The text ends at the first zero byte.
    const QString text = QString::fromUtf8(
        bytes.constData(), qstrnlen(bytes.constData(), static_cast<uint>(bytes.size())));
    file.close();
    if (text.isEmpty()) {
        emit errorReadingFile();
    } else {
        emit readFile(text, _path);
    }
}

// ---- QLogDialog ----

QLogDialog::QLogDialog(QWidget* parent)
    : QDialog(parent), _textView(new QPlainTextEdit(this)), _fileLabel(new QLabel(this)) {
    setMinimumSize(200, 600);
    setWindowTitle(QStringLiteral("Log Dialog"));
    // A path is shown as it is, never read as markup.
    _fileLabel->setTextFormat(Qt::PlainText);
    _fileLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    _textView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _textView->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_fileLabel);
    layout->addWidget(_textView);
}

void QLogDialog::showLog(const QString& path) const {
    auto* progress = new QProgressDialog(parentWidget());
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowTitle(tr("Opening File"));
    progress->setLabelText(tr("Reading log file..."));
    progress->setRange(0, 0);
    progress->setValue(0);
    progress->setCancelButton(nullptr);

    // No parent: the loader must outlive anything that could otherwise delete it while its
    // thread runs; it deletes itself once finished.
    auto* loader = new QLogLoader(path);
    connect(loader, &QLogLoader::readFile, this, &QLogDialog::onLogLoaded);
    connect(loader, &QLogLoader::errorReadingFile, this, &QLogDialog::onErrorReadingFile);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    connect(loader, &QThread::started, progress, &QWidget::show);
    connect(loader, &QThread::finished, progress, &QWidget::close);
    loader->start(QThread::InheritPriority);
}

void QLogDialog::setSyntaxHighlighter(QSyntaxHighlighter* highlighter) const {
    if (highlighter != nullptr) {
        highlighter->setDocument(_textView->document());
    }
}

void QLogDialog::onLogLoaded(const QString& text, const QString& log_path) {
    if (!isVisible()) {
        show();
    }
    const int chrome = width() - _textView->width();
    const QSize measured = QFontMetrics(_textView->document()->defaultFont()).size(0, text);
    _textView->setMinimumWidth(measured.width());
    _textView->document()->setPlainText(text);
    _fileLabel->setText(QStringLiteral("Loaded File: %1").arg(log_path));
    setMinimumWidth(measured.width() + chrome);
    updateGeometry();
}

void QLogDialog::onErrorReadingFile() {
    QMessageBox::warning(parentWidget(), tr("Error"),
                         tr("An error occured while reading the log file."), QMessageBox::Ok,
                         QMessageBox::NoButton);
    close();
}
