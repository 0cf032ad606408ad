/*
 * Checks how HistoryService turns the transcripts of three CLIs into a list. A rescan walks the
 * CLI folders, reads the files that are new or changed, stores the result as an index file and
 * publishes records; searching, filtering and sorting then compute rows in the background. The
 * fixture writes transcripts into a temporary home, starts a rescan and lets the thread pool and
 * the event queue run empty before results are compared. The resume test needs no service: it
 * hands a record to HistoryResume with a fake workspace that logs what it is told to do.
 */
#include "app/services/history/HistoryService.h"
#include "app/base/AgentFolders.h"
#include "app/services/history/HistoryWorkspace.h"
#include "core/habits/SkillDraft.h"
#include "tests/support/HeldLoginShell.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>


using namespace kavrit;
using SessionHistory::Provider;
using SessionHistory::SortField;
using test::waitUntil;
using test::writeFile;

namespace {

// The text goes into the JSON as it is, so callers pass quotes and line breaks already escaped.
// The uuid is a hash of the prompt, so different prompts in one transcript get ids of their own.
// All values go in through one arg() call, so a percent sign in a prompt is not taken for a
// placeholder.
QByteArray claudeLines(const QString &id, const QString &prompt, const QString &cwd, const QString &time)
{
    return QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%2\"},\"uuid\":\"u-%5\","
                          "\"timestamp\":\"%4\",\"cwd\":\"%3\",\"sessionId\":\"%1\"}\n")
        .arg(id, prompt, cwd, time, QString::number(qHash(prompt)))
        .toUtf8();
}

// Pads the number with zeros to twelve digits: 7 gives 00000000-0000-4000-8000-000000000007.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

class HistoryServiceTest : public test::TempHomeTest {
protected:
    QString home() const { return env.home(); }
    QString indexFile() const { return env.dataDir() + QStringLiteral("/history.json"); }
    // Services made in one test share the index file, so a later one starts from what an earlier
    // one stored. The locale is fixed to English, so that texts do not follow the settings of the
    // machine the tests run on.
    std::unique_ptr<HistoryService> makeService()
    {
        QDir().mkpath(env.dataDir());
        return std::make_unique<HistoryService>(AgentFolders::shared(), indexFile(), [] { return QLocale(QLocale::English); });
    }
    // A Claude transcript in project folder `folder` of ~/.claude/projects.
    QString claude(const QString &folder, int n, const QString &prompt, const QString &cwd,
                   const QString &time = QStringLiteral("2026-12-20T10:00:00Z"))
    {
        // The session id is also the file name, so a second call with the same folder and number
        // overwrites the transcript. A failed write is reported with EXPECT because ASSERT cannot
        // be used in a function that returns a value.
        const QString path = home() + QStringLiteral("/.claude/projects/") + folder + u'/' + uuid(n) + QStringLiteral(".jsonl");
        EXPECT_TRUE(writeFile(path, claudeLines(uuid(n), prompt, cwd, time)));
        return path;
    }
    bool rescan(HistoryService &service)
    {
        service.refresh();
        return waitUntil([&] { return !service.indexing(); }) && settle(service);
    }
    // Lets every computation in flight hand back its result.
    static bool settle(HistoryService &)
    {
        // Workers hand their results over as events, so waiting for the pool alone would leave
        // them undelivered. There are two rounds because a result delivered in the first can start
        // another computation. While something holds up a pool thread this must not be called, as
        // waitForDone() would block until that thread is free.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return true;
    }
    static QStringList titles(const std::vector<HistoryService::Row> &rows)
    {
        QStringList out;
        for (const auto &row : rows)
            out << row.record.title;
        return out;
    }
};

} // namespace

