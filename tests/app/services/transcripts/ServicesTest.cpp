/*
 * Writes small transcript files into a temporary home, loads them and checks the tool events that
 * come out. The loader answers each load through a signal that carries the ticket load returned,
 * and the sheet is built on top of it, so every test has to run the event loop before it looks at
 * results. The later tests follow a sheet from its first load through the summary to a reload.
 */
#include "app/services/transcripts/ActivitySheet.h"
#include "app/services/transcripts/TraceLoader.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QLabel>
#include "SignalLog.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

QByteArray toolCall(const char *id, const char *command)
{
    // The id and command go into the JSON unescaped, so callers must pass text without quotes or
    // backslashes.
    return QByteArray(R"({"type":"assistant","timestamp":"2026-01-01T00:00:00Z","message":{"content":[{"type":"tool_use","id":")")
        + id + R"(","name":"Bash","input":{"command":")" + command + R"("}}]}})" + "\n";
}

// Takes the ticket of a load that has already begun and returns the events of that load, or an
// empty list when the wait times out.
std::vector<ToolEvent> waitLoaded(TraceLoader &loader, quint64 ticket)
{
    // The log is connected after load has returned, which works because the answer is delivered
    // later, through the event loop.
    test::SignalLog<quint64, std::vector<ToolEvent>> log(&loader, &TraceLoader::loaded);
    // Each recorded answer is looked at once, and the loop waits only when none is left. An answer
    // with another ticket is passed over.
    for (size_t seen = 0;; ++seen) {
        if (log.size() <= seen && !log.wait())
            return {};
        if (std::get<0>(log.at(seen)) == ticket)
            return std::get<1>(log.at(seen));
    }
}

} // namespace

class TranscriptServices : public test::TempHomeTest {};

TEST_F(TranscriptServices, TraceLoaderReadsOnlyTheTail)
{
    const QString path = env.path("big.jsonl");
    QByteArray content = toolCall("early", "make");
    // One line of 2.1 million characters pushes the early call out of the part that is read. The
    // line is not JSON, so what is left of it yields no event.
    content += QByteArray(2'100'000, 'x') + "\n";
    content += toolCall("late", "make test");
    ASSERT_TRUE(test::writeFile(path, content));

    TraceLoader loader;
    auto events = waitLoaded(loader, loader.load(path, ToolTrace::Provider::claude));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, QStringLiteral("late"));
    EXPECT_TRUE(waitLoaded(loader, loader.load(std::nullopt, ToolTrace::Provider::claude)).empty());
    EXPECT_TRUE(waitLoaded(loader, loader.load(env.path("missing"), ToolTrace::Provider::codex)).empty());
    EXPECT_EQ(TraceLoader::providerForKind(QStringLiteral("codex")), ToolTrace::Provider::codex);
    EXPECT_EQ(TraceLoader::providerForKind(QStringLiteral("gemini")), ToolTrace::Provider::gemini);
    // A kind that is not known falls back to claude.
    EXPECT_EQ(TraceLoader::providerForKind(QStringLiteral("custom")), ToolTrace::Provider::claude);
}

TEST_F(TranscriptServices, TraceLoaderAddsTheStepsOfTheSubagentsItsTasksStarted)
{
    const QString path = env.path("p/s.jsonl");
    const QByteArray task =
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Task","input":{"description":"look"}}]}})";
    ASSERT_TRUE(test::writeFile(path, task + "\n" + toolCall("a", "ls")));
    // The subagents of p/s.jsonl live in p/s/subagents: the transcript's path without its suffix.
    const QString folder = env.path("p/s/subagents");
    ASSERT_TRUE(test::writeFile(folder + "/agent-x.meta.json", R"({"agentType":"general","toolUseId":"t1"})"));
    // The subagent's file repeats call "a" of the session. The result must hold it once, as the
    // session's own call.
    ASSERT_TRUE(test::writeFile(folder + "/agent-x.jsonl", toolCall("a", "ls") + toolCall("s1", "make")));
    // Started by a task of another session: not this one's.
    ASSERT_TRUE(test::writeFile(folder + "/agent-y.meta.json", R"({"agentType":"general","toolUseId":"t9"})"));
    ASSERT_TRUE(test::writeFile(folder + "/agent-y.jsonl", toolCall("s9", "rm")));

    TraceLoader loader;
    auto events = waitLoaded(loader, loader.load(path, ToolTrace::Provider::claude));
    QStringList ids;
    for (const ToolEvent &event : events)
        ids.append(event.id + (event.isSidechain ? "*" : ""));
    // The session's calls come first and the subagent's after them, with a star for a side chain.
    EXPECT_EQ(ids, QStringList({"t1", "a", "s1*"}));

    ASSERT_TRUE(test::writeFile(folder + "/agent-x.jsonl", toolCall("a", "ls") + toolCall("s1", "make") + toolCall("s2", "pwd")));
    // The session's own file has not changed since the first load, yet the new step must appear:
    // t1, a, s1 and s2 make four.
    events = waitLoaded(loader, loader.load(path, ToolTrace::Provider::claude));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back().id, "s2");
}

