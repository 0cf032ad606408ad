/*
 * Tests the chat thread's widgets by feeding them transcript lines or hand-made events and
 * checking the row ids, statuses, summary texts and geometry that come out. Small helpers build
 * the entries, events and JSON lines; ChatThread::read turns lines into a snapshot, and
 * TranscriptFeed::threadItems cuts its entries into the items that groups and agent blocks show.
 * Tests that go through setTranscript count snapshotApplied signals and wait for the expected
 * number before looking at rows, because the read finishes later. The language preference is
 * process-wide, so tests that change it put the former value back at their end.
 */
#include "app/base/L10n.h"
#include "app/views/chat/thread/ApprovalCards.h"
#include "app/views/chat/thread/ChatThreadRows.h"
#include "app/views/chat/thread/ChatThreadView.h"
#include "app/views/chat/thread/ChatRowList.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/transcripts/TraceLoader.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using ChatThread::RunState;
using TranscriptFeed::Entry;
using TranscriptFeed::Role;

// A widget has no windowHandle until its native window is created, so the null test must come
// before isExposed. The lambda is asked again until both hold, and the result is false if that
// does not happen in time.
bool exposed(QWidget &widget)
{
    return waitUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
}

// A tool or target left out stays nullopt rather than becoming an empty string, and a member not
// set here keeps its default. The text goes through fromLatin1, so the literals passed in should
// stay ASCII.
Entry entryOf(const char *id, Role role, const char *text, std::optional<QString> tool = std::nullopt,
              std::optional<QString> target = std::nullopt)
{
    Entry entry;
    entry.id = QString::fromLatin1(id);
    entry.role = role;
    entry.text = QString::fromLatin1(text);
    entry.tool = std::move(tool);
    entry.target = std::move(target);
    return entry;
}

// Leaves succeeded, error, halt and the duration at their defaults, which is how a call without a
// result looks. Callers copy the event and set those members to make the finished variants.
ToolEvent eventOf(const char *id, const char *name, ToolCategory category, const char *target)
{
    ToolEvent event;
    event.id = QString::fromLatin1(id);
    event.name = QString::fromLatin1(name);
    event.category = category;
    event.target = QString::fromLatin1(target);
    return event;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. A fixture that won't open therefore marks the test failed, yet the
// caller goes on with empty bytes.
QByteArray fixtureBytes(const QString &name)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Skipping empty parts drops the piece after the last newline as well as blank lines, so each
// element is one non-empty line of the fixture.
QStringList fixtureLines(const QString &name)
{
    return QString::fromUtf8(fixtureBytes(name)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads with the claude provider; codex lines need their own ChatThread::read call, as the
// refused-command test makes.
ChatThread::Snapshot snapshotOf(const QStringList &lines)
{
    return ChatThread::read(lines, TranscriptFeed::Provider::claude, 120);
}

// A single arg(i) replaces both %1 markers, so i = 3 gives the content "question 3" and the uuid
// "q3". With a null parent each prompt starts a chain of its own, and answerLine(3) hangs below it
// through the parent "q3".
QString userLine(int i)
{
    return QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"question %1"},"uuid":"q%1"})").arg(i);
}

// The parent must keep the form userLine gives its uuid, "q" and the same number. The answer's own
// uuid is "r" and the number, so a prompt and its answer never share an id.
QString answerLine(int i)
{
    return QStringLiteral(R"({"parentUuid":"q%1","isSidechain":false,"type":"assistant","message":{"content":[{"type":"text","text":"Answer %1 with a few words so the row has some height."}]},"uuid":"r%1"})").arg(i);
}

// Reads one growing file three times: first whole, then with a line added, then under a name that
// does not exist. Row pointers saved after the first read are compared after the second, so a view
// that rebuilt equal-looking rows would fail here.
TEST(ChatThreadView, ReadsTheTranscriptOffTheGuiThreadAndReusesRowsById)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixtureBytes(QStringLiteral("chat/claude-thread.jsonl")));
    // The view reads the path through a handle of its own, so bytes still in this QFile's buffer
    // would be missing from the read. The file stays open, and the next write lands right after
    // these bytes.
    file.flush();

    ChatThreadView view;
    view.resize(760, 900);
    // The counter tells the reads apart: the first must bring it to 1, the reload to 2 and the
    // missing file to 3. An extra signal would take it past the awaited value.
    int applied = 0;
    QObject::connect(&view, &ChatThreadView::snapshotApplied, [&] { ++applied; });
    view.setTranscript(path, QStringLiteral("claude"));
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    EXPECT_FALSE(view.showsEmptyState());

    const QStringList before = view.rowOrder();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(before.contains(QStringLiteral("agent:t_task")));
    // Keeps the widget behind each id; comparing these pointers after the reload proves reuse,
    // which comparing ids alone could not.
    QHash<QString, ChatThreadRow *> rows;
    for (const QString &id : before)
        rows.insert(id, view.row(id));
    // An activity's id is "activity:" and the id of its first call, so this group begins with the
    // call t_read. If the id is missing, the message lists the ids that are there.
    auto *group = qobject_cast<ChatActivityGroup *>(view.row(QStringLiteral("activity:t_read")));
    ASSERT_NE(group, nullptr) << before.join(QLatin1Char(',')).toStdString();
    // Expansion lives in the widget and not in the transcript, so it shows whether the reload kept
    // the row's state.
    group->setExpanded(true);

    file.write(answerLine(99).toUtf8() + '\n');
    file.flush();
    view.reload();
    ASSERT_TRUE(waitUntil([&] { return applied == 2; }));
    const QStringList after = view.rowOrder();
    // One added answer makes exactly one more row, and the next check wants the earlier ids
    // unchanged and in the same order before it.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.mid(0, before.size()), before);
    for (const QString &id : before)
        EXPECT_EQ(view.row(id), rows.value(id)) << id.toStdString();
    EXPECT_TRUE(group->isExpanded());   // the row's own state survives

    // An unreadable transcript keeps what is shown.
    view.setTranscript(dir.filePath(QStringLiteral("gone.jsonl")), QStringLiteral("claude"));
    // The signal also comes for the missing file, so there is something to wait for before
    // checking that the rows stayed.
    ASSERT_TRUE(waitUntil([&] { return applied == 3; }));
    EXPECT_EQ(view.rowOrder(), after);
}

