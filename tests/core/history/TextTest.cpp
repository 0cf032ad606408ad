/*
 * Checks the steps from raw session lines to a cached index. Prompt text is cleaned and shortened,
 * the readers pull text and times out of parsed JSON, and title scans absorb one line after
 * another until a title can be resolved from what they hold. The last tests cover the index, which
 * keeps one entry per file path with its modification time and size, and its trip through JSON and
 * back.
 */
#include "core/history/HistoryIndex.h"
#include "core/history/SessionHistory.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::SessionHistory;

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a literal would show
// up only as a wrong result.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(HistoryText, CleanPrompt)
{
    // Only image markers are dropped as noise, not every bracket: "[0] review calc" stays. The
    // "Caveat:" prefix is matched with its case, leading blanks do not hide a tag, and each run of
    // white space, U+2028 included, becomes one space.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral(" \n\t "), std::nullopt},
        {QStringLiteral("  <command-name>"), std::nullopt},
        {QStringLiteral("[Image #1]"), std::nullopt},
        {QStringLiteral("[Image #1] [Image #2]"), std::nullopt},
        {QStringLiteral("[0] review calc"), QStringLiteral("[0] review calc")},
        {QStringLiteral("Caveat: local"), std::nullopt},
        {QStringLiteral("caveat: lower case"), QStringLiteral("caveat: lower case")},
        {QStringLiteral("two\n  lines   here\u2028end"), QStringLiteral("two lines here end")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(cleanPrompt(in), out) << in.toStdString();
}

TEST(HistoryText, Condense)
{
    // The ellipsis counts towards the limit, so a limit of 10 leaves 9 characters. "hello
    // wonderful world" is first cut to "hello won" and then back to the space, giving "hello". In
    // "a bcdefgh" the space comes so early that the hard cut stays. Limits of 1 and 0 leave the
    // text whole.
    const std::vector<std::tuple<QString, qsizetype, QString>> cases = {
        {QStringLiteral("hello wonderful world"), 10, QStringLiteral("hello\u2026")},
        {QStringLiteral("abcdefghijklmnop"), 10, QStringLiteral("abcdefghi\u2026")},
        {QStringLiteral("a bcdefghijklmnop"), 10, QStringLiteral("a bcdefgh\u2026")},
        {QStringLiteral("hello world"), 10, QStringLiteral("hello\u2026")},
        {QStringLiteral("hello worl"), 10, QStringLiteral("hello worl")},
        {QStringLiteral("  lead\nbreak "), 72, QStringLiteral("lead break")},
        {QStringLiteral("a very long text that is never cut"), 1, QStringLiteral("a very long text that is never cut")},
        {QStringLiteral("a very long text that is never cut"), 0, QStringLiteral("a very long text that is never cut")},
        // Characters are graphemes: an e with a combining accent counts once.
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301"), 5, QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301")},
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), 5, QStringLiteral("e\u0301e\u0301e\u0301e\u0301\u2026")},
    };
    for (const auto &[in, limit, out] : cases)
        EXPECT_EQ(condense(in, limit), out) << in.toStdString() << " " << limit;
}

TEST(HistoryText, RecordReaders)
{
    // The first text block decides, even when it has no text.
    EXPECT_EQ(claudeUserText(object(R"({"message":{"content":[{"type":"tool_result","content":"x"},{"type":"text","text":"mine"}]}})")),
              QStringLiteral("mine"));
    EXPECT_EQ(claudeUserText(object(R"({"message":{"content":[{"type":"text"},{"type":"text","text":"later"}]}})")), std::nullopt);
    EXPECT_EQ(claudeUserText(object(R"({"message":{"content":"plain"}})")), QStringLiteral("plain"));
    // Items of the list must be objects; a bare string in it is no text block.
    EXPECT_EQ(claudeUserText(object(R"({"message":{"content":["x"]}})")), std::nullopt);
    // Texts are joined by a line break, and a block without a type still counts.
    EXPECT_EQ(codexContentText(object(R"({"content":[{"type":"input_text","text":"a"},{"text":"b"}]})")), QStringLiteral("a\nb"));
    EXPECT_EQ(codexContentText(object(R"({"content":[]})")), QString());
    // The result is in seconds since 1970, and the quarter of a second is dropped.
    EXPECT_EQ(timestamp(object(R"({"timestamp":"2001-01-01T00:00:00.250Z"})")), 978307200.0);
    EXPECT_EQ(timestamp(object(R"({"timestamp":1})")), std::nullopt);
}

