#include "app/base/L10n.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <utime.h>

namespace kavrit::test {
namespace {

class ClaudeFolderTrustTest : public TempHomeTest {
protected:
    QString state() const { return env.home() + QStringLiteral("/.claude.json"); }
    QString folder(const QString &name) const
    {
        const QString path = env.path(name);
        QDir().mkpath(path);
        return path;
    }
};

// What a running claude writes is seen at the next check; the user's yes is kept in its file,
// for the checkout, with the rest of the file as it was.
TEST_F(ClaudeFolderTrustTest, TheRecordIsReadAgainWhenItChangesAndTheYesGoesIntoIt)
{
    GitRepo repo;
    const QString sub = repo.filePath(QStringLiteral("src"));
    QDir().mkpath(sub);
    const QString plain = folder(QStringLiteral("plain"));
    ClaudeFolderTrust trust(env.home());
    EXPECT_FALSE(trust.trusts(plain));
    const ClaudeFolderTrust::Question question = trust.question(sub);
    EXPECT_EQ(question.record, repo.path());
    EXPECT_TRUE(question.repository);
    EXPECT_FALSE(question.home);

    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + plain.toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}"));
    EXPECT_TRUE(trust.trusts(plain));
    EXPECT_FALSE(trust.trusts(sub));
    // Turned down again by hand, in a file of the same size.
    ASSERT_TRUE(writeFile(state(), "{\"projects\": {\"" + plain.toUtf8() + "\": {\"hasTrustDialogAccepted\": fals}}}"));
    EXPECT_FALSE(trust.trusts(plain));

    ASSERT_TRUE(writeFile(state(), "{\"numStartups\": 4}"));
    ::chmod(QFile::encodeName(state()).constData(), 0640);
    EXPECT_EQ(trust.trust(sub), std::nullopt);
    EXPECT_TRUE(trust.trusts(sub));
    EXPECT_TRUE(trust.trusts(repo.path()));
    // On one line, as the file was.
    EXPECT_EQ(readFile(state()),
              "{\"numStartups\": 4,\"projects\": {\"" + repo.path().toUtf8() + "\": {\"hasTrustDialogAccepted\": true}}}");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(state()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A file that does not parse, or cannot be read, is left as it is and the user is told why;
// none at all is made for the user alone. The home folder's yes lasts for this run only, as
// it does for claude.
TEST_F(ClaudeFolderTrustTest, WhatIsNotWrittenAndWhatIsWrittenAnew)
{
    const QString plain = folder(QStringLiteral("plain"));
    ClaudeFolderTrust trust(env.home());
    ASSERT_TRUE(writeFile(state(), "{\"projects\": "));
    EXPECT_EQ(trust.trust(plain), L10n::format(L("shell.chat.trust.notJSON"), {state()}));
    EXPECT_EQ(readFile(state()), "{\"projects\": ");
    EXPECT_FALSE(trust.trusts(plain));

    QFile::remove(state());
    EXPECT_EQ(trust.trust(plain), std::nullopt);
    EXPECT_TRUE(trust.trusts(plain));
    EXPECT_EQ(QFileInfo(state()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // A claude process holds its lock on the file: the edit waits, and gives up saying so.
    const QString other = folder(QStringLiteral("other"));
    const QString lock = state() + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkpath(lock));
    const QByteArray locked = readFile(state());
    EXPECT_EQ(trust.trust(other),
              L10n::format(L("shell.chat.trust.unwritten"), {state(), QString::fromLocal8Bit(std::strerror(EBUSY))}));
    EXPECT_EQ(readFile(state()), locked);
    // One left by a process that died is taken over, and goes with the edit.
    const utimbuf old{std::time(nullptr) - 60, std::time(nullptr) - 60};
    ASSERT_EQ(::utime(QFile::encodeName(lock).constData(), &old), 0);
    EXPECT_EQ(trust.trust(other), std::nullopt);
    EXPECT_TRUE(trust.trusts(other));
    EXPECT_FALSE(QFileInfo::exists(lock));

    const QByteArray before = readFile(state());
    EXPECT_TRUE(trust.question(env.home()).home);
    EXPECT_EQ(trust.trust(env.home()), std::nullopt);
    EXPECT_TRUE(trust.trusts(env.home()));
    EXPECT_EQ(readFile(state()), before);
    EXPECT_FALSE(ClaudeFolderTrust(env.home()).trusts(env.home()));
}

} // namespace
} // namespace kavrit::test