TEST_F(HistoryServiceTest, WalksEachCliAtItsDepth)
{
    // The content does not matter here, only place and name. Left out are a wrong ending
    // (notes.txt), files too high up (root.jsonl, and rollout-2 in the month folder), one too deep
    // (sub/deep.jsonl) and a gemini chat without the session- prefix. Gemini sessions count with
    // .json and .jsonl alike.
    const QByteArray any = "{}\n";
    const QString h = home();
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.claude/projects/-w-app/a.jsonl"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.claude/projects/-w-app/notes.txt"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.claude/projects/root.jsonl"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.claude/projects/-w-app/sub/deep.jsonl"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.codex/sessions/2026/12/26/rollout-1.jsonl"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.codex/sessions/2026/12/rollout-2.jsonl"), any));
    // The spaces and the line break around the path must be trimmed off. The folder nohint has no
    // such file, so its session is found without a project.
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/abc/.project_root"), "  /work/gem \n"));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/abc/chats/session-1.jsonl"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/abc/chats/session-2.json"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/abc/chats/chat-1.jsonl"), any));
    ASSERT_TRUE(writeFile(h + QStringLiteral("/.gemini/tmp/nohint/chats/session-3.json"), any));

    auto sources = HistoryService::scanSources(CliFolders::roots({}, h));
    std::sort(sources.begin(), sources.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    const std::vector<HistoryService::Source> expected = {
        {h + QStringLiteral("/.claude/projects/-w-app/a.jsonl"), Provider::claude, std::nullopt},
        {h + QStringLiteral("/.codex/sessions/2026/12/26/rollout-1.jsonl"), Provider::codex, std::nullopt},
        {h + QStringLiteral("/.gemini/tmp/abc/chats/session-1.jsonl"), Provider::gemini, QStringLiteral("/work/gem")},
        {h + QStringLiteral("/.gemini/tmp/abc/chats/session-2.json"), Provider::gemini, QStringLiteral("/work/gem")},
        {h + QStringLiteral("/.gemini/tmp/nohint/chats/session-3.json"), Provider::gemini, std::nullopt},
    };
    EXPECT_EQ(sources, expected);
}