// A sub-agent that writes its own transcript beside the session's: its steps and the agent it
// started reach the thread's block and the activity sheet's trace, not only its side chain.
TEST(ChatThreadView, SubagentsOwnTranscriptsFeedTheirBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    ASSERT_TRUE(writeFile(path,
        R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"find the callers"},"uuid":"u1","timestamp":"2026-12-26T16:30:00.000Z"})" "\n"
        R"({"parentUuid":"u1","isSidechain":false,"type":"assistant","message":{"content":[{"type":"tool_use","id":"t_task","name":"Task","input":{"subagent_type":"Explore","description":"Find the callers"}}]},"uuid":"a1","timestamp":"2026-12-26T16:30:01.000Z"})" "\n"));
    // The sub-agents' files lie in a directory named after the transcript without its suffix:
    // session.jsonl goes with session/subagents/. Each agent has a .meta.json that places it and a
    // .jsonl with its own steps.
    const QString agents = dir.filePath(QStringLiteral("session/subagents/"));
    // toolUseId ties this agent to the Task call t_task in the session's transcript. Without that
    // link nothing in these files would name the block its steps belong to.
    ASSERT_TRUE(writeFile(agents + QStringLiteral("agent-a1.meta.json"),
                          R"({"agentType":"Explore","description":"Find the callers","toolUseId":"t_task","spawnDepth":1})"));
    ASSERT_TRUE(writeFile(agents + QStringLiteral("agent-a1.jsonl"),
        R"({"isSidechain":true,"type":"assistant","message":{"content":[{"type":"tool_use","id":"s_grep","name":"Grep","input":{"pattern":"parse("}},{"type":"tool_use","id":"s_read","name":"Read","input":{"file_path":"/repo/src/main.cpp"}}]},"uuid":"s1","timestamp":"2026-12-26T16:30:02.000Z"})" "\n"
        R"({"isSidechain":true,"type":"assistant","message":{"content":[{"type":"tool_use","id":"s_task","name":"Task","input":{"description":"Check tests"}}]},"uuid":"s2","timestamp":"2026-12-26T16:30:03.000Z"})" "\n"));
    // The second agent was started by the first: its toolUseId is s_task, a call found in
    // agent-a1.jsonl and not in the session's transcript. So a1 has to be read for b2 to find its
    // place.
    ASSERT_TRUE(writeFile(agents + QStringLiteral("agent-b2.meta.json"),
                          R"({"agentType":"general","toolUseId":"s_task","parentAgentId":"a1","spawnDepth":2})"));
    ASSERT_TRUE(writeFile(agents + QStringLiteral("agent-b2.jsonl"),
        R"({"isSidechain":true,"type":"assistant","message":{"content":[{"type":"tool_use","id":"n_bash","name":"Bash","input":{"command":"make test"}}]},"uuid":"n1","timestamp":"2026-12-26T16:30:04.000Z"})" "\n"));

    ChatThreadView view;
    view.resize(760, 900);
    int applied = 0;
    QObject::connect(&view, &ChatThreadView::snapshotApplied, [&] { ++applied; });
    view.setTranscript(path, QStringLiteral("claude"));
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    auto *block = qobject_cast<ChatAgentBlock *>(view.row(QStringLiteral("agent:t_task")));
    ASSERT_NE(block, nullptr) << view.rowOrder().join(u',').toStdString();
    // The nested agent is b2, started by s_task. The three steps are a1's own calls s_grep, s_read
    // and s_task; b2's n_bash lies one level deeper and does not raise the count to four.
    EXPECT_EQ(block->nestedCount(), 1);
    EXPECT_TRUE(block->summaryText().startsWith(QStringLiteral("3 steps"))) << block->summaryText().toStdString();

    TraceLoader loader;
    std::vector<ToolEvent> events;
    // The loader reports later through its signal, so the events are copied out of the callback.
    // Waiting for a non-empty vector means a load that finds nothing ends as a timeout at the wait
    // below.
    QObject::connect(&loader, &TraceLoader::loaded, [&](quint64, const std::vector<ToolEvent> &loaded) { events = loaded; });
    loader.load(path, ToolTrace::Provider::claude);
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    QStringList ids;
    for (const ToolEvent &e : events)
        ids << e.id;
    // The order is part of the check: the Task call first, then a1's steps, then b2's. Nesting and
    // the timestamps, which run from 16:30:01 to 16:30:04, both lead to this order.
    EXPECT_EQ(ids, (QStringList{"t_task", "s_grep", "s_read", "s_task", "n_bash"}));
}

