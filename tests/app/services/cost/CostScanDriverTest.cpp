#include "app/services/cost/CostScanDriver.h"

#include "core/cost/TokenScan.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;
using CostIndex::Index;

namespace {

const QTimeZone utc = QTimeZone::utc();

QByteArray assistant(const char *id, qint64 input)
{
    return QByteArray(R"({"type":"assistant","timestamp":"2025-03-01T12:00:00.000Z","message":{"id":"msg_)") + id
        + R"(","model":"claude-sonnet-4-5","usage":{"input_tokens":)" + QByteArray::number(input)
        + R"(,"output_tokens":1}},"cwd":"/home/me/app"})";
}

TokenUsage sonnet(const Index &index, const QString &path)
{
    return index.value(path).stats.buckets.value(QStringLiteral("20148|claude-sonnet-4-5"));
}

QByteArray fixture(const char *name)
{
    QFile file(test::FakeAgent::fixture(QString::fromUtf8(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// All buckets of every entry, summed.
TokenUsage total(const Index &index)
{
    TokenUsage sum;
    for (const auto &entry : index)
        for (const TokenUsage &tokens : entry.stats.buckets)
            sum += tokens;
    return sum;
}

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

void setTime(const QString &path, double secondsSince1970)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(secondsSince1970), Qt::UTC),
                                 QFileDevice::FileModificationTime));
}

class CostScanDriverTest : public TempHomeTest {
protected:
    QString home() const { return env.home(); }
    QString claudeFile(const QString &name = QStringLiteral("a.jsonl")) const
    {
        return home() + QStringLiteral("/.claude/projects/-home-me-app/") + name;
    }
    Index scan(const Index &snapshot, CostScanDriver::Stats *stats = nullptr, double cutoff = 0) const
    {
        return CostScanDriver::scanAll(snapshot, cutoff, utc, CliFolders::roots({}, home()), stats);
    }
};

} // namespace

TEST_F(CostScanDriverTest, ListsTheThreeClisAsTheyKeepTheirFiles)
{
    const QString chats = home() + QStringLiteral("/.gemini/tmp/ab12/chats/");
    const QString named = home() + QStringLiteral("/.gemini/tmp/cd34/");
    for (const QString &path : {claudeFile(), home() + "/.claude/projects/-x/sub/deep.jsonl",
                                home() + "/.claude/projects/-x/.hidden/skipped.jsonl",
                                home() + "/.claude/projects/-x/notes.txt",
                                home() + "/.codex/sessions/2025/03/01/rollout-1.jsonl", chats + "session-1.jsonl",
                                chats + "session-2.json", chats + "notes.jsonl", named + "chats/session-9.jsonl"})
        ASSERT_TRUE(writeFile(path, "{}\n"));
    ASSERT_TRUE(writeFile(named + ".project_root", "  /home/me/site\n"));

    std::vector<CostScanDriver::ListedFile> listed = CostScanDriver::listTranscripts(CliFolders::roots({}, home()));
    std::sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    const std::vector<CostScanDriver::ListedFile> expected{
        {home() + "/.claude/projects/-home-me-app/a.jsonl", "claude", std::nullopt},
        {home() + "/.claude/projects/-x/sub/deep.jsonl", "claude", std::nullopt},
        {home() + "/.codex/sessions/2025/03/01/rollout-1.jsonl", "codex", std::nullopt},
        {chats + "session-1.jsonl", "gemini", QStringLiteral("ab12")},
        {named + "chats/session-9.jsonl", "gemini", QStringLiteral("/home/me/site")},
    };
    EXPECT_EQ(listed, expected);
    // A Gemini chat read from the start is seeded with its project root.
    EXPECT_EQ(scan({}).value(chats + "session-1.jsonl").stats.cwd, QStringLiteral("ab12"));
    EXPECT_TRUE(CostScanDriver::listTranscripts(CliFolders::roots({}, home() + "/nowhere")).empty());
}

