#include <koQt/qfileutility.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class FileUtilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = QDir(temp.path());
        for (const char* name : {"scan.tif", "scan.2.tif", "notes.txt", ".hidden.tif", "b.TIF"}) {
            QFile file(root.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(root.mkdir(QStringLiteral("folder.tif")));
    }

    static QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }

    QTemporaryDir temp;
    QDir root;
};

TEST_F(FileUtilityTest, ListsBaseNamesOfMatchingPlainFiles) {
    // Patterns match regardless of letter case, as QDir's do.
    EXPECT_EQ(sorted(QFileUtility::getFileNames(temp.path(), {QStringLiteral("*.tif")})),
              (QStringList{QStringLiteral("b"), QStringLiteral("scan"), QStringLiteral("scan")}));
    EXPECT_EQ(sorted(QFileUtility::getFileNames(temp.path(), {})),
              (QStringList{QStringLiteral("b"), QStringLiteral("notes"), QStringLiteral("scan"),
                           QStringLiteral("scan")}));
    EXPECT_EQ(QFileUtility::getFileNames(temp.path(), {QStringLiteral("*.png")}), QStringList());
}

TEST_F(FileUtilityTest, ListsAbsolutePathsOfMatchingPlainFiles) {
    EXPECT_EQ(sorted(QFileUtility::getFullPaths(
                  temp.path(), {QStringLiteral("*.txt"), QStringLiteral("scan.2.*")})),
              (QStringList{root.absoluteFilePath(QStringLiteral("notes.txt")),
                           root.absoluteFilePath(QStringLiteral("scan.2.tif"))}));
}

TEST_F(FileUtilityTest, ListingAMissingFolderCreatesIt) {
    const QString missing = root.filePath(QStringLiteral("new/deeper"));
    EXPECT_TRUE(QFileUtility::getFileNames(missing, {}).isEmpty());
    EXPECT_TRUE(QFileInfo(missing).isDir());
    const QString other = root.filePath(QStringLiteral("other"));
    EXPECT_TRUE(QFileUtility::getFullPaths(other, {}).isEmpty());
    EXPECT_TRUE(QFileInfo(other).isDir());
}

TEST_F(FileUtilityTest, RelativeFoldersAreCreatedOnce) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    EXPECT_TRUE(QFileUtility::getFileNames(QStringLiteral("rel/data"), {}).isEmpty());
    EXPECT_TRUE(QFileUtility::createDirectory(QStringLiteral("made/here")));
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("rel/data"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("rel/data/rel"))));
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("made/here"))).isDir());
}

TEST_F(FileUtilityTest, CreatesEveryMissingLevel) {
    const QString path = root.filePath(QStringLiteral("a/b/c"));
    EXPECT_TRUE(QFileUtility::createDirectory(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(QFileUtility::createDirectory(path));  // already there
    EXPECT_FALSE(QFileUtility::createDirectory(root.filePath(QStringLiteral("notes.txt/sub"))));
}

TEST_F(FileUtilityTest, ExistenceTests) {
    const QString file = root.absoluteFilePath(QStringLiteral("notes.txt"));
    EXPECT_TRUE(QFileUtility::doesDirectoryExist(temp.path()));
    EXPECT_TRUE(QFileUtility::doesDirectoryExist(file));  // a file of that name counts
    EXPECT_FALSE(QFileUtility::doesDirectoryExist(root.filePath(QStringLiteral("none"))));
    EXPECT_TRUE(QFileUtility::doesFileExist(file));
    EXPECT_TRUE(QFileUtility::doesFileExist(temp.path()));
    EXPECT_FALSE(QFileUtility::doesFileExist(root.filePath(QStringLiteral("none.txt"))));
}

}  // namespace
