#include "app/services/shipped/ShippedService.h"

#include "core/habits/SkillDraft.h"
#include "core/shipped/ShippedScan.h"
#include "core/shipped/ShippedWeek.h"
#include "tests/support/GitRepo.h"
#include "tests/support/HeldLoginShell.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

const QTimeZone utc = QTimeZone::utc();
// Wednesday 2025-03-12 12:00 UTC; its week starts Monday 2025-03-10.
const QDateTime clockNow(QDate(2025, 3, 12), QTime(12, 0), utc);
const double weekStart = double(QDateTime(QDate(2025, 3, 10), QTime(0, 0), utc).toSecsSinceEpoch());

QByteArray stamp(double t)
{
    return QDateTime::fromSecsSinceEpoch(qint64(t), utc).toString(Qt::ISODate).toUtf8();
}

QByteArray claudeUser(double t, const char *cwd = "/work/app")
{
    return "{\"type\":\"user\",\"timestamp\":\"" + stamp(t) + "\",\"cwd\":\"" + cwd
        + "\",\"message\":{\"role\":\"user\",\"content\":\"hi\"}}\n";
}

QByteArray claudeAssistant(double t, const char *id, int tokens)
{
    return "{\"type\":\"assistant\",\"timestamp\":\"" + stamp(t) + "\",\"message\":{\"id\":\"msg_" + id
        + "\",\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_1\"}],\"usage\":{\"output_tokens\":"
        + QByteArray::number(tokens) + "}}}\n";
}

void append(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

void touch(const QString &path, double t)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(t), utc), QFileDevice::FileModificationTime));
}

Project project(const QString &name, const QString &path)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.path = path;
    return p;
}

class Context : public ShippedContext {
public:
    QList<Project> list;
    QString data;
    QList<Project> projects() const override { return list; }
    QString dataDir() const override { return data; }
};

class ShippedServiceTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        QSettings().clear();
        context.data = env.dataDir();
        QDir().mkpath(context.data);
    }

    std::unique_ptr<ShippedService> service(double gitTimeout = 30)
    {
        ShippedService::Options options;
        options.clock = [] { return clockNow; };
        options.zone = [] { return utc; };
        options.gitTimeoutSeconds = gitTimeout;
        return std::make_unique<ShippedService>(context, options);
    }

    static void refreshed(ShippedService &s)
    {
        s.refresh();
        ASSERT_TRUE(waitUntil([&] { return !s.refreshing() && !s.scanningGit(); }));
    }

    QString claudeFile(const QString &name) const { return env.home() + "/.claude/projects/-work-app/" + name; }

    Context context;
};

} // namespace

// A transcript read while its last line is half written: the half is left for later and read
// whole from just past the last complete line, so the resumed entry equals a fresh read.
TEST_F(ShippedServiceTest, ResumesAGrownFileAfterItsLastCompleteLine)
{
    const QString path = claudeFile("a.jsonl");
    const double t = weekStart + 86400 + 3600;
    const QByteArray second = claudeAssistant(t + 60, "b", 70);
    append(path, claudeUser(t) + claudeAssistant(t + 30, "a", 50) + second.left(25));
    const quint64 firstSize = quint64(QFileInfo(path).size());

    const std::optional<ShippedIndex::Entry> first = ShippedIndex::readFile(path, "claude", 1, firstSize, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset, firstSize - 25);
    EXPECT_EQ(first->stats.outputTokens, 50);

    append(path, second.mid(25) + claudeUser(t + 200));
    const quint64 size = quint64(QFileInfo(path).size());
    const std::optional<ShippedIndex::Entry> resumed = ShippedIndex::readFile(path, "claude", 2, size, first);
    const std::optional<ShippedIndex::Entry> whole = ShippedIndex::readFile(path, "claude", 2, size, std::nullopt);
    ASSERT_TRUE(resumed && whole);
    EXPECT_EQ(resumed->stats, whole->stats);
    EXPECT_EQ(resumed->offset, size);
    EXPECT_EQ(resumed->stats.outputTokens, 120);
    EXPECT_EQ(resumed->stats.prompts, 2);
    EXPECT_EQ(resumed->stats.toolCalls, 2);
}

