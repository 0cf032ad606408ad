/*
 * Checks how transcript lines of three providers are condensed into one session record, and how
 * that record survives a trip through JSON. Most tests go through a helper that hands the same
 * lines over as both head and tail, so each line is met twice and must still count once. Others
 * call the id resolver, the Codex line scanner and the JSON functions directly. Fixture files
 * supply whole sessions, while short lines built in place isolate one rule at a time.
 */
#include "core/history/SessionHistory.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::SessionHistory;

namespace kavrit {
// Readable failures: every field on one line.
void PrintTo(const SessionRecord &r, std::ostream *os)
{
    *os << r.id.toStdString() << " | " << SessionHistory::Providers::toRaw(r.provider).toStdString() << " | "
        << r.projectPath.toStdString() << " | " << r.title.toStdString() << " | "
        << r.firstPromptAt.toString(Qt::ISODateWithMs).toStdString() << " | "
        << r.lastActivityAt.toString(Qt::ISODateWithMs).toStdString() << " | " << r.messageCount << " | "
        << r.approximateTokens << " | " << r.filePath.toStdString() << " | " << r.preview.toStdString();
}
} // namespace kavrit

namespace {

// A file that can't be opened gives an empty list, which the golden test turns into a failure
// naming the fixture. Text that ends in a newline leaves an empty last element, so the reader has
// to put up with blank lines.
QStringList fixtureLines(const QString &name)
{
    QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// A malformed stamp gives an invalid date rather than an error, so a typing mistake appears only
// as a failed comparison.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// Passed as the file's own time. It lies after the stamps expected from the golden fixtures, so a
// record that carries it has fallen back for want of a stamp.
const QDateTime modified = utc("2026-12-27T00:00:00.000Z");

std::optional<SessionRecord> build(const QStringList &lines, Provider provider, const QString &path = QStringLiteral("/h/x.jsonl"),
                                   const std::optional<QString> &hint = std::nullopt)
{
    // Head and tail are the same list, as for a file short enough that both reads cover all of it.
    return record(path, lines, lines, provider, modified, 1, hint);
}

// The text goes into the JSON unescaped, so callers must pass none with quotes or backslashes.
// Without a time the key is left out altogether, which the fallback tests depend on. The session
// id is the same on every line.
QString claudeUser(const QString &uuid, const QString &text, const char *time = nullptr)
{
    QString line = QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%1\"},\"uuid\":\"%2\",\"sessionId\":\"s-1\"")
                       .arg(text, uuid);
    if (time)
        line += QStringLiteral(",\"timestamp\":\"%1\"").arg(QString::fromLatin1(time));
    return line + u'}';
}

} // namespace

