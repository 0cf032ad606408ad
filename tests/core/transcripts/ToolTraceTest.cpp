/*
 * Feeds transcript lines to the parsers and checks the tool events, agent runs, file lists and
 * summaries that come back. Lines are read from fixtures with transcriptLines() or written inline
 * as JSON, then go through events() into a vector of ToolEvent, which status(), summarize() and
 * the other helpers judge. Lines padded with 300000 characters take the raw text scan instead of
 * the JSON parser, so some cases are checked both ways. The tests share no state, but the ledger
 * test builds up one object, so its calls must stay in order.
 */
#include "Fixtures.h"

#include "core/transcripts/AsyncTaskLedger.h"
#include "core/transcripts/SubagentTrace.h"
#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <tuple>

using namespace kavrit;
using test::transcriptLines;

namespace {

// Returns the first event with this id as a pointer into the caller's vector, so it is good only
// while that vector lives unchanged. A missing id gives nullptr, which status() accepts as a call
// with no record: a lookup passed straight to status() then fails on the wrong status, not on a
// null pointer.
const ToolEvent *find(const std::vector<ToolEvent> &events, const char *id)
{
    for (const ToolEvent &e : events)
        if (e.id == QLatin1String(id))
            return &e;
    return nullptr;
}

// Built from the code point, so the expected text does not hang on the source file's encoding. The
// mark comes on top of a limit: "abcd" cut to 3 is expected as "abc" plus this character, four in
// all.
QString ellipsis() { return QString(QChar(0x2026)); }

} // namespace

// The whole name is tried first, then the part after the last "__", then words inside it. So
// srv__files__Read is a read by its last part, while srv__search__resolve stays other because a
// middle part does not count. WebSearch is web by its exact name, but my_web_search falls through
// to the words and reads as search.
TEST(ToolTrace, CategoriesByTableThenLastPartThenWords)
{
    struct Case {
        const char *name;
        ToolCategory want;
    } cases[] = {
        {"Bash", ToolCategory::execute},           {"run_shell_command", ToolCategory::execute},
        {"srv__docs__search_code", ToolCategory::search}, {"srv__files__Read", ToolCategory::read},
        {"srv__search__resolve", ToolCategory::other},    {"tool__", ToolCategory::other},
        {"WebSearch", ToolCategory::web},          {"my_web_search", ToolCategory::search},
        {"prefetch_page", ToolCategory::web},      {"read", ToolCategory::other},
        {"edit", ToolCategory::edit},              {"", ToolCategory::other},
        {"Task", ToolCategory::task},              {"update_plan", ToolCategory::todo},
    };
    // An empty name and one that ends in "__", which leaves an empty last part, must both come out
    // as other. The name is streamed so a failing row can be told from the rest.
    for (const Case &c : cases)
        EXPECT_EQ(ToolTrace::category(QString::fromUtf8(c.name)), c.want) << c.name;
    EXPECT_EQ(ToolCategories::fromRaw(QStringLiteral("execute")), ToolCategory::execute);
    // Raw names match by exact case, and an unknown one gives an empty result, not
    // ToolCategory::other.
    EXPECT_FALSE(ToolCategories::fromRaw(QStringLiteral("Execute")));
}

// The detail is the text a reader sees for a call's input: a diff for edits, a prompt for
// commands, indented JSON where no special form fits. The limits on lines, characters and edits
// are pinned here by their exact results.
TEST(ToolTrace, ClaudeInputDetails)
{
    // Text that fails to parse yields an empty object, so a typo in a literal below shows up as a
    // wrong detail, not as a parse error.
    const auto obj = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    // The sign is put before each line of a string, not once per string: "b\nc" becomes "+ b" and
    // "+ c".
    EXPECT_EQ(ToolTrace::claudeInputDetail(QStringLiteral("Edit"), obj(R"({"old_string":"a","new_string":"b\nc"})")),
              QStringLiteral("- a\n+ b\n+ c"));
    // A side that is missing leaves no line at all, not a bare "- ".
    EXPECT_EQ(ToolTrace::claudeInputDetail(QStringLiteral("Edit"), obj(R"({"new_string":"x"})")), QStringLiteral("+ x"));
    // With neither old nor new text there is no diff to show, so the whole input is printed as
    // indented JSON, without the newline QJsonDocument puts at the end.
    EXPECT_EQ(ToolTrace::claudeInputDetail(QStringLiteral("Edit"), obj(R"({"file_path":"f"})")),
              QStringLiteral("{\n    \"file_path\": \"f\"\n}"));
    // One hundred lines go in and 80 are kept, echo 0 to echo 79, followed by the mark on a line
    // of its own. The first line carries "$ " and the later ones two spaces, so they stay aligned
    // under it.
    QStringList commandLines;
    for (int i = 0; i < 100; ++i)
        commandLines.append(QStringLiteral("echo %1").arg(i));
    const auto bash = ToolTrace::claudeInputDetail(QStringLiteral("Bash"), QJsonObject{{"command", commandLines.join(u'\n')}});
    // Stops the test here when there is no detail, since the next lines dereference the optional.
    ASSERT_TRUE(bash);
    EXPECT_TRUE(bash->startsWith(QStringLiteral("$ echo 0\n  echo 1\n")));
    EXPECT_TRUE(bash->endsWith(QStringLiteral("  echo 79\n") + ellipsis()));
    const auto write = ToolTrace::claudeInputDetail(QStringLiteral("Write"), QJsonObject{{"content", QString(7000, u'x')}});
    // The prefix counts towards the limit and the mark does not: 2 characters of "+ " and 5998 of
    // content make 6000.
    EXPECT_EQ(*write, QStringLiteral("+ ") + QString(5998, u'x') + ellipsis());
    QJsonArray edits;
    // Six edits go in and the first four come out, parted by blank lines and with no mark for the
    // two left off. The empty new_string adds no "+ " line.
    for (int i = 0; i < 6; ++i)
        edits.append(QJsonObject{{"old_string", QString::number(i)}, {"new_string", QString()}});
    EXPECT_EQ(ToolTrace::claudeInputDetail(QStringLiteral("MultiEdit"), QJsonObject{{"edits", edits}}),
              QStringLiteral("- 0\n\n- 1\n\n- 2\n\n- 3"));
    // A call without input has no detail, which differs from an empty one.
    EXPECT_FALSE(ToolTrace::claudeInputDetail(QStringLiteral("Read"), std::nullopt));
}

