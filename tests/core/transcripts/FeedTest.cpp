/*
 * Turns recorded and hand-built transcript lines of three agents into feed entries and checks the
 * rows, then does the same for handoff prompts and for grouping into thread items. Lines go
 * through entries with a provider and a limit, and many results pass through rows, which strips
 * attachments and times to keep the expected tables short. Ids, trimming and failure marks are
 * also driven directly on a FeedState, which these calls change, so their order matters there.
 * Recorded lines come from transcriptLines, which gives an empty list when a file cannot be
 * opened.
 */
#include "Fixtures.h"

#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/TranscriptFeed.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::TranscriptFeed;
using test::transcriptLines;

namespace {

// The part of an Entry that the tables compare. Attachments and the time are left out, so a test
// about those must look at the Entry itself.
struct Row {
    QString id;
    Role role;
    QString text;
    std::optional<QString> tool;
    std::optional<QString> target;

    // The optionals are compared as such: a missing tool is not equal to an empty tool name.
    bool operator==(const Row &) const = default;
};

// One row per entry in the same order, so a missing, added or misplaced entry shows in the
// comparison.
std::vector<Row> rows(const std::vector<Entry> &entries)
{
    std::vector<Row> out;
    for (const Entry &e : entries)
        out.push_back({e.id, e.role, e.text, e.tool, e.target});
    return out;
}

// GoogleTest finds this through the namespace of Row, so it has to stay beside the type; otherwise
// a failure would print raw bytes. A dash stands for a missing tool or target.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.id.toStdString() << " " << roleToRaw(r.role).toStdString() << " [" << r.text.toStdString() << "] "
        << r.tool.value_or("-").toStdString() << " " << r.target.value_or("-").toStdString();
}

} // namespace

TEST(TranscriptFeed, ClaudeConversationRows)
{
    const auto got = rows(entries(transcriptLines("claude-feed.jsonl"), Provider::claude, 120));
    // One record can give several rows: its first block keeps the id "a1" and the next gets
    // "a1#1". Tool rows carry the id of the call instead, which lets a later result find them. A
    // failed result turns its tool row into an error and puts the output into the text.
    const std::vector<Row> want = {
        {"m2", Role::notice, "/compact keep the plan", {}, {}},
        {"m3", Role::notice, "Summary of the earlier work.", {}, {}},
        {"u1", Role::user, "fix the build", {}, {}},
        {"a1", Role::thinking, "Check the log.", {}, {}},
        {"a1#1", Role::assistant, "Looking.", {}, {}},
        {"toolu_1", Role::tool, "", "Read", "/repo/build.log"},
        {"toolu_2", Role::error, "make: *** no rule", "Bash", "make all"},
        {"a2", Role::error, "API Error: Connection error.", {}, {}},
    };
    EXPECT_EQ(got, want);
    // Recorded from the real CLI: a /clear shows as its command; the meta caveat is no row.
    const auto cleared = rows(entries(transcriptLines("claude-clear.jsonl"), Provider::claude, 120));
    EXPECT_EQ(cleared, (std::vector<Row>{{"b7bedae1-77cf-4310-9f15-d2b57789273c", Role::notice, "/clear", {}, {}}}));
    // And a bare prompt record.
    const auto recorded = entries(transcriptLines("claude-pending.jsonl"), Provider::claude, 120);
    // Must stop the test when the list is empty, since front() on an empty vector is undefined.
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.front().role, Role::user);
    EXPECT_EQ(recorded.front().at, QDateTime::fromMSecsSinceEpoch(1798302775000, Qt::UTC));
}

TEST(TranscriptFeed, CodexRecordedRolloutAndTools)
{
    const auto aborted = rows(entries(transcriptLines("codex-aborted.jsonl"), Provider::codex, 120));
    ASSERT_EQ(aborted.size(), 2u);   // the message item and the environment block are not rows
    EXPECT_EQ(aborted[0].role, Role::user);
    EXPECT_EQ(aborted[0].text, QStringLiteral("hello, list the files"));
    EXPECT_EQ(aborted[1], (Row{"01a2b334-44c9-7eb0-951d-4ad80638c307#1", Role::notice, "turn_aborted: interrupted", {}, {}}));

    const auto tools = rows(entries(transcriptLines("codex-tools.jsonl"), Provider::codex, 120));
    // A failed call is still a single row: the role becomes error while tool and target stay. The
    // web search shows that a failure may come without any text, and the patch shows that a call
    // that went through has an empty one.
    const std::vector<Row> want = {
        {"1", Role::user, "run the tests", {}, {}},
        {"call_1", Role::error, "boom", "exec_command", "ls -la"},
        {"call_2", Role::tool, "", "apply_patch", "src/a.cpp"},
        {"call_3", Role::error, "1 failing", "shell", "npm test"},
        {"ws_1", Role::error, "", "web_search", {}},
        {"2", Role::assistant, "Tests fail in one place.", {}, {}},
    };
    EXPECT_EQ(tools, want);
}

