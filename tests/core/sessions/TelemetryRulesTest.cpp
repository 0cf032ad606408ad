#include "core/sessions/AttentionRank.h"
#include "core/sessions/SessionDisplay.h"
#include "core/sessions/TranscriptBinding.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit::sessions;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000);

TranscriptCandidate file(const QString &path, std::optional<qint64> bornAfter, std::optional<qint64> modifiedAfter = {})
{
    TranscriptCandidate c;
    c.path = path;
    if (bornAfter)
        c.birthTime = t0.addSecs(*bornAfter);
    if (modifiedAfter)
        c.modifiedTime = t0.addSecs(*modifiedAfter);
    return c;
}

TranscriptBinding unbound(SessionKind kind = SessionKind::claude)
{
    TranscriptBinding b;
    b.kind = kind;
    b.startedAt = t0;
    return b;
}

} // namespace

TEST(TranscriptLocations, Folders)
{
    EXPECT_EQ(TranscriptLocations::claudeProjectDirectory(QStringLiteral("/h/.claude"), QStringLiteral("/Users/dev/web app.beta")),
              QStringLiteral("/h/.claude/projects/-Users-dev-web-app-beta"));
    // Outside ASCII letters and digits every UTF-16 unit is a "-", as the CLI names it.
    EXPECT_EQ(TranscriptLocations::claudeProjectDirectory(QStringLiteral("/h/.claude"), QStringLiteral("/srv/проект_1")),
              QStringLiteral("/h/.claude/projects/-srv--------1"));
    EXPECT_EQ(TranscriptLocations::claudeProjectDirectory(QStringLiteral("/h/.claude"), QStringLiteral("/tmp/my-proj-ünïcødé😀x")),
              QStringLiteral("/h/.claude/projects/-tmp-my-proj--n-c-d---x"));
    EXPECT_EQ(TranscriptLocations::claudeProjectDirectory(QStringLiteral("/h/.claude"), QStringLiteral("rel/x")),
              QStringLiteral("/h/.claude/projects/-el-x"));
    // Below claude's folder wherever CLAUDE_CONFIG_DIR puts it.
    EXPECT_EQ(TranscriptLocations::claudeProjectDirectory(QStringLiteral("/c/alt/"), QStringLiteral("/p")),
              QStringLiteral("/c/alt/projects/-p"));
    EXPECT_EQ(TranscriptLocations::geminiChatsDirectory(QStringLiteral("/h/.gemini/"), QStringLiteral("slug")),
              QStringLiteral("/h/.gemini/tmp/slug/chats"));
    const QDateTime lateEvening = QDateTime(QDate(2026, 3, 9), QTime(23, 59, 50));
    EXPECT_EQ(TranscriptLocations::codexDayDirectories(QStringLiteral("/h/.codex"), lateEvening),
              (QStringList{QStringLiteral("/h/.codex/sessions/2026/03/09"), QStringLiteral("/h/.codex/sessions/2026/03/10")}));
    // An id of version 7 carries its creation time (here 2026-12-26 16:24:59 UTC): the rollout
    // of an earlier day is looked for in that day's folder, whatever the time zone.
    const QStringList byID =
        TranscriptLocations::codexIDDirectories(QStringLiteral("/h/.codex"), QStringLiteral("01a2b32b-76e1-7d80-a777-d50daa98c417"));
    EXPECT_EQ(byID.size(), 3);
    EXPECT_TRUE(byID.contains(QStringLiteral("/h/.codex/sessions/2026/12/26")));
    EXPECT_TRUE(TranscriptLocations::codexIDDirectories(QStringLiteral("/h/.codex"), QStringLiteral("0b9d6c4e-3f6e-4a8e-9c1f-2e5b7a9d0c3f")).isEmpty());
    EXPECT_TRUE(TranscriptLocations::codexIDDirectories(QStringLiteral("/h/.codex"), QStringLiteral("not-an-id")).isEmpty());
}