TEST_F(HistoryServiceTest, FirstRescanWritesTheIndexAndLaterOnesReadOnlyWhatChanged)
{
    const QString a = claude(QStringLiteral("-w-app"), 1, QStringLiteral("first task"), QStringLiteral("/w/app"));
    const QString b = claude(QStringLiteral("-w-lib"), 2, QStringLiteral("second task"), QStringLiteral("/w/lib"));
    auto service = makeService();
    auto indexing = test::record(service.get(), &HistoryService::indexingChanged);
    service->refresh();   // the rescan below is dropped: one runs at a time
    ASSERT_TRUE(rescan(*service));
    ASSERT_EQ(indexing->size(), 2u);
    EXPECT_TRUE(std::get<0>(indexing->front()));
    ASSERT_EQ(service->records().size(), 2u);
    EXPECT_EQ(service->totalMatches(), 2);
    ASSERT_TRUE(QFile::exists(indexFile()));
    const auto stored = decodeHistoryIndex(test::readFile(indexFile()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->entries.size(), 2);

    // Nothing changed: no file is read. One grew: only it is.
    HistoryService::RescanStats stats;
    // Calling reindex() directly gives access to its read count. With the stored index and an
    // unchanged disk it can reuse the entries it was given. In the second call only transcript a
    // has grown, so one file is read and its message count goes from 1 to 2.
    HistoryIndex index = HistoryService::reindex(*stored, CliFolders::roots({}, home()), &stats);
    EXPECT_EQ(stats.filesRead, 0);
    QFile grow(a);
    ASSERT_TRUE(grow.open(QIODevice::Append));
    grow.write(claudeLines(uuid(1), QStringLiteral("one more"), QStringLiteral("/w/app"), QStringLiteral("2026-12-21T10:00:00Z")));
    grow.close();
    index = HistoryService::reindex(index, CliFolders::roots({}, home()), &stats);
    EXPECT_EQ(stats.filesRead, 1);
    EXPECT_EQ(index.entry(a)->record.messageCount, 2);

    // A deleted transcript leaves; its project's option and a filter on it go too.
    service->setProjectFilter(QStringLiteral("/w/lib"));
    // The raised limit and the filter on a project about to vanish are both put back by the
    // rescan. A filter kept on a project without transcripts would show an empty list, with no
    // option left that stands for it.
    service->setVisibleLimit(400);
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(rescan(*service));
    EXPECT_EQ(service->records().size(), 1u);
    EXPECT_EQ(service->projectFilter(), std::nullopt);
    EXPECT_EQ(service->visibleLimit(), HistoryService::pageSize);
    ASSERT_EQ(service->projectOptions().size(), 1u);
    EXPECT_EQ(service->projectOptions().front().path, QStringLiteral("/w/app"));
}

// The orchestrator's planner and workers, and the habits' skill drafts, are no conversations
// of the user: they are not listed (so not resumed), but stay in the index so their files are
// not read again.
TEST_F(HistoryServiceTest, TheProgramsOwnSessionsAreNotListed)
{
    claude(QStringLiteral("-w-app"), 1, QStringLiteral("fix the login page"), QStringLiteral("/w/app"));
    claude(QStringLiteral("-w-app"), 2,
           QStringLiteral("You are the planning brain of Revozev, a multi-agent build orchestrator.\\nBefore any planning"),
           QStringLiteral("/w/app"));
    claude(QStringLiteral("-w-kavrit-worktrees-app-b1"), 3,
           QStringLiteral("You are one agent of a Revozev run building the feature \\\"Search\\\".\\nYour block: b1"),
           QStringLiteral("/w/.kavrit-worktrees/app/b1"));
    // A skill draft, which only Codex writes down (Claude drafts without saving a session).
    HabitCluster habit;
    habit.occurrences = 4;
    habit.sessions = 3;
    habit.examples = {QStringLiteral("fix the \"flaky\" tests"), QStringLiteral("make the tests pass")};
    const QString draftID = QStringLiteral("01a2b334-210c-7ba3-a147-2df3a5a01c9e");
    // In the CLI's order of members, the prompt as a JSON string.
    const QByteArray prompt = QJsonDocument(QJsonArray{SkillDraft::prompt(habit)}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/.codex/sessions/2026/12/20/rollout-2026-12-20T11-00-00-") + draftID
                              + QStringLiteral(".jsonl"),
                          "{\"timestamp\":\"2026-12-20T11:00:00.000Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\""
                              + draftID.toUtf8() + "\",\"timestamp\":\"2026-12-20T11:00:00.000Z\",\"cwd\":\"" + home().toUtf8()
                              + "\",\"originator\":\"codex_exec\",\"source\":\"exec\"}}\n"
                                "{\"timestamp\":\"2026-12-20T11:00:01.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":"
                                "\"user_message\",\"message\":"
                              + prompt + ",\"images\":[]}}\n"));
    auto service = makeService();
    ASSERT_TRUE(rescan(*service));
    ASSERT_EQ(service->records().size(), 1u);
    EXPECT_EQ(service->records().front().title, QStringLiteral("fix the login page"));
    EXPECT_EQ(service->totalMatches(), 1);
    ASSERT_EQ(service->projectOptions().size(), 1u);
    const auto stored = decodeHistoryIndex(test::readFile(indexFile()));
    ASSERT_TRUE(stored);
    // Four files in the index against one record listed. If the hidden sessions were dropped from
    // the index, the next rescan would take their files for new and read them again.
    EXPECT_EQ(stored->entries.size(), 4);
    HistoryService::RescanStats stats;
    HistoryService::reindex(*stored, CliFolders::roots({}, home()), &stats);
    EXPECT_EQ(stats.filesRead, 0);
}

TEST_F(HistoryServiceTest, StoredIndexShowsBeforeTheRescanAndABrokenOneIsKeptAside)
{
    claude(QStringLiteral("-w-app"), 1, QStringLiteral("stored"), QStringLiteral("/w/app"));
    {
        auto first = makeService();
        ASSERT_TRUE(rescan(*first));
    }
    auto second = makeService();
    bool sawRecordsWhileIndexing = false;
    // Only a change published while indexing still runs proves that the stored records came first.
    // The flag stays set once seen, so a later change from the rescan cannot undo it.
    QObject::connect(second.get(), &HistoryService::recordsChanged, second.get(),
                     [&] { sawRecordsWhileIndexing = sawRecordsWhileIndexing || second->indexing(); });
    ASSERT_TRUE(rescan(*second));
    EXPECT_TRUE(sawRecordsWhileIndexing);

    ASSERT_TRUE(writeFile(indexFile(), "{not json"));
    auto third = makeService();
    ASSERT_TRUE(rescan(*third));
    EXPECT_EQ(third->records().size(), 1u);
    // The unreadable index is moved aside under a new name. The record then comes from the
    // transcript again, and a new index that can be decoded stands at the old path.
    const QStringList aside = QDir(env.dataDir()).entryList({QStringLiteral("history.json.corrupt-*")});
    EXPECT_EQ(aside.size(), 1);
    EXPECT_TRUE(decodeHistoryIndex(test::readFile(indexFile())));
}

