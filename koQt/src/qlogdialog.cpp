#include <koQt/qlogdialog.h>

#include <QByteArray>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QSemaphore>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The first piece is small so that the first screen comes at once; the later ones are large
// enough to keep the number of hand-overs low and small enough to be shown well within a frame.
constexpr qint64 kFirstPieceBytes = 64 * 1024;
constexpr qint64 kPieceBytes = 1024 * 1024;
// A line longer than this is handed over in parts rather than held back whole.
constexpr int kMaxHeldBack = 1024 * 1024;
// Pieces read ahead of the view: enough to keep it busy; more would only hold more text twice.
constexpr int kPiecesAhead = 2;
// Lines per text block of the view: a block costs about 130 bytes, a line of text 2 per char.
constexpr int kLinesPerBlock = 32;
// The longest lines of each piece are measured; a prefix of this many characters is wider than
// any screen, so longer lines need not be measured whole.
constexpr int kLongestPerPiece = 4;
constexpr int kMeasuredPrefix = 4096;

// The length of the bytes that form whole UTF-8 sequences: an incomplete sequence at the end
// waits for the bytes that complete it.
int wholeSequences(const char* data, int size) {
    int back = 1;
    while (back <= 4 && back <= size && (static_cast<uchar>(data[size - back]) & 0xC0) == 0x80) {
        ++back;  // continuation bytes
    }
    if (back > 4 || back > size) {
        return size;  // nothing that more bytes could complete
    }
    const uchar lead = static_cast<uchar>(data[size - back]);
    const int needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
}

// Reads a text file piece by piece in text mode, as UTF-8 up to the first zero byte; the pieces
// together give what QString::fromUtf8 makes of the whole.
class LogReader {
  public:
    explicit LogReader(const QString& path)
        : _file(path), _decoder(QTextCodec::codecForName("UTF-8")->makeDecoder()) {}

    bool open() { return _file.open(QIODevice::ReadOnly | QIODevice::Text); }

    // The text of up to `bytes` more bytes of the file.
    void read(qint64 bytes, QString* text) {
        text->clear();
        if (_ended) {
            return;
        }
        QByteArray buffer = _incomplete;
        const int kept = buffer.size();
        buffer.resize(kept + static_cast<int>(bytes));
        const qint64 read = _file.read(buffer.data() + kept, bytes);
        if (read < 0) {
            _failed = true;
            _ended = true;
            return;
        }
        const int size = kept + static_cast<int>(read);
        const void* zero = std::memchr(buffer.constData(), 0, static_cast<size_t>(size));
        const int length =
            zero != nullptr ? static_cast<int>(static_cast<const char*>(zero) - buffer.constData())
                            : size;
        _ended = zero != nullptr || read == 0;
        const int whole = wholeSequences(buffer.constData(), length);
        *text = _decoder->toUnicode(buffer.constData(), whole);
        _incomplete = buffer.mid(whole, length - whole);
        if (_ended && !_incomplete.isEmpty()) {
            // Cut off by the end: invalid, as fromUtf8 has it.
            text->append(QString::fromUtf8(_incomplete));
        }
    }

    // The text has ended: at the end of the file, at a zero byte or by a failed read.
    bool ended() const { return _ended; }
    bool failed() const { return _failed; }

  private:
    QFile _file;
    std::unique_ptr<QTextDecoder> _decoder;
    QByteArray _incomplete;  // the start of a sequence that the next bytes complete
    bool _ended = false;
    bool _failed = false;
};

// Turns line breaks into the view's blocks of lines, and finds the longest lines, across the
// pieces of one text.
class LineGrouper {
  public:
    // Rewrites text in place; returns prefixes of its longest lines.
    QStringList group(QString& text) {
        std::array<std::pair<int, int>, kLongestPerPiece> longest{};  // (length, start)
        auto consider = [&longest](int length, int start) {
            auto shortest = std::min_element(longest.begin(), longest.end());
            if (length > shortest->first) {
                *shortest = {length, start};
            }
        };
        QChar* data = text.data();
        const int size = text.size();
        int out = 0;
        int lineStart = 0;
        for (int in = 0; in < size; ++in) {
            QChar c = data[in];
            if (c == QLatin1Char('\r') && in + 1 < size && data[in + 1] == QLatin1Char('\n')) {
                continue;  // a CR LF pair is one line break
            }
            if (c == QLatin1Char('\n')) {
                consider(out - lineStart, lineStart);
                lineStart = out + 1;
                if (++_lines % kLinesPerBlock != 0) {
                    c = QChar::LineSeparator;
                }
            }
            data[out++] = c;
        }
        text.truncate(out);
        consider(out - lineStart, lineStart);
        QStringList prefixes;
        for (const auto& line : longest) {
            if (line.first > 0) {
                prefixes << text.mid(line.second, std::min(line.first, kMeasuredPrefix));
            }
        }
        return prefixes;
    }