TEST_F(CostScanDriverTest, UnchangedGrownShrunkAndRewrittenFiles)
{
    const QString path = claudeFile();
    const QByteArray first = assistant("A", 100) + '\n';
    ASSERT_TRUE(writeFile(path, first));
    CostScanDriver::Stats stats;
    Index index = scan({}, &stats);
    EXPECT_EQ(sonnet(index, path).input, 100);
    EXPECT_EQ(index.value(path).size, quint64(first.size()));

    // Unchanged: not opened, the entry carried over as it stands.
    Index marked = index;
    marked[path].stats.lastModel = QStringLiteral("marker");
    EXPECT_EQ(scan(marked, &stats), marked);
    EXPECT_EQ(stats.jobs, 0);
    EXPECT_EQ(stats.bytesRead, 0);

    // Grown, even with the old time: only the new bytes, continuing the old state; the
    // repeat of A is the same message.
    const double mtime = index.value(path).mtime;
    const QByteArray more = assistant("A", 100) + '\n' + assistant("B", 7) + '\n';
    append(path, more);
    setTime(path, mtime);
    index = scan(index, &stats);
    EXPECT_EQ(stats.bytesRead, more.size());
    EXPECT_EQ(sonnet(index, path).input, 107);

    // Shrunk: read from the start as if new.
    ASSERT_TRUE(writeFile(path, assistant("C", 5) + '\n'));
    index = scan(index, &stats);
    EXPECT_EQ(sonnet(index, path).input, 5);

    // Rewritten with the same size and a new time: from the start too.
    ASSERT_TRUE(writeFile(path, assistant("D", 6) + '\n'));
    setTime(path, index.value(path).mtime + 10);
    index = scan(index, &stats);
    EXPECT_EQ(sonnet(index, path).input, 6);
    EXPECT_EQ(stats.bytesRead, assistant("D", 6).size() + 1);
}

TEST_F(CostScanDriverTest, HalfWrittenLineIsReadAgainWholeOnceComplete)
{
    const QString path = claudeFile();
    const QByteArray line = assistant("B", 40);
    ASSERT_TRUE(writeFile(path, assistant("A", 100) + '\n' + line.first(50)));
    CostScanDriver::Stats stats;
    Index index = scan({}, &stats);
    EXPECT_EQ(sonnet(index, path).input, 100);
    // The index points behind the last line end, not at the end of the half line.
    EXPECT_EQ(index.value(path).size, quint64(assistant("A", 100).size() + 1));

    append(path, line.sliced(50) + '\n');
    index = scan(index, &stats);
    EXPECT_EQ(stats.bytesRead, line.size() + 1);
    EXPECT_EQ(sonnet(index, path).input, 140);
    EXPECT_EQ(index.value(path).size, quint64(QFile(path).size()));

    // Nothing new: kept without a read.
    EXPECT_EQ(scan(index, &stats), index);
    EXPECT_EQ(stats.jobs, 0);
}

TEST_F(CostScanDriverTest, CutoffDeletedFilesAndNoFiles)
{
    const QString old = claudeFile(QStringLiteral("old.jsonl"));
    const QString edge = claudeFile(QStringLiteral("edge.jsonl"));
    const QString gone = claudeFile(QStringLiteral("gone.jsonl"));
    for (const QString &path : {old, edge, gone})
        ASSERT_TRUE(writeFile(path, assistant("A", 1) + '\n'));
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const double cutoff = now - CostScanDriver::cutoffSeconds;
    setTime(old, cutoff - 86400);
    setTime(edge, cutoff);
    Index index = scan({}, nullptr, cutoff);
    EXPECT_FALSE(index.contains(old));
    EXPECT_TRUE(index.contains(edge));
    EXPECT_TRUE(index.contains(gone));

    // An old file the index still had drops out too, as does a deleted one.
    Index snapshot = index;
    snapshot.insert(old, index.value(edge));
    ASSERT_TRUE(QFile::remove(gone));
    index = scan(snapshot, nullptr, cutoff);
    EXPECT_EQ(index.keys(), QList<QString>{edge});

    ASSERT_TRUE(QDir(home() + "/.claude").removeRecursively());
    EXPECT_TRUE(scan(index).isEmpty());
}

TEST_F(CostScanDriverTest, LargeFilesReadInBlocksCountAsOne)
{
    // Lines of varied length across many 4 MiB blocks, the last one still being written.
    QByteArray text;
    for (int i = 0; text.size() < 9 * 1024 * 1024; ++i)
        text += assistant(QByteArray::number(i).constData(), 1 + i % 5).replace("\"cwd\"", "\"pad\":\"" + QByteArray(i % 3000, 'p') + "\",\"cwd\"") + '\n';
    const qsizetype whole = text.size();
    text += assistant("tail", 1000).first(40);
    const QString path = claudeFile();
    ASSERT_TRUE(writeFile(path, text));
    const Index index = scan({});
    const auto expected = TokenScan::scanTranscript(QByteArrayView(text).first(whole), u"claude", std::nullopt, utc);
    EXPECT_EQ(index.value(path).stats, expected);
    EXPECT_EQ(index.value(path).size, quint64(whole));
}