// Goes through the combinations of recorded event, live turn and awaited answer that decide a tool
// row's status, then checks the duration texts and the buttons of an edit's row.
TEST(ChatThreadView, ToolRowStates)
{
    const Entry entry = entryOf("t1", Role::tool, "Bash", QStringLiteral("Bash"), QStringLiteral("make"));
    const ToolEvent pending = eventOf("t1", "Bash", ToolCategory::execute, "make");
    ToolEvent ok = pending;
    ok.succeeded = true;
    ok.durationSeconds = 2.4;
    ToolEvent failed = pending;
    failed.succeeded = false;
    failed.error = QStringLiteral("exit 2");
    // Copied from the failed event, so it keeps succeeded = false and the error text. The halt
    // value alone tells it apart, and it must win over the failure for the row to read denied.
    ToolEvent denied = failed;
    denied.halt = ToolHalt::denied;
    // One combination of inputs and the status it must give. waiting comes last and defaults to
    // false, so the rows that don't concern it can leave it out.
    struct Case {
        std::optional<ToolEvent> event;
        bool live;
        ChatToolRow::Status status;
        bool waiting = false;   // for the user's answer
    };
    // Reading the table: a recorded result beats the other inputs, so ok with waiting set is still
    // completed and a failure looks the same in a live turn or after it. Without a result, waiting
    // comes next; then a live turn means running, and an ended one means stopped if the call has
    // an event and unknown if it has none.
    const std::vector<Case> cases{
        {std::nullopt, true, ChatToolRow::Status::running},
        {std::nullopt, false, ChatToolRow::Status::unknown},   // no record says it ran
        {pending, true, ChatToolRow::Status::running},
        {pending, false, ChatToolRow::Status::stopped},   // its turn over without its result
        {ok, true, ChatToolRow::Status::completed},
        {failed, true, ChatToolRow::Status::failed},
        {failed, false, ChatToolRow::Status::failed},
        {pending, false, ChatToolRow::Status::waiting, true},
        {std::nullopt, true, ChatToolRow::Status::waiting, true},
        {ok, false, ChatToolRow::Status::completed, true},
        {denied, false, ChatToolRow::Status::denied},
        {denied, true, ChatToolRow::Status::denied},
    };
    // One row goes through all the cases, so each show must replace the status the case before
    // left behind.
    ChatToolRow row(false);
    for (const Case &c : cases) {
        row.show(entry, c.event, c.live, c.waiting);
        EXPECT_EQ(row.status(), c.status) << int(c.status);
    }
    // The unit follows the size: 0.25 s is given in milliseconds, 2.4 s loses its fraction, and
    // 125 s splits into 2 * 60 + 5. A negative duration gives no text at all.
    EXPECT_EQ(traceDurationText(0.25), QStringLiteral("250 ms"));
    EXPECT_EQ(traceDurationText(2.4), QStringLiteral("2 s"));
    EXPECT_EQ(traceDurationText(125), QStringLiteral("2 min 5 s"));
    EXPECT_EQ(traceDurationText(-1), QString());

    // The file button of an edit asks the surface for the file's diff.
    ToolEvent edit = eventOf("t2", "Edit", ToolCategory::edit, "/repo/a.cpp");
    edit.succeeded = true;
    ChatToolRow editRow(false);
    QStringList open;
    // FAIL returns from the function it stands in, here the lambda, which works because the lambda
    // returns void. The test itself runs on, but it is marked failed if the row asks to open the
    // file.
    QObject::connect(&editRow, &ChatToolRow::openFileRequested, [&](const QString &) { FAIL() << "opened, not reviewed"; });
    QObject::connect(&editRow, &ChatToolRow::reviewFileRequested, [&](const QString &path) { open << path; });
    // This entry is made without a target, so the path the review signal carries can only come
    // from the event's target.
    editRow.show(entryOf("t2", Role::tool, "Edit", QStringLiteral("Edit")), edit, false);
    editRow.setExpanded(true);
    // The button is found by its English tooltip, so this part needs the English strings to be in
    // use.
    QToolButton *button = nullptr;
    for (QToolButton *b : editRow.findChildren<QToolButton *>())
        if (b->toolTip() == QLatin1String("Review changes"))
            button = b;
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.front(), QStringLiteral("/repo/a.cpp"));

    // The copy button of a detail box is a symbol the program draws, and a click copies the box's text.
    edit.inputDetail = QStringLiteral("{\"file_path\": \"/repo/a.cpp\"}");
    // The row is shown again because the event was changed after the first show; the new input
    // detail gives it a box whose text can be copied.
    editRow.show(entryOf("t2", Role::tool, "Edit", QStringLiteral("Edit")), edit, false);
    editRow.setExpanded(true);
    // The row stands in no layout here, so its height is set by hand from the size hint it has
    // once expanded. Otherwise the copy button could lie outside the visible part when the click
    // is sent.
    editRow.resize(600, editRow.sizeHint().height());
    editRow.setVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editRow));
    // The button is recognised by its symbol name; should several detail boxes have one, the loop
    // keeps the last.
    IconButton *copy = nullptr;
    for (IconButton *b : editRow.findChildren<IconButton *>())
        if (b->symbol() == QLatin1String("doc.on.doc"))
            copy = b;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy text"));
    // Emptied first, so that text found afterwards must have come from this click and not from an
    // earlier copy.
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(QApplication::clipboard()->text(), *edit.inputDetail);
}

// Shows the fixture's activity of two calls and its agent as belonging to an ended turn, and
// checks the one-line summaries. Had the fixture no such item, the widget would keep its initial
// state and the text checks would fail.
TEST(ChatThreadView, SummariesOfGroupsAndAgents)
{
    const ChatThread::Snapshot snapshot = snapshotOf(fixtureLines(QStringLiteral("chat/claude-thread.jsonl")));
    const auto items = TranscriptFeed::threadItems(snapshot.entries);
    ChatActivityGroup group;
    ChatAgentBlock agent;
    for (const auto &item : items) {
        // The size of two picks one activity out of the fixture; the expected text, 2 actions, 1
        // file and 4 s, belongs to that one.
        if (item.kind == TranscriptFeed::ThreadItem::Kind::activity && item.entries.size() == 2)
            group.show({item, &snapshot, false, std::nullopt});
        if (item.kind == TranscriptFeed::ThreadItem::Kind::agent)
            agent.show({item, &snapshot, false, std::nullopt});
    }
    EXPECT_EQ(group.summaryText().toStdString(), QStringLiteral("2 actions already done \u00B7 1 file \u00B7 4 s").toStdString());
    EXPECT_TRUE(agent.summaryText().startsWith(QStringLiteral("1 step")));
    EXPECT_FALSE(agent.isWorking());
}

// A turn's calls as claude's transcript has them: one ran, one failed, one the user denied and
// one still waiting for the user's answer. Each is counted once, as its row shows it: only the
// one that ran is done.
TEST(ChatThreadView, AGroupCountsEachCallAsItsRowShowsIt)
{
    // Adjacent raw literals join into one string, so the pieces without a comma between them form
    // a single JSON line. The list has four lines: the prompt, the message with four calls, the
    // results of t_ok and t_fail, and the denial of t_no. No line answers t_wait.
    const QStringList lines{
        userLine(1),
        R"({"parentUuid":"q1","isSidechain":false,"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[)"
        R"({"type":"tool_use","id":"t_ok","name":"Bash","input":{"command":"ls"}},)"
        R"({"type":"tool_use","id":"t_fail","name":"Bash","input":{"command":"make"}},)"
        R"({"type":"tool_use","id":"t_no","name":"Bash","input":{"command":"rm -rf build"}},)"
        R"({"type":"tool_use","id":"t_wait","name":"Bash","input":{"command":"touch x"}}]}})",
        R"({"parentUuid":"a1","isSidechain":false,"type":"user","uuid":"r1","message":{"role":"user","content":[)"
        R"({"type":"tool_result","tool_use_id":"t_ok","content":"a.txt"},)"
        R"({"type":"tool_result","tool_use_id":"t_fail","content":"make: *** No rule","is_error":true}]}})",
        R"({"parentUuid":"r1","isSidechain":false,"type":"user","uuid":"r2","message":{"role":"user","content":[{"type":"tool_result","content":"The user declined this tool use.","is_error":true,"tool_use_id":"t_no"}]},"toolUseResult":"Error: The user declined this tool use.","toolDenialKind":"permission-rule","permissionDecision":{"decision":"reject","source":"user_reject","reasonCode":"unknown"}})",
    };
    const ChatThread::Snapshot snapshot = snapshotOf(lines);
    const auto items = TranscriptFeed::threadItems(snapshot.entries);
    // Takes the first activity; the four calls come in one message and are expected in one group.
    // The iterator points into items, which must therefore outlive its use.
    const auto item = std::find_if(items.begin(), items.end(), [](const TranscriptFeed::ThreadItem &i) {
        return i.kind == TranscriptFeed::ThreadItem::Kind::activity;
    });
    ASSERT_NE(item, items.end());
    // The transcript can't tell a call that waits for an answer from one that is still running,
    // since neither has a result. The ids that wait are therefore handed in from outside, by
    // pointer.
    const QSet<QString> awaiting{QStringLiteral("t_wait")};
    ChatActivityGroup group;
    group.show({*item, &snapshot, false, std::nullopt, false, false, false, nullptr, &awaiting});
    // Each of the four calls falls into exactly one count, with failures first and finished calls
    // last. A call with an error result must not turn up again under done.
    EXPECT_EQ(group.summaryText().toStdString(),
              QStringLiteral("1 action failed \u00B7 1 action denied \u00B7 1 action waiting for your answer \u00B7 "
                             "1 action already done")
                  .toStdString());
    // Expanded before the tool rows are searched for, so that the group's rows are there to be
    // found.
    group.setExpanded(true);
    QHash<QString, ChatToolRow::Status> rows;
    // Each row carries its call's id in the dynamic property entryID. Collecting by id makes the
    // comparison independent of the order in which findChildren returns the rows.
    for (const ChatToolRow *row : group.findChildren<ChatToolRow *>())
        rows.insert(row->property("entryID").toString(), row->status());
    EXPECT_EQ(rows, (QHash<QString, ChatToolRow::Status>{{QStringLiteral("t_ok"), ChatToolRow::Status::completed},
                                                          {QStringLiteral("t_fail"), ChatToolRow::Status::failed},
                                                          {QStringLiteral("t_no"), ChatToolRow::Status::denied},
                                                          {QStringLiteral("t_wait"), ChatToolRow::Status::waiting}}));

    // Once answered, the call runs in the live turn: no longer waiting, not done yet.
    group.show({*item, &snapshot, true, std::nullopt});
    EXPECT_TRUE(group.summaryText().startsWith(QStringLiteral("1 action failed \u00B7 1 action denied \u00B7 1 action already done")))
        << group.summaryText().toStdString();

    // Brought back after the program quit with it unanswered: it never ran, and is not done.
    group.show({*item, &snapshot, false, std::nullopt});
    EXPECT_EQ(group.summaryText().toStdString(),
              QStringLiteral("1 action failed \u00B7 1 action denied \u00B7 1 action stopped before it finished \u00B7 "
                             "1 action already done")
                  .toStdString());
}

