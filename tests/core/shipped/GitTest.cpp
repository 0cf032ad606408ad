#include "core/shipped/ShippedGit.h"

#include "tests/support/GitRepo.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

QString commit(const char *message, const char *numstat = "")
{
    return QStringLiteral("\x01") + QStringLiteral("1748858000\t") + QString::fromUtf8(message) + QStringLiteral("\x02")
        + QString::fromUtf8(numstat);
}

} // namespace

TEST(ShippedGit, ParsesRecordsAndAgentCoAuthors)
{
    struct Case {
        QString log;
        ShippedGitStats want;
    } cases[] = {
        {QString(), {0, 0, 0, 0}},
        {QStringLiteral("no markers at all"), {1, 0, 0, 0}},
        {commit("empty change\n"), {1, 0, 0, 0}},
        {commit("docs\n", "\n12\t3\tdocs/notes.md\n-\t-\timage.png\n4\t1\told path => new path\n"), {1, 0, 16, 4}},
        {commit("odd\n", "\n+2\t-1\ta\nx\t1\tb\n5\t\t\tc\n7\t8\n"), {1, 0, 2, -1}},
        {commit("feat\n\nCo-Authored-By: Claude <noreply@anthropic.com>\n"), {1, 1, 0, 0}},
        {commit("fix\n\nco-authored-by: codex-bot <bot@example.com>\n"), {1, 1, 0, 0}},
        // A mention of an agent elsewhere is no agent co-author.
        {commit("fix the codex parser\n\nCo-authored-by: Dana <dana@example.com>\n"), {1, 0, 0, 0}},
        {commit("ask claude later\n"), {1, 0, 0, 0}},
        {commit("a\n", "\n1\t1\tx\n") + commit("b\nCo-Authored-By: Claude\n", "\n2\t0\ty\n"), {2, 1, 3, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShippedGit::parse(c.log), c.want) << c.log.toStdString();
}

// The parser reads what git really writes for the service's command.
TEST(ShippedGit, ReadsRealGitLog)
{
    test::GitRepo repo;
    repo.commitFile(QStringLiteral("a.txt"), "one\ntwo\n", QStringLiteral("add a\n\nCo-Authored-By: Claude <noreply@anthropic.com>"));
    repo.commitFile(QStringLiteral("b.bin"), QByteArray("\0\1\2", 3), QStringLiteral("binary"));
    QProcess git;
    // Bounds of the size the service passes: git reads a number this large as a time, where a
    // small one such as 0 is read as a part of today's date.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    git.start(QStringLiteral("git"), ShippedGit::logArguments(repo.path(), now - 86400, now + 86400));
    ASSERT_TRUE(git.waitForFinished(30000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    const ShippedGitStats s = ShippedGit::parse(QString::fromUtf8(git.readAllStandardOutput()));
    EXPECT_EQ(s.commits, 3);   // the initial commit too
    EXPECT_EQ(s.agentCommits, 1);
    EXPECT_GE(s.insertions, 2);
}