// `claude --resume ID --fork-session` writes a new file that repeats the parent's turns under
// their message and request ids: each message counts once, in the file whose first line is
// older, on a tie in the one whose path sorts first.
TEST_F(CostScanDriverTest, ForkedSessionCountsEachMessageOnce)
{
    const QByteArray parent = fixture("cost/claude-parent.jsonl");
    const QByteArray fork = fixture("cost/claude-fork.jsonl");
    ASSERT_FALSE(parent.isEmpty() || fork.isEmpty());
    const TokenUsage parentTurns{8, 130, 31200, 1500}, forkTurn{7, 120, 17000, 500};
    // The fork keeps the copied lines' times, so the first lines tie and the paths decide.
    for (const bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "parent sorts first" : "fork sorts first");
        ASSERT_TRUE(QDir(home() + "/.claude").removeRecursively());
        const QString parentPath = claudeFile(parentFirst ? "1-parent.jsonl" : "2-parent.jsonl");
        const QString forkPath = claudeFile(parentFirst ? "2-fork.jsonl" : "1-fork.jsonl");
        ASSERT_TRUE(writeFile(parentPath, parent));
        ASSERT_TRUE(writeFile(forkPath, fork));
        CostScanDriver::Stats stats;
        Index index = scan({}, &stats);
        EXPECT_EQ(total(index), parentTurns + forkTurn);
        EXPECT_EQ(total({{forkPath, index.value(forkPath)}}), parentFirst ? forkTurn : parentTurns + forkTurn);
        EXPECT_EQ(stats.jobs, 3);   // the file that leaves the shared turns was read twice

        // Nothing changed: nothing read, the shares stand.
        EXPECT_EQ(scan(index, &stats), index);
        EXPECT_EQ(stats.jobs, 0);

        // `--resume` without a fork appends to the session's own file: the new turn counts once
        // and the other file is not read again.
        const QByteArray resumed = fork.split('\n').at(fork.count('\n') - 1);
        append(parentPath, QByteArray(resumed).replace("msg_01Fc", "msg_01Pd").replace("req_011Fc", "req_011Pd") + '\n');
        index = scan(index, &stats);
        EXPECT_EQ(total(index), parentTurns + forkTurn + forkTurn);
        EXPECT_EQ(stats.jobs, 1);

        // The parent gone, the fork counts its copied turns again.
        ASSERT_TRUE(QFile::remove(parentPath));
        index = scan(index, &stats);
        EXPECT_EQ(total(index), parentTurns + forkTurn);
    }
}

// An index written before the message keys were kept still reads; its Claude entries are read
// again whole, the others are kept.
TEST_F(CostScanDriverTest, IndexWithoutMessageKeysRereadsClaudeFiles)
{
    const QString claude = claudeFile();
    const QString codex = home() + QStringLiteral("/.codex/sessions/2026/12/26/rollout-1.jsonl");
    ASSERT_TRUE(writeFile(claude, fixture("cost/claude-parent.jsonl")));
    ASSERT_TRUE(writeFile(codex, fixture("history/codex-rollout.jsonl")));
    Index index = scan({});
    for (auto &entry : index) {
        entry.stats.messageKeys.reset();
        entry.stats.startedAt.reset();
    }
    const auto older = CostIndex::decodeIndex(CostIndex::encodeIndex(index));
    ASSERT_TRUE(older);
    CostScanDriver::Stats stats;
    const Index rebuilt = scan(*older, &stats);
    EXPECT_EQ(stats.jobs, 1);
    EXPECT_EQ(rebuilt, scan({}));
}

// A CLI killed after its last write leaves a whole line with no line feed: it counts, and a line
// feed or a line added later adds nothing twice.
TEST_F(CostScanDriverTest, LastLineWithoutLineFeedCountsOnce)
{
    const struct {
        const char *fixture;
        QString path;
        TokenUsage whole;
    } cases[] = {
        {"cost/claude-fork.jsonl", claudeFile(), {8 + 7, 130 + 120, 31200 + 17000, 1500 + 500}},
        {"history/codex-rollout.jsonl", home() + "/.codex/sessions/2026/12/26/rollout-1.jsonl", {19000, 1500, 4000, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray text = fixture(c.fixture);
        ASSERT_TRUE(text.endsWith('\n'));
        ASSERT_TRUE(writeFile(c.path, text.chopped(1)));
        Index index = scan({});
        EXPECT_EQ(total({{c.path, index.value(c.path)}}), c.whole);
        EXPECT_EQ(index.value(c.path).size, quint64(text.size() - 1));

        CostScanDriver::Stats stats;
        append(c.path, "\n");
        index = scan(index, &stats);
        EXPECT_EQ(stats.bytesRead, 1);
        EXPECT_EQ(total({{c.path, index.value(c.path)}}), c.whole);
        // Read whole from the start, the file counts the same.
        EXPECT_EQ(index.value(c.path).stats.buckets, scan({}).value(c.path).stats.buckets);
        ASSERT_TRUE(QFile::remove(c.path));
    }
}