// Records of the three CLIs' transcripts in the shapes they write, head and tail overlapping
// as in a short file.
TEST(SessionRecords, GoldenTranscriptsOfEachProvider)
{
    // The hint is a project folder supplied from outside the transcript; in the Gemini case below
    // it is what the record's project path is expected to be.
    struct Case {
        const char *fixture;
        Provider provider;
        const char *path;
        std::optional<QString> hint;
        SessionRecord expected;
    };
    const QString claudePath = QStringLiteral("/h/.claude/projects/-p/claude-session.jsonl");
    const QString codexPath = QStringLiteral("/h/.codex/sessions/2026/12/26/rollout-x.jsonl");
    const QString geminiPath = QStringLiteral("/h/.gemini/tmp/p/chats/session-1.jsonl");
    // The expected values are positional, in the record's field order. The title need not be the
    // first prompt: for Codex the two match, while for the other two the capital letter differs
    // from the preview.
    const std::vector<Case> cases = {
        {"history/claude-session.jsonl", Provider::claude, "/h/.claude/projects/-p/claude-session.jsonl", std::nullopt,
         {"daba9f3c-9ce5-4ea1-b582-dbcfd4ded56f", Provider::claude, "/tmp/h4rec/claude/proj", "Fix the flaky build",
          utc("2026-12-26T17:12:31.000Z"), utc("2026-12-26T17:14:30.000Z"), 4, 16595, claudePath,
          QStringLiteral("fix the flaky build \u00b7 now run the tests")}},
        {"history/codex-rollout.jsonl", Provider::codex, "/h/.codex/sessions/2026/12/26/rollout-x.jsonl", std::nullopt,
         {"01a2b334-210c-7ba3-a147-2df3a5a01c9e", Provider::codex, "/root/h4rec-codex/proj", "hello, list the files",
          utc("2026-12-26T16:34:36.000Z"), utc("2026-12-26T16:35:21.000Z"), 3, 20500, codexPath,
          QStringLiteral("hello, list the files \u00b7 and the hidden ones")}},
        // The prompt before the rewind is gone; the summary of "$set" is the title.
        {"history/gemini-session.jsonl", Provider::gemini, "/h/.gemini/tmp/p/chats/session-1.jsonl", QStringLiteral("/work/p"),
         {"288e354f-9625-4d1c-94f4-3e0fe2c1fed6", Provider::gemini, "/work/p", "Read the readme",
          utc("2026-12-26T16:36:17.000Z"), utc("2026-12-26T16:36:46.000Z"), 2, 42015, geminiPath,
          QStringLiteral("read the readme")}},
    };
    for (const Case &c : cases) {
        const QStringList lines = fixtureLines(QString::fromLatin1(c.fixture));
        // Tells a fixture that wasn't read apart from one that was read but gave no record.
        ASSERT_FALSE(lines.isEmpty()) << c.fixture;
        const auto got = record(QString::fromLatin1(c.path), lines, lines, c.provider, modified, 1, c.hint);
        // Must be fatal, since the next line dereferences the optional. It also ends the loop, so
        // later cases don't run after a failure here.
        ASSERT_TRUE(got) << c.fixture;
        EXPECT_EQ(*got, c.expected) << c.fixture;
    }
}

TEST(SessionRecords, FilesThatYieldNoRecord)
{
    // Recorded: a prompt and then a rewind to it, nothing after.
    EXPECT_FALSE(build(fixtureLines(QStringLiteral("transcripts/gemini-rewind.jsonl")), Provider::gemini,
                       QStringLiteral("/h/.gemini/tmp/p/chats/session-1.jsonl")));
    // The same lines are tried under several paths, so only the location decides: a folder below
    // "chats" rules the file out, while a path without "chats" is accepted.
    const QStringList gemini = fixtureLines(QStringLiteral("history/gemini-session.jsonl"));
    EXPECT_FALSE(build(gemini, Provider::gemini, QStringLiteral("/h/.gemini/tmp/p/chats/sub/session-1.jsonl")));
    EXPECT_TRUE(build(gemini, Provider::gemini, QStringLiteral("/h/elsewhere/session-1.jsonl")));
    // A changed copy, so the lines used above stay intact. The kind is on the first line, and this
    // path is otherwise acceptable, which leaves the kind as the reason for refusal.
    QStringList subagent = gemini;
    subagent[0].replace(QStringLiteral("\"kind\":\"main\""), QStringLiteral("\"kind\":\"subagent\""));
    EXPECT_FALSE(build(subagent, Provider::gemini, QStringLiteral("/h/chats/session-1.jsonl")));
    // No session id in a Gemini file's lines.
    EXPECT_FALSE(build({QStringLiteral("{\"id\":\"u\",\"type\":\"user\",\"content\":\"hi\"}")}, Provider::gemini));
    // Only commands, caveats and tool results.
    EXPECT_FALSE(build({claudeUser(QStringLiteral("a"), QStringLiteral("<command-name>/clear</command-name>")),
                        claudeUser(QStringLiteral("b"), QStringLiteral("Caveat: local")),
                        claudeUser(QStringLiteral("c"), QStringLiteral("[Request interrupted]"))},
                       Provider::claude));
    // No lines at all is an ordinary case and gives no record.
    EXPECT_FALSE(build({}, Provider::codex));
    // A Gemini session kept as one document over many lines has no whole record per line.
    EXPECT_FALSE(build({QStringLiteral("{"), QStringLiteral("  \"sessionId\": \"s\","), QStringLiteral("  \"messages\": []"),
                        QStringLiteral("}")},
                       Provider::gemini));
}

