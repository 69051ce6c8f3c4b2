#pragma once

#include <koQt/export.h>

#include <QDialog>
#include <QString>
#include <QThread>

class QLabel;
class QPlainTextEdit;
class QSyntaxHighlighter;
class QWidget;

// Reads a whole text file on its own thread and reports the text by signal; an unreadable or
// empty file is reported as an error.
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
// busy indicator, then shows it, sized to its widest line, under a label naming the file.
class KO_QT_EXPORT QLogDialog : public QDialog {
    Q_OBJECT

  public:
    QLogDialog(QWidget* parent = nullptr);

    // Returns at once; the dialog shows itself when the text arrives.
    void showLog(const QString& path) const;
    // The highlighter stays the caller's.
    void setSyntaxHighlighter(QSyntaxHighlighter* highlighter) const;

  public slots:
    void onLogLoaded(const QString& text, const QString& log_path);
    void onErrorReadingFile();

  private:
    QPlainTextEdit* _textView;
    QLabel* _fileLabel;
};