TEST_F(ShippedServiceTest, IndexesTheWindowAndBuildsTheWeek)
{
    const double t = weekStart + 86400 + 3600;   // Tuesday 01:00
    const QString active = claudeFile("a.jsonl");
    append(active, claudeUser(t) + claudeAssistant(t + 240, "a", 40) + claudeAssistant(t + 480, "b", 60));
    touch(active, t + 480);
    const QString codex = env.home() + "/.codex/sessions/2025/03/11/rollout.jsonl";
    append(codex, "{\"timestamp\":\"" + stamp(t) + "\",\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/work/api\"}}\n"
                      + "{\"timestamp\":\"" + stamp(t) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\"}}\n"
                      + "{\"timestamp\":\"" + stamp(t + 200) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\"}}\n");
    touch(codex, t + 200);
    // A session in a hidden folder is indexed but counts nowhere.
    const QString hidden = claudeFile("h.jsonl");
    append(hidden, claudeUser(t, "/work/.scratch") + claudeAssistant(t + 3000, "h", 1000));
    touch(hidden, t + 3000);
    // Older than six weeks (cutoff exact: 42 days before now stays).
    const double cutoff = double(clockNow.toSecsSinceEpoch()) - 42 * 86400.0;
    const QString old = claudeFile("old.jsonl"), edge = claudeFile("edge.jsonl");
    append(old, claudeUser(cutoff - 86400));
    touch(old, cutoff - 1);
    append(edge, claudeUser(cutoff));
    touch(edge, cutoff);
    // Hidden folders are not listed at all.
    append(env.home() + "/.claude/projects/.trash/x.jsonl", claudeUser(t));

    auto s = service();
    refreshed(*s);
    EXPECT_EQ(QSet<QString>(s->index().keyBegin(), s->index().keyEnd()),
              (QSet<QString>{active, codex, hidden, edge}));
    ASSERT_TRUE(s->report());
    EXPECT_DOUBLE_EQ(s->report()->weekStart, weekStart);
    EXPECT_EQ(s->report()->outputTokens, 100);
    EXPECT_DOUBLE_EQ(s->report()->secondsByKind.value("claude"), 480);
    EXPECT_DOUBLE_EQ(s->report()->secondsByKind.value("codex"), 200);
    EXPECT_EQ(s->streakDays(), 1);   // Tuesday counts while Wednesday has nothing yet
    ASSERT_TRUE(s->pillHours());
    EXPECT_NEAR(*s->pillHours(), 680.0 / 3600, 1e-9);

    // The index on disk reads back as it stands; a later run keeps it and reopens nothing.
    const QString file = s->indexFile();
    EXPECT_EQ(ShippedIndex::decode(readFile(file)), s->index());
    auto again = service();
    EXPECT_EQ(again->pillHours(), s->pillHours());
    refreshed(*again);
    EXPECT_EQ(again->index(), s->index());

    // Last week selected: the pill stays, the week before is empty.
    again->setWeekOffset(-7);
    EXPECT_EQ(again->weekOffset(), -4);
    again->setWeekOffset(-1);
    EXPECT_DOUBLE_EQ(again->report()->agentSeconds, 0);
    EXPECT_NEAR(*again->pillHours(), 680.0 / 3600, 1e-9);
    EXPECT_NEAR(QSettings().value("shipped.pillHours").toDouble(), 680.0 / 3600, 1e-9);
    EXPECT_FALSE(again->isPersonalBest());
}

