/*
 * Exercises the helpers around a chat: ordering and scanning model names, labelling them, merging
 * and exporting a timeline, and keeping the prompt history. Each test feeds literal input and
 * mostly compares whole results, so a change in order, trimming or a cap shows up as a differing
 * list. Only the slug scan touches the disk, inside a temporary folder that is deleted with its
 * object. The tests share nothing but the split helper and can run in any order.
 */
#include "core/transcripts/ChatTimeline.h"
#include "core/transcripts/PromptHistory.h"
#include "core/chat/InstalledModels.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;
using TranscriptFeed::Entry;
using TranscriptFeed::Role;

namespace {

// Empty pieces are dropped, so a doubled or trailing bar adds no blank name to a list.
QStringList split(const char *text) { return QString::fromUtf8(text).split(u'|', Qt::SkipEmptyParts); }

} // namespace

TEST(InstalledModels, NewestFirstIsAStrictWeakOrder)
{
    // The eight-digit date at the end is not part of the version: only 4 and 1 remain.
    EXPECT_EQ(InstalledModels::version(QStringLiteral("claude-opus-4-1-20250805")), (std::vector<int>{4, 1}));
    EXPECT_EQ(InstalledModels::version(QStringLiteral("gemini-2.5-flash")), (std::vector<int>{2, 5}));
    // The version decides first and the tier only between equals: the three 4-5 names lead as
    // opus, sonnet, haiku, then 4-1, and the bare 4 comes last.
    EXPECT_EQ(InstalledModels::newestFirst(split("claude-haiku-4-5|claude-opus-4-1|claude-sonnet-4-5|claude-opus-4-5|claude-opus-4")),
              split("claude-opus-4-5|claude-sonnet-4-5|claude-haiku-4-5|claude-opus-4-1|claude-opus-4"));
    EXPECT_EQ(InstalledModels::newestFirst(split("gemini-2.5-flash-lite|gemini-2.5-flash")),
              split("gemini-2.5-flash|gemini-2.5-flash-lite"));
    EXPECT_TRUE(InstalledModels::newestFirst({}).isEmpty());

    // [4] and [4, 0] are one version: tier and text decide, in both directions alike.
    const QStringList all = split("claude-opus-4|claude-opus-4-0|claude-haiku-4|claude-sonnet-4-0|x-1|x-1-0|gemini-2.5-pro|gemini-2.5-flash");
    // Sorting with a comparison that is not a strict weak order is undefined behaviour in C++, so
    // the loops try each pair and triple of the eight names, 512 triples in all.
    for (const QString &a : all) {
        EXPECT_FALSE(InstalledModels::goesBefore(a, a)) << a.toStdString();
        for (const QString &b : all) {
            if (InstalledModels::goesBefore(a, b)) {
                EXPECT_FALSE(InstalledModels::goesBefore(b, a)) << a.toStdString() << " " << b.toStdString();
            }
            for (const QString &c : all) {
                if (InstalledModels::goesBefore(a, b) && InstalledModels::goesBefore(b, c)) {
                    EXPECT_TRUE(InstalledModels::goesBefore(a, c));
                }
            }
        }
    }
}

TEST(InstalledModels, TrimmedKeepsAFewPerFamily)
{
    // The family is the name without its version numbers, whether they stand after the tier, as
    // here, or before it, as in the next name.
    EXPECT_EQ(InstalledModels::family(QStringLiteral("claude-opus-4-1")), QStringLiteral("claude-opus"));
    EXPECT_EQ(InstalledModels::family(QStringLiteral("gemini-2.5-flash-lite")), QStringLiteral("gemini-flash-lite"));
    // The limit counts per family, not over the list: with 2, opus keeps 4-5 and 4-1 and loses 4,
    // while haiku has a count of its own. The result is newest first across families, so haiku 4-5
    // lands between the two opus names.
    EXPECT_EQ(InstalledModels::trimmed(split("claude-opus-4|claude-opus-4-1|claude-opus-4-5|claude-haiku-4-5"), 2),
              split("claude-opus-4-5|claude-haiku-4-5|claude-opus-4-1"));
    EXPECT_TRUE(InstalledModels::trimmed(split("claude-opus-4"), 0).isEmpty());
}

