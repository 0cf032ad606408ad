#include "app/platform/AtomicFile.h"
#include "app/platform/OwnFolders.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavrit::test {
namespace {

namespace OwnFolders = platform::OwnFolders;

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool makeFile(const QString &path, mode_t mode)
{
    return writeFile(path, "x") && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

class OwnFoldersTest : public TempHomeTest {
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }

private:
    mode_t m_umask = 0;
};

// With the usual umask a new file is 0644 and a new folder 0755: in the program's own folders
// every file the writer makes or replaces is 0600, and the folders it writes into 0700. Files
// elsewhere (the user's projects, a link's target outside) keep what they had or the umask.
TEST_F(OwnFoldersTest, WhatTheWriterPutsInOwnFoldersIsTheUsersAlone)
{
    const QString own = env.path(QStringLiteral("own"));
    ASSERT_TRUE(makeFolder(own, 0755));
    OwnFolders::add(own);
    const QString project = env.path(QStringLiteral("project"));
    ASSERT_TRUE(makeFolder(project, 0755));
    ASSERT_TRUE(makeFile(own + QStringLiteral("/old.json"), 0644));
    ASSERT_TRUE(makeFile(project + QStringLiteral("/linked.json"), 0644));
    ASSERT_TRUE(QFile::link(project + QStringLiteral("/linked.json"), own + QStringLiteral("/link.json")));
    ASSERT_TRUE(QDir().mkpath(own + QStringLiteral("/plans/one")));

    for (const QString &name : {QStringLiteral("/new.json"), QStringLiteral("/old.json"), QStringLiteral("/plans/one/index.json"),
                                QStringLiteral("/link.json")})
        ASSERT_TRUE(platform::writeFileAtomically(own + name, "{}").ok()) << name.toStdString();
    ASSERT_TRUE(platform::writeFileAtomically(project + QStringLiteral("/new.txt"), "text").ok());

    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/new.json")), 0600u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/old.json")), 0600u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/plans")), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/plans/one")), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/plans/one/index.json")), 0600u);
    EXPECT_EQ(modeOf(project + QStringLiteral("/linked.json")), 0644u);
    EXPECT_EQ(modeOf(project + QStringLiteral("/new.txt")), 0644u);
    EXPECT_EQ(modeOf(project), 0755u);
}

// What an earlier version left open is narrowed at start, never through a link.
TEST_F(OwnFoldersTest, NarrowingTakesGroupAndOtherAwayWithoutFollowingLinks)
{
    const QString own = env.path(QStringLiteral("own"));
    const QString elsewhere = env.path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(makeFolder(own + QStringLiteral("/cache/deep"), 0755));
    ASSERT_TRUE(makeFolder(elsewhere, 0755));
    ASSERT_TRUE(::chmod(QFile::encodeName(own).constData(), 0755) == 0);
    ASSERT_TRUE(makeFile(own + QStringLiteral("/history.json"), 0644));
    ASSERT_TRUE(makeFile(own + QStringLiteral("/tool"), 0755));
    ASSERT_TRUE(makeFile(own + QStringLiteral("/cache/deep/page"), 0666));
    ASSERT_TRUE(makeFile(elsewhere + QStringLiteral("/theirs"), 0644));
    ASSERT_TRUE(QFile::link(elsewhere, own + QStringLiteral("/folder-link")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/theirs"), own + QStringLiteral("/file-link")));

    EXPECT_EQ(OwnFolders::narrow(own), 6);
    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/history.json")), 0600u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/tool")), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/cache")), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/cache/deep")), 0700u);
    EXPECT_EQ(modeOf(own + QStringLiteral("/cache/deep/page")), 0600u);
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    EXPECT_EQ(modeOf(elsewhere + QStringLiteral("/theirs")), 0644u);
    EXPECT_EQ(OwnFolders::narrow(own), 0);
}

// A save cut short (a kill between the write and the rename) leaves "<name>.XXXXXX" beside
// its file, in any store's folder; the start removes those an earlier run left and nothing
// else: a save of this run under way while the sweep runs (off the GUI thread) keeps its file.
TEST_F(OwnFoldersTest, LeftoversOfCutShortSavesGoAtStart)
{
    const QString own = env.path(QStringLiteral("own"));
    const QStringList leftovers{QStringLiteral("history.json.Ab12Cd"), QStringLiteral("revozev-runs.json.q9Z0aB"),
                                QStringLiteral("plans/p/index.json.ZZZZZZ"), QStringLiteral("agent.vault.a1b2c3")};
    QStringList kept{QStringLiteral("state.json"), QStringLiteral("notes.backup"),
                           QStringLiteral("state.json.corrupt-2026-03-01T12-00-00"), QStringLiteral("history.json.Ab12C"),
                           QStringLiteral("Kavrit/QtWebEngine/Default/Preferences.json.abcdef")};
    // Written by an earlier run, an hour before this one began.
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    for (const QString &name : leftovers + kept) {
        ASSERT_TRUE(writeFile(own + u'/' + name, "x")) << name.toStdString();
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(own + u'/' + name).constData(), times, 0), 0);
    }
    const qint64 started = OwnFolders::fileClockNow();
    const QString underWay = QStringLiteral("state.json.Zz9Yy8");
    ASSERT_TRUE(writeFile(own + u'/' + underWay, "x"));
    kept.append(underWay);
    EXPECT_EQ(OwnFolders::removeCutShortSaves(own, started), int(leftovers.size()));
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(own + u'/' + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(own + u'/' + name)) << name.toStdString();
}

} // namespace
} // namespace kavrit::test