// Eight minutes of retries against an unreachable API, the orchestrator's planner working in
// the project folder and a habit's skill draft are no agent work; an index counted by the
// older rules is read again.
TEST_F(ShippedServiceTest, FailedRetriesAndTheProgramsOwnSessionsAreNoAgentWork)
{
    const double t = weekStart + 86400 + 3600;
    const QString offline = claudeFile("offline.jsonl");
    QByteArray retries = claudeUser(t);
    for (int attempt = 1; attempt <= 16; ++attempt)
        retries += "{\"type\":\"system\",\"subtype\":\"api_error\",\"timestamp\":\"" + stamp(t + 30 * attempt) + "\"}\n";
    retries += "{\"type\":\"assistant\",\"timestamp\":\"" + stamp(t + 490)
        + "\",\"isApiErrorMessage\":true,\"message\":{\"model\":\"<synthetic>\",\"usage\":{\"output_tokens\":0}}}\n";
    append(offline, retries);
    touch(offline, t + 490);
    const QString planner = claudeFile("planner.jsonl");
    append(planner, "{\"type\":\"user\",\"timestamp\":\"" + stamp(t) + "\",\"cwd\":\"/work/app\",\"message\":{\"role\":\"user\","
                    "\"content\":\"You are the planning brain of Revozev, a multi-agent build orchestrator.\\nBefore any\"}}\n"
                        + claudeAssistant(t + 900, "p", 400));
    touch(planner, t + 900);
    const QString draft = claudeFile("draft.jsonl");
    HabitCluster habit;
    habit.occurrences = 4;
    habit.sessions = 3;
    habit.examples = {QStringLiteral("fix the \"flaky\" tests")};
    const QJsonObject record{{"type", "user"}, {"timestamp", QString::fromLatin1(stamp(t + 1000))}, {"cwd", "/home/u"},
                             {"message", QJsonObject{{"role", "user"}, {"content", SkillDraft::prompt(habit)}}}};
    append(draft, QJsonDocument(record).toJson(QJsonDocument::Compact) + "\n" + claudeAssistant(t + 1200, "d", 300));
    touch(draft, t + 1200);
    // What the older rules counted for the offline file, with its time and size.
    const QFileInfo info(offline);
    const QByteArray stale = "{\"" + offline.toUtf8() + "\":{\"mtime\":"
        + QByteArray::number(double(info.lastModified().toMSecsSinceEpoch()) / 1000.0, 'f', 3) + ",\"size\":"
        + QByteArray::number(info.size()) + ",\"offset\":" + QByteArray::number(info.size())
        + ",\"stats\":{\"kind\":\"claude\",\"prompts\":1,\"toolCalls\":0,\"outputTokens\":0,\"intervals\":[["
        + QByteArray::number(t, 'f', 0) + "," + QByteArray::number(t + 490, 'f', 0) + "]]}}}";
    ASSERT_TRUE(writeFile(QDir(context.data).filePath("shipped-index.json"), stale));

    auto s = service();
    refreshed(*s);
    ASSERT_TRUE(s->report());
    EXPECT_DOUBLE_EQ(s->report()->agentSeconds, 0);
    EXPECT_EQ(s->report()->sessions, 0);
    EXPECT_EQ(s->report()->outputTokens, 0);
    EXPECT_FALSE(ShippedWeek::persona(*s->report()));
    EXPECT_TRUE(s->index().value(planner).stats.orchestrated);
    EXPECT_TRUE(s->index().value(draft).stats.orchestrated);
    EXPECT_EQ(s->index().value(offline).rules, ShippedIndex::currentRules);
}

TEST_F(ShippedServiceTest, ACorruptIndexIsKeptAsideAndRebuilt)
{
    const double t = weekStart + 3600;
    const QString path = claudeFile("a.jsonl");
    append(path, claudeUser(t) + claudeAssistant(t + 600, "a", 5));
    touch(path, t + 600);
    const QString file = QDir(context.data).filePath("shipped-index.json");
    ASSERT_TRUE(writeFile(file, "{\"x\": {\"mtime\": 1}}"));

    auto s = service();
    QString keptAs;
    QObject::connect(s.get(), &ShippedService::fileKeptAside, [&](const QString &, const QString &aside) { keptAs = aside; });
    refreshed(*s);
    ASSERT_FALSE(keptAs.isEmpty());
    EXPECT_EQ(readFile(keptAs), QByteArray("{\"x\": {\"mtime\": 1}}"));
    EXPECT_EQ(s->report()->outputTokens, 5);
    EXPECT_TRUE(ShippedIndex::decode(readFile(file)));
}