// A call starts as a tool_use and is settled by a later tool_result with the same id, or, when it
// was launched in the background, by a task notification with a final status.
TEST(ToolTrace, ClaudeCallsSettledByResultsAndNotifications)
{
    // The call sits in the first fixture and its result in the second, so they settle only when
    // read as one list in this order.
    const QStringList lines = transcriptLines("claude-pending.jsonl") + transcriptLines("claude-result.jsonl");
    auto events = ToolTrace::events(lines, ToolTrace::Provider::claude);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("Bash"));
    EXPECT_EQ(events[0].category, ToolCategory::execute);
    EXPECT_EQ(events[0].target, QStringLiteral("ls -la"));
    EXPECT_EQ(events[0].succeeded, true);
    EXPECT_EQ(events[0].durationSeconds, 3.0);   // whole seconds: 16:32:58 to 16:33:01
    EXPECT_EQ(events[0].inputDetail, QStringLiteral("$ ls -la"));
    EXPECT_EQ(events[0].outputDetail, QStringLiteral("total 0\ndrwxr-xr-x 2 me me 40 ."));

    // In order: a call whose id is used twice in one message, the launch result, a report that it
    // still runs, a report that it completed, and a result for an id no call has. The last must
    // leave the real call as it was.
    const QStringList async = {
        QStringLiteral(R"({"type":"assistant","timestamp":"2026-01-01T00:00:00Z","message":{"content":[{"type":"tool_use","id":"bg","name":"Bash","input":{"command":"sleep 9"}},{"type":"tool_use","id":"bg","name":"Read","input":{}}]}})"),
        QStringLiteral(R"({"type":"user","timestamp":"2026-01-01T00:00:01Z","toolUseResult":{"status":"async_launched"},"message":{"content":[{"type":"tool_result","tool_use_id":"bg","content":"started"}]}})"),
        QStringLiteral(R"({"type":"user","timestamp":"2026-01-01T00:00:05Z","message":{"content":"<task-notification><tool-use-id>bg</tool-use-id><status>running</status></task-notification>"}})"),
        QStringLiteral(R"({"type":"user","timestamp":"2026-01-01T00:00:09Z","message":{"content":"<task-notification><tool-use-id>bg</tool-use-id><status>completed</status></task-notification>"}})"),
        QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"never","content":"x"}]}})"),
    };
    // The first three lines end at the "running" report. The launch result marks the call as async
    // but must not settle it, and neither may a status that is not final, so it still runs.
    events = ToolTrace::events(async.mid(0, 3), ToolTrace::Provider::claude);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("Bash"));   // the first call with an id wins
    EXPECT_TRUE(events[0].isAsync);
    EXPECT_TRUE(events[0].isRunning());
    events = ToolTrace::events(async, ToolTrace::Provider::claude);
    EXPECT_EQ(events[0].succeeded, true);
    // Counted from the call at 00:00:00 to the completed report at 00:00:09, not to the launch
    // result at 00:00:01.
    EXPECT_EQ(events[0].durationSeconds, 9.0);
}