TEST_F(HistoryServiceTest, LimitFiltersSearchAgainstSort)
{
    // Three projects get 150 sessions each. The number runs into minutes and seconds, so 449 gets
    // 10:07:29 and is the newest, and the zero-padded titles sort as text in number order. The
    // zebra session below is both the oldest and the last by title, so it leads only when a search
    // picks it out.
    for (int i = 0; i < 450; ++i)
        claude(QStringLiteral("-p%1").arg(i % 3), i, QStringLiteral("task %1").arg(i, 3, 10, QLatin1Char('0')),
               QStringLiteral("/p/%1").arg(i % 3), QStringLiteral("2026-12-20T10:%1:%2Z").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
    claude(QStringLiteral("-x"), 999, QStringLiteral("zebra deploy"), QStringLiteral("/x"), QStringLiteral("2026-01-01T00:00:00Z"));
    auto service = makeService();
    ASSERT_TRUE(rescan(*service));
    EXPECT_EQ(service->rows().size(), 200u);
    EXPECT_EQ(service->totalMatches(), 451);
    EXPECT_EQ(service->rows().front().record.title, QStringLiteral("task 449"));

    service->loadMore();
    settle(*service);
    EXPECT_EQ(service->rows().size(), 400u);
    // Typing keeps the limit; with text the ranking decides, whatever the sort.
    service->toggleSort(SortField::title);   // title ascending, limit back to 200
    EXPECT_EQ(service->sort(), (SessionHistory::Sort{SortField::title, true}));
    service->loadMore();
    service->setSearchText(QStringLiteral("deploy"));
    ASSERT_TRUE(waitUntil([&] { return service->totalMatches() == 1; }));
    EXPECT_EQ(service->visibleLimit(), 400);
    EXPECT_EQ(titles(service->rows()), QStringList{QStringLiteral("zebra deploy")});
    // Blank text matches everything: all 451 are back in title order and task 000 leads.
    // hasActiveFilters() still answers true at this point.
    service->setSearchText(QStringLiteral("  "));
    ASSERT_TRUE(waitUntil([&] { return service->totalMatches() == 451; }));
    EXPECT_TRUE(service->hasActiveFilters());
    EXPECT_EQ(service->rows().front().record.title, QStringLiteral("task 000"));
    service->toggleProvider(Provider::codex);
    EXPECT_EQ(service->visibleLimit(), 200);
    settle(*service);
    EXPECT_TRUE(service->rows().empty());
    service->toggleProvider(Provider::codex);
    service->setProjectFilter(QStringLiteral("/p/1"));
    settle(*service);
    EXPECT_EQ(service->totalMatches(), 150);

    // Clearing schedules three computations; only the last one publishes.
    auto published = test::record(service.get(), &HistoryService::rowsChanged);
    service->clearFilters();
    // The wait ends with the first publication. settle() then gives the replaced computations the
    // chance to publish as well, and without it the count of 1 would prove little.
    ASSERT_TRUE(waitUntil([&] { return !published->empty(); }));
    settle(*service);
    EXPECT_EQ(published->size(), 1u);
    EXPECT_EQ(service->totalMatches(), 451);
    EXPECT_FALSE(service->hasActiveFilters());
}

TEST_F(HistoryServiceTest, ToggleSortDirections)
{
    auto service = makeService();
    // The steps build on each other. Choosing the current column again turns its direction round,
    // while a new column starts with its own: ascending (true) for title and project, descending
    // for messages and provider.
    const std::vector<std::pair<SortField, SessionHistory::Sort>> steps = {
        {SortField::messages, {SortField::messages, false}},
        {SortField::messages, {SortField::messages, true}},
        {SortField::title, {SortField::title, true}},
        {SortField::provider, {SortField::provider, false}},
        {SortField::project, {SortField::project, true}},
    };
    for (const auto &[field, expected] : steps) {
        service->toggleSort(field);
        EXPECT_EQ(service->sort(), expected);
    }
    settle(*service);
}

TEST(HistoryServiceRules, ProjectOptionsAndWhenTexts)
{
    std::vector<SessionRecord> records;
    const auto add = [&](const char *path, int n) {
        for (int i = 0; i < n; ++i) {
            SessionRecord r;
            r.projectPath = QString::fromLatin1(path);
            records.push_back(r);
        }
    };
    // Options are ordered by count and then by name: zed leads with 5, and of the two with 3, app
    // comes before proj although its path sorts later. The trailing slash is dropped from the name
    // but stays in the path, and records without a path give no option.
    add("/a/proj", 3);
    add("/b/app", 3);
    add("/c/zed/", 5);
    add("", 2);
    const auto options = HistoryService::projectOptionsOf(records);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (HistoryService::ProjectOption{QStringLiteral("/c/zed/"), QStringLiteral("zed"), 5}));
    EXPECT_EQ(options[1].name, QStringLiteral("app"));
    EXPECT_EQ(options[2].name, QStringLiteral("proj"));

    // Now: Wednesday 2026-12-23, 15:00 in the zone.
    const QTimeZone zone("Europe/Paris");
    const QDateTime now(QDate(2026, 12, 23), QTime(15, 0), zone);
    const QLocale en(QLocale::English);
    const QLocale de(QLocale::German);
    // The same day gives the time, six days back the weekday, and seven days back the date, since
    // a weekday would then be the same as today's. The day ahead gets a weekday too, and a date in
    // another year shows no year. The dates are passed in UTC, so 09:00 in Paris arrives as 08:00
    // in December and has to be turned back with the zone.
    const std::vector<std::tuple<QDateTime, QLocale, QString>> cases = {
        {QDateTime(QDate(2026, 12, 23), QTime(9, 0), zone), en, en.toString(QTime(9, 0), QLocale::ShortFormat)},
        {QDateTime(QDate(2026, 12, 17), QTime(9, 0), zone), en, QStringLiteral("Thu")},
        {QDateTime(QDate(2026, 12, 16), QTime(9, 0), zone), en, QStringLiteral("16 Dec")},
        {QDateTime(QDate(2026, 12, 24), QTime(9, 0), zone), en, QStringLiteral("Thu")},
        {QDateTime(QDate(2025, 3, 2), QTime(9, 0), zone), de, QStringLiteral("2. M\u00e4rz")},
        {QDateTime(QDate(2026, 12, 17), QTime(9, 0), zone), de, QStringLiteral("Do.")},
    };
    for (const auto &[date, locale, text] : cases)
        EXPECT_EQ(HistoryService::whenLabel(date.toUTC(), now.toUTC(), locale, zone), text)
            << date.toString(Qt::ISODate).toStdString();
}