TEST_F(ShippedServiceTest, CountsTheTrackedRepositoriesCommitsOfTheWeek)
{
    GitRepo repo;
    const auto commitAt = [&](double t, const QString &message, const QString &name) {
        ScopedEnv author("GIT_AUTHOR_DATE", "@" + QByteArray::number(qint64(t)) + " +0000");
        ScopedEnv committer("GIT_COMMITTER_DATE", "@" + QByteArray::number(qint64(t)) + " +0000");
        repo.commitFile(name, "one\ntwo\nthree\n", message);
    };
    commitAt(weekStart - 86400, "older", "c.txt");
    commitAt(weekStart + 3600, "feat: a\n\nCo-Authored-By: Claude <noreply@anthropic.com>", "a.txt");
    commitAt(weekStart + 7200, "fix: b\n\nCo-authored-by: Ana <ana@example.com>", "b.txt");
    QDir().mkpath(repo.filePath("sub"));
    context.list = {project("repo", repo.path()), project("sub", repo.filePath("sub"))};

    auto s = service();
    refreshed(*s);
    ASSERT_EQ(s->gitByProject().size(), 1);   // the sub-folder has no ".git" of its own
    const ShippedGitStats git = s->gitByProject().value(repo.path());
    EXPECT_EQ(git.commits, 2);
    EXPECT_EQ(git.agentCommits, 1);
    EXPECT_EQ(git.insertions, 6);
    EXPECT_EQ(s->report()->git, git);
    // Last week holds the older commit.
    s->setWeekOffset(-1);
    ASSERT_TRUE(waitUntil([&] { return !s->scanningGit(); }));
    EXPECT_EQ(s->report()->git.agentCommits, 0);
    EXPECT_EQ(s->report()->git.commits, 1);
    EXPECT_EQ(s->previousReport()->git, ShippedGitStats{});
}

// A git that answers late for a week left since is not believed; one that hangs is ended.
TEST_F(ShippedServiceTest, AStaleOrHangingGitScanChangesNothing)
{
    GitRepo repo;
    const QString bin = env.path("bin");
    QDir().mkpath(bin);
    const qint64 lastWeek = qint64(weekStart) - 7 * 86400, twoAgo = lastWeek - 7 * 86400;
    // Last week's log comes slowly with five commits; the week before's never comes.
    const QByteArray script = "#!/bin/sh\ncase \"$*\" in\n"
                              "  *--since=" + QByteArray::number(twoAgo) + "*) exec sleep 60 ;;\n"
                              "  *--since=" + QByteArray::number(lastWeek) + "*) sleep 1; n=5 ;;\n"
                              "  *) n=1 ;;\nesac\n"
                              "i=0; while [ $i -lt $n ]; do printf '\\001100\\tm\\002\\n1\\t0\\tf\\n'; i=$((i+1)); done\n";
    ASSERT_TRUE(writeFile(bin + "/git", script));
    QFile(bin + "/git").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ScopedEnv path("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));
    context.list = {project("repo", repo.path())};

    auto s = service(2);
    refreshed(*s);
    EXPECT_EQ(s->report()->git.commits, 1);
    s->setWeekOffset(-1);
    s->setWeekOffset(0);
    ASSERT_TRUE(waitUntil([&] { return !s->scanningGit(); }));
    EXPECT_EQ(s->report()->git.commits, 1);

    s->setWeekOffset(-2);
    ASSERT_TRUE(waitUntil([&] { return !s->scanningGit(); }));
    EXPECT_TRUE(s->gitByProject().isEmpty());
    EXPECT_EQ(s->report()->git.commits, 0);
}

// Git scans of the week run side by side on the git pool: one that ends after a scan started
// later is not shown over it.
TEST_F(ShippedServiceTest, AnEarlierGitScanEndingLastChangesNothing)
{
    GitRepo repo;
    const QString bin = env.path("bin");
    QDir().mkpath(bin);
    // The first log read finds one commit and answers once the test lets it; every later one
    // finds two at once.
    const QByteArray held = env.path("held").toUtf8(), release = env.path("release").toUtf8();
    const QByteArray script = "#!/bin/sh\n"
                              "if mkdir '" + held + "' 2>/dev/null; then n=1\n"
                              "  while [ ! -e '" + release + "' ]; do sleep 0.05; done\n"
                              "else n=2; fi\n"
                              "i=0; while [ $i -lt $n ]; do printf '\\001100\\tm\\002\\n1\\t0\\tf\\n'; i=$((i+1)); done\n";
    ASSERT_TRUE(writeFile(bin + "/git", script));
    QFile(bin + "/git").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ScopedEnv path("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));
    context.list = {project("repo", repo.path())};

    auto s = service();
    s->refresh();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QString::fromUtf8(held)) && !s->refreshing(); }));
    // Another week and back: this week's commits are read again, and that read ends first.
    s->setWeekOffset(-1);
    s->setWeekOffset(0);
    ASSERT_TRUE(waitUntil([&] { return s->report() && s->report()->git.commits == 2; }));
    ASSERT_TRUE(writeFile(QString::fromUtf8(release), ""));
    ASSERT_TRUE(waitUntil([&] { return !s->scanningGit(); }));
    EXPECT_EQ(s->report()->git.commits, 2);
    EXPECT_EQ(s->gitByProject().value(repo.path()).commits, 2);
}