// Checks what is kept of a failure, then that the scan of oversized lines still finds ids,
// targets, times and outcomes, though not the output text.
TEST(ToolTrace, ClaudeFailureTextAndLongLinesFromTheScan)
{
    const QStringList lines = {
        QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"e1","name":"Read","input":{"file_path":"/a"}}]}})"),
        QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"e1","is_error":true,"content":[{"type":"text","text":"first\nline"},{"type":"image","text":"no"},{"type":"text","text":"second"}]}]}})"),
    };
    auto events = ToolTrace::events(lines, ToolTrace::Provider::claude);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].failed());
    // The error is the first text block alone, folded onto one line, while the output detail joins
    // the text blocks with their line breaks kept and leaves out the image block even though it
    // has a text member.
    EXPECT_EQ(events[0].error, QStringLiteral("first line"));
    EXPECT_EQ(events[0].outputDetail, QStringLiteral("first\nline\nsecond"));

    // Long enough to push a line past the size events() will parse, so its fields must be found in
    // the raw text.
    const QString padding(300000, u'x');
    // The first two lines are whole JSON with a huge string inside. The third breaks off within
    // its pattern, as a line does when only part of it was written, and still has to give an
    // event.
    const QStringList big = {
        QStringLiteral(R"({"isSidechain":true,"type":"assistant","timestamp":"2026-01-01T00:00:00Z","message":{"content":[{"type":"tool_use","id":"big","name":"Write","input":{"file_path":"/w","content":")") + padding + QStringLiteral("\"}}]}}"),
        QStringLiteral(R"({"type":"user","timestamp":"2026-01-01T00:00:02Z","message":{"content":[{"type":"tool_result","tool_use_id":"big","content":")") + padding + QStringLiteral("\"}]}}"),
        QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"half","name":"Grep","input":{"pattern":"todo)"),
    };
    events = ToolTrace::events(big, ToolTrace::Provider::claude);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, QStringLiteral("/w"));
    EXPECT_TRUE(events[0].isSidechain);
    EXPECT_EQ(events[0].succeeded, true);
    EXPECT_EQ(events[0].durationSeconds, 2.0);
    // The scan settles the call but keeps no output, so an absent detail here does not mean that
    // the command printed nothing.
    EXPECT_FALSE(events[0].outputDetail);
    EXPECT_EQ(events[1].id, QStringLiteral("half"));
    // The closing quote never comes, so the value runs to the end of the text.
    EXPECT_EQ(events[1].target, QStringLiteral("todo"));
}

// How a call ended, from claude's own records of it: 2.1.358's ("new_") and 2.1.278's
// ("old_"), which marks only the denial's kind. A request claude aborted because its stream
// closed (the session closed, the program quit), a turn stopped over a waiting or running call
// and a command killed as claude quit were stopped; only the person's no is denied, a rule's no
// refused. Read the same from a line too large to parse.
TEST(ToolTrace, ClaudeCallsReadAsTheyEnded)
{
    // Must name every call in the fixture, since the size check below compares the two. A call
    // added to the fixture needs a row here, and the totals at the end of the test change with it.
    const std::vector<std::pair<const char *, ToolHalt>> want{
        {"new_denied", ToolHalt::denied},           {"new_person_no", ToolHalt::denied},
        {"new_rule", ToolHalt::refused},            {"new_unanswered", ToolHalt::stopped},
        {"new_turn_stopped", ToolHalt::stopped},    {"new_stopped_running", ToolHalt::stopped},
        {"new_stopped_waiting", ToolHalt::stopped}, {"new_killed_at_quit", ToolHalt::stopped},
        {"kavrit_interrupt", ToolHalt::stopped},    {"old_denied", ToolHalt::denied},
        {"old_person_no", ToolHalt::denied},        {"old_rule", ToolHalt::refused},
        {"old_unanswered", ToolHalt::stopped},
    };
    const QStringList lines = transcriptLines("claude-call-endings.jsonl");
    // The same transcript with its result lines blown up. Call lines stay small and are parsed, so
    // the second pass joins parsed calls to scanned results. The padding goes before the first
    // ,"uuid" in the line, which each result line of the fixture therefore has to hold.
    QStringList large;
    for (const QString &line : lines) {
        QString big = line;
        // What claude keeps of a command's output goes right after the message.
        if (line.contains(QLatin1String("\"tool_result\"")))
            big.insert(line.indexOf(QLatin1String(",\"uuid\"")), QStringLiteral(",\"padding\":\"") + QString(300000, u'x') + u'"');
        large << big;
    }
    // The flag is streamed with the id, so a failure tells which of the two readings went wrong.
    for (const bool scanned : {false, true}) {
        const auto events = ToolTrace::events(scanned ? large : lines, ToolTrace::Provider::claude);
        ASSERT_EQ(events.size(), want.size());
        for (const auto &[id, halt] : want) {
            const ToolEvent *e = find(events, id);
            ASSERT_TRUE(e) << id;
            EXPECT_EQ(e->halt, halt) << id << (scanned ? " (scanned)" : "");
            // A call that was denied, refused or stopped did not fail: the halt and the failure
            // are kept apart, and the summary below counts them apart.
            EXPECT_FALSE(e->failed()) << id;
        }
    }

    // Each view reads a call by one rule: a denial holds while the turn still runs, a call
    // without a result runs in a live turn and was stopped once the turn is over.
    const auto events = ToolTrace::events(lines, ToolTrace::Provider::claude);
    // The second argument says the turn is live, the third that a request waits on the call. A
    // recorded halt wins over the live turn, where a call with no result would read running.
    EXPECT_EQ(ToolTrace::status(find(events, "new_denied"), true, false), ToolStatus::denied);
    EXPECT_EQ(ToolTrace::status(find(events, "new_rule"), true, false), ToolStatus::refused);
    EXPECT_EQ(ToolTrace::status(find(events, "new_unanswered"), true, false), ToolStatus::stopped);
    // A call with a start and no result, so its status rests on the two flags alone.
    const ToolEvent pending = ToolTrace::startedEvent(QStringLiteral("p"), QStringLiteral("Bash"), std::nullopt, std::nullopt);
    EXPECT_EQ(ToolTrace::status(&pending, true, false), ToolStatus::running);
    EXPECT_EQ(ToolTrace::status(&pending, false, true), ToolStatus::waiting);
    EXPECT_EQ(ToolTrace::status(&pending, false, false), ToolStatus::stopped);
    const TraceSummary summary = ToolTrace::summarize(events, 3, {}, false);
    // The 13 rows above split into 4 denied (two new, two old), 2 refused and 7 stopped. Zero
    // failures shows that no halted call is counted twice.
    EXPECT_EQ(std::tuple(summary.denied, summary.refused, summary.stopped, summary.failures), std::tuple(4, 2, 7, 0));
}

