#include <koQt/qfileutility.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The folder of path, created when missing. mkpath gets the folder's absolute path: a relative
// one would be taken inside the folder itself and create it a second time within.
QDir openCreating(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        dir.mkpath(dir.absolutePath());
    }
    return dir;
}

QStringList files(const QDir& dir, const QStringList& nameFilters) {
    return dir.entryList(nameFilters, QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
}

}  // namespace

bool QFileUtility::createDirectory(QString path) {
    QDir dir(path);
    return dir.mkpath(dir.absolutePath());
}

bool QFileUtility::doesDirectoryExist(QString path) { return QDir(path).exists(path); }

bool QFileUtility::doesFileExist(QString path) { return QFileInfo(path).exists(); }

QStringList QFileUtility::getFileNames(QString path, QStringList nameFilters) {
    const QDir dir = openCreating(path);
    QStringList names;
    for (const QString& name : files(dir, nameFilters)) {
        names.append(name.split(QLatin1Char('.'), Qt::KeepEmptyParts).first());
    }
    return names;
}

QStringList QFileUtility::getFullPaths(QString path, QStringList nameFilters) {
    const QDir dir = openCreating(path);
    QStringList paths;
    for (const QString& name : files(dir, nameFilters)) {
        paths.append(dir.absoluteFilePath(name));
    }
    return paths;
}