// ---- resume ---------------------------------------------------------------------------------

namespace {

// Logs what it is told and starts nothing. startSession() adds no live session, so resuming one
// record repeatedly starts it each time until the test fills the sessions itself. addProject()
// does extend the project list, so later calls find the new project there.
class FakeWorkspace : public HistoryWorkspace {
public:
    std::vector<Project> projectList;
    std::vector<HistoryLiveSession> sessions;
    struct Start {
        SessionKind kind;
        Project project;
        QString command;
        QString title;
        std::optional<QString> folder;
    };
    std::vector<Start> starts;
    std::vector<QUuid> selected;
    QStringList added;
    int closed = 0;

    std::vector<Project> projects() const override { return projectList; }
    std::vector<HistoryLiveSession> liveSessions() const override { return sessions; }
    Project addProject(const QString &path) override
    {
        added << path;
        Project p{QUuid::createUuid(), QStringLiteral("new"), path, 0, std::nullopt};
        projectList.push_back(p);
        return p;
    }
    void startSession(SessionKind kind, const Project &project, const QString &command, const QString &title,
                      const std::optional<QString> &folder) override
    {
        starts.push_back({kind, project, command, title, folder});
    }
    void selectSession(const QUuid &id) override { selected.push_back(id); }
    void closePages() override { ++closed; }
};

} // namespace