  private:
    qint64 _lines = 0;
};

// Lines inside a block are spaced by the font's line spacing; where the font has a negative
// leading that is less than the height of a block of one line, and blocks of several lines
// would leave a gap below them. Every block ends where its next line would start: one spacing
// for all lines.
class EvenLinesLayout : public QPlainTextDocumentLayout {
  public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        QRectF bounds = QPlainTextDocumentLayout::blockBoundingRect(block);  // lays it out
        const QTextLayout* layout = block.layout();
        if (layout == nullptr || layout->lineCount() == 0) {
            return bounds;
        }
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        if (last.leading() >= 0) {
            return bounds;
        }
        const qreal bottomMargin = block.next().isValid() ? 0.0 : document()->documentMargin();
        bounds.setHeight(last.y() + last.height() + qCeil(last.leading()) + bottomMargin);
        return bounds;
    }
};

// The loader of the dialog: hands the text over in pieces, each ending at a line break, at most
// a few ahead of what the view has taken.
class PieceLoader : public QLogLoader {
    Q_OBJECT

  public:
    explicit PieceLoader(const QString& path) : QLogLoader(path), _path(path) {}

    // GUI thread: the view has taken a piece.
    void pieceShown() { _room.release(); }
    // GUI thread: nobody wants the rest.
    void cancel() {
        requestInterruption();
        _room.release();
    }

  signals:
    void pieceRead(QString text, QStringList longestLines);

  protected:
    void run() override {
        LogReader reader(_path);
        if (!reader.open()) {
            emit errorReadingFile();
            return;
        }
        LineGrouper grouper;
        QString heldBack;  // the start of a line whose end has not been read yet
        QString piece;
        bool handedOver = false;
        qint64 bytes = kFirstPieceBytes;
        while (!reader.ended() && !isInterruptionRequested()) {
            reader.read(bytes, &piece);
            bytes = kPieceBytes;
            if (reader.failed()) {
                emit errorReadingFile();
                return;
            }
            const bool more = !reader.ended();
            QString text = heldBack.isEmpty() ? std::move(piece) : heldBack + piece;
            heldBack.clear();
            const int end = text.lastIndexOf(QLatin1Char('\n')) + 1;
            if (more && end < text.size() && (end > 0 || text.size() < kMaxHeldBack)) {
                heldBack = text.mid(end);
                text.truncate(end);
            }
            if (text.isEmpty()) {
                continue;
            }
            const QStringList longest = grouper.group(text);
            _room.acquire();
            if (isInterruptionRequested()) {
                return;
            }
            emit pieceRead(text, longest);
            handedOver = true;
        }
        // An empty file, or one that starts with a zero byte, has no text to show.
        if (!handedOver && !isInterruptionRequested()) {
            emit errorReadingFile();
        }
    }

  private:
    QString _path;
    QSemaphore _room{kPiecesAhead};
};

}  // namespace

// ---- QLogLoader ----

QLogLoader::QLogLoader(const QString& path, QWidget* parent) : QThread(parent), _path(path) {}

void QLogLoader::run() {
    LogReader reader(_path);
    if (!reader.open()) {
        emit errorReadingFile();
        return;
    }
    // Decoded piece by piece: the file's bytes are never held beside the whole text.
    QString text;
    QString piece;
    while (!reader.ended()) {
        reader.read(kPieceBytes, &piece);
        text += piece;
    }
    if (reader.failed() || text.isEmpty()) {
        emit errorReadingFile();
    } else {
        emit readFile(text, _path);
    }
}

// ---- QLogDialog ----

// The load whose text the view shows; the loaders of earlier loads are cancelled.
struct QLogDialog::Load {
    struct Piece {
        QString text;
        QStringList longestLines;
    };

    // Ends the load: its loader stops and what it has handed over is dropped.
    void stop() {
        if (loader != nullptr) {
            loader->cancel();
        }
        loader.clear();
        pending.clear();
        nextPiece.stop();
    }

    QPointer<PieceLoader> loader;
    QString path;
    // Pieces handed over but not shown yet. One is shown per pass of the event loop, so that
    // timers and painting keep their turn however fast the loader reads.
    QList<Piece> pending;
    QTimer nextPiece;
    // The loader's first piece has been shown.
    bool started = false;
    // The view has been widened for the text shown.
    bool sized = false;
    // Dialog width beside the view, taken when a text starts.
    int chrome = 0;
    // Widest line measured in the text shown, in pixels.
    int widest = 0;
};

