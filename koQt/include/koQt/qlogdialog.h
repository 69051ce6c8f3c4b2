#pragma once

#include <koQt/export.h>

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QSyntaxHighlighter;
class QWidget;

// Reads a whole text file (UTF-8, up to its first zero byte) on its own thread and reports the
// text by signal; an unreadable or empty file is reported as an error.
class KO_QT_EXPORT QLogLoader : public QThread {
    Q_OBJECT

  public:
    QLogLoader(const QString& path, QWidget* parent = nullptr);

  signals:
    void readFile(QString file_text, QString file_path);
    void errorReadingFile();

  protected:
    void run() override;

  private:
    QString _path;
};

// A read-only viewer for a text log file: showLog reads the file on a worker thread behind a
// busy indicator and shows it under a label naming the file, widened to its longest line (at
// most to the width of the screen). The text arrives piece by piece: the first screen shows at
// once, and the window stays responsive while a large log goes on loading.
//
// The view's document keeps up to 32 lines in one text block, separated by
// QChar::LineSeparator (toPlainText() gives '\n' back): a block costs about as much memory as
// a line of text, and a block per line would hold a large log in over three times its size.
// A syntax highlighter therefore sees blocks of several lines.
class KO_QT_EXPORT QLogDialog : public QDialog {
    Q_OBJECT

  public:
    QLogDialog(QWidget* parent = nullptr);
    ~QLogDialog() override;

    // Returns at once; the dialog shows itself when the first text arrives. A later call
    // replaces a load still running.
    void showLog(const QString& path) const;
    // The highlighter stays the caller's.
    void setSyntaxHighlighter(QSyntaxHighlighter* highlighter) const;

  public slots:
    // Shows the whole text at once (ending any load still running).
    void onLogLoaded(const QString& text, const QString& log_path);
    void onErrorReadingFile();

  private:
    struct Load;

    void showNextPiece();
    void onTextRead(const QString& text, const QStringList& longestLines, const QString& path,
                    bool first);
    void widenTo(const QStringList& lines);

    QPlainTextEdit* _textView;
    QLabel* _fileLabel;
    std::unique_ptr<Load> _load;
};