TEST(InstalledModels, ScansBytesForSlugs)
{
    const QByteArray claude = "x claude-opus-4-1 claude-opus-4-1\"claude-opus-4-1;claude-haiku-4-5 claude-3-5 "
                              "claude-mythos-1-0 claude-mythos-1-0 claude-mythos-1-0 claude-opus-4-1-20250805 "
                              "claude-opus-4-1-20250805 claude-opus-4-1-20250805 claude-opus-4.1 claude-opus-4.1 claude-opus-4.1";
    // The number is how many sightings a slug needs. Opus 4-1 stands alone three times and passes,
    // haiku once and fails. The mythos, dated and dotted names also appear three times each, so it
    // is their form that keeps them out, not their count.
    EXPECT_EQ(InstalledModels::claudeSlugs(claude, 3), split("claude-opus-4-1"));
    EXPECT_EQ(InstalledModels::claudeSlugs(claude, 1), split("claude-haiku-4-5|claude-opus-4-1"));

    // Either kind of quote and spaces around the equals sign are accepted. The embedding name, the
    // bare MODEL and the value with unmatched quotes are left out. The last two test the length:
    // nine characters plus 71 make 80 and pass, plus 72 make 81 and fail.
    const QByteArray gemini = QByteArray("const PRO_MODEL = 'gemini-2.5-pro'; DEFAULT_MODEL  =  \"gemini-3-flash\"; ")
        + "EMBED_MODEL='gemini-2.5-embedding-x'; MODEL\t= 'gemini-9-pro'; BAD_MODEL = 'gemini-2.5-flash\"; "
        + "LONG_MODEL='gemini-1-" + QByteArray(71, 'a') + "' X_MODEL='gemini-1-" + QByteArray(72, 'a') + "'";
    EXPECT_EQ(InstalledModels::geminiSlugs(QByteArrayView(gemini)),
              (QStringList{"gemini-3-flash", "gemini-2.5-pro", QStringLiteral("gemini-1-") + QString(71, u'a')}));

    QTemporaryDir dir;
    QFile js(dir.filePath("bundle.js"));
    ASSERT_TRUE(js.open(QIODevice::WriteOnly));
    js.write("FLASH_MODEL = 'gemini-2.5-flash'");
    // Closing writes out the buffer of QFile; without it the scan and the size check below could
    // meet an empty file.
    js.close();
    QFile other(dir.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("PRO_MODEL = 'gemini-2.5-pro'");
    other.close();
    // Given a folder, the scan reads the script but not notes.txt, although both hold a matching
    // assignment.
    EXPECT_EQ(InstalledModels::geminiSlugs(dir.path()), split("gemini-2.5-flash"));
    EXPECT_TRUE(InstalledModels::geminiSlugs(dir.filePath("missing")).isEmpty());

    const auto print = InstalledModels::fingerprint(js.fileName());
    ASSERT_TRUE(print);
    // FLASH_MODEL takes 11 bytes, the spaced equals sign 3 and the quoted name 18, which makes 32.
    EXPECT_EQ(print->size, 32);
    EXPECT_EQ(InstalledModels::fingerprintFromJson(InstalledModels::toJson(*print)), print);
    EXPECT_FALSE(InstalledModels::fingerprint(dir.filePath("missing")));
    ASSERT_TRUE(QFile::link(js.fileName(), dir.filePath("link.js")));
    EXPECT_EQ(InstalledModels::resolved(dir.filePath("link.js")), QFileInfo(js.fileName()).canonicalFilePath());
}

TEST(ModelName, ResolveShortAndDisplay)
{
    const QStringList installed = split("claude-opus-4-1|claude-opus-4-5|claude-sonnet-4-5");
    // A tier name is matched without regard to case and goes to the newest installed model of that
    // tier, not to the first in the list.
    EXPECT_EQ(ModelName::resolve(QStringLiteral("Opus"), installed), QStringLiteral("claude-opus-4-5"));
    // The bracketed suffix is set aside for the lookup and put back on the result.
    EXPECT_EQ(ModelName::resolve(QStringLiteral("opus[1m]"), installed), QStringLiteral("claude-opus-4-5[1m]"));
    // A name that already starts with the claude prefix passes through unchanged, and so does a
    // tier with nothing installed, like haiku below.
    EXPECT_EQ(ModelName::resolve(QStringLiteral("claude-opus"), installed), QStringLiteral("claude-opus"));
    EXPECT_EQ(ModelName::resolve(QStringLiteral("haiku"), installed), QStringLiteral("haiku"));
    // A date needs exactly eight digits to be dropped, so the seven digits in the sonnet case stay
    // as the minor version. The short label leaves gemini and gpt names alone. In the display form
    // a number right after GPT keeps its hyphen, while a word there gets a space.
    struct Case {
        const char *id;
        const char *shortLabel;
        const char *display;
    } cases[] = {
        {"claude-opus-4-1-20250805[1m]", "opus 4.1[1m]", "Opus 4.1[1m]"},
        {"claude-sonnet-4-1234567", "sonnet 4.1234567", "Sonnet 4.1234567"},
        {"gemini-2.5-flash", "gemini-2.5-flash", "Gemini 2.5 Flash"},
        {"gpt-oss-20b", "gpt-oss-20b", "GPT Oss 20b"},
        {"gpt-5-codex", "gpt-5-codex", "GPT-5 Codex"},
        {"opus[1m]", "opus[1m]", "Opus[1m]"},
        {"api-oauth", "api-oauth", "API OAuth"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ModelName::shortLabel(QString::fromUtf8(c.id)), QString::fromUtf8(c.shortLabel)) << c.id;
        EXPECT_EQ(ModelName::display(QString::fromUtf8(c.id)), QString::fromUtf8(c.display)) << c.id;
    }
}

TEST(ChatTimeline, TitlesMergeAndExport)
{
    // Plain text becomes a title only when the flag is true, whereas a slash command needs no
    // flag. Blank text gives none even with the flag set.
    EXPECT_EQ(ChatTabTitle::title(QStringLiteral("hi"), true), QStringLiteral("hi"));
    EXPECT_FALSE(ChatTabTitle::title(QStringLiteral("hi"), false));
    EXPECT_EQ(ChatTabTitle::title(QStringLiteral("/x"), false), QStringLiteral("/x"));
    EXPECT_FALSE(ChatTabTitle::title(QStringLiteral("  \n "), true));
    EXPECT_EQ(ChatTabTitle::title(QStringLiteral(R"(<kavrit-chat-prompt>{"message":"look here","attachments":[]}</kavrit-chat-prompt>)"), true),
              QStringLiteral("look here"));

    const auto at = [](qint64 s) { return QDateTime::fromSecsSinceEpoch(s, Qt::UTC); };
    // Entry is filled by position: id, role, text, tool, target, attachments, time.
    const std::vector<Entry> archived = {{"a", Role::user, "q", {}, {}, {}, at(10)}};
    const std::vector<Entry> current = {{"b", Role::assistant, "r", {}, {}, {}, std::nullopt},
                                        {"c", Role::assistant, "s", {}, {}, {}, at(20)}};
    // With no marks there is nothing to label, so a null callback is accepted.
    EXPECT_EQ(ChatTimeline::merge(archived, current, {}, {}, nullptr).size(), 3u);
    const std::vector<ChatModelMark> marks = {{at(20), QStringLiteral("a"), QStringLiteral("b")}, {at(30), {}, QStringLiteral("c")}};
    const std::vector<ChatNote> notes = {{at(5), QStringLiteral("n1")}, {at(20), QStringLiteral("n2")}, {at(20), QStringLiteral("n3")}};
    // An entry without a time stays behind its predecessor: "b" follows "a". At second 20 the
    // model mark comes first, then the two notes in their given order, then "c". The mark at 30 is
    // later than all entries and closes the list.
    const auto merged = ChatTimeline::merge(archived, current, marks, notes,
                                            [](const ChatModelMark &m) { return QStringLiteral("to ") + m.to; });
    QStringList ids;
    for (const Entry &e : merged)
        ids.append(e.id);
    EXPECT_EQ(ids, (QStringList{"kavrit-note-5.0", "a", "b", "kavrit-model-20.0", "kavrit-note-20.0", "kavrit-note-20.0",
                                "c", "kavrit-model-30.0"}));
    // Two notes of the same moment share one row id, so the text is what tells them apart here.
    EXPECT_EQ(merged[3].text, QStringLiteral("to b"));
    EXPECT_EQ(merged[5].text, QStringLiteral("n3"));
    EXPECT_EQ(ChatTimeline::rowID("kavrit-note-", QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)), QStringLiteral("kavrit-note-1.5"));

    const std::vector<Entry> rows = {{"1", Role::user, "  ask ", {}, {}, {}, {}},   {"2", Role::tool, "", "Read", {}, {}, {}},
                                     {"3", Role::thinking, "hm", {}, {}, {}, {}},   {"4", Role::assistant, "answer", {}, {}, {}, {}},
                                     {"5", Role::user, " \n", {}, {}, {}, {}},       {"6", Role::notice, "switched", {}, {}, {}, {}}};
    // Tool rows, thinking and the blank prompt are left out, the user's text is trimmed, and a
    // notice becomes an italic line without a heading.
    EXPECT_EQ(ChatTranscriptExport::markdown(rows, QStringLiteral("You"), QStringLiteral("Agent")),
              QStringLiteral("## You\n\nask\n\n## Agent\n\nanswer\n\n_switched_"));
    EXPECT_EQ(ChatTranscriptExport::markdown({}, QStringLiteral("You"), QStringLiteral("Agent")), QString());
}