TEST(TranscriptBinding, TimeWindowAndClaims)
{
    TranscriptClaims claims;
    const QList<TranscriptCandidate> files = {file(QStringLiteral("/p/late.jsonl"), 100), file(QStringLiteral("/p/b.jsonl"), 20),
                                              file(QStringLiteral("/p/a.jsonl"), 10), file(QStringLiteral("/p/old.jsonl"), -6),
                                              file(QStringLiteral("/p/nodate.jsonl"), std::nullopt)};
    TranscriptBinding first = unbound();
    TranscriptBinding second = unbound();
    EXPECT_TRUE(first.locate(files, {}, {}, claims));
    EXPECT_EQ(first.boundPath, QStringLiteral("/p/a.jsonl"));
    EXPECT_TRUE(second.locate(files, {}, {}, claims));
    EXPECT_EQ(second.boundPath, QStringLiteral("/p/b.jsonl"));

    // Created 100 s after the start: only after an input within 30 s of it.
    TranscriptBinding third = unbound();
    EXPECT_FALSE(third.locate(files, {}, {}, claims));
    EXPECT_TRUE(third.locate(files, t0.addSecs(80), {}, claims));
    EXPECT_EQ(third.boundPath, QStringLiteral("/p/late.jsonl"));

    // A file system without birth times: the modification time stands in.
    TranscriptBinding fourth = unbound();
    EXPECT_TRUE(fourth.locate({file(QStringLiteral("/p/m.jsonl"), std::nullopt, 5)}, {}, {}, claims));

    first.releaseClaims(claims);
    EXPECT_FALSE(claims.isClaimed(QStringLiteral("/p/a.jsonl")));
    EXPECT_TRUE(claims.isClaimed(QStringLiteral("/p/b.jsonl")));
}

TEST(TranscriptBinding, ResumeIDAndForcedFiles)
{
    TranscriptClaims claims;
    const QList<TranscriptCandidate> files = {file(QStringLiteral("/c/rollout-x-0199aaaa.jsonl"), 9999)};
    TranscriptBinding codex = unbound(SessionKind::codex);
    codex.adoptSessionID(QStringLiteral("0199aaaa"), files, claims);
    EXPECT_EQ(codex.boundPath, QStringLiteral("/c/rollout-x-0199aaaa.jsonl"));
    codex.adoptSessionID(QStringLiteral("other"), files, claims);
    EXPECT_EQ(codex.resumeID, QStringLiteral("0199aaaa"));

    TranscriptBinding forced = unbound();
    forced.bindForced(QStringLiteral("/c/forced.jsonl"), claims);
    EXPECT_TRUE(claims.isClaimed(QStringLiteral("/c/forced.jsonl")));
    EXPECT_TRUE(forced.hasChanged(std::nullopt, 0));
    forced.noteRead(t0, 10);
    EXPECT_FALSE(forced.hasChanged(t0, 10));
    EXPECT_TRUE(forced.hasChanged(t0, 11));

    // A file bound before it exists stays bound; one that was read and then removed (a Gemini
    // restarting after its trust question) is let go, and the next look finds the new file.
    TranscriptBinding early = unbound();
    early.bindForced(QStringLiteral("/c/early.jsonl"), claims);
    EXPECT_FALSE(early.dropVanished(claims));
    EXPECT_EQ(early.boundPath, QStringLiteral("/c/early.jsonl"));
    TranscriptBinding gemini = unbound(SessionKind::gemini);
    EXPECT_TRUE(gemini.locate({file(QStringLiteral("/g/first.jsonl"), 2)}, {}, {}, claims));
    gemini.noteRead(t0.addSecs(2), 300);
    EXPECT_TRUE(gemini.dropVanished(claims));
    EXPECT_FALSE(gemini.boundPath);
    EXPECT_FALSE(claims.isClaimed(QStringLiteral("/g/first.jsonl")));
    EXPECT_TRUE(gemini.locate({file(QStringLiteral("/g/second.jsonl"), 6)}, {}, {}, claims));
    EXPECT_EQ(gemini.boundPath, QStringLiteral("/g/second.jsonl"));
    EXPECT_TRUE(gemini.hasChanged(t0.addSecs(2), 300));
}