TEST(SessionRecords, KeepsFirstThreeAndLatestThreeDistinctPrompts)
{
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines << claudeUser(QStringLiteral("u%1").arg(i), QStringLiteral("prompt %1").arg(i));
    // Repeats the text of prompt 9 under a new uuid. It is expected to leave the count at 10 and
    // not to put prompt 9 after prompt 10.
    lines << claudeUser(QStringLiteral("u11"), QStringLiteral("prompt 9"));
    const auto r = build(lines, Provider::claude);
    ASSERT_TRUE(r);
    // Of ten prompts, 4 to 7 fall out: the first three are kept, then the latest three, both in
    // the order they were asked.
    EXPECT_EQ(r->preview, QStringLiteral("prompt 1 \u00b7 prompt 2 \u00b7 prompt 3 \u00b7 prompt 8 \u00b7 prompt 9 \u00b7 prompt 10"));
    EXPECT_EQ(r->messageCount, 10);
    EXPECT_EQ(r->title, QStringLiteral("prompt 1"));
    // The default path ends in "x.jsonl", which is no UUID, so the id comes from the lines.
    EXPECT_EQ(r->id, QStringLiteral("s-1"));
}

TEST(SessionRecords, SessionIdsByProvider)
{
    const QString uuid = QStringLiteral("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");
    const QString other = QStringLiteral("11111111-2222-3333-4444-555555555555");
    struct Case {
        std::optional<QString> scanned;
        QString path;
        Provider provider;
        std::optional<QString> expected;
    };
    // Precedence differs by provider. Claude prefers a UUID file name to the scanned id, Codex
    // prefers the scanned id and falls back to the UUID that ends the file name, and a Gemini file
    // name gives no id even when it is a UUID. The last path ends in "g", which is not a hex
    // digit, so the name doesn't qualify.
    const std::vector<Case> cases = {
        {other, QStringLiteral("/p/") + uuid + QStringLiteral(".jsonl"), Provider::claude, uuid},       // the file's name wins
        {other, QStringLiteral("/p/notes.jsonl"), Provider::claude, other},
        {std::nullopt, QStringLiteral("/s/rollout-2026-12-26T16-34-33-") + uuid + QStringLiteral(".jsonl"), Provider::codex, uuid},
        {other, QStringLiteral("/s/rollout-") + uuid + QStringLiteral(".jsonl"), Provider::codex, other},   // the metadata wins
        {std::nullopt, QStringLiteral("/t/chats/") + uuid + QStringLiteral(".json"), Provider::gemini, std::nullopt},
        {QString(), QStringLiteral("/p/notes.jsonl"), Provider::claude, std::nullopt},   // empty counts as none
        {std::nullopt, QStringLiteral("/p/0b1c2d3e-4f50-6172-8394-a5b6c7d8e9fg.jsonl"), Provider::claude, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveSessionID(c.scanned, c.path, c.provider), c.expected) << c.path.toStdString();
}

TEST(SessionRecords, TimesFromTheLinesNearestTheEnd)
{
    // Assistant lines with a time and no message: they move the last activity without adding a
    // prompt.
    const auto at = [](int i, const QString &time) {
        return QStringLiteral("{\"type\":\"assistant\",\"uuid\":\"a%1\",\"timestamp\":\"%2\"}").arg(i).arg(time);
    };
    // No time stamp anywhere: both times are the file's.
    auto r = build({claudeUser(QStringLiteral("u"), QStringLiteral("hi"))}, Provider::claude);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastActivityAt, modified);
    EXPECT_EQ(r->firstPromptAt, modified);

    // A later time higher up than the eight nearest the end is not seen.
    QStringList lines{claudeUser(QStringLiteral("u"), QStringLiteral("hi")), at(0, QStringLiteral("2026-12-30T00:00:00Z"))};
    // The pattern has a fixed zero before the digit, so the counter must stay below ten for the
    // seconds to be valid.
    for (int i = 1; i <= 8; ++i)
        lines << at(i, QStringLiteral("2026-12-20T10:00:0%1Z").arg(i));
    // The head is left empty here, so the prompt and the times can come only from the tail.
    r = record(QStringLiteral("/x.jsonl"), {}, lines, Provider::claude, modified, 1, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastActivityAt, utc("2026-12-20T10:00:08Z"));
    // The first prompt had no time: the start falls back to the last activity.
    EXPECT_EQ(r->firstPromptAt, r->lastActivityAt);

    // A start after the last activity is cut to it.
    r = build({claudeUser(QStringLiteral("u"), QStringLiteral("hi"), "2026-12-21T00:00:00Z"), at(1, QStringLiteral("2026-12-20T00:00:00Z"))},
              Provider::claude);
    ASSERT_TRUE(r);
    // The prompt's stamp is the later one although its line comes first, and both times are
    // expected to be the 21st, so the start never lies after the last activity.
    EXPECT_EQ(r->firstPromptAt, utc("2026-12-21T00:00:00Z"));
    EXPECT_EQ(r->lastActivityAt, utc("2026-12-21T00:00:00Z"));
}