// A closed chat shows its transcript from its history: its calls read as they ended there,
// the denied one denied and the one that was waiting when the session closed stopped, not
// done; a later read of that transcript (claude wrote its abort as it went) replaces the first.
TEST(ChatThreadView, AClosedChatsCallsReadAsTheyEnded)
{
    QStringList lines{
        userLine(1),
        R"({"parentUuid":"q1","isSidechain":false,"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[)"
        R"({"type":"tool_use","id":"t_no","name":"Bash","input":{"command":"rm -rf build"}},)"
        R"({"type":"tool_use","id":"t_wait","name":"Bash","input":{"command":"touch x"}}]}})",
        R"({"parentUuid":"a1","isSidechain":false,"type":"user","uuid":"r1","message":{"role":"user","content":[{"type":"tool_result","content":"The user declined this tool use.","is_error":true,"tool_use_id":"t_no"}]},"toolDenialKind":"permission-rule","permissionDecision":{"decision":"reject","source":"user_reject"}})",
    };
    ChatThreadView view;
    view.resize(760, 900);
    view.setTranscript(QString(), QStringLiteral("claude"));
    // Wraps the lines' snapshot in an archive of one and reads the group's summary right after,
    // without waiting. If the group is missing it returns the row ids as text, so the comparison
    // fails with a useful message and no null pointer is followed.
    const auto shown = [&](const QStringList &read) {
        ChatThread::Archive archive;
        archive.append(snapshotOf(read));
        view.setArchived(archive);
        auto *group = qobject_cast<ChatActivityGroup *>(view.row(QStringLiteral("activity:t_no")));
        return group ? group->summaryText() : QStringLiteral("no group in ") + view.rowOrder().join(u',');
    };
    EXPECT_EQ(shown(lines).toStdString(), "1 action denied \u00B7 1 action stopped before it finished");

    // claude's own record of the request it aborted as its input closed.
    lines << R"({"parentUuid":"r1","isSidechain":false,"type":"user","uuid":"r2","message":{"role":"user","content":[{"type":"tool_result","content":"Tool permission request failed: AbortError: Tool permission stream closed before response received","is_error":true,"tool_use_id":"t_wait"}]},"toolDenialKind":"permission-rule","toolDenialUnanswered":"stream-closed","permissionDecision":{"decision":"reject","source":"config"}})";
    EXPECT_EQ(shown(lines).toStdString(), "1 action denied \u00B7 1 action stopped before it finished");
    // A transcript whose calls ran: the archive read before no longer counts.
    lines.removeLast();
    // Two removals take away the abort and the denial, which leaves the prompt and the message
    // with the two calls. The line added next then answers both.
    lines.removeLast();
    // Both results have empty content and no is_error, and that is enough to count as done: a
    // command may succeed without output.
    lines << R"({"parentUuid":"a1","isSidechain":false,"type":"user","uuid":"r1","message":{"role":"user","content":[{"type":"tool_result","content":"","tool_use_id":"t_no"},{"type":"tool_result","content":"","tool_use_id":"t_wait"}]}})";
    EXPECT_EQ(shown(lines).toStdString(), "2 actions already done");
}

// A codex chat's turn as the pinned codex's rollout has it: the command codex refused by
// itself ("approval policy is Never; reject command") reads refused in the summary and on its
// row, never done; the one that ran reads done.
TEST(ChatThreadView, ACommandCodexRefusedReadsRefused)
{
    QStringList lines;
    // Keeps the fixture lines that mention one of the two call ids. The quotes are part of the
    // search, so a longer word that merely contains "ran" does not match.
    for (const QString &line : fixtureLines(QStringLiteral("transcripts/codex-call-endings.jsonl")))
        if (line.contains(QLatin1String("\"escalated\"")) || line.contains(QLatin1String("\"ran\"")))
            lines << line;
    const ChatThread::Snapshot snapshot = ChatThread::read(lines, TranscriptFeed::Provider::codex, 120);
    const auto items = TranscriptFeed::threadItems(snapshot.entries);
    const auto item = std::find_if(items.begin(), items.end(), [](const TranscriptFeed::ThreadItem &i) {
        return i.kind == TranscriptFeed::ThreadItem::Kind::activity;
    });
    ASSERT_NE(item, items.end());
    ChatActivityGroup group;
    group.show({*item, &snapshot, false, std::nullopt});
    // Built from the string table, so the test follows a change of wording. What is fixed is the
    // order, refused before done, and that another part follows after the separator.
    const QString calls = L("shell.chat.activity.refusedOne") + QStringLiteral(" \u00B7 ") + L("shell.chat.activity.doneOne");
    EXPECT_TRUE(group.summaryText().startsWith(calls + QStringLiteral(" \u00B7 "))) << group.summaryText().toStdString();
    group.setExpanded(true);
    QHash<QString, ChatToolRow::Status> rows;
    for (const ChatToolRow *row : group.findChildren<ChatToolRow *>())
        rows.insert(row->property("entryID").toString(), row->status());
    EXPECT_EQ(rows, (QHash<QString, ChatToolRow::Status>{{QStringLiteral("escalated"), ChatToolRow::Status::refused},
                                                          {QStringLiteral("ran"), ChatToolRow::Status::completed}}));
}