TEST(TranscriptBinding, AConversationASessionKnowsAsItsOwnIsNoOtherSessionsFile)
{
    TranscriptClaims claims;
    const QString chatID = QStringLiteral("01a2b32b-76e1-7d80-a777-d50daa98c417");
    const QString chatFile = QStringLiteral("/c/rollout-2026-12-26T16-24-59-") + chatID + QStringLiteral(".jsonl");
    const QString otherFile = QStringLiteral("/c/rollout-2026-12-26T16-25-09-01a2b32b-9999-7d80-a777-d50daa98c417.jsonl");
    // A chat's thread is known before the CLI writes its file; the file then appears first.
    TranscriptBinding chat = unbound(SessionKind::codex);
    chat.adoptSessionID(chatID, {}, claims);
    EXPECT_FALSE(chat.boundPath);
    const QList<TranscriptCandidate> files = {file(chatFile, 10), file(otherFile, 20)};

    TranscriptBinding terminal = unbound(SessionKind::codex);
    EXPECT_TRUE(terminal.locate(files, {}, {}, claims));
    EXPECT_EQ(terminal.boundPath, otherFile);
    TranscriptBinding second = unbound(SessionKind::codex);
    EXPECT_FALSE(second.locate(files, {}, {}, claims)) << "the chat's file is the chat's";
    EXPECT_TRUE(chat.locate(files, {}, {}, claims));
    EXPECT_EQ(chat.boundPath, chatFile);

    // Nor is it taken as the successor of a cleared conversation.
    chat.releaseClaims(claims);
    TranscriptBinding reserving = unbound(SessionKind::codex);
    reserving.reserveID(chatID, claims);
    const QDateTime now = t0.addSecs(30);
    second.bindForced(QStringLiteral("/c/cleared.jsonl"), claims);
    second.expectSuccessor(now);
    EXPECT_FALSE(second.checkSuccessor(t0, now, {file(chatFile, 25)}, {}, claims));
    // Once the chat is over its file is free again.
    reserving.releaseClaims(claims);
    EXPECT_FALSE(claims.isReservedElsewhere(chatFile, {}));
    EXPECT_TRUE(second.checkSuccessor(t0, now, {file(chatFile, 25)}, {}, claims));

    // A Codex session resuming a conversation takes its file alone, never a newer one nearby.
    TranscriptBinding resumed = unbound(SessionKind::codex);
    resumed.resumeID = QStringLiteral("01a2b000-0000-7000-8000-000000000000");
    EXPECT_FALSE(resumed.locate({file(QStringLiteral("/c/rollout-new.jsonl"), 3)}, {}, {}, claims));
}

// A chat is bound to its own conversation only: its file gone (the CLI's profile moved aside),
// it keeps to that conversation; a planner's session started in the same folder meanwhile is
// never taken, whether the chat had read its file or not yet found it.
TEST(TranscriptBinding, AChatIsBoundToItsOwnConversationOnly)
{
    TranscriptClaims claims;
    const QString chatID = QStringLiteral("7c1d2e3f-0000-4000-8000-000000000001");
    const QString own = QStringLiteral("/c/") + chatID + QStringLiteral(".jsonl");
    const QList<TranscriptCandidate> planner = {file(QStringLiteral("/c/0a0b0c0d-0000-4000-8000-00000000beef.jsonl"), 3)};

    TranscriptBinding claude = unbound();
    claude.byIDOnly = true;
    claude.reserveID(chatID, claims);
    claude.bindForced(own, claims);
    claude.noteRead(t0.addSecs(1), 120);
    EXPECT_FALSE(claude.dropVanished(claims)) << "its own conversation, gone or not";
    EXPECT_TRUE(claude.locate(planner, t0, {}, claims));
    EXPECT_EQ(claude.boundPath, own);

    for (const SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        TranscriptBinding chat = unbound(kind);
        chat.byIDOnly = true;
        EXPECT_FALSE(chat.locate(planner, t0, {}, claims)) << int(kind);
        EXPECT_FALSE(chat.boundPath);
    }
    // A terminal session still finds its file by its time.
    TranscriptBinding terminal = unbound();
    EXPECT_TRUE(terminal.locate(planner, t0, {}, claims));
}