TEST(SessionRecords, ClaudeSidechainLinesOnlyLendIdAndFolder)
{
    const QStringList lines{
        QStringLiteral("{\"isSidechain\":true,\"type\":\"user\",\"message\":{\"content\":\"sub\"},\"cwd\":\"/side\",\"sessionId\":\"side-id\"}"),
        QStringLiteral("{\"type\":\"user\",\"message\":{\"content\":\"main\"},\"uuid\":\"m\",\"cwd\":\"/main\",\"sessionId\":\"main-id\"}")};
    const auto r = build(lines, Provider::claude);
    ASSERT_TRUE(r);
    // The sidechain line comes first, and its id and folder are kept although the second line has
    // its own.
    EXPECT_EQ(r->id, QStringLiteral("side-id"));
    EXPECT_EQ(r->projectPath, QStringLiteral("/side"));
    EXPECT_EQ(r->preview, QStringLiteral("main"));
    // Only "main" counts; the sidechain's "sub" is missing from both the preview and the count.
    EXPECT_EQ(r->messageCount, 1);
}

TEST(SessionRecords, ProjectName)
{
    // Doubled and trailing slashes are ignored, so "/a//b/" gives "b". The root has no last part
    // and stays "/", and an empty path stays empty.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QString()}, {QStringLiteral("/"), QStringLiteral("/")}, {QStringLiteral("/a//b/"), QStringLiteral("b")},
        {QStringLiteral("/work/app/"), QStringLiteral("app")}};
    for (const auto &[path, name] : cases) {
        SessionRecord r;
        r.projectPath = path;
        EXPECT_EQ(r.projectName(), name) << path.toStdString();
    }
}

TEST(SessionRecords, CodexMetadataLineThatDoesNotParse)
{
    // Cut at the byte cap: the id and folder are read from the raw text.
    const QString cut = QStringLiteral("{\"type\":\"session_meta\",\"payload\":{\"id\":\"c-1\",\"cwd\":\"/w/a\\\"b\",\"instructions\":\"long");
    Scan scan;
    scanCodexLine(cut, scan);
    EXPECT_EQ(scan.sessionID, QStringLiteral("c-1"));
    EXPECT_EQ(scan.projectPath, QStringLiteral("/w/a\"b"));
}

TEST(SessionRecords, JsonDatesCountFrom2001)
{
    // Positional, and several neighbouring fields share a type, so a new order of the record's
    // fields would still compile and mix up the values.
    SessionRecord r{QStringLiteral("i"), Provider::gemini, QStringLiteral("/p"), QStringLiteral("t"),
                    utc("2001-01-01T00:00:01.500Z"), utc("2026-12-26T00:00:00Z"), 3, 4, QStringLiteral("/f"), QStringLiteral("p")};
    const QJsonObject json = toJson(r);
    // One and a half seconds after the start of 2001 in UTC; the milliseconds survive as a
    // fraction.
    EXPECT_DOUBLE_EQ(json.value(QLatin1String("firstPromptAt")).toDouble(), 1.5);
    EXPECT_EQ(json.value(QLatin1String("provider")).toString(), QStringLiteral("gemini"));
    // The round trip must bring back all fields, as the whole record is compared.
    EXPECT_EQ(sessionRecordFromJson(json), r);
    QJsonObject bad = json;
    // An unknown provider name rejects the record instead of being mapped to a default.
    bad.insert(QLatin1String("provider"), QStringLiteral("cursor"));
    EXPECT_FALSE(sessionRecordFromJson(bad));
    // Starts again from the good object, so the missing preview is the only thing wrong with it.
    bad = json;
    bad.remove(QLatin1String("preview"));
    EXPECT_FALSE(sessionRecordFromJson(bad));
}