// The head window is 1,024 characters and the tail window 3,000; a line that fits comes back
// whole. Sizes are checked in code units, so the expected numbers double for emoji.
TEST(HistoryText, LineWindowsCountCharacters)
{
    const QString shortLine(1024, u'x');
    EXPECT_EQ(linePrefix(shortLine).size(), 1024);
    const QString longLine = QString(5000, u'y');
    EXPECT_EQ(linePrefix(longLine).size(), 1024);
    EXPECT_EQ(lineSuffix(longLine).size(), 3000);
    // Emoji of two code units each: 1,024 characters, 2,048 units.
    QString flags;
    for (int i = 0; i < 1100; ++i)
        flags += QStringLiteral("\U0001F600");
    EXPECT_EQ(linePrefix(flags).size(), 2048);
    // Windows on long lines: two-unit characters at the end, and a combining accent that
    // joins the character just before the cut.
    QString emoji;
    for (int i = 0; i < 5000; ++i)
        emoji += QStringLiteral("\U0001F600");
    EXPECT_EQ(lineSuffix(emoji).size(), 6000);
    EXPECT_EQ(linePrefix(emoji).size(), 2048);
    // The last 3,000 characters are the accented e and 2,999 b, which make 3,001 code units. A cut
    // by units would begin with the accent and lose its letter.
    const QString accent = QString(4000, u'a') + QStringLiteral("e\u0301") + QString(2999, u'b');
    EXPECT_EQ(lineSuffix(accent), QStringLiteral("e\u0301") + QString(2999, u'b'));
}

TEST(TitleScans, ProbesTitlesAndSidechains)
{
    // A Codex prompt on the 201st counted line is not looked at.
    TitleScan codex;
    // Every one of these lines is counted though none holds a prompt, which brings the scan
    // exactly to its limit.
    for (int i = 0; i < 200; ++i)
        absorbTitle(QStringLiteral("{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}"), Provider::codex, codex);
    absorbTitle(QStringLiteral("not json"), Provider::codex, codex);
    EXPECT_EQ(codex.probes, 200);
    absorbTitle(QStringLiteral("{\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\",\"message\":\"late\"}}"),
                Provider::codex, codex);
    EXPECT_EQ(codex.firstPrompt, std::nullopt);
    EXPECT_EQ(codex.resolved(), std::nullopt);

    // Claude: the prompt first, titles later replace each other and win.
    TitleScan claude;
    absorbTitle(QStringLiteral("{\"type\":\"user\",\"message\":{\"content\":\"the first prompt\"},\"uuid\":\"u\"}"), Provider::claude, claude);
    absorbTitle(QStringLiteral("{\"type\":\"ai-title\",\"aiTitle\":\"One\"}"), Provider::claude, claude);
    absorbTitle(QStringLiteral("{\"type\":\"ai-title\",\"aiTitle\":\"Two\"}"), Provider::claude, claude);
    EXPECT_EQ(claude.firstPrompt, QStringLiteral("the first prompt"));
    EXPECT_EQ(claude.resolved(), QStringLiteral("Two"));
    // Three lines went in and the count is 1: the titles after the prompt added nothing to it.
    EXPECT_EQ(claude.probes, 1);

    // A sidechain's prompt still gives a title when nothing else is there.
    TitleScan side;
    absorbTitle(QStringLiteral("{\"isSidechain\":true,\"type\":\"user\",\"message\":{\"content\":\"sub task\"}}"), Provider::claude, side);
    EXPECT_EQ(side.resolved(), QStringLiteral("sub task"));

    // A Gemini summary counts after the probe limit; a blank one does not.
    TitleScan gemini;
    // Setting the count directly puts the scan past its limit without feeding it lines.
    gemini.probes = 250;
    absorbTitle(QStringLiteral("{\"$set\":{\"summary\":\"  \"}}"), Provider::gemini, gemini);
    EXPECT_EQ(gemini.summary, std::nullopt);
    absorbTitle(QStringLiteral("{\"$set\":{\"summary\":\"A summary\"}}"), Provider::gemini, gemini);
    EXPECT_EQ(gemini.summary, QStringLiteral("A summary"));

    TitleScan longTitle;
    longTitle.firstPrompt = QString(100, u'a');
    ASSERT_TRUE(longTitle.resolved());
    // With no space to go back to, the cut is hard: 71 letters and the ellipsis make 72.
    EXPECT_EQ(longTitle.resolved()->size(), 72);
    EXPECT_TRUE(longTitle.resolved()->endsWith(QChar(0x2026)));
}

TEST(TitleScans, Json)
{
    TitleScan scan;
    scan.probes = 5;
    // Fields that are not set are left out of the JSON instead of being written as null.
    EXPECT_EQ(toJson(scan), object(R"({"probes":5})"));
    EXPECT_EQ(titleScanFromJson(toJson(scan)), scan);
    // The probe count is required: without it the whole scan is refused, even if a summary is
    // present.
    EXPECT_EQ(titleScanFromJson(object(R"({"summary":"x"})")), std::nullopt);
    scan.summary = QStringLiteral("s");
    EXPECT_EQ(titleScanFromJson(toJson(scan)), scan);
}

