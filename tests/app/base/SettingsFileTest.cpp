#include "app/base/DataPaths.h"
#include "app/base/SettingsFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QFile>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace kavrit::test {
namespace {

// Values of every kind the program keeps, and the texts INI makes hard.
QSettings::SettingsMap awkwardValues()
{
    QSettings::SettingsMap map;
    map.insert(QStringLiteral("flag"), true);
    map.insert(QStringLiteral("count"), 42);
    map.insert(QStringLiteral("big"), qint64(1) << 40);
    map.insert(QStringLiteral("share"), 0.1);
    map.insert(QStringLiteral("negative"), -2.5);
    map.insert(QStringLiteral("plain"), QStringLiteral("system"));
    map.insert(QStringLiteral("empty"), QString());
    map.insert(QStringLiteral("blanks"), QStringLiteral("  padded  "));
    map.insert(QStringLiteral("separators"), QStringLiteral("a;b,c=d"));
    map.insert(QStringLiteral("escapes"), QStringLiteral("quote \" back \\ tab\tline\nend\r\x01"));
    map.insert(QStringLiteral("unicode"), QStringLiteral("Grüße 日本語 \U0001F600"));
    map.insert(QStringLiteral("at"), QStringLiteral("@ByteArray(not really)"));
    map.insert(QStringLiteral("hexAfterEscape"), QStringLiteral("\x01" "abc"));
    map.insert(QStringLiteral("noList"), QStringList());
    map.insert(QStringLiteral("oneItem"), QStringList{QStringLiteral("only")});
    map.insert(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral(" d "),
                                                   QStringLiteral("@e")});
    map.insert(QStringLiteral("bytes"), QByteArray("\0\x01\xff" "raw", 6));
    map.insert(QStringLiteral("usage.features"), QVariantMap{{QStringLiteral("tabs"), 3}, {QStringLiteral("x"), qint64(7)}});
    map.insert(QStringLiteral("mixed"), QVariantList{1, QStringLiteral("two")});
    map.insert(QStringLiteral("when"), QDateTime(QDate(2026, 3, 1), QTime(12, 30), Qt::UTC));
    map.insert(QStringLiteral("rect"), QRect(1, 2, 30, 40));
    map.insert(QStringLiteral("size"), QSize(800, 600));
    map.insert(QStringLiteral("point"), QPoint(-5, 9));
    map.insert(QStringLiteral("odd key %é/日"), QStringLiteral("grouped"));
    map.insert(QStringLiteral("group/sub/leaf"), 1);
    map.insert(QStringLiteral("General/name"), QStringLiteral("a group called General"));
    return map;
}