TEST(TranscriptFeed, GeminiUpsertsAndRewindDropsTakenBackMessages)
{
    const auto tools = rows(entries(transcriptLines("gemini-tools.jsonl"), Provider::gemini, 120));
    const std::vector<Row> want = {
        {"u1", Role::user, "read the readme", {}, {}},
        {"c1", Role::error, "no such file", "read_file", "/p/README.md"},
        {"c2", Role::tool, "", "run_shell_command", "ls"},
    };
    EXPECT_EQ(tools, want);
    // The recorded session: the failed prompt was rewound, and the injected context is no row.
    EXPECT_TRUE(entries(transcriptLines("gemini-rewind.jsonl"), Provider::gemini, 120).empty());
    // The same recording without its rewind record shows the prompt again, which proves that the
    // record caused the empty feed above and not an unreadable prompt.
    QStringList kept = transcriptLines("gemini-rewind.jsonl");
    kept.removeIf([](const QString &l) { return l.contains(QLatin1String("$rewindTo")); });
    EXPECT_EQ(entries(kept, Provider::gemini, 120).size(), 1u);
    // The closing quote and brace are added after the padding, so the line is complete JSON. The
    // run of three spaces shrinks to one, and the long command is cut with an ellipsis.
    const QStringList slash = {QStringLiteral(R"({"id":"s","type":"user","content":"/memory   show)") + QString(100, u'x') + u'"' + u'}'};
    const auto notice = entries(slash, Provider::gemini, 10);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0].role, Role::notice);
    EXPECT_TRUE(notice[0].text.startsWith(QLatin1String("/memory show")));
    EXPECT_TRUE(notice[0].text.endsWith(QChar(0x2026)));
}

TEST(TranscriptFeed, LimitsTrimmingAndMadeUpIDs)
{
    EXPECT_TRUE(entries(transcriptLines("claude-feed.jsonl"), Provider::claude, 0).empty());
    QStringList lines;
    // The limit keeps the newest rows: of 700 calls, t580 to t699 remain. The error result for t1
    // belongs to a row far outside that range, and the line with a leading space is not read. If
    // either added a row, the last id would not be t699.
    for (int i = 0; i < 700; ++i)
        lines.append(QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t%1","name":"Read","input":{}}]}})").arg(i));
    lines.append(QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":"x"}]}})"));
    lines.append(QStringLiteral(R"( {"type":"user","message":{"content":"leading space"}})"));
    const auto got = entries(lines, Provider::claude, 120);
    ASSERT_EQ(got.size(), 120u);
    EXPECT_EQ(got.back().id, QStringLiteral("t699"));
    EXPECT_EQ(got.front().id, QStringLiteral("t580"));

    // The list may run past its limit of 120 between trims, but the bound must hold after each
    // append and not only at the end.
    FeedState state(120);
    for (int i = 0; i < 700; ++i) {
        append(Entry{QString::number(i), Role::tool, {}, {}, {}, {}, {}}, state);
        ASSERT_LE(state.entries.size(), 544u);
    }
    markFailed(QStringLiteral("0"), QStringLiteral("gone"), state);   // trimmed away: nothing changes
    // With at most 544 entries held after 700 appends, row "0" is long gone, so the call above
    // must leave the front row a tool.
    EXPECT_EQ(state.entries.front().role, Role::tool);

    FeedState ids(10);
    // A record id is used as it is for index 0 and gets the index behind a hash otherwise. The
    // state counts each call, even those with an id, so the third call, which has none, is given
    // "3".
    EXPECT_EQ(makeID(QStringLiteral("abc"), 0, ids), QStringLiteral("abc"));
    EXPECT_EQ(makeID(QStringLiteral("abc"), 2, ids), QStringLiteral("abc#2"));
    EXPECT_EQ(makeID(std::nullopt, 0, ids), QStringLiteral("3"));
    append(Entry{"u", Role::user, "hi", {}, {}, {}, {}}, ids);
    // The id matches, but the row is the user's: a failure mark changes tool rows and leaves a
    // prompt alone.
    markFailed(QStringLiteral("u"), QStringLiteral("no"), ids);
    EXPECT_EQ(ids.entries.back().role, Role::user);

    EXPECT_EQ(clean(u"  word  "), QStringLiteral("word"));
    // Text that is blank after trimming gives no value instead of an empty string.
    EXPECT_FALSE(clean(u" \n\t "));
    // The text has 24010 characters. The cut also takes the five spaces before it, so the ellipsis
    // directly follows the last "a".
    const QString longText = QString(23995, u'a') + QStringLiteral("     bbbbbbbbbb");
    EXPECT_EQ(clean(longText), QString(23995, u'a') + QChar(0x2026));
    EXPECT_FALSE(timestamp(QJsonValue(12)));
}