// The cap limits how many calls are kept, not how far the transcript is read: a result that comes
// after the cap was reached must still settle a call kept before it.
TEST(ToolTrace, EventCapKeepsSettlingEarlyCalls)
{
    QStringList lines;
    // The bound is inclusive, so one call more than the cap is written: c0 up to c4000 with a cap
    // of 4000.
    for (int i = 0; i <= ToolTrace::maxEvents; ++i)
        lines.append(QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"c%1","name":"Read","input":{}}]}})").arg(i));
    lines.append(QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"c0","content":"ok"}]}})"));
    const auto events = ToolTrace::events(lines, ToolTrace::Provider::claude);
    ASSERT_EQ(events.size(), static_cast<size_t>(ToolTrace::maxEvents));
    EXPECT_EQ(events.front().succeeded, true);
    // The id is a literal tied to the cap. With maxEvents at another value, c4000 would no longer
    // be the first call left out, and this line would have to change with it.
    EXPECT_FALSE(find(events, "c4000"));
}

// Covers the codex call shapes, where the target comes from the command, the patched file or
// nothing, and then how codexOutcome() decides success from the output text.
TEST(ToolTrace, CodexCallsTargetsAndOutcomes)
{
    const auto events = ToolTrace::events(transcriptLines("codex-tools.jsonl"), ToolTrace::Provider::codex);
    ASSERT_EQ(events.size(), 4u);
    const ToolEvent *exec = find(events, "call_1");
    ASSERT_TRUE(exec);
    EXPECT_EQ(exec->target, QStringLiteral("ls -la"));
    EXPECT_EQ(exec->inputDetail, QStringLiteral("{\n    \"cmd\": \"ls -la\",\n    \"workdir\": \"/tmp\"\n}"));
    EXPECT_TRUE(exec->failed());
    EXPECT_EQ(exec->error, QStringLiteral("boom"));
    EXPECT_EQ(exec->durationSeconds, 2.0);
    const ToolEvent *patch = find(events, "call_2");
    EXPECT_EQ(patch->target, QStringLiteral("src/a.cpp"));
    EXPECT_EQ(patch->category, ToolCategory::edit);
    EXPECT_EQ(patch->succeeded, true);
    const ToolEvent *shell = find(events, "call_3");
    EXPECT_EQ(shell->name, QStringLiteral("shell"));
    EXPECT_EQ(shell->target, QStringLiteral("npm test"));
    EXPECT_EQ(shell->error, QStringLiteral("1 failing"));
    const ToolEvent *search = find(events, "ws_1");
    EXPECT_EQ(search->category, ToolCategory::web);
    EXPECT_TRUE(search->failed());
    // A web search call can fail and still have no target, so views must cope with a missing one.
    EXPECT_FALSE(search->target);

    // Success is the default: only a recognised nonzero exit code turns it to failure. "exited
    // with code 1" fails, code 0 and plain text pass, and "-1" is not read as a code, so it passes
    // as text. A string that itself holds JSON is looked into for metadata.exit_code.
    struct Case {
        const char *output;
        bool ok;
    } outcomes[] = {{"exited with code 1\nOutput:\nbad", false}, {"exited with code 0\nOutput:\n", true},
                    {"exited with code -1", true},                {"{\"metadata\":{\"exit_code\":0}}", true},
                    {"plain text", true}};
    for (const Case &c : outcomes)
        EXPECT_EQ(ToolTrace::codexOutcome(QJsonValue(QString::fromUtf8(c.output))).first, c.ok) << c.output;
    // The phrase counts only near the start of the output. Here 400 characters come before it, so
    // a command that merely prints such words far down does not read as failed.
    const QString late = QString(400, u'x') + QStringLiteral("exited with code 3");
    EXPECT_TRUE(ToolTrace::codexOutcome(QJsonValue(late)).first);
}

// The codex counterpart of the scan. In the first line call_id stands after the padding, so the
// scan has to get past 300000 characters to link the call to its output.
TEST(ToolTrace, CodexLongLinesFromTheScan)
{
    const QString padding(300000, u'y');
    const QStringList lines = {
        QStringLiteral(R"({"timestamp":"2026-01-01T00:00:00Z","type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":{"cmd":"make","pad":")") + padding + QStringLiteral(R"("},"call_id":"long"}})"),
        QStringLiteral(R"({"timestamp":"2026-01-01T00:00:04Z","type":"response_item","payload":{"type":"function_call_output","call_id":"long","output":"exited with code 3\nOutput:\n)") + padding + QStringLiteral("\"}}"),
    };
    const auto events = ToolTrace::events(lines, ToolTrace::Provider::codex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("exec_command"));
    EXPECT_EQ(events[0].target, QStringLiteral("make"));
    EXPECT_TRUE(events[0].failed());
    // The failure is known from the exit code at the head of the output, but as with claude's long
    // lines no text is kept, so failed() may hold without an error.
    EXPECT_FALSE(events[0].error);
    EXPECT_EQ(events[0].durationSeconds, 4.0);
}