TEST(PromptList, HeadAndTailOverlapListsEachPromptOnce)
{
    const QStringList lines{QStringLiteral("{\"type\":\"user\",\"message\":{\"content\":\"one\"},\"uuid\":\"a\"}"),
                            QStringLiteral("{\"type\":\"user\",\"message\":{\"content\":\"two\"},\"uuid\":\"b\"}")};
    // The same two lines serve as head and tail, as for a file so short that both windows cover
    // it. Each prompt is listed once, in file order.
    EXPECT_EQ(prompts(lines, lines, Provider::claude), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_TRUE(prompts({}, {}, Provider::gemini).isEmpty());
}

// ---- index ----------------------------------------------------------------------------------

TEST(HistoryIndexFile, StalenessRule)
{
    const HistoryIndex::Entry entry{1000.0, 10, SessionRecord{}};
    struct Case {
        const HistoryIndex::Entry *cached;
        double mtime;
        qint64 size;
        bool stale;
    };
    // Times may differ a little: half a millisecond is still fresh, two milliseconds are not. The
    // size has to match exactly, and a file without an entry is always stale.
    const std::vector<Case> cases = {
        {&entry, 1000.0005, 10, false}, {&entry, 1000.002, 10, true}, {&entry, 1000.0, 11, true},
        {&entry, 1000.0, 10, false},    {nullptr, 1000.0, 10, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HistoryIndex::needsReindex(c.cached, c.mtime, c.size), c.stale) << c.mtime << " " << c.size;
}

TEST(HistoryIndexFile, StorePruneRecordsAndJson)
{
    const auto at = [](qint64 s) { return QDateTime::fromSecsSinceEpoch(s, Qt::UTC); };
    SessionRecord a{QStringLiteral("a"), Provider::claude, {}, {}, at(10), at(100), 1, 0, QStringLiteral("/f/a"), {}};
    SessionRecord b = a;
    b.id = QStringLiteral("b");
    b.filePath = QStringLiteral("/f/b");
    b.lastActivityAt = at(200);
    HistoryIndex index;
    EXPECT_TRUE(index.records().empty());
    index.store(a, at(1), 5);
    a.title = QStringLiteral("later");
    // Same path as before, so this replaces the first entry together with its time and size. Three
    // stores leave two entries.
    index.store(a, at(2), 6);
    index.store(b, at(3), 7);
    EXPECT_EQ(index.entries.size(), 2);
    EXPECT_EQ(index.entry(QStringLiteral("/f/a"))->record.title, QStringLiteral("later"));
    // Records come newest first: b was last active at 200, a at 100.
    EXPECT_EQ(index.records().front().id, QStringLiteral("b"));
    EXPECT_FALSE(index.needsReindex(QStringLiteral("/f/a"), at(2), 6));

    // mtime counts from 1970, record dates from 2001; the version is kept as read.
    index.version = 2;
    const QByteArray json = encodeHistoryIndex(index);
    EXPECT_FALSE(json.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root.value(QLatin1String("version")).toInt(), 2);
    const QJsonObject entryA = root.value(QLatin1String("entries")).toObject().value(QLatin1String("/f/a")).toObject();
    EXPECT_DOUBLE_EQ(entryA.value(QLatin1String("mtime")).toDouble(), 2.0);
    // Negative here, since 100 seconds after 1970 lies long before 2001.
    EXPECT_DOUBLE_EQ(entryA.value(QLatin1String("record")).toObject().value(QLatin1String("lastActivityAt")).toDouble(),
                     100.0 - referenceDateOffset);
    EXPECT_EQ(decodeHistoryIndex(json), index);

    QJsonObject extra = root;
    extra.insert(QLatin1String("more"), 1);
    // An unknown key at the top is ignored, and indented JSON reads as well as the compact form.
    EXPECT_TRUE(decodeHistoryIndex(QJsonDocument(extra).toJson()));
    QJsonObject entries = root.value(QLatin1String("entries")).toObject();
    QJsonObject broken = entryA;
    // One entry without its size makes the whole index unreadable, although the entry for b is
    // intact. JSON objects are copied by value, so the change has to be put back level by level,
    // first into the entries and then into the root.
    broken.remove(QLatin1String("byteSize"));
    entries.insert(QLatin1String("/f/a"), broken);
    QJsonObject missing = root;
    missing.insert(QLatin1String("entries"), entries);
    EXPECT_FALSE(decodeHistoryIndex(QJsonDocument(missing).toJson()));
    EXPECT_FALSE(decodeHistoryIndex("not json"));

    // The argument names the paths to keep, not those to remove: with both listed nothing changes,
    // and an empty set clears the index.
    index.prune({QStringLiteral("/f/a"), QStringLiteral("/f/b")});
    EXPECT_EQ(index.entries.size(), 2);
    index.prune({});
    EXPECT_TRUE(index.entries.isEmpty());
}