// A turn over whose calls no trace holds (its record was not read): nothing says they ran, so
// the summary says so instead of calling them done.
TEST(ChatThreadView, CallsWithNoRecordAreNotDone)
{
    const ChatThread::Snapshot snapshot = snapshotOf(fixtureLines(QStringLiteral("chat/claude-thread.jsonl")));
    // Works on a copy and empties both the list of events and the index by id, so that neither can
    // still supply a record. The entries stay, so the group still has its two calls.
    ChatThread::Snapshot untraced = snapshot;
    untraced.toolEvents.clear();
    untraced.toolEventsByID.clear();
    const auto items = TranscriptFeed::threadItems(untraced.entries);
    ChatActivityGroup group;
    for (const auto &item : items)
        if (item.kind == TranscriptFeed::ThreadItem::Kind::activity && item.entries.size() == 2)
            group.show({item, &untraced, false, std::nullopt});
    // Both calls fall under the unknown count, 2, and the exact comparison leaves no room for a
    // done count beside it.
    EXPECT_EQ(group.summaryText().toStdString(), L10n::format(L("shell.chat.activity.unknownCount"), {2}).toStdString());
}

// A sub-agent's steps read as the turn's rows do: one ran, one the user denied, one waits for
// the user's answer. The block says so in its summary and its status, and its rows show each.
TEST(ChatThreadView, ASubAgentBlockReadsItsStepsAsTheirRowsShowThem)
{
    // The Task call is on the main chain; the lines below it carry isSidechain true and hang from
    // a1, which makes their calls the agent's steps. s_ok gets a result, s_no a denial and s_wait
    // nothing, and the Task call itself has no result either.
    const QStringList lines{
        userLine(1),
        R"({"parentUuid":"q1","isSidechain":false,"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[{"type":"tool_use","id":"t_task","name":"Task","input":{"subagent_type":"Explore","description":"Clean up"}}]}})",
        R"({"parentUuid":"a1","isSidechain":true,"type":"assistant","uuid":"s1","message":{"role":"assistant","content":[)"
        R"({"type":"tool_use","id":"s_ok","name":"Bash","input":{"command":"ls"}},)"
        R"({"type":"tool_use","id":"s_no","name":"Bash","input":{"command":"rm -rf build"}},)"
        R"({"type":"tool_use","id":"s_wait","name":"Bash","input":{"command":"touch x"}}]}})",
        R"({"parentUuid":"s1","isSidechain":true,"type":"user","uuid":"s2","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"s_ok","content":"a.txt"}]}})",
        R"({"parentUuid":"s2","isSidechain":true,"type":"user","uuid":"s3","message":{"role":"user","content":[{"type":"tool_result","content":"The user declined this tool use.","is_error":true,"tool_use_id":"s_no"}]},"toolUseResult":"Error: The user declined this tool use.","permissionDecision":{"decision":"reject","source":"user_reject"}})",
    };
    const ChatThread::Snapshot snapshot = snapshotOf(lines);
    const auto items = TranscriptFeed::threadItems(snapshot.entries);
    const auto item = std::find_if(items.begin(), items.end(), [](const TranscriptFeed::ThreadItem &i) {
        return i.kind == TranscriptFeed::ThreadItem::Kind::agent;
    });
    ASSERT_NE(item, items.end());
    const QSet<QString> awaiting{QStringLiteral("s_wait")};
    ChatAgentBlock agent;
    agent.show({*item, &snapshot, true, std::nullopt, false, false, false, nullptr, &awaiting});
    // Unlike a group's summary, the block's gives the total of steps and then only what needs
    // attention: s_ok is within the 3 but gets no "done" part of its own.
    EXPECT_EQ(agent.summaryText().toStdString(),
              QStringLiteral("3 steps \u00B7 1 action denied \u00B7 1 action waiting for your answer").toStdString());
    QStringList labels;
    // The status is drawn in capitals by a label without a known name here, so the texts of all
    // labels are gathered and searched for the upper-cased word.
    for (const QLabel *label : agent.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QLocale().toUpper(L("shell.chat.agent.waiting")))) << labels.join(u'|').toStdString();
    agent.setExpanded(true);
    QHash<QString, ChatToolRow::Status> rows;
    for (const ChatToolRow *row : agent.findChildren<ChatToolRow *>())
        rows.insert(row->property("entryID").toString(), row->status());
    EXPECT_EQ(rows, (QHash<QString, ChatToolRow::Status>{{QStringLiteral("s_ok"), ChatToolRow::Status::completed},
                                                          {QStringLiteral("s_no"), ChatToolRow::Status::denied},
                                                          {QStringLiteral("s_wait"), ChatToolRow::Status::waiting}}));

    // Its turn over without the step's result or its own (the program quit): both stopped.
    ChatAgentBlock after;
    after.show({*item, &snapshot, false, std::nullopt});
    EXPECT_EQ(after.summaryText().toStdString(),
              QStringLiteral("3 steps \u00B7 1 action denied \u00B7 1 action stopped before it finished").toStdString());
    QStringList afterLabels;
    for (const QLabel *label : after.findChildren<QLabel *>())
        afterLabels << label->text();
    EXPECT_TRUE(afterLabels.contains(QLocale().toUpper(L("shell.chat.agent.stopped")))) << afterLabels.join(u'|').toStdString();

    // The thread shows the block again when one of its steps starts waiting.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("agent.jsonl"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The lines are joined with newlines and one is added at the end, so the last record is a
    // complete line too. Closing the file then writes it out before the view reads it.
    file.write(lines.join(u'\n').toUtf8() + '\n');
    file.close();
    ChatThreadView view;
    view.resize(700, 600);
    int applied = 0;
    QObject::connect(&view, &ChatThreadView::snapshotApplied, [&] { ++applied; });
    view.setTranscript(path, QStringLiteral("claude"));
    ASSERT_TRUE(waitUntil([&] { return applied == 1; }));
    ChatThread::Activity activity;
    activity.state = RunState::working;
    view.setActivity(activity);
    // Looks the row up by id at each call instead of keeping a pointer, so the checks hold whether
    // the view updates the block in place or puts a new one there.
    const auto shownBlock = [&] { return qobject_cast<ChatAgentBlock *>(view.row(QStringLiteral("agent:t_task"))); };
    ASSERT_TRUE(shownBlock()) << view.rowOrder().join(u',').toStdString();
    // Checked before any id is marked as waiting; without it, the wait further down could succeed
    // on a text that had been there from the start.
    EXPECT_FALSE(shownBlock()->summaryText().contains(L10n::format(L("shell.chat.activity.waitingOne"), {1})));
    // Only the activity changes here; no new snapshot is applied. The view has to notice that a
    // waiting id belongs to a step inside the agent's block and show that block again.
    activity.awaitingAnswer = awaiting;
    view.setActivity(activity);
    EXPECT_TRUE(waitUntil([&] {
        return shownBlock() && shownBlock()->summaryText().contains(L10n::format(L("shell.chat.activity.waitingOne"), {1}));
    })) << shownBlock()->summaryText().toStdString();
}