TEST_F(HistoryServiceTest, ResumeStartsTheAgentWhereTheSessionRan)
{
    const QString root = home() + QStringLiteral("/work/app");
    const QString inner = root + QStringLiteral("/packages/ui");
    ASSERT_TRUE(QDir().mkpath(inner));
    ASSERT_TRUE(writeFile(home() + QStringLiteral("/plainfile"), "x"));
    FakeWorkspace ws;
    const Project app{QUuid::createUuid(), QStringLiteral("app"), root, 0, std::nullopt};
    ws.projectList = {app};

    SessionRecord r;
    r.id = QStringLiteral("abc");
    r.provider = Provider::gemini;
    r.title = QStringLiteral("Fix the ui");
    r.projectPath = inner;
    r.filePath = QStringLiteral("/t/session-1.jsonl");
    const auto dir = HistoryResume::isDirectory;
    using S = HistoryResume::State;

    // Inside an open project: that project, the agent in the session's own folder.
    EXPECT_EQ(HistoryResume::decide(ws, r, dir).state, S::resumable);
    ASSERT_TRUE(HistoryResume::resume(ws, r, dir));
    ASSERT_EQ(ws.starts.size(), 1u);
    EXPECT_EQ(ws.starts[0].kind, SessionKind::gemini);
    EXPECT_EQ(ws.starts[0].project.id, app.id);
    EXPECT_EQ(ws.starts[0].command, QStringLiteral("gemini --resume 'abc'"));
    EXPECT_EQ(ws.starts[0].title, QStringLiteral("Fix the ui"));
    EXPECT_EQ(ws.starts[0].folder, inner);
    EXPECT_TRUE(ws.added.isEmpty());
    EXPECT_EQ(ws.closed, 1);

    // A folder that is no open project is added as one.
    ws.projectList.clear();
    ASSERT_TRUE(HistoryResume::resume(ws, r, dir));
    EXPECT_EQ(ws.added, QStringList{inner});

    // Deleted inside an open project: still resumable there, started in the project.
    ws.projectList = {app};
    SessionRecord gone = r;
    gone.projectPath = root + QStringLiteral("/removed");
    EXPECT_EQ(HistoryResume::decide(ws, gone, dir).state, S::resumable);
    ASSERT_TRUE(HistoryResume::resume(ws, gone, dir));
    EXPECT_EQ(ws.starts.back().folder, std::nullopt);

    // Not resumable: no folder, a plain file, nothing there, a blank id.
    const size_t before = ws.starts.size();
    ws.projectList.clear();
    SessionRecord none = r;
    none.projectPath.clear();
    EXPECT_EQ(HistoryResume::decide(ws, none, dir).state, S::unknownProject);
    none.projectPath = home() + QStringLiteral("/plainfile");
    EXPECT_EQ(HistoryResume::decide(ws, none, dir).state, S::folderMissing);
    EXPECT_FALSE(HistoryResume::resume(ws, none, dir));
    SessionRecord blank = r;
    blank.id = QStringLiteral("  ");
    EXPECT_FALSE(HistoryResume::resume(ws, blank, dir));
    EXPECT_EQ(ws.starts.size(), before);

    // A live session that shows the record is brought forward instead.
    const QUuid live = QUuid::createUuid();
    // Two sessions that come close without matching: fresh has the same CLI and folder but another
    // transcript, and shell has a command with this id but is not a gemini session. Once resumed
    // joins them, whose command is the one a resume would start, the decision turns to open and
    // carries its id.
    HistoryLiveSession fresh{QUuid::createUuid(), SessionKind::gemini, inner, QStringLiteral("/t/other.jsonl"), std::nullopt,
                             std::nullopt};
    HistoryLiveSession shell{QUuid::createUuid(), SessionKind::shell, inner, std::nullopt, std::nullopt,
                             QStringLiteral("gemini --resume abc")};
    HistoryLiveSession resumed{live, SessionKind::gemini, inner, std::nullopt, std::nullopt,
                               QStringLiteral("gemini --resume 'abc'")};
    ws.sessions = {fresh, shell};
    EXPECT_EQ(HistoryResume::decide(ws, r, dir).state, S::resumable);
    ws.sessions.push_back(resumed);
    EXPECT_EQ(HistoryResume::decide(ws, r, dir), (HistoryResume::Decision{S::open, live}));
    // Bringing a session forward counts as success too, so the result is true although nothing was
    // started.
    ASSERT_TRUE(HistoryResume::resume(ws, r, dir));
    EXPECT_EQ(ws.selected, std::vector<QUuid>{live});
    EXPECT_EQ(ws.starts.size(), before);
}