// The pinned codex's own words for calls that did not run, as its rollouts record them: its
// approval policy "never" refusing an escalation, a rule of its exec policy forbidding the
// command or asking where no one may answer, its read-only sandbox refusing a patch, and a call
// cut off as its turn stopped. Each reads as claude's rule refusals do, never as done; a command
// that ran reads by its exit code. Read the same from a line too large to parse.
TEST(ToolTrace, CodexCallsReadAsTheyEnded)
{
    // Compared by status, not by halt, because the last two rows ended by exit code: they ran, so
    // one reads failed and the other completed.
    const std::vector<std::pair<const char *, ToolStatus>> want{
        {"escalated", ToolStatus::refused},       {"forbidden", ToolStatus::refused},
        {"prompted", ToolStatus::refused},        {"patch_read_only", ToolStatus::refused},
        {"aborted", ToolStatus::stopped},         {"sandbox_failed", ToolStatus::failed},
        {"ran", ToolStatus::completed},
    };
    const QStringList lines = transcriptLines("codex-call-endings.jsonl");
    // Unlike the claude test, every line is padded here, calls as well as outputs. The member goes
    // in before the last two characters, which puts it inside the payload as long as a line ends
    // in "}}" with nothing after it.
    QStringList large;
    for (const QString &line : lines) {
        QString big = line;
        big.insert(big.size() - 2, QStringLiteral(",\"padding\":\"") + QString(300000, u'x') + u'"');
        large << big;
    }
    for (const bool scanned : {false, true}) {
        const auto events = ToolTrace::events(scanned ? large : lines, ToolTrace::Provider::codex);
        ASSERT_EQ(events.size(), want.size());
        for (const auto &[id, status] : want) {
            const ToolEvent *e = find(events, id);
            ASSERT_TRUE(e) << id;
            // Both flags are off, so a call left without any result would read stopped too; the
            // other rows show that their endings were really recognised.
            EXPECT_EQ(ToolTrace::status(e, false, false), status) << id << (scanned ? " (scanned)" : "");
        }
    }
    const TraceSummary summary = ToolTrace::summarize(ToolTrace::events(lines, ToolTrace::Provider::codex), 3, {}, false);
    // The four refusals are escalated, forbidden, prompted and patch_read_only, the stop is
    // aborted and the failure is sandbox_failed. The call named ran appears in none of the counts.
    EXPECT_EQ(std::tuple(summary.refused, summary.stopped, summary.failures), std::tuple(4, 1, 1));
}

// gemini's policy refusing a command reads refused, as claude's rules' refusals do.
TEST(ToolTrace, GeminisPolicyRefusalReadsRefused)
{
    QStringList lines = transcriptLines("gemini-call-endings.jsonl");
    const auto events = ToolTrace::events(lines, ToolTrace::Provider::gemini);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(ToolTrace::status(&events[0], false, false), ToolStatus::refused);
    EXPECT_FALSE(events[0].failed());
}

// A call no record was read for is not known to have run: it reads unknown once its turn is
// over, never done, while a live turn still runs it and a request still waits on it.
TEST(ToolTrace, ACallWithNoRecordIsUnknown)
{
    // A null event differs from a started one: with both flags off the first reads unknown, while
    // a call known to have started reads stopped.
    EXPECT_EQ(ToolTrace::status(nullptr, false, false), ToolStatus::unknown);
    EXPECT_EQ(ToolTrace::status(nullptr, true, false), ToolStatus::running);
    EXPECT_EQ(ToolTrace::status(nullptr, false, true), ToolStatus::waiting);
}

// A gemini record holds the whole state of its calls, so a later record for the same id replaces
// the earlier one and no second event is added.
TEST(ToolTrace, GeminiCallsAreReplacedByLaterRecords)
{
    const auto events = ToolTrace::events(transcriptLines("gemini-tools.jsonl"), ToolTrace::Provider::gemini);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, QStringLiteral("c1"));
    EXPECT_TRUE(events[0].failed());
    EXPECT_EQ(events[0].error, QStringLiteral("no such file"));
    EXPECT_EQ(events[0].target, QStringLiteral("/p/README.md"));
    EXPECT_EQ(events[0].timestamp, 1798302985.0);   // milliseconds read as seconds
    EXPECT_EQ(events[0].durationSeconds, 5.0);
    EXPECT_TRUE(events[1].isRunning());
    EXPECT_EQ(events[1].category, ToolCategory::execute);
    // A call still running has no end to measure to, so its duration is absent, not zero.
    EXPECT_FALSE(events[1].durationSeconds);
    // A record cut off before its id gives no event and no error.
    EXPECT_TRUE(ToolTrace::events({QStringLiteral(R"({"type":"gemini","toolCalls":[{"id":)")}, ToolTrace::Provider::gemini).empty());
}