// Qt's own INI writer and reader are the reference: the file stays what every earlier
// version wrote and read.
TEST(SettingsFile, WritesAndReadsQtsOwnIniText)
{
    TempHome home;
    const QSettings::SettingsMap map = awkwardValues();
    const QString qtPath = home.path(QStringLiteral("qt.ini"));
    {
        QSettings qt(qtPath, QSettings::IniFormat);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            qt.setValue(it.key(), it.value());
        qt.sync();
        ASSERT_EQ(qt.status(), QSettings::NoError);
    }
    const QByteArray qtText = readFile(qtPath);
    EXPECT_EQ(SettingsFile::encode(map).toStdString(), qtText.toStdString());

    // Read back: as Qt reads its own file (plain values as text, tagged ones typed), from a
    // copy, since Qt keeps the settings it wrote in memory.
    bool clean = false;
    const QSettings::SettingsMap decoded = SettingsFile::decode(qtText, &clean);
    EXPECT_TRUE(clean);
    const QString copy = home.path(QStringLiteral("copy.ini"));
    ASSERT_TRUE(writeFile(copy, qtText));
    const QSettings qt(copy, QSettings::IniFormat);
    EXPECT_EQ(decoded.keys(), qt.allKeys().size() == map.size() ? map.keys() : QStringList());
    for (const QString &key : qt.allKeys())
        EXPECT_EQ(decoded.value(key), qt.value(key)) << key.toStdString();

    // What people type by hand: comments, blanks, quotes and no [General].
    const QSettings::SettingsMap typed = SettingsFile::decode(
        "; a comment\n\n  key = spaced value   \nquoted = \"  kept  \" ; trailing\nlist=a , b\n[Group]\nx=1\n");
    EXPECT_EQ(typed.value(QStringLiteral("key")), QStringLiteral("spaced value"));
    EXPECT_EQ(typed.value(QStringLiteral("quoted")), QStringLiteral("  kept  "));
    EXPECT_EQ(typed.value(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(typed.value(QStringLiteral("Group/x")), QStringLiteral("1"));
    SettingsFile::decode("no equals sign here\nkey=kept\n", &clean);
    EXPECT_FALSE(clean);
}

// Qt 6.4 renamed its temporary file over the settings even when the last bytes found no
// room (an empty Kavrit.conf on a full disk). Through the checked writer the old file stays,
// the change stays in memory, the observer hears why, and the next sync writes it.
TEST(SettingsFile, AWriteThatFindsNoRoomKeepsTheOldFileAndTheChange)
{
    TempHome home;
    QMutex lock;
    QList<std::pair<QString, platform::WriteOutcome>> reports;
    SettingsFile::setObserver({[&](const QString &path, const platform::WriteOutcome &outcome) {
                                   const QMutexLocker locker(&lock);
                                   reports.append({path, outcome});
                               },
                               {}});
    const QString path = home.path(QStringLiteral("Kavrit.conf"));
    QSettings settings(path, SettingsFile::format());
    settings.setValue(QStringLiteral("shell.rail.hidden"), true);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
    const QByteArray good = readFile(path);
    ASSERT_TRUE(good.contains("shell.rail.hidden=true"));

    {
        // Room for Qt's lock file, not for the settings.
        FileSizeLimit limit(512);
        settings.setValue(QStringLiteral("terminal.font"), QString(4096, u'f'));
        settings.sync();
        EXPECT_EQ(settings.status(), QSettings::AccessError);
    }
    EXPECT_EQ(readFile(path), good);
    EXPECT_EQ(settings.value(QStringLiteral("terminal.font")).toString().size(), 4096);
    {
        const QMutexLocker locker(&lock);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.back().first, path);
        EXPECT_EQ(reports.back().second.error, EFBIG);
    }

    // Room again: the change kept in memory is written by the next sync, with nothing new set.
    QSettings again(path, SettingsFile::format());
    again.sync();
    EXPECT_EQ(again.status(), QSettings::NoError);
    EXPECT_TRUE(readFile(path).contains(QByteArray(4096, 'f')));
    EXPECT_TRUE(readFile(path).contains("shell.rail.hidden=true"));
    {
        const QMutexLocker locker(&lock);
        EXPECT_TRUE(reports.back().second.ok());
    }

    // With no room even for Qt's lock file, Qt gives up before writing and tells nobody:
    // flush() finds the change still waiting and says so, and writes it once there is room.
    const QString defaults = QSettings().fileName();
    {
        FileSizeLimit limit(16);
        QSettings().setValue(QStringLiteral("ai.assistance.enabled"), true);
        EXPECT_FALSE(SettingsFile::flush().ok());
        EXPECT_FALSE(SettingsFile::flush().ok());   // still waiting
    }
    EXPECT_TRUE(SettingsFile::flush().ok());
    EXPECT_TRUE(readFile(defaults).contains("ai.assistance.enabled=true"));
    {
        const QMutexLocker locker(&lock);
        EXPECT_EQ(reports.back().first, defaults);
        EXPECT_TRUE(reports.back().second.ok());
    }
    EXPECT_TRUE(SettingsFile::flush().ok());   // nothing waits
    SettingsFile::setObserver({});
}

} // namespace
} // namespace kavrit::test

namespace kavrit::test {
namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Prompts end up in the settings (the composer's history) and the data folder: with the usual
// umask both are still the user's alone, a new settings file, one an older version left open,
// and a data folder made now.
TEST(SettingsFile, TheSettingsAndTheDataFolderAreTheUsersAloneWhateverTheUmask)
{
    TempHome home;
    const mode_t previous = ::umask(022);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });
    const QString path = QSettings().fileName();
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    QFile::remove(path);
    QSettings().setValue(QStringLiteral("composer.history"), QStringList{QStringLiteral("fix the login bug")});
    ASSERT_TRUE(SettingsFile::flush().ok());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QSettings().setValue(QStringLiteral("composer.history"), QStringList{QStringLiteral("and the logout one")});
    ASSERT_TRUE(SettingsFile::flush().ok());
    EXPECT_EQ(modeOf(path), 0600u);
    QSettings().remove(QStringLiteral("composer.history"));

    const ScopedEnv data("KAVRIT_DATA_DIR", QFile::encodeName(home.path(QStringLiteral("fresh/Kavrit"))));
    const QString made = DataPaths::dataDir();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(modeOf(made), 0700u);
    ASSERT_TRUE(platform::writeFileAtomically(made + QStringLiteral("/history.json"), "{}").ok());
    EXPECT_EQ(modeOf(made + QStringLiteral("/history.json")), 0600u);
}

// The settings are first read before anyone listens for reports: a file with a line that
// does not read is kept aside then, and the first observer still hears of it, once.
TEST(SettingsFile, AFileKeptAsideBeforeAnyoneListensIsToldToTheFirstObserver)
{
    TempHome home;
    SettingsFile::setObserver({});
    const QString path = home.path(QStringLiteral("early/Kavrit.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[General]\nlanguage=de\n\0\x01garbage[[[\n", 35));
    }
    EXPECT_EQ(QSettings(path, SettingsFile::format()).value(QStringLiteral("language")).toString(), QStringLiteral("de"));

    QList<std::pair<QString, QString>> told;
    const auto keep = [&told](const QString &file, const QString &keptAs) { told.append({file, keptAs}); };
    SettingsFile::setObserver({{}, keep});
    const auto unset = qScopeGuard([] { SettingsFile::setObserver({}); });
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front().first, path);
    EXPECT_TRUE(QFileInfo::exists(told.front().second)) << told.front().second.toStdString();
    SettingsFile::setObserver({{}, keep});
    EXPECT_EQ(told.size(), 1);
}

} // namespace
} // namespace kavrit::test