TEST(TranscriptFeed, HandoffExpandsIntoRowsAndRoundTrips)
{
    // Only the words of user and assistant are handed over; the tool row in the middle must not
    // appear among the messages below.
    std::vector<Entry> earlier = {
        {"1", Role::user, "first question", {}, {}, {}, {}},
        {"2", Role::tool, "", "Read", "x", {}, {}},
        {"3", Role::assistant, "first answer", {}, {}, {}, {}},
    };
    const QString wrapped = ConversationHandoff::wrap(earlier, QStringLiteral("next step"));
    EXPECT_TRUE(wrapped.startsWith(ConversationHandoff::preamble() + QStringLiteral("<kavrit-conversation-handoff>\n")));
    // The length is pinned, so adding or dropping a single character in the preamble shows up
    // here.
    EXPECT_EQ(ConversationHandoff::preamble().size(), 224);
    const auto payload = ConversationHandoff::unpack(wrapped);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->messages, (std::vector<ConversationHandoff::Message>{{"user", "first question"}, {"assistant", "first answer"}}));
    EXPECT_EQ(ConversationHandoff::visibleRequest(wrapped), QStringLiteral("next step"));
    EXPECT_EQ(ConversationHandoff::visibleRequest(QStringLiteral("plain")), QStringLiteral("plain"));
    // Both markers are present but in the wrong order, which has to count as no handoff.
    EXPECT_FALSE(ConversationHandoff::unpack(QStringLiteral("</kavrit-conversation-handoff><kavrit-conversation-handoff>{}")));

    // Building the record through QJsonObject escapes the quotes and line breaks of the wrapped
    // text, which keeps the record on one line.
    QJsonObject record{{"type", "user"}, {"uuid", "u1"}, {"message", QJsonObject{{"content", wrapped}}}};
    const QString line = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    const auto got = rows(entries({line}, Provider::claude, 10));
    // The earlier words get ids with ":handoff" in them, so they cannot collide with the row of
    // the real request, which keeps the id of its record.
    const std::vector<Row> want = {{"u1:handoff", Role::user, "first question", {}, {}},
                                   {"u1:handoff#1", Role::assistant, "first answer", {}, {}},
                                   {"u1#3", Role::user, "next step", {}, {}}};
    EXPECT_EQ(got, want);

    // The newest message always travels; an older one that overflows the budget does not.
    const std::vector<Entry> heavy = {{"a", Role::assistant, QString(50000, u'x'), {}, {}, {}, {}}};
    EXPECT_EQ(ConversationHandoff::unpack(ConversationHandoff::wrap(heavy, "r"))->messages.size(), 1u);
    // The newer "short" is taken first, and 50000 characters no longer fit behind it, so one
    // message is left. Alone, the same long text travelled because it was the newest.
    std::vector<Entry> both = heavy;
    both.push_back({"b", Role::user, "short", {}, {}, {}, {}});
    EXPECT_EQ(ConversationHandoff::unpack(ConversationHandoff::wrap(both, "r"))->messages.size(), 1u);
    // The newest message takes 1 character and the older one 39999; together they make 40000, and
    // both still travel.
    const std::vector<Entry> exact = {{"a", Role::user, QString(39999, u'x'), {}, {}, {}, {}}, {"b", Role::user, "y", {}, {}, {}, {}}};
    EXPECT_EQ(ConversationHandoff::unpack(ConversationHandoff::wrap(exact, "r"))->messages.size(), 2u);
}