// In German the thread's own words come from the German table: summaries, the tool row,
// the approval card, the jump and load-earlier buttons and the waiting row.
TEST(ChatThreadView, TheThreadSpeaksTheUsersLanguage)
{
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("de"));
    const ChatThread::Snapshot snapshot = snapshotOf(fixtureLines(QStringLiteral("chat/claude-thread.jsonl")));
    ChatActivityGroup group;
    ChatAgentBlock agent;
    for (const auto &item : TranscriptFeed::threadItems(snapshot.entries)) {
        if (item.kind == TranscriptFeed::ThreadItem::Kind::activity && item.entries.size() == 2)
            group.show({item, &snapshot, false, std::nullopt});
        if (item.kind == TranscriptFeed::ThreadItem::Kind::agent)
            agent.show({item, &snapshot, false, std::nullopt});
    }
    EXPECT_TRUE(group.summaryText().startsWith(QStringLiteral("2 Aktionen bereits erledigt"))) << group.summaryText().toStdString();
    EXPECT_TRUE(agent.summaryText().startsWith(QStringLiteral("1 Schritt"))) << agent.summaryText().toStdString();
    EXPECT_EQ(ChatToolRow::statusText(ChatToolRow::Status::completed), L("shell.chat.tool.completed"));
    // Comparing with the table alone would also hold if the table fell back to another language,
    // so one entry is pinned to its German text. The check against "Allow" below serves the same
    // purpose for the button.
    EXPECT_EQ(L("shell.chat.tool.completed"), QStringLiteral("Abgeschlossen"));

    ChatApprovalsView approvals;
    approvals.setApprovals({ChatToolApprovalRequest{QStringLiteral("r"), QStringLiteral("Bash"), QStringLiteral("ls"), {}, {}}});
    ASSERT_TRUE(approvals.card(QStringLiteral("r")));
    QStringList texts;
    for (QAbstractButton *b : approvals.card(QStringLiteral("r"))->findChildren<QAbstractButton *>())
        texts << b->text();
    EXPECT_TRUE(texts.contains(L("shell.chat.approval.allow"))) << texts.join(u',').toStdString();
    EXPECT_NE(L("shell.chat.approval.allow"), QStringLiteral("Allow"));

    ChatThreadView view;
    view.setActivity({RunState::working, false, false, std::nullopt});
    EXPECT_EQ(view.jumpButtonText(), QStringLiteral("Zum Neuesten springen"));
    const QString waiting = view.waitingRowText();
    // The waiting line may be any of eight numbered texts, and which one is not fixed. The test
    // therefore accepts each of shell.chat.waiting.1 to .8 in the current language.
    bool fromTable = false;
    for (int i = 1; i <= 8; ++i)
        fromTable = fromTable || waiting == L10n::shared().text(QStringLiteral("shell.chat.waiting.%1").arg(i));
    EXPECT_TRUE(fromTable) << waiting.toStdString();
    // A retry's own words are the CLI's; the counting around them is the user's language.
    view.setActivity({RunState::working, false, false, ChatThread::Reconnecting{QStringLiteral("overloaded_error"), 3, 10}});
    EXPECT_EQ(view.waitingRowText(), QStringLiteral("Verbindung wird wiederhergestellt\u2026 Versuch 3 von 10 \u00b7 overloaded_error"));
    // With the detail "unknown" and no counts, both extra parts fall away and the bare sentence
    // remains.
    view.setActivity({RunState::working, false, false, ChatThread::Reconnecting{QStringLiteral("unknown"), 0, 0}});
    EXPECT_EQ(view.waitingRowText(), QStringLiteral("Verbindung wird wiederhergestellt\u2026"));
    bool loadEarlier = false;
    // findChildren returns hidden buttons too, so the button counts even though this view has no
    // earlier messages to load.
    for (QToolButton *b : view.findChildren<QToolButton *>())
        loadEarlier = loadEarlier || b->text() == QStringLiteral("Frühere Nachrichten laden");
    EXPECT_TRUE(loadEarlier);
    L10n::shared().setPreference(before);
}