// The CLIs keep their conversations where the login profile puts their folders, which the
// program's own environment does not say: a scan made before the profile was read is made
// again once it is, and lists what each CLI keeps there, the folders they used before left out.
TEST_F(HistoryServiceTest, ListsWhereTheLoginProfilePutsTheClisFolders)
{
    const QString project = home() + QStringLiteral("/work/app");
    const QString claudeDir = env.path(QStringLiteral("elsewhere/claude"));
    const QString codexDir = env.path(QStringLiteral("elsewhere/codex"));
    const QString fixtures = QStringLiteral(KAVRIT_FIXTURES_DIR "/history/");
    const QByteArray codexLines = test::readFile(fixtures + QStringLiteral("codex-rollout.jsonl"));
    const QByteArray geminiLines = test::readFile(fixtures + QStringLiteral("gemini-session.jsonl"));
    const QString rollout = QStringLiteral("/sessions/2026/12/26/rollout-2026-12-26T16-34-33-01a2b334-210c-7ba3-a147-2df3a5a01c9e.jsonl");
    const std::vector<test::PlacedTranscript> cases = {
        {"claude in CLAUDE_CONFIG_DIR", claudeDir + QStringLiteral("/projects/-w-app/") + uuid(1) + QStringLiteral(".jsonl"),
         claudeLines(uuid(1), QStringLiteral("moved claude"), QStringLiteral("/w/app"), QStringLiteral("2026-12-20T10:00:00Z")), true},
        {"codex in CODEX_HOME", codexDir + rollout, codexLines, true},
        // A relative GEMINI_CLI_HOME is taken from the folder gemini runs in: the project's.
        {"gemini in a relative GEMINI_CLI_HOME", project + QStringLiteral("/gem/.gemini/tmp/app/chats/session-1.jsonl"), geminiLines, true},
        {"claude's folder before", home() + QStringLiteral("/.claude/projects/-w-old/") + uuid(2) + QStringLiteral(".jsonl"),
         claudeLines(uuid(2), QStringLiteral("old claude"), QStringLiteral("/w/old"), QStringLiteral("2026-12-20T10:00:00Z")), false},
        {"codex's folder before", home() + QStringLiteral("/.codex") + rollout, codexLines, false},
        {"gemini's folder before", home() + QStringLiteral("/.gemini/tmp/app/chats/session-2.jsonl"), geminiLines, false},
    };
    for (const test::PlacedTranscript &c : cases)
        ASSERT_TRUE(writeFile(c.path, c.lines)) << c.name;
    const auto [before, after] = test::foundBeforeAndAfter(cases);
    // Run folders and the held login shell are in place before the service exists, so the first
    // scan can only know the folders used without the profile. The relative value gem is later
    // joined to this run folder, which leads to the gem folder inside the project.
    AgentFolders::shared().setRunFolders([project] { return QStringList{project}; });
    test::HeldLoginShell login(env.path(QStringLiteral("login")), {QStringLiteral("CLAUDE_CONFIG_DIR=") + claudeDir,
                                                                   QStringLiteral("CODEX_HOME=") + codexDir,
                                                                   QStringLiteral("GEMINI_CLI_HOME=gem")});
    auto service = makeService();
    // Transcripts are told apart by path because the same codex rollout lies in both the old and
    // the new folder, so its id or title could not show which one was listed.
    const auto listed = [&] {
        QSet<QString> paths;
        for (const SessionRecord &r : service->records())
            paths.insert(r.filePath);
        return paths;
    };
    // The pool is not waited for here: the capture holds one of its threads until it answers.
    service->refresh();
    ASSERT_TRUE(waitUntil([&] { return !service->indexing(); }));
    EXPECT_EQ(listed(), before);
    // No second refresh() follows: the login shell's answer alone must lead to a new scan. The
    // EXPECT below lets the test go on to its last line even if the wait fails.
    login.answer();
    EXPECT_TRUE(waitUntil([&] { return listed() == after; })) << QStringList(listed().values()).join(u' ').toStdString();
    // The shared object outlives this test, so without the reset later tests would still be given
    // this project as a run folder.
    AgentFolders::shared().setRunFolders({});
}