TEST(PromptHistory, PushAndRecall)
{
    // The newest prompt goes first, trimmed. Pushing "one" again moves it to the front instead of
    // storing it twice.
    QStringList h = PromptHistory::pushing(QStringLiteral("  one "), {});
    h = PromptHistory::pushing(QStringLiteral("two"), h);
    h = PromptHistory::pushing(QStringLiteral("one"), h);
    EXPECT_EQ(h, split("one|two"));
    // The cap is 4000 characters: one more leaves the history as it was, exactly 4000 is stored.
    EXPECT_EQ(PromptHistory::pushing(QString(4001, u'x'), h), h);
    EXPECT_EQ(PromptHistory::pushing(QString(4000, u'x'), h).size(), 3);
    EXPECT_EQ(PromptHistory::pushing(QStringLiteral(" \n"), h), h);
    QStringList many;
    // Pushes 0 to 50 are 51 prompts; the cap of 50 drops the oldest, "0", so "1" ends the list.
    for (int i = 0; i < 51; ++i)
        many = PromptHistory::pushing(QString::number(i), many);
    EXPECT_EQ(many.size(), 50);
    EXPECT_EQ(many.last(), QStringLiteral("1"));

    const QStringList three = split("c|b|a");
    using R = PromptHistory::Recall;
    // True steps to older prompts, false to newer ones, and no position means the recall has not
    // started. Stepping past the oldest, index 2, gives nothing. Stepping newer from index 0
    // leaves the history: a result with no position and empty text.
    EXPECT_EQ(PromptHistory::recall(three, std::nullopt, true), (R{0, "c"}));
    EXPECT_FALSE(PromptHistory::recall(three, 2, true));
    EXPECT_EQ(PromptHistory::recall(three, 0, false), (R{std::nullopt, QString()}));
    EXPECT_FALSE(PromptHistory::recall(three, std::nullopt, false));
    EXPECT_FALSE(PromptHistory::recall({}, std::nullopt, true));
}