TEST(TranscriptLocations, AFileNamesTheConversationOfItsCli)
{
    const QString id = QStringLiteral("288e354f-9625-4d1c-94f4-3e0fe2c1fed6");
    const struct {
        const char *path;
        bool names;
    } cases[] = {
        {"/c/288e354f-9625-4d1c-94f4-3e0fe2c1fed6.jsonl", true},
        {"/x/rollout-2026-12-26T16-24-59-288e354f-9625-4d1c-94f4-3e0fe2c1fed6.jsonl", true},
        // gemini names the file after the id's first 8 characters.
        {"/g/session-2026-12-26T16-36-288e354f.jsonl", true},
        {"/g/session-2026-12-26T16-36-288E354F.json", true},
        {"/g/session-2026-12-26T16-36-288e354e.jsonl", false},
        {"/g/notes-2026-12-26T16-36-288e354f.jsonl", false},
        {"/c/0a0b0c0d-0000-4000-8000-00000000beef.jsonl", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranscriptLocations::namesConversation(QString::fromLatin1(c.path), id), c.names) << c.path;
    EXPECT_FALSE(TranscriptLocations::namesConversation(QStringLiteral("/g/session-1-288e354f.jsonl"), QString()));
}

// A terminal that knows its conversation's id (gemini given one, or resuming one) binds the
// file of that id alone: a file of another conversation in the folder's time window (a run's
// headless critique) is never taken for it, before its own file exists or after. gemini's
// file is named by the id's first characters: the one whose head holds the whole id is taken.
// Another session's gemini id keeps that session's file from a session locating by time.
TEST(TranscriptBinding, AKnownConversationIsFoundByItsIDAloneInEveryCli)
{
    TranscriptClaims claims;
    const QString id = QStringLiteral("288e354f-9625-4d1c-94f4-3e0fe2c1fed6");
    const TranscriptCandidate critique = file(QStringLiteral("/g/session-2026-12-26T16-36-a211523b.jsonl"), 5);
    const TranscriptCandidate lookalike = file(QStringLiteral("/g/session-2026-12-26T16-36-288e354f.json"), 6);
    const TranscriptCandidate own = file(QStringLiteral("/g/session-2026-12-26T16-37-288e354f.jsonl"), 40);
    const auto holdsID = [&](const TranscriptCandidate &c) { return c.path == own.path; };

    TranscriptBinding gemini = unbound(SessionKind::gemini);
    gemini.resumeID = id;
    gemini.reserveID(id, claims);
    EXPECT_FALSE(gemini.locate({critique}, {}, {}, claims, holdsID));
    EXPECT_FALSE(gemini.locate({critique, lookalike}, {}, {}, claims, holdsID));
    EXPECT_TRUE(gemini.locate({critique, lookalike, own}, {}, {}, claims, holdsID));
    EXPECT_EQ(gemini.boundPath, own.path);

    TranscriptBinding byTime = unbound(SessionKind::gemini);
    EXPECT_TRUE(byTime.locate({own, critique}, {}, {}, claims));
    EXPECT_EQ(byTime.boundPath, critique.path);
    gemini.releaseClaims(claims);
    byTime.releaseClaims(claims);

    // The same for a resumed claude or codex conversation whose file is not there (yet).
    for (const SessionKind kind : {SessionKind::claude, SessionKind::codex}) {
        TranscriptBinding resumed = unbound(kind);
        resumed.resumeID = id;
        EXPECT_FALSE(resumed.locate({file(QStringLiteral("/c/0a0b0c0d-0000-4000-8000-00000000beef.jsonl"), 3)}, {}, {}, claims))
            << int(kind);
    }

    // Started again after its trust question, gemini goes on under the same id in a file named
    // after its new start: the vanished one is let go, and the id finds the new one.
    TranscriptBinding restarted = unbound(SessionKind::gemini);
    restarted.resumeID = id;
    restarted.reserveID(id, claims);
    ASSERT_TRUE(restarted.locate({lookalike}, {}, {}, claims));
    restarted.noteRead(t0.addSecs(6), 100);
    EXPECT_TRUE(restarted.dropVanished(claims));
    EXPECT_TRUE(restarted.locate({critique, own}, {}, {}, claims));
    EXPECT_EQ(restarted.boundPath, own.path);
}

// codex shows its conversation through the files its process holds open: the oldest file of a
// held id is bound, whatever else the window holds, and the held ids are the session's from
// then on, so another session finding its file by time takes none of them.
TEST(TranscriptBinding, ConversationsHeldOpenByTheCliAreTheSessions)
{
    TranscriptClaims claims;
    const QString main = QStringLiteral("01a2cc51-0632-7fb3-b0d5-bdc8e8ddba23");
    const QString subagent = QStringLiteral("01a2cc51-0999-7fb3-b0d5-bdc8e8ddba23");
    const TranscriptCandidate other = file(QStringLiteral("/c/rollout-1-01a2cc50-0000-7fb3-b0d5-bdc8e8ddba23.jsonl"), 2);
    const TranscriptCandidate own = file(QStringLiteral("/c/rollout-2-") + main + QStringLiteral(".jsonl"), 10);
    const TranscriptCandidate helper = file(QStringLiteral("/c/rollout-3-") + subagent + QStringLiteral(".jsonl"), 12);

    TranscriptBinding terminal = unbound(SessionKind::codex);
    terminal.byIDOnly = true;
    EXPECT_FALSE(terminal.bindHeldIDs({main}, {other}, claims));
    EXPECT_FALSE(terminal.locate({other}, {}, {}, claims));
    EXPECT_TRUE(terminal.bindHeldIDs({subagent, main}, {helper, other, own}, claims));
    EXPECT_EQ(terminal.boundPath, own.path);

    TranscriptBinding byTime = unbound(SessionKind::codex);
    EXPECT_TRUE(byTime.locate({helper, own, other}, {}, {}, claims));
    EXPECT_EQ(byTime.boundPath, other.path);
}

TEST(TranscriptBinding, SuccessorAndRevival)
{
    TranscriptClaims claims;
    TranscriptBinding b = unbound();
    b.bindForced(QStringLiteral("/p/old.jsonl"), claims);
    const QDateTime now = t0.addSecs(200);
    b.expectSuccessor(now);
    const QDateTime oldMtime = t0.addSecs(190);
    const QList<TranscriptCandidate> files = {file(QStringLiteral("/p/before.jsonl"), 187),
                                              file(QStringLiteral("/p/new.jsonl"), 195)};
    auto startsWithClear = [](const TranscriptCandidate &c) { return c.path != QStringLiteral("/p/nope.jsonl"); };
    EXPECT_TRUE(b.checkSuccessor(oldMtime, now, files, startsWithClear, claims));
    EXPECT_EQ(b.boundPath, QStringLiteral("/p/new.jsonl"));   // not the one made before the old file's last change
    EXPECT_EQ(b.abandonedPath, QStringLiteral("/p/old.jsonl"));
    EXPECT_TRUE(claims.isClaimed(QStringLiteral("/p/old.jsonl")));

    EXPECT_FALSE(b.reviveAbandoned(oldMtime, claims));
    EXPECT_TRUE(b.reviveAbandoned(oldMtime.addSecs(1), claims));
    EXPECT_EQ(b.boundPath, QStringLiteral("/p/old.jsonl"));
    EXPECT_FALSE(claims.isClaimed(QStringLiteral("/p/new.jsonl")));

    // The search ends 60 s after the reset.
    b.expectSuccessor(now);
    EXPECT_FALSE(b.checkSuccessor(oldMtime, now.addSecs(60), files, startsWithClear, claims));
    EXPECT_FALSE(b.expectsSuccessor);
}

TEST(TranscriptLocations, ListsRealFolders)
{
    kavrit::test::TempHome home;
    const QString dir = home.path(QStringLiteral("chats"));
    for (const char *name : {"a.jsonl", ".hidden.jsonl", "b.json", "session-1.json", "session-2.jsonl", "c.jsonl.bak"})
        ASSERT_TRUE(kavrit::test::writeFile(dir + QLatin1Char('/') + QString::fromLatin1(name), "{}\n"));
    QStringList jsonl;
    for (const auto &c : TranscriptLocations::jsonlFiles(dir)) {
        jsonl.append(QFileInfo(c.path).fileName());
        EXPECT_TRUE(c.createdAt());
    }
    jsonl.sort();
    EXPECT_EQ(jsonl, (QStringList{QStringLiteral(".hidden.jsonl"), QStringLiteral("a.jsonl"), QStringLiteral("session-2.jsonl")}));
    EXPECT_EQ(TranscriptLocations::geminiSessionFiles(dir).size(), 2);
    EXPECT_TRUE(TranscriptLocations::jsonlFiles(home.path(QStringLiteral("missing"))).isEmpty());
}

TEST(SessionDisplay, TitlesWindowsAndExits)
{
    EXPECT_EQ(displayTitle({}, QStringLiteral("AI"), QStringLiteral("auto"), std::nullopt, QStringLiteral("Shell")), QStringLiteral("AI"));
    EXPECT_EQ(displayTitle(QStringLiteral(" "), QStringLiteral("AI"), {}, std::nullopt, QStringLiteral("Shell")), QStringLiteral(" "));
    EXPECT_EQ(displayTitle({}, {}, {}, QStringLiteral("Aider"), QStringLiteral("Custom")), QStringLiteral("Aider"));
    EXPECT_EQ(displayTitle({}, {}, {}, std::nullopt, QStringLiteral("Shell")), QStringLiteral("Shell"));

    const ContextLimits limits = {{QStringLiteral("claude-opus"), 300000}, {QStringLiteral("claude-opus-4"), 500000},
                                  {QStringLiteral("gpt-x"), 123}};
    EXPECT_EQ(modelContextWindow(std::nullopt, limits), 200000);
    EXPECT_EQ(modelContextWindow(QStringLiteral("gpt-x"), limits), 123);
    EXPECT_EQ(modelContextWindow(QStringLiteral("claude-opus-4-1"), limits), 500000);
    EXPECT_EQ(modelContextWindow(QStringLiteral("claude-sonnet[1m]"), limits), 1000000);
    EXPECT_EQ(modelContextWindow(QStringLiteral("gpt-5-codex"), limits), 400000);
    EXPECT_EQ(modelContextWindow(QStringLiteral("mystery"), limits), 200000);
    EXPECT_EQ(usableContextLimit(SessionKind::claude, contextWindow(std::nullopt, std::nullopt, {})), 160000);
    EXPECT_EQ(usableContextLimit(SessionKind::codex, 400000), 400000);
    EXPECT_EQ(usableContextLimit(SessionKind::claude, 0), 0);

    EXPECT_EQ(exitStatus(std::nullopt), SessionStatus::done());
    EXPECT_EQ(exitStatus(0), SessionStatus::done());
    EXPECT_EQ(exitStatus(256), SessionStatus::failed(1));
    EXPECT_EQ(exitStatus(512), SessionStatus::failed(2));
    EXPECT_EQ(exitStatus(255), SessionStatus::failed(255));

    // Linux numbers: SIGTERM 15, SIGCONT 18, SIGKILL 9.
    EXPECT_EQ(processGroupSignals(15), (QList<int>{15, 18}));
    EXPECT_EQ(processGroupSignals(9), QList<int>{9});
    EXPECT_FALSE(isSignallableGroup(1));
    EXPECT_TRUE(isSignallableGroup(2));

    const QString uuid = QStringLiteral("0199aaaa-bbbb-7ccc-8ddd-eeeeffff0000");
    EXPECT_EQ(resumeIDFromTranscript(SessionKind::claude, QStringLiteral("/p/") + uuid + QStringLiteral(".jsonl")), uuid);
    EXPECT_EQ(resumeIDFromTranscript(SessionKind::codex, QStringLiteral("/s/rollout-2026-01-01T10-00-00-") + uuid + QStringLiteral(".jsonl")), uuid);
    EXPECT_EQ(resumeIDFromTranscript(SessionKind::codex, QStringLiteral("/s/short.jsonl")), std::nullopt);
}

TEST(SessionDisplay, SubagentSignature)
{
    kavrit::test::TempHome home;
    const QString transcript = home.path(QStringLiteral("p/abc.jsonl"));
    EXPECT_EQ(subagentSignature(transcript), 0u);
    ASSERT_TRUE(kavrit::test::writeFile(home.path(QStringLiteral("p/abc/subagents/one.jsonl")), "0123456789"));
    ASSERT_TRUE(kavrit::test::writeFile(home.path(QStringLiteral("p/abc/subagents/one.meta")), "x"));
    EXPECT_EQ(subagentSignature(transcript), 2u * 31u + 10u);
}

TEST(AttentionRank, OrdersByNeedThenTime)
{
    const QDateTime now = t0;
    auto card = [&](AgentCard::CardStatus status, qint64 started, std::optional<qint64> waiting = {}) {
        AgentCard c;
        c.id = QUuid::createUuid();
        c.status = status;
        c.startedAt = now.addSecs(started);
        if (waiting)
            c.waitingSince = now.addSecs(*waiting);
        return c;
    };
    using S = AgentCard::CardStatus;
    EXPECT_TRUE(AttentionRank::sorted({}, now).empty());
    const std::vector<AgentCard> all = {card(S::idle, 0), card(S::ready, 0), card(S::working, 0),
                                        card(S::done, 0), card(S::failed, 0), card(S::waiting, 0)};
    std::vector<S> order;
    for (const AgentCard &c : AttentionRank::sorted(all, now))
        order.push_back(c.status);
    EXPECT_EQ(order, (std::vector<S>{S::waiting, S::failed, S::done, S::working, S::ready, S::idle}));

    const AgentCard noTime = card(S::waiting, 0);
    const AgentCard tenMinutes = card(S::waiting, 0, -600);
    EXPECT_EQ(AttentionRank::sorted({noTime, tenMinutes}, now).front(), tenMinutes);
    const AgentCard a = card(S::working, 5, -900);
    const AgentCard b = card(S::working, 5);
    EXPECT_EQ(AttentionRank::sorted({a, b}, now).front(), a);
    EXPECT_EQ(AttentionRank::sorted({b, a}, now).front(), b);
    EXPECT_EQ(AttentionRank::actionCount({card(S::waiting, 0), card(S::done, 0), card(S::idle, 0), card(S::working, 0)}), 2);

    DiffStat total{1, 2, 3};
    total += DiffStat{1, 1, 1};
    EXPECT_EQ(total, (DiffStat{2, 3, 4}));
}

TEST(TranscriptScanWindow, ReadsOnlyWhatWasAdded)
{
    const QString path = QStringLiteral("/p/a.jsonl");
    EXPECT_EQ(transcriptScanWindow(path, 100, std::nullopt, 0), (TranscriptScanWindow{true, 0, 100}));
    EXPECT_EQ(transcriptScanWindow(path, 150, path, 100), (TranscriptScanWindow{false, 100, 50}));
    EXPECT_EQ(transcriptScanWindow(path, 150, path, 150), (TranscriptScanWindow{false, 150, 0}));
    EXPECT_EQ(transcriptScanWindow(path, 40, path, 150), (TranscriptScanWindow{true, 0, 40}));
    // Ten more megabytes: only the last 8,000,000 bytes.
    EXPECT_EQ(transcriptScanWindow(path, 10'000'100, path, 100), (TranscriptScanWindow{false, 2'000'100, 8'000'000}));
}
