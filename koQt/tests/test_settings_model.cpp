#include <koQt/qsettingscategory.h>
#include <koQt/qsettingsentry.h>
#include <koQt/qsettingsloader.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

QSettingsEntry makeEntry(QSettingsEntry::EntryType type, const QString& name,
                         QSettingsLoader* loader = nullptr, QSettingsCategory* category = nullptr) {
    return QSettingsEntry(type, loader, category, name, false, QString(), {}, nullptr);
}

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

TEST(QSettingsEntry, KeepsEveryFieldAndCopiesThem) {
    QSettingsLoader loader(nullptr, QStringLiteral("key"));
    QSettingsCategory page(QStringLiteral("Page"), QPixmap());
    QSettingsCategory tab(QStringLiteral("Tab"), QPixmap());
    const QHash<QString, QVariant> properties{{QStringLiteral("maximum"), 9}};
    QSettingsEntry entry(QSettingsEntry::IntChoice, &loader, &page, QStringLiteral("Depth"), true,
                         QStringLiteral("Bits per pixel"), properties, &tab);
    const QSettingsEntry copy(entry);
    EXPECT_EQ(copy.dataType(), QSettingsEntry::IntChoice);
    EXPECT_EQ(copy.loader(), &loader);
    EXPECT_EQ(copy.category(), &page);
    EXPECT_EQ(copy.subCategory(), &tab);
    EXPECT_EQ(copy.name(), QStringLiteral("Depth"));
    EXPECT_TRUE(copy.isOptional());
    EXPECT_EQ(copy.toolTip(), QStringLiteral("Bits per pixel"));
    EXPECT_EQ(copy.getUiProperties(), properties);

    entry.setDataType(QSettingsEntry::TextValue);
    entry.setName(QStringLiteral("Name"));
    entry.setOptional(false);
    entry.setToolTip(QString());
    entry.setUiProperties({});
    EXPECT_EQ(copy.name(), QStringLiteral("Depth"));
    QSettingsEntry assigned = makeEntry(QSettingsEntry::BoolValue, QStringLiteral("x"));
    assigned = entry;
    EXPECT_EQ(assigned.dataType(), QSettingsEntry::TextValue);
    EXPECT_EQ(assigned.name(), QStringLiteral("Name"));
    EXPECT_FALSE(assigned.isOptional());
    EXPECT_TRUE(assigned.getUiProperties().isEmpty());
    EXPECT_EQ(assigned.subCategory(), &tab);
}

struct EqualityCase {
    const char* label;
    QSettingsEntry::EntryType leftType;
    const char* leftName;
    QSettingsEntry::EntryType rightType;
    const char* rightName;
    bool equal;
};

class EntryEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(EntryEquality, ComparesTypeAndNameIgnoringCase) {
    QSettingsLoader first(nullptr, QStringLiteral("a"));
    QSettingsLoader second(nullptr, QStringLiteral("b"));
    QSettingsCategory page(QStringLiteral("Page"), QPixmap());
    const EqualityCase& c = GetParam();
    const QSettingsEntry left = makeEntry(c.leftType, QString::fromUtf8(c.leftName), &first, &page);
    QSettingsEntry right = makeEntry(c.rightType, QString::fromUtf8(c.rightName), &second);
    right.setToolTip(QStringLiteral("other"));
    right.setOptional(true);
    EXPECT_EQ(left == right, c.equal);
    EXPECT_EQ(right == left, c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryEquality,
    ::testing::Values(EqualityCase{"LetterCase", QSettingsEntry::IntValue, "Gain",
                                   QSettingsEntry::IntValue, "gAIN", true},
                      EqualityCase{"SameName", QSettingsEntry::IntValue, "Gain",
                                   QSettingsEntry::IntValue, "Gain", true},
                      EqualityCase{"NonAsciiLetterCase", QSettingsEntry::TextValue, "Ärger",
                                   QSettingsEntry::TextValue, "äRGER", true},
                      EqualityCase{"OtherType", QSettingsEntry::DoubleValue, "Gain",
                                   QSettingsEntry::IntValue, "Gain", false},
                      EqualityCase{"OtherName", QSettingsEntry::IntValue, "Gain",
                                   QSettingsEntry::IntValue, "Gains", false}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) { return info.param.label; });

TEST(QSettingsCategory, KeepsNameAndIcon) {
    QPixmap icon(4, 4);
    icon.fill(Qt::red);
    QSettingsCategory category(QStringLiteral("General"), icon);
    QSettingsCategory copy(category);
    category.setName(QStringLiteral("Other"));
    category.setIcon(QPixmap());
    EXPECT_EQ(copy.name(), QStringLiteral("General"));
    EXPECT_EQ(copy.icon().size(), QSize(4, 4));
    copy = category;
    EXPECT_EQ(copy.name(), QStringLiteral("Other"));
    EXPECT_TRUE(copy.icon().isNull());
}

class SettingsLoader : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.ini"));
    QSettings settings{path, QSettings::IniFormat};
};