TEST_F(TranscriptServices, ActivitySheetLoadsSummarisesAndReloadsOnIdle)
{
    const QString path = env.path("t.jsonl");
    ASSERT_TRUE(test::writeFile(path, toolCall("a", "ls")));
    TraceLoader loader;
    ActivitySheet sheet(&loader, QStringLiteral("claude"), QStringLiteral("Fix the build"), path);
    // The constructor starts the load by itself.
    EXPECT_TRUE(sheet.isLoading());
    EXPECT_TRUE(sheet.findChild<QWidget *>(QStringLiteral("progress")));
    test::SignalLog<> shown(&sheet, &ActivitySheet::eventsShown);
    test::SignalLog<QString, QString> asked(&sheet, &ActivitySheet::summaryRequested);
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_FALSE(sheet.isLoading());
    ASSERT_EQ(sheet.events().size(), 1u);
    // The request for a summary has gone out by the time the wait returns, so it needs no wait of
    // its own.
    ASSERT_EQ(asked.size(), 1u);
    // A call reads as its category, its tool name and its target.
    EXPECT_EQ(std::get<0>(asked.at(0)), QStringLiteral("execute: Bash ls"));
    EXPECT_EQ(std::get<1>(asked.at(0)),
              QStringLiteral("Summarize the concrete work represented by these activity events in 8 to 14 words."));
    EXPECT_EQ(sheet.panel()->model().totalEvents, 1);

    sheet.setSummary(QString());
    EXPECT_FALSE(sheet.findChild<QLabel *>(QStringLiteral("aiSummary")));
    sheet.setSummary(QStringLiteral("Listed the files of the project."));
    auto *summary = sheet.findChild<QLabel *>(QStringLiteral("aiSummary"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), QStringLiteral("Listed the files of the project."));

    ASSERT_TRUE(test::writeFile(path, toolCall("a", "ls") + toolCall("b", "pwd")));
    // Only idle may start a load. If working did too, the log would end with more than two
    // entries.
    sheet.sessionStatusChanged(QStringLiteral("working"));
    sheet.sessionStatusChanged(QStringLiteral("idle"));
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(shown.size(), 2u);   // working did not load
    EXPECT_EQ(sheet.events().size(), 2u);
    EXPECT_FALSE(sheet.findChild<QWidget *>(QStringLiteral("progress")));
    EXPECT_EQ(sheet.aiSummary(), QStringLiteral("Listed the files of the project."));   // kept until a newer one
}

TEST_F(TranscriptServices, ActivitySheetWithoutTranscriptShowsAnEmptyPanel)
{
    TraceLoader loader;
    ActivitySheet sheet(&loader, QStringLiteral("shell"), QStringLiteral("zsh"), std::nullopt);
    test::SignalLog<> shown(&sheet, &ActivitySheet::eventsShown);
    test::SignalLog<QString, QString> asked(&sheet, &ActivitySheet::summaryRequested);
    // Even without a path the sheet reports that its events are shown, here none, and so asks for
    // no summary.
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_TRUE(sheet.events().empty());
    EXPECT_EQ(sheet.panel()->model().totalEvents, 0);
    EXPECT_TRUE(asked.empty());

    std::vector<ToolEvent> many(30);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = ToolEvent{QString::number(i), QStringLiteral("Read"), ToolCategory::read, std::nullopt, {}, false, {}, {}, {}, {}, {}, false};
    const QString text = ActivitySheet::activityText(many);
    // 23 line breaks separate 24 lines, so the 30 calls are cut to 24. A call without a target
    // keeps the space after its name.
    EXPECT_EQ(text.count(u'\n'), 23);
    EXPECT_TRUE(text.startsWith(QStringLiteral("read: Read \n")));
}