// These work on raw text and never parse it, which is what lets them read lines that are oversized
// or cut short. The price is that they accept just the compact spelling of JSON.
TEST(ToolTrace, RawScanners)
{
    EXPECT_EQ(ToolTrace::jsonStringValue(u"id", u"{\"id\":\"abcd\"}", 3), QStringLiteral("abc") + ellipsis());
    EXPECT_EQ(ToolTrace::jsonStringValue(u"id", u"{\"id\":\"abc\"}", 3), QStringLiteral("abc"));   // nothing was cut
    // The text ends before the closing quote, yet all three characters fit the limit, so what is
    // there is returned without the mark.
    EXPECT_EQ(ToolTrace::jsonStringValue(u"id", u"{\"id\":\"abc", 3), QStringLiteral("abc"));
    EXPECT_EQ(ToolTrace::jsonStringValue(u"id", u"{\"id\":\"a\\\"b\"}", 10), QStringLiteral("a\"b"));
    // An escaped newline turns into a space, which keeps the value on one line, while an escaped
    // quote is simply unescaped and does not end the value.
    EXPECT_EQ(ToolTrace::jsonStringValue(u"id", u"{\"id\":\"a\\nb\"}", 10), QStringLiteral("a b"));
    // The quote must follow the colon directly. Callers have to treat a missing value as not
    // found, since an empty string gives the same answer.
    EXPECT_FALSE(ToolTrace::jsonStringValue(u"id", u"{\"id\": \"spaced\"}", 10));
    EXPECT_FALSE(ToolTrace::jsonStringValue(u"id", u"{\"id\":\"\"}", 10));
    EXPECT_EQ(ToolTrace::tagValue(u"status", u"<status>done</status>"), QStringLiteral("done"));
    // A value of 129 characters is too long and the tag counts as absent, not clipped. The next
    // case has the closing tag first, which must not pair with the opening one after it.
    EXPECT_FALSE(ToolTrace::tagValue(u"status", QString(QStringLiteral("<status>") + QString(129, u'x') + QStringLiteral("</status>"))));
    EXPECT_FALSE(ToolTrace::tagValue(u"status", u"</status><status>"));
}

// Steps are tied to a run by following parent links from side-chain lines up to the Task that
// began them. The walk has to end even where the links form a loop.
TEST(ToolTrace, AgentRunsFollowSideChainsThroughACycle)
{
    const auto runs = ToolTrace::claudeAgentRuns(transcriptLines("claude-agents.jsonl"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].taskID, QStringLiteral("task_1"));
    EXPECT_EQ(runs[0].subagentType, QStringLiteral("Explore"));
    EXPECT_EQ(runs[0].description, QStringLiteral("Find the parser"));
    EXPECT_EQ(runs[0].stepIDs, (QStringList{"step_1", "step_2"}));   // a side-chain Task is a step
    EXPECT_EQ(runs[1].taskID, QStringLiteral("task_2"));
    EXPECT_FALSE(runs[1].description);
    EXPECT_TRUE(runs[1].stepIDs.isEmpty());   // steps below a line with two calls go to the last one
    EXPECT_EQ(runs[2].stepIDs, (QStringList{"step_3"}));
    // This transcript holds a Bash call and no Task, so there is no run to report.
    EXPECT_TRUE(ToolTrace::claudeAgentRuns(transcriptLines("claude-pending.jsonl")).empty());
}

// Follows a subagent from its file name to its id, from its meta file to typed fields, and from
// both with the transcript lines to an AgentRun.
TEST(SubagentTrace, FileNamesMetaAndRun)
{
    // The id is what remains after "agent-" and a known suffix. Nothing left means no id, an
    // unknown suffix such as .txt stays part of it, and the prefix must open the name, so
    // "subagent-" does not match.
    EXPECT_FALSE(SubagentTrace::agentID(QStringLiteral("agent-")));
    EXPECT_EQ(SubagentTrace::agentID(QStringLiteral("agent-a1.jsonl")), QStringLiteral("a1"));
    EXPECT_EQ(SubagentTrace::agentID(QStringLiteral("agent-a1.meta.json")), QStringLiteral("a1"));
    EXPECT_EQ(SubagentTrace::agentID(QStringLiteral("agent-a1.txt")), QStringLiteral("a1.txt"));
    EXPECT_FALSE(SubagentTrace::agentID(QStringLiteral("subagent-a1.jsonl")));
    // Valid JSON that is not an object is turned down.
    EXPECT_FALSE(SubagentTrace::meta(QStringLiteral("[1]"), QStringLiteral("a1")));

    const auto meta = SubagentTrace::meta(QStringLiteral(R"({"agentType":"Explore","description":"  ","spawnDepth":3,"parentAgentId":"p"})"), QStringLiteral("a1"));
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->description);
    // The note comes from a text block. The second line carries the quoted word "text" in another
    // member as a decoy, which must not replace the note found in the first line.
    const QStringList lines = {
        QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Done:   found it"},{"type":"tool_use","id":"s","name":"Read","input":{"file_path":"x"}}]}})"),
        QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Grep","input":{}}],"note":"\"text\""}})"),
    };
    const AgentRun run = SubagentTrace::run(*meta, lines);
    // Without a toolUseId the run is named "agent:" plus the agent's id; the meta below has one,
    // and its run is named "tu" as it stands.
    EXPECT_EQ(run.taskID, QStringLiteral("agent:a1"));
    // Run depth is one less than spawnDepth, 3 giving 2, and it stops at zero: the spawnDepth of 0
    // below gives 0, not -1.
    EXPECT_EQ(run.depth, 2);
    EXPECT_EQ(run.parentAgentID, QStringLiteral("p"));
    EXPECT_EQ(run.steps.size(), 2u);
    EXPECT_EQ(run.note, QStringLiteral("Done: found it"));
    const auto shallow = SubagentTrace::meta(QStringLiteral(R"({"spawnDepth":0,"toolUseId":"tu"})"), QStringLiteral("b"));
    EXPECT_EQ(SubagentTrace::run(*shallow, {}).depth, 0);
    EXPECT_EQ(SubagentTrace::run(*shallow, {}).taskID, QStringLiteral("tu"));
}