// What the agent says inside a group renders its inline markdown only: block markers stay
// as written and so do line breaks.
TEST(ChatThreadView, NarrationShowsInlineMarkdownOnly)
{
    struct Case {
        QString text;
        QStringList contains;
        QString plain;
    };
    // Each case gives the source, fragments its HTML must hold, and the text a reader must see. In
    // the first, the asterisks and backticks vanish into formatting. The list, heading and number
    // markers stay in the text, a newline becomes a <br>, and the characters < and & are escaped
    // so they cannot act as markup.
    const std::vector<Case> cases = {
        {"Now **check** the `cache`", {"font-weight:700", "check", "cache"}, "Now check the cache"},
        {"- not a list", {}, "- not a list"},
        {"# not a heading", {}, "# not a heading"},
        {"1. first\nsecond line", {"<br>"}, "1. first\nsecond line"},
        {"a < b & c", {"&lt;", "&amp;"}, "a < b & c"},
    };
    for (const Case &c : cases) {
        ChatNarrationRow row(c.text);
        const QString html = row.textLabel()->text();
        for (const QString &part : c.contains)
            EXPECT_TRUE(html.contains(part)) << html.toStdString();
        // Sending the HTML through a text document removes tags and resolves entities, so "a &lt;
        // b &amp; c" is compared as "a < b & c". The comparison is then about what is read and not
        // how it is marked up.
        QTextDocument doc;
        doc.setHtml(html);
        EXPECT_EQ(doc.toPlainText().replace(QChar::LineSeparator, u'\n'), c.plain) << c.text.toStdString();
        EXPECT_TRUE(row.textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

// A retry row says "Reconnecting" once, in the CLI's words where it has some, and no raw
// error kind.
TEST(ChatThreadView, RetryRowsSayReconnectingOnceAndNoErrorKind)
{
    struct Case {
        const char *detail;
        int attempt;
        int attempts;
        const char *shown;
    };
    // In the first case the detail already tells of the reconnecting and counts by itself, so it
    // is shown as it is. "unknown" says nothing and is dropped, leaving the counts 3 and 10, while
    // "overloaded_error" is kept behind them.
    const Case cases[] = {
        {"Reconnecting... 2/5 (stream disconnected before completion)", 0, 0,
         "Reconnecting... 2/5 (stream disconnected before completion)"},
        {"unknown", 3, 10, "Reconnecting\u2026 attempt 3 of 10"},
        {"overloaded_error", 1, 10, "Reconnecting\u2026 attempt 1 of 10 \u00b7 overloaded_error"},
    };
    for (const Case &c : cases) {
        ChatThreadView view;
        view.setActivity({RunState::working, false, false,
                          ChatThread::Reconnecting{QString::fromUtf8(c.detail), c.attempt, c.attempts}});
        EXPECT_EQ(view.waitingRowText(), QString::fromUtf8(c.shown)) << c.detail;
    }

    // Codex's long words wrap inside a narrow thread, never past its edge.
    ChatThreadView view;
    view.resize(360, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setActivity({RunState::working, false, false,
                      ChatThread::Reconnecting{QStringLiteral("Reconnecting... 2/5 (stream disconnected before completion: "
                                                              "failed to lookup address information: Name does not resolve)"),
                                               0, 0}});
    QLabel *row = nullptr;
    // The row is found by its text among the visible labels, and may take a moment to appear; the
    // wait keeps the label in row for the measuring below.
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : view.findChildren<QLabel *>())
            if (label->isVisible() && label->text() == view.waitingRowText())
                row = label;
        return row != nullptr;
    }));
    const QWidget *port = view.scrollArea()->viewport();
    QRect drawn;
    // Measures the drawn text, not the label's frame, and maps it into the viewport's coordinates.
    // Layout may need several passes at this width, so it is repeated until the whole rectangle
    // lies inside; no rectangle at all counts as not yet done.
    EXPECT_TRUE(waitUntil([&] {
        const auto own = test::LayoutCheck::textRect(row);
        drawn = own ? QRect(row->mapTo(port, own->topLeft()), own->size()) : QRect();
        return own && port->rect().contains(drawn);
    })) << drawn.right() << " past " << port->width();
    view.grab().save(test::screenshotPath(QStringLiteral("chat-retry-row-narrow.png")));
}

// Follows one view through its states: empty, waiting in two phases, streaming, and with a failed
// and a queued prompt. The steps build on each other, so their order matters.
TEST(ChatThreadView, EmptyStateWaitingRowAndPendingPrompts)
{
    ChatThreadView view;
    EXPECT_TRUE(view.showsEmptyState());
    view.setActivity({RunState::ready, true, false, std::nullopt});
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_TRUE(view.showsWaitingRow());
    EXPECT_EQ(view.waitingRowText(), QStringLiteral("Preparing the request"));
    // Same flags as before, but the run state goes from ready to working, and this alone changes
    // the row from "Preparing the request" to "Follow-up queued".
    view.setActivity({RunState::working, true, false, std::nullopt});
    EXPECT_EQ(view.waitingRowText(), QStringLiteral("Follow-up queued"));
    // Once text streams in, it shows by itself that the agent is at work, so the waiting row goes
    // although the run state is still working.
    view.setLiveText(QStringLiteral("Streaming"), QString());
    EXPECT_FALSE(view.showsWaitingRow());

    QStringList retry;
    QObject::connect(&view, &ChatThreadView::retryFailedPromptRequested, [&](const QString &text) { retry << text; });
    // The second list names the prompts that failed. "first" is in both, so it gets the Retry
    // button, while "second" is merely queued.
    view.setPendingPrompts({QStringLiteral("first"), QStringLiteral("second")}, {QStringLiteral("first")});
    QToolButton *retryButton = nullptr;
    for (QToolButton *b : view.findChildren<QToolButton *>())
        if (b->text() == QLatin1String("Retry"))
            retryButton = b;
    ASSERT_NE(retryButton, nullptr);
    retryButton->click();
    ASSERT_EQ(retry.size(), 1);
    EXPECT_EQ(retry.front(), QStringLiteral("first"));
    int queued = 0;
    // The waiting row can hold the same words, so labels hidden within the view must not count.
    // isVisibleTo is used because the view itself is never shown, which would make isVisible false
    // for every label.
    for (QLabel *label : view.findChildren<QLabel *>())
        queued += label->text() == QLatin1String("Follow-up queued") && label->parentWidget() != nullptr
            && label->objectName().isEmpty() && label->isVisibleTo(&view) ? 1 : 0;
    EXPECT_EQ(queued, 1);   // only under the second prompt
}

// A thread with nothing in it yet shows the chat surface's own empty state, in the user's
// language and whole, wide or short, retitled in place at each switch.
TEST(ChatThreadView, AnEmptyThreadShowsTheSurfacesEmptyStateWhole)
{
    const QString before = L10n::shared().preference();
    L10n::shared().setPreference(QStringLiteral("en"));
    for (const QSize &size : {QSize(1030, 800), QSize(360, 200)}) {
        ChatThreadView view;
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // English comes twice so that the same view is switched both away from it and back. A text
        // set once at construction would show up in the German round.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("en")}) {
            SCOPED_TRACE((language + QStringLiteral(" %1x%2").arg(size.width()).arg(size.height())).toStdString());
            // Nothing is called on the view after the switch; it must change its texts in response
            // to the preference alone.
            L10n::shared().setPreference(language);
            ASSERT_TRUE(view.showsEmptyState());
            // Built anew in every round, after the switch, so that faults and texts belong to the
            // language now shown. A longer title may fit the wide window and still be cut in the
            // one of 360x200.
            const test::LayoutCheck check(&view);
            EXPECT_TRUE(check.faults().isEmpty()) << check.faults().join(u'\n').toStdString();
            QStringList shown;
            for (const auto &text : check.texts())
                shown << text.text;
            EXPECT_TRUE(shown.contains(L("shell.chat.empty.title"))) << shown.join(u'|').toStdString();
        }
    }
    L10n::shared().setPreference(before);
}