TEST(TranscriptFeed, EnvelopesAndModeBriefings)
{
    const QString envelope = QStringLiteral(R"(<kavrit-chat-prompt>{"message":"see file","attachments":[{"name":"a.png","path":"/t/a.png"}]}</kavrit-chat-prompt>)");
    const QString briefed = QStringLiteral("<kavrit-mode name=\"plan\">Plan first.</kavrit-mode>\n\n  do the thing");
    // Both providers must read the same texts alike. Only the place differs: one keeps the text
    // under message and content, the other under payload and message.
    for (Provider p : {Provider::claude, Provider::codex}) {
        QStringList lines;
        for (const QString &text : {envelope, briefed, QStringLiteral("<environment_context>x</environment_context>")}) {
            const QJsonObject record = p == Provider::claude
                ? QJsonObject{{"type", "user"}, {"message", QJsonObject{{"content", text}}}}
                : QJsonObject{{"payload", QJsonObject{{"type", "user_message"}, {"message", text}}}};
            lines.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        }
        const auto got = entries(lines, p, 10);
        // Three lines went in, but the environment block is no row. The printed provider tells
        // which pass of the loop failed.
        ASSERT_EQ(got.size(), 2u) << toRaw(p).toStdString();
        EXPECT_EQ(got[0].text, QStringLiteral("see file"));
        EXPECT_EQ(got[0].attachments, (std::vector<Attachment>{{"a.png", "/t/a.png"}}));
        EXPECT_EQ(got[1].text, QStringLiteral("do the thing"));
    }
}

TEST(TranscriptFeed, EntryJsonAndThreadItems)
{
    const Entry bare{"x", Role::notice, "n", {}, {}, {}, {}};
    const QJsonObject json = toJson(bare);
    // A missing tool or time is left out of the object instead of being written as null, and
    // reading back accepts an object with just id, role and text.
    EXPECT_FALSE(json.contains("tool"));
    EXPECT_FALSE(json.contains("at"));
    EXPECT_EQ(json.value("attachments").toArray().size(), 0);
    EXPECT_EQ(entryFromJson(QJsonObject{{"id", "x"}, {"role", "notice"}, {"text", "n"}}), bare);
    // An unknown role rejects the whole entry; there is no fallback role.
    EXPECT_FALSE(entryFromJson(QJsonObject{{"id", "x"}, {"role", "system"}, {"text", "n"}}));
    // The time lies between two full seconds, so a format that rounds to seconds would fail the
    // round trip.
    const Entry full{"y", Role::user, "t", "Read", "f", {{"n", "p"}}, QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)};
    EXPECT_EQ(entryFromJson(toJson(full)), full);
    EXPECT_EQ(providerFromRaw(QStringLiteral("claude")), Provider::claude);
    EXPECT_FALSE(providerFromRaw(QStringLiteral("shell")));

    const auto e = [](const char *id, Role role, std::optional<QString> tool = std::nullopt) {
        return Entry{QString::fromUtf8(id), role, {}, tool, {}, {}, {}};
    };
    // Neighbouring tool rows form one activity, named after its first entry: A and B make
    // "activity:A/2". Task and Agent calls stand alone and end the run, so C starts a new one. An
    // error with a tool name counts as a tool, whereas E has none, becomes an entry of its own and
    // separates C from D.
    const std::vector<Entry> list = {e("u", Role::user), e("A", Role::tool, "Read"), e("B", Role::error, "Bash"),
                                     e("S", Role::tool, "Task"), e("C", Role::tool), e("E", Role::error),
                                     e("D", Role::tool, "Grep"), e("F", Role::error, "Agent")};
    std::vector<QString> ids;
    for (const ThreadItem &item : threadItems(list))
        ids.push_back(item.id() + u'/' + QString::number(item.entries.size()));
    EXPECT_EQ(ids, (std::vector<QString>{"entry:u/1", "activity:A/2", "agent:S/1", "activity:C/1", "entry:E/1",
                                         "activity:D/1", "agent:F/1"}));
    EXPECT_TRUE(threadItems({}).empty());
}


// A prompt may open with a bracket or an angle of its own; only the CLI's own notes are no rows.
TEST(TranscriptFeed, PromptsThatOpenWithABracketAreTheUsers)
{
    const auto user = [](const char *id, const char *text) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "user"}, {"uuid", id},
                                                           {"message", QJsonObject{{"role", "user"}, {"content", text}}}})
                                     .toJson(QJsonDocument::Compact));
    };
    // The first three open with the same characters as the notes n1 and n2, so the first character
    // alone cannot decide. The last note opens with a plain word and is left out all the same.
    const QStringList lines = {user("p1", "[0] Please review the calc package"),
                               user("p2", "[WIP](notes.md) finish this"),
                               user("p3", "<= reads wrong in calc.py"),
                               user("n1", "[Request interrupted by user]"),
                               user("n2", "<command-message>init</command-message>"),
                               user("n3", "Caveat: The messages below were generated by the user")};
    EXPECT_EQ(rows(entries(lines, Provider::claude, 120)),
              (std::vector<Row>{{"p1", Role::user, "[0] Please review the calc package", {}, {}},
                                {"p2", Role::user, "[WIP](notes.md) finish this", {}, {}},
                                {"p3", Role::user, "<= reads wrong in calc.py", {}, {}}}));
}