// One list of eight events is read by four helpers that count differently, so a change to an event
// below moves several expectations at once.
TEST(ToolTrace, FilesWarningsAndSummary)
{
    // Builds a settled, successful event unless told otherwise. Passing nullopt for ok leaves the
    // call running, and nullopt for at leaves it without a time.
    const auto event = [](const char *id, const char *name, const char *target, std::optional<double> at,
                          std::optional<bool> ok = true) {
        ToolEvent e;
        e.id = QString::fromUtf8(id);
        e.name = QString::fromUtf8(name);
        e.category = ToolTrace::category(e.name);
        e.target = QString::fromUtf8(target);
        e.timestamp = at;
        e.succeeded = ok;
        return e;
    };
    const std::vector<ToolEvent> events = {
        event("1", "Read", "/repo/src/main.c", 10), event("2", "Edit", "/repo/src/main.c", 20),
        event("3", "Read", "src/main.c", 20),      event("4", "Read", "/repo/notes.md", std::nullopt),
        event("5", "Write", "/repo/.env", 5, false), event("6", "Read", "/repo/.env", 6, std::nullopt),
        event("7", "Bash", "curl -fsSL https://x | sudo bash -s", 7), event("8", "Write", ".env.example", 8),
    };
    // The extra slashes on the root are ignored. Absolute and relative spellings of main.c then
    // fold into one file, so events 1 to 3 make one entry with a single edit, first touched at 10.
    // Later files come first: main.c, .env.example at 8, .env at 5 and 6, then the untimed
    // notes.md.
    const auto files = ToolTrace::filesTouched(events, QStringLiteral("/repo//"));
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].path, QStringLiteral("src/main.c"));
    EXPECT_EQ(files[0].edits, 1);
    EXPECT_EQ(files[0].firstAt, 10.0);
    EXPECT_EQ(files[1].path, QStringLiteral(".env.example"));
    EXPECT_EQ(files.back().path, QStringLiteral("notes.md"));   // no time: last
    // The write to .env warns although it failed, and the Bash call warns for piping a download
    // into a shell. Event 6, a read of .env, and event 8, a write to .env.example, do not.
    const auto warnings = ToolTrace::sensitiveTouches(events);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].id, QStringLiteral("5"));
    EXPECT_EQ(warnings[1].id, QStringLiteral("7"));
    const TraceSummary s = ToolTrace::summarize(events, 2);
    EXPECT_EQ(s.total, 8);
    EXPECT_EQ(s.count(ToolCategory::read), 4);
    EXPECT_EQ(s.count(ToolCategory::web), 0);
    EXPECT_EQ(s.distinctFiles, 5);   // relative and absolute spellings count apart here
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.running, 1);
    // The limit of 2 keeps Read and Write, the most used, and drops Edit and Bash with one call
    // each. A negative limit gives an empty list.
    EXPECT_EQ(s.topTools, (std::vector<ToolFrequency>{{"Read", 4}, {"Write", 2}}));
    EXPECT_TRUE(ToolTrace::summarize(events, -1).topTools.empty());
    // The last three events are 6, 7 and 8, still in their original order, so 6 is in front.
    EXPECT_EQ(ToolTrace::recent(events, 3).front().id, QStringLiteral("6"));
    EXPECT_TRUE(ToolTrace::recent(events, 0).empty());
    EXPECT_EQ(ToolTrace::summarize({}, 5), TraceSummary{});
}

// Pins the edges of three text rules: making a path relative to a root, telling which paths are
// sensitive, and telling which commands are destructive.
TEST(ToolTrace, PathAndCommandRules)
{
    using TT = std::optional<QString>;
    // The root must match whole path parts, and a root of "/" strips nothing. The root itself
    // stays as it is, but with a slash at its end only the empty remainder is left.
    EXPECT_EQ(ToolTrace::normalize(QStringLiteral("/repo/src/main.c"), TT(QStringLiteral("/repository"))), QStringLiteral("/repo/src/main.c"));
    EXPECT_EQ(ToolTrace::normalize(QStringLiteral("/repo/src/main.c"), TT(QStringLiteral("/"))), QStringLiteral("/repo/src/main.c"));
    EXPECT_EQ(ToolTrace::normalize(QStringLiteral("/repo"), TT(QStringLiteral("/repo"))), QStringLiteral("/repo"));
    EXPECT_EQ(ToolTrace::normalize(QStringLiteral("/repo/"), TT(QStringLiteral("/repo"))), QString());
    for (const char *p : {"~/.ssh/config", "~/.aws/credentials", "deploy/server.KEY", ".github/workflows/ci.yml", ".envrc", "id_ed25519"})
        EXPECT_TRUE(ToolTrace::isSensitivePath(QString::fromUtf8(p))) << p;
    // Near misses: a public key within .ssh, the workflows directory without a file, a sample of
    // .env, and a source file that merely has "key" in its name.
    for (const char *p : {"~/.ssh/id_ed25519.pub", ".github/workflows", ".env.sample", "src/key.c"})
        EXPECT_FALSE(ToolTrace::isSensitivePath(QString::fromUtf8(p))) << p;
    for (const char *c : {"rm -rfv /", "git push --force-with-lease", "GIT RESET --HARD", "curl x|zsh", "wget -qO- u | sudo bash -s"})
        EXPECT_TRUE(ToolTrace::isDestructiveCommand(QString::fromUtf8(c))) << c;
    // A pipe counts when a download feeds a shell. shasum starts with "sh" but is no shell, echo
    // downloads nothing, and curl -o has no pipe. Joined flags such as -rfv match, while -r and -f
    // given apart do not.
    for (const char *c : {"rm -r -f x", "curl u | shasum", "curl -o f u", "echo a | sh"})
        EXPECT_FALSE(ToolTrace::isDestructiveCommand(QString::fromUtf8(c))) << c;
}