QLogDialog::QLogDialog(QWidget* parent)
    : QDialog(parent),
      _textView(new QPlainTextEdit(this)),
      _fileLabel(new QLabel(this)),
      _load(std::make_unique<Load>()) {
    setMinimumSize(200, 600);
    setWindowTitle(QStringLiteral("Log Dialog"));
    // A path is shown as it is, never read as markup.
    _fileLabel->setTextFormat(Qt::PlainText);
    _fileLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    _textView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _textView->setReadOnly(true);
    auto* document = new QTextDocument(_textView);
    document->setDocumentLayout(new EvenLinesLayout(document));
    document->setDefaultFont(_textView->font());
    // Nothing is ever undone in a viewer; recording each piece would double its memory.
    document->setUndoRedoEnabled(false);
    _textView->setDocument(document);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_fileLabel);
    layout->addWidget(_textView);
    _load->nextPiece.setSingleShot(true);
    _load->nextPiece.setInterval(0);
    connect(&_load->nextPiece, &QTimer::timeout, this, &QLogDialog::showNextPiece);
}

QLogDialog::~QLogDialog() { _load->stop(); }

void QLogDialog::showLog(const QString& path) const {
    // The interface keeps showLog const; the text still lands in this dialog.
    auto* self = const_cast<QLogDialog*>(this);
    _load->stop();

    auto* progress = new QProgressDialog(parentWidget());
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowTitle(tr("Opening File"));
    progress->setLabelText(tr("Reading log file..."));
    progress->setRange(0, 0);
    progress->setValue(0);
    progress->setCancelButton(nullptr);

    // No parent: the loader must outlive anything that could otherwise delete it while its
    // thread runs; it deletes itself once finished.
    auto* loader = new PieceLoader(path);
    _load->loader = loader;
    _load->path = path;
    _load->started = false;
    Load* load = _load.get();
    connect(loader, &PieceLoader::pieceRead, self,
            [load, loader](const QString& text, const QStringList& longest) {
                if (load->loader != loader) {
                    return;  // replaced by a later load
                }
                load->pending.append({text, longest});
                if (!load->nextPiece.isActive()) {
                    load->nextPiece.start();
                }
            });
    connect(loader, &QLogLoader::errorReadingFile, self, [self, load, loader] {
        if (load->loader == loader) {
            load->stop();
            self->onErrorReadingFile();
        }
    });
    // The last pieces go in before the busy indicator closes.
    connect(loader, &QThread::finished, self, [self, load, loader] {
        while (load->loader == loader && !load->pending.isEmpty()) {
            self->showNextPiece();
        }
    });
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
    _load->stop();
    QString grouped = text;
    const QStringList longest = LineGrouper().group(grouped);
    onTextRead(grouped, longest, log_path, true);
}

void QLogDialog::showNextPiece() {
    if (_load->pending.isEmpty()) {
        return;
    }
    const Load::Piece piece = _load->pending.takeFirst();
    onTextRead(piece.text, piece.longestLines, _load->path, !_load->started);
    _load->started = true;
    if (_load->loader != nullptr) {
        _load->loader->pieceShown();
    }
    if (!_load->pending.isEmpty()) {
        _load->nextPiece.start();
    }
}

void QLogDialog::onTextRead(const QString& text, const QStringList& longestLines,
                            const QString& path, bool first) {
    if (first) {
        if (!isVisible()) {
            show();
        }
        _load->chrome = width() - _textView->width();
        _load->widest = 0;
        _load->sized = false;
        _textView->document()->setPlainText(text);
        // From the top; the pieces that follow go in behind the cursor.
        _textView->moveCursor(QTextCursor::Start);
        _fileLabel->setText(QStringLiteral("Loaded File: %1").arg(path));
    } else {
        QTextCursor end(_textView->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
    }
    widenTo(longestLines);
}

void QLogDialog::widenTo(const QStringList& lines) {
    const QFontMetrics metrics(_textView->document()->defaultFont());
    const int tabStop = qRound(_textView->tabStopDistance());
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.size(Qt::TextExpandTabs, line, tabStop).width());
    }
    if (_load->sized && widest <= _load->widest) {
        return;
    }
    _load->sized = true;
    _load->widest = std::max(widest, _load->widest);
    // Beside the text the view needs its frame, the document's margins and room for the
    // vertical scroll bar: then the longest line fits without wrapping.
    const int margins = 2 * _textView->frameWidth() +
                        qCeil(2 * _textView->document()->documentMargin()) +
                        _textView->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 1;
    int viewWidth = _load->widest + margins;
    // Within reason: never wider than the screen.
    if (const QScreen* shownOn = screen()) {
        viewWidth = std::min(viewWidth, shownOn->availableGeometry().width() - _load->chrome);
    }
    _textView->setMinimumWidth(viewWidth);
    setMinimumWidth(viewWidth + _load->chrome);
    updateGeometry();
}

void QLogDialog::onErrorReadingFile() {
    const QPointer<QLogDialog> self(this);
    QMessageBox::warning(parentWidget(), tr("Error"),
                         tr("An error occured while reading the log file."), QMessageBox::Ok,
                         QMessageBox::NoButton);
    // The warning ran an event loop of its own: the host may have deleted the dialog meanwhile.
    if (!self.isNull()) {
        close();
    }
}

#include "qlogdialog.moc"
