#pragma once

#include <koQt/export.h>

#include <QString>
#include <QStringList>

// Static helpers for an application's data folders, on top of QDir and QFileInfo.
class KO_QT_EXPORT QFileUtility {
  public:
    // Creates the folder with every missing level; true when it exists afterwards.
    static bool createDirectory(QString path);
    // As QDir(path).exists(path): an absolute path is tested directly (a file of that name
    // counts too); a relative path is looked up inside the folder it names.
    static bool doesDirectoryExist(QString path);
    // Whether a file or folder of that path exists.
    static bool doesFileExist(QString path);
    // The part before the first "." of each plain file in the folder that matches the wildcard
    // patterns (none: every file). Creates the folder when it does not exist.
    static QStringList getFileNames(QString path, QStringList nameFilters);
    // The absolute path of each such file. Creates the folder when it does not exist.
    static QStringList getFullPaths(QString path, QStringList nameFilters);
};