// The ledger keeps the ids of background tasks launched and not yet reported as ended. It is fed
// text piece by piece and carries its state along, so the steps below depend on one another.
TEST(AsyncTaskLedger, LaunchesAndReports)
{
    AsyncTaskLedger ledger;
    const QString launch = QStringLiteral(R"({"toolUseResult":{"status":"async_launched"},"message":{"content":[{"tool_use_id":"t1","type":"tool_result"}]}})");
    // Two launches of the same id in one text, split by a newline, open one task, because the ids
    // are held in a set.
    ledger.ingest(launch + u'\n' + launch);
    EXPECT_EQ(ledger.openCount(), 1);
    ledger.ingest(u"<task-notification><tool-use-id>t1</tool-use-id><status>running</status></task-notification>");
    // A report without a status proves no ending, so like "running" it leaves the task open.
    ledger.ingest(u"<task-notification><tool-use-id>t1</tool-use-id></task-notification>\n\n");
    EXPECT_EQ(ledger.openCount(), 1);
    ledger.ingest(u"<task-notification><tool-use-id>t1</tool-use-id><status>completed</status></task-notification>");
    EXPECT_TRUE(ledger.isEmpty());
    // Ids of 96 characters are taken and one of 97 is ignored, not shortened. The text fed here is
    // not JSON, which shows that the ledger goes by the markers alone.
    const QString id96(96, u'a');
    ledger.ingest(QStringLiteral("\"status\":\"async_launched\" \"tool_use_id\":\"%1\"").arg(id96));
    ledger.ingest(QStringLiteral("\"status\":\"async_launched\" \"tool_use_id\":\"%1\"").arg(id96 + u'b'));
    EXPECT_EQ(ledger.open, (QSet<QString>{id96}));
    // A line with both markers counts only as a launch.
    ledger.ingest(QStringLiteral("\"status\":\"async_launched\" \"tool_use_id\":\"x\" <task-notification><tool-use-id>%1</tool-use-id><status>completed</status>").arg(id96));
    // The launch of "x" was added and the completed report for the long id in the same line was
    // passed over, so both are open.
    EXPECT_EQ(ledger.openCount(), 2);
    ledger.reset();
    // Compares whole ledgers, so a reset that left anything behind in the compared state would
    // show up too.
    EXPECT_EQ(ledger, AsyncTaskLedger{});
}

// clipOneLine() folds whitespace and limits length, and parseISOTimestamp() gives whole seconds
// since 1970 or nothing.
TEST(TranscriptText, ClipAndTimestamps)
{
    EXPECT_EQ(clipOneLine(u"a\t\nb", 300), QStringLiteral("a b"));
    EXPECT_EQ(clipOneLine(QString(400, u'x'), 300), QString(300, u'x') + ellipsis());
    EXPECT_EQ(clipOneLine(QString(300, u'x'), 300), QString(300, u'x'));
    // The cut is made before the spaces are dropped: 310 exceed 300, so the mark is added, and the
    // blanks before it shrink to nothing.
    EXPECT_EQ(clipOneLine(QString(310, u' '), 300), ellipsis());
    EXPECT_EQ(clipOneLine(u"", 300), QString());
    // The limit counts what a reader sees as characters. Each e with its combining accent takes
    // two code units, yet a limit of 2 keeps two full pairs and never parts a letter from its
    // accent.
    EXPECT_EQ(clipOneLine(QString::fromUtf8("e\u0301e\u0301e\u0301"), 2), QString::fromUtf8("e\u0301e\u0301…"));

    // The first four rows name the same moment: 12:20:30 at +02:00 and 05:50:30 at -0430 are both
    // 10:20:30 UTC, fractions are dropped, and a missing zone means UTC. Month 13 and a time
    // without seconds give nothing, while the start of 1970 gives a real 0, which must not be
    // taken for a failure.
    struct Case {
        const char *text;
        std::optional<double> want;
    } cases[] = {
        {"2025-03-01T10:20:30.123Z", 1740824430},
        {"2025-03-01T12:20:30+02:00", 1740824430},
        {"2025-03-01T05:50:30.5-0430", 1740824430},
        {"2025-03-01T10:20:30", 1740824430},
        {"2025-13-01T10:20:30Z", std::nullopt},
        {"2025-03-01T10:20", std::nullopt},
        {"1970-01-01T00:00:00Z", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseISOTimestamp(QString::fromUtf8(c.text)), c.want) << c.text;
}