// Refreshes over a file that grows, ends in half a line, is rewritten in place and shrinks agree
// with a fresh index of the same files every time.
TEST_F(ShippedServiceTest, RefreshesAgreeWithAFreshIndex)
{
    const QString path = claudeFile("a.jsonl");
    const double t = weekStart + 3600;
    auto s = service();
    const auto agrees = [&](const char *step) {
        refreshed(*s);
        QDir(context.data).remove("shipped-index.json");
        auto fresh = service();
        refreshed(*fresh);
        ASSERT_EQ(s->index().value(path).stats, fresh->index().value(path).stats) << step;
        EXPECT_EQ(s->report()->outputTokens, fresh->report()->outputTokens) << step;
    };
    const QByteArray half = claudeAssistant(t + 120, "b", 7);
    append(path, claudeUser(t) + claudeAssistant(t + 60, "a", 5) + half.left(30));
    touch(path, t + 200);
    agrees("half a line");
    EXPECT_EQ(s->report()->outputTokens, 5);
    append(path, half.mid(30) + claudeAssistant(t + 180, "a", 5));
    touch(path, t + 300);
    agrees("grown");
    EXPECT_EQ(s->report()->outputTokens, 12);
    // The same size with new bytes: read again from the start.
    QByteArray bytes = readFile(path);
    bytes.replace("\"output_tokens\":7", "\"output_tokens\":9");
    ASSERT_TRUE(writeFile(path, bytes));
    touch(path, t + 400);
    agrees("rewritten");
    EXPECT_EQ(s->report()->outputTokens, 14);
    ASSERT_TRUE(writeFile(path, claudeUser(t)));
    touch(path, t + 500);
    agrees("shrunk");
    EXPECT_EQ(s->report()->outputTokens, 0);
}

// The week is counted from where the login profile puts the CLIs' folders, which the program's
// own environment does not say: the count made before the profile was read is made again once
// it is, from what each CLI keeps there and not from the folders it used before.
TEST_F(ShippedServiceTest, CountsWhereTheLoginProfilePutsTheClisFolders)
{
    const double t = weekStart + 86400 + 3600;
    const QString claudeDir = env.path("elsewhere/claude");
    const QString codexDir = env.path("elsewhere/codex");
    const QByteArray claude = claudeUser(t) + claudeAssistant(t + 240, "a", 40);
    const QByteArray codex = "{\"timestamp\":\"" + stamp(t) + "\",\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/work/api\"}}\n"
        + "{\"timestamp\":\"" + stamp(t) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\"}}\n"
        + "{\"timestamp\":\"" + stamp(t + 200) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\"}}\n";
    const std::vector<PlacedTranscript> cases = {
        {"claude in CLAUDE_CONFIG_DIR", claudeDir + "/projects/-work-app/a.jsonl", claude, true},
        {"codex in CODEX_HOME", codexDir + "/sessions/2025/03/11/rollout-a.jsonl", codex, true},
        {"claude's folder before", claudeFile("b.jsonl"), claude, false},
        {"codex's folder before", env.home() + "/.codex/sessions/2025/03/11/rollout-b.jsonl", codex, false},
    };
    for (const PlacedTranscript &c : cases) {
        append(c.path, c.lines);
        touch(c.path, t + 240);
    }
    const auto [before, after] = foundBeforeAndAfter(cases);
    HeldLoginShell login(env.path("login"), {"CLAUDE_CONFIG_DIR=" + claudeDir, "CODEX_HOME=" + codexDir});
    auto s = service();
    const auto counted = [&] { return QSet<QString>(s->index().keyBegin(), s->index().keyEnd()); };
    s->refresh();
    ASSERT_TRUE(waitUntil([&] { return !s->refreshing(); }));
    EXPECT_EQ(counted(), before);
    login.answer();
    EXPECT_TRUE(waitUntil([&] { return counted() == after; })) << QStringList(counted().values()).join(u' ').toStdString();
    ASSERT_TRUE(s->report());
    EXPECT_EQ(s->report()->sessions, 2);
    EXPECT_DOUBLE_EQ(s->report()->secondsByKind.value("claude"), 240);
    EXPECT_DOUBLE_EQ(s->report()->secondsByKind.value("codex"), 200);
}