// Checks both halves of following: the view stays at the end while it grows, but once the reader
// has moved up, new rows leave the position alone and are counted until the reader jumps back.
TEST(ChatThreadView, FollowsLatestUntilTheReaderScrollsAway)
{
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << userLine(i) << answerLine(i);
    ChatThreadView view;
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(exposed(view));
    view.applySnapshot(snapshotOf(lines));
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // The thread must be much longer than the window, so that half of the range is clearly away
    // from the end. The next wait shows that a fresh view starts at the latest row.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000; }));
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));

    // Moving the bar through setValue counts as the reader scrolling, since followsLatest must
    // turn false by it.
    bar->setValue(bar->maximum() / 2);
    EXPECT_FALSE(view.followsLatest());
    const int reading = bar->value();
    lines << userLine(30) << answerLine(30);
    view.applySnapshot(snapshotOf(lines));
    // reading * 2 is the old maximum, or one less where it was odd, and 10 is slack: from 1501,
    // reading is 750 and the range must exceed 1490. This keeps the position from being checked
    // while the range is shortened in the middle of a layout.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > reading * 2 - 10; }));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), reading);   // no jump under the reader
    // One prompt and one answer were added, which makes two new rows and so two updates.
    EXPECT_EQ(view.unseenUpdates(), 2);
    EXPECT_EQ(view.jumpButtonText(), QStringLiteral("2 new updates"));

    view.jumpToLatest();
    EXPECT_TRUE(view.followsLatest());
    EXPECT_EQ(view.unseenUpdates(), 0);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
}

// Puts a thread with most kinds of content above an approval card, saves the picture in the
// temporary directory and checks that it is not blank.
TEST(ChatThreadView, Screenshot)
{
    QStringList lines = fixtureLines(QStringLiteral("chat/claude-thread.jsonl"));
    QWidget surface;
    auto *column = new QVBoxLayout(&surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both widgets get the surface as parent, which owns and deletes them. The thread takes the
    // spare height through its stretch of 1, and the card keeps the height it asks for.
    auto *threadView = new ChatThreadView(&surface);
    auto *approvals = new ChatApprovalsView(&surface);
    column->addWidget(threadView, 1);
    column->addWidget(approvals);
    ChatThreadView &view = *threadView;
    surface.setAutoFillBackground(true);
    surface.setPalette(view.palette());
    surface.resize(760, 1500);
    surface.show();
    ASSERT_TRUE(exposed(surface));
    ChatToolApprovalRequest request;
    request.id = QStringLiteral("req1");
    request.toolName = QStringLiteral("Bash");
    request.detail = QStringLiteral("Run the formatter over the sources");
    request.preview = QStringLiteral("$ clang-format -i src/parser.cpp\n+ reformatted 1 file");
    approvals->setApprovals({request});
    view.setActivity({RunState::working, false, false, std::nullopt});
    view.applySnapshot(snapshotOf(lines));
    for (const QString &id : view.rowOrder())
        if (auto *group = qobject_cast<ChatActivityGroup *>(view.row(id)); group && id.endsWith(QLatin1String("t_read")))
            group->setExpanded(true);
    if (auto *agent = qobject_cast<ChatAgentBlock *>(view.row(QStringLiteral("agent:t_task"))))
        agent->setExpanded(true);
    view.setPendingPrompts({QStringLiteral("and update the docs")}, {});
    // The picture must not be taken before the rows have been laid out; a page height above 400
    // shows that they have. The view follows the latest row, so it is then scrolled back to the
    // top.
    ASSERT_TRUE(waitUntil([&] { return view.scrollArea()->widget()->height() > 400; }));
    view.scrollArea()->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QImage image = surface.grab().toImage();
    const QString out = QDir::temp().filePath(QStringLiteral("kavrit-chat-thread.png"));
    ASSERT_TRUE(image.save(out));
    qInfo("screenshot: %s", qPrintable(out));
    // Something was drawn beyond the background.
    QSet<QRgb> colours;
    // Sampling every seventh pixel in both directions keeps this quick: at 760x1500 it reads about
    // 109 * 215 points. A lone background or a few flat areas would stay at or below 20 colours.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

// A long prompt that reaches the transcript while the CLI retries: its bubble is laid out
// whole and the retry line follows it, as when the thread is opened afresh.
TEST(ChatThreadView, ALongPromptKeepsItsLastLinesAboveTheRetryLine)
{
    QString prompt;
    // Runs until the text reaches 5000 characters, which takes 85 numbered sentences, far more
    // than fit the window's height. It has no quotes or backslashes, so it can go into the JSON
    // below without escaping.
    for (int i = 0; prompt.size() < 5000; ++i)
        prompt += QStringLiteral("Sentence number %1 of the long prompt that goes on and on. ").arg(i);
    const QString line =
        QStringLiteral(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"%1"},"uuid":"q1"})")
            .arg(prompt);
    ChatThreadView view;
    view.resize(760, 700);
    view.show();
    ASSERT_TRUE(exposed(view));
    // Sent: the prompt waits as a pending bubble, then the transcript holds it.
    view.setPendingPrompts({prompt}, {});
    view.setActivity({RunState::working, false, true, std::nullopt});
    // Lets the pending bubble be laid out before it is taken away, so that the transcript's row
    // really replaces something that was on screen.
    QApplication::processEvents();
    view.setPendingPrompts({}, {});
    // The row arrives in the same turn of the event loop in which the pending bubble goes and the
    // retry line comes. This is the sequence under test: a height kept from an earlier state would
    // let the retry line cover the end of the prompt.
    view.applySnapshot(snapshotOf({line}));
    view.setActivity({RunState::working, false, false, ChatThread::Reconnecting{QStringLiteral("unknown"), 3, 10}});

    QWidget *page = view.scrollArea()->widget();
    QLabel *retry = nullptr;
    // Waits for two things: the visible label that carries the retry text, and a measured height
    // for the prompt's row, whose id is "entry:" and the line's uuid. Positions compared earlier
    // could still rest on an estimate.
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : view.findChildren<QLabel *>())
            if (label->isVisible() && label->text() == view.waitingRowText())
                retry = label;
        return retry && view.rowList()->isMeasured(QStringLiteral("entry:q1"));
    }));
    auto *bubble = view.rowList()->existingRow(QStringLiteral("entry:q1"))->findChild<UserBubble *>();
    ASSERT_NE(bubble, nullptr);
    // Maps to the page that is scrolled, not to the window, so the result does not depend on the
    // scroll position. The height itself is used, which is the first line of pixels below the
    // widget.
    const auto bottomOf = [&](QWidget *w) { return w->mapTo(page, QPoint(0, w->height())).y(); };
    // The bubble may end exactly where the retry line starts, but not below that, and the line's
    // own end must still lie on the page. On a timeout the message gives both positions.
    EXPECT_TRUE(waitUntil([&] {
        return bottomOf(bubble) <= retry->mapTo(page, QPoint(0, 0)).y() && bottomOf(retry) <= page->height();
    })) << "bubble ends at " << bottomOf(bubble) << ", the retry line starts at " << retry->mapTo(page, QPoint(0, 0)).y();
    view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
    QApplication::processEvents();
    view.grab().save(test::screenshotPath(QStringLiteral("chat-long-prompt-retrying.png")));
}

} // namespace
} // namespace kavrit::test
