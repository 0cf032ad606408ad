#include "app/platform/AtomicFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace kavrit {
namespace {

using platform::FileAccess;
using platform::writeFileAtomically;

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// What a write leaves beside the file when it is cut short.
QStringList besides(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(AtomicFile, ReplacesTheWholeFileKeepingItsModeAndItsLink)
{
    test::TempHome home;
    const QString folder = home.path(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/state.json");

    const mode_t mask = ::umask(022);
    ASSERT_TRUE(writeFileAtomically(path, "first").ok());
    EXPECT_EQ(test::readFile(path), "first");
    EXPECT_EQ(modeOf(path), 0644u) << "a new file gets the usual mode";

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(path, "second, longer").ok());
    EXPECT_EQ(test::readFile(path), "second, longer");
    EXPECT_EQ(modeOf(path), 0640u) << "the old file's mode is kept";

    const QString secret = folder + QStringLiteral("/secret");
    ASSERT_TRUE(writeFileAtomically(secret, "key", FileAccess::ownerOnly).ok());
    EXPECT_EQ(modeOf(secret), 0600u);
    ::umask(mask);

    // A link is written through and stays a link (an editor's save of a linked file).
    const QString link = folder + QStringLiteral("/link.json");
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(writeFileAtomically(link, "through the link").ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::readFile(path), "through the link");

    EXPECT_EQ(besides(folder), (QStringList{QStringLiteral("link.json"), QStringLiteral("secret"),
                                            QStringLiteral("state.json")}));
}

// A write that does not reach the disk whole leaves the old file as it was, says why, and
// leaves nothing beside it.
TEST(AtomicFile, AFailedWriteLeavesTheOldFile)
{
    test::TempHome home;
    const QString folder = home.path(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/state.json");
    ASSERT_TRUE(test::writeFile(path, "the good file"));
    const QByteArray big(64 * 1024, 'x');

    {
        // A real short write: the file system takes the first 100 bytes, then refuses.
        test::FileSizeLimit limit(100);
        const platform::WriteOutcome outcome = writeFileAtomically(path, big);
        EXPECT_EQ(outcome.error, EFBIG);
        EXPECT_FALSE(outcome.reason.isEmpty());
    }
    EXPECT_EQ(test::readFile(path), "the good file");
    EXPECT_EQ(besides(folder), QStringList{QStringLiteral("state.json")});

    const QString inFolder = folder + QStringLiteral("/taken");
    ASSERT_TRUE(QDir().mkpath(inFolder));
    EXPECT_EQ(writeFileAtomically(inFolder, big).error, EISDIR) << "a folder in the file's place";
    EXPECT_TRUE(QFileInfo(inFolder).isDir());
    EXPECT_EQ(writeFileAtomically(folder + QStringLiteral("/missing/state.json"), big).error, ENOENT);
    EXPECT_EQ(besides(folder), QStringList{QStringLiteral("state.json")});
}

} // namespace
} // namespace kavrit