TEST_F(SettingsLoader, KeyNeverStoredLoadsAnInvalidValue) {
    QSettingsLoader loader(&settings, QStringLiteral("missing/key"));
    QVariant value(5);
    EXPECT_TRUE(loader.load(value));
    EXPECT_FALSE(value.isValid());
}

TEST_F(SettingsLoader, SavesUnderItsKeyAndLoadsBack) {
    QSettingsLoader loader(&settings, QStringLiteral("group/value"));
    EXPECT_TRUE(loader.save(QStringLiteral("text")));
    QVariant value;
    EXPECT_TRUE(loader.load(value));
    EXPECT_EQ(value.toString(), QStringLiteral("text"));
    settings.sync();
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("group/value")),
              QVariant(QStringLiteral("text")));
}

TEST_F(SettingsLoader, WithoutSettingsReportsFalseAndTouchesNothing) {
    QSettingsLoader loader(nullptr, QStringLiteral("key"));
    QVariant value(5);
    EXPECT_FALSE(loader.load(value));
    EXPECT_EQ(value, QVariant(5));
    EXPECT_FALSE(loader.save(7));
}

// A loader built from a key alone owns a default QSettings of the application.
class OwningSettingsLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        organization = QCoreApplication::organizationName();
        application = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("koQtTests"));
        QCoreApplication::setApplicationName(QStringLiteral("loader"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        file = QSettings().fileName();
        ASSERT_TRUE(file.startsWith(dir.path()));
    }
    void TearDown() override {
        runDeferredDeletes();
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
    }
    bool fileHolds(const QByteArray& text) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    }

    QTemporaryDir dir;
    QString file;
    QString organization;
    QString application;
};

TEST_F(OwningSettingsLoader, WhatItSavesIsOnDiskWhenSaveReturns) {
    auto loader = std::make_unique<QSettingsLoader>(QStringLiteral("written"));
    EXPECT_TRUE(loader->save(QStringLiteral("yes")));
    EXPECT_TRUE(fileHolds("written=yes"));  // no event loop needed
    loader.reset();
    runDeferredDeletes();
    EXPECT_EQ(QSettings().value(QStringLiteral("written")), QVariant(QStringLiteral("yes")));
}

TEST_F(OwningSettingsLoader, CopiesShareTheSettingsUntilTheLastGoes) {
    auto original = std::make_unique<QSettingsLoader>(QStringLiteral("shared"));
    auto copy = std::make_unique<QSettingsLoader>(*original);
    QSettingsLoader assigned(nullptr, QStringLiteral("other"));
    assigned = *original;
    original.reset();
    runDeferredDeletes();
    EXPECT_TRUE(copy->save(1));
    EXPECT_TRUE(fileHolds("shared=1"));
    copy.reset();
    runDeferredDeletes();
    QVariant value;
    EXPECT_TRUE(assigned.load(value));  // the last copy still reads through the shared QSettings
    EXPECT_EQ(value.toInt(), 1);
    EXPECT_TRUE(assigned.save(2));
    assigned = QSettingsLoader(nullptr, QStringLiteral("other"));
    runDeferredDeletes();
    EXPECT_TRUE(fileHolds("shared=2"));
}
