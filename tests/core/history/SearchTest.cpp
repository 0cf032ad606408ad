/*
 * Checks how session records are searched, sorted, grouped by day and turned into resume commands.
 * Most tests build small records through one helper, run the function under test and compare the
 * ids that come back, in order, with a space-separated list. An expected order therefore pins the
 * ranking and the tie-breaks at once: equal search hits go newest first, then by id. The command
 * tests build a shell command from a record and read the id back out of it.
 */
#include "core/history/SessionHistory.h"

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::SessionHistory;

namespace {

// Times are offsets from one fixed moment, so only their distance matters and no result depends on
// the clock.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1798300000 + seconds, Qt::UTC);
}

// First prompt and last activity get the same moment, and the path is derived from the id, so
// records with different ids have different paths. Tests that need something else overwrite the
// field afterwards.
SessionRecord rec(const char *id, const char *title, qint64 when, const char *preview = "", const char *project = "",
                  Provider provider = Provider::claude, qint64 messages = 1)
{
    SessionRecord r;
    r.id = QString::fromUtf8(id);
    r.title = QString::fromUtf8(title);
    r.preview = QString::fromUtf8(preview);
    r.projectPath = QString::fromUtf8(project);
    r.provider = provider;
    r.lastActivityAt = r.firstPromptAt = at(when);
    r.messageCount = messages;
    r.filePath = QStringLiteral("/f/") + r.id;
    return r;
}

QStringList ids(const std::vector<SessionRecord> &records)
{
    QStringList out;
    for (const SessionRecord &r : records)
        out << r.id;
    return out;
}

// Empty parts are dropped, so an empty text gives an empty list and not a list with one empty id.
QStringList split(const char *text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(HistorySearch, Scores)
{
    struct Case {
        const char *text;
        SessionRecord record;
        std::optional<int> score;
    };
    // The totals fit a sum per word, counted at its best place: 3 in the title, 2 in the project
    // path, 1 in the preview. A phrase of several words adds 4 in the title or 1 in the preview.
    // So "fix build" in "fix build now" gives 3 + 3 + 4 = 10, and "fix the thing" with the preview
    // "fix build" gives 3 + 1 + 1 = 5. One word found nowhere drops the record, whatever the
    // others earn.
    const std::vector<Case> cases = {
        {"fix build", rec("a", "fix build now", 0), 10},
        {"fix build", rec("a", "fix the thing", 0, "the build"), 4},
        {"fix build", rec("a", "fix the thing", 0, "fix build"), 5},
        {"fix", rec("a", "fix", 0, "fix"), 3},                              // once, as the title
        {"kavrit", rec("a", "x", 0, "", "/work/kavrit"), 2},
        {"work", rec("a", "x", 0, "", "/work/kavrit"), 2},
        {"fix missing", rec("a", "fix", 0, "fix"), std::nullopt},
        {"ÉTÉ", rec("a", "ete plans", 0), 3},                               // case and accents fold
        {"ｆｉｘ", rec("a", "fix", 0), 3},                                     // full width folds
        {"fix  build", rec("a", "fix build", 0), 6},                        // the phrase keeps its two spaces
    };
    for (const Case &c : cases) {
        HistoryQuery query{QString::fromUtf8(c.text), {}, {}, {}, {}, QLocale(QLocale::English)};
        const auto got = search({c.record}, query);
        if (!c.score) {
            EXPECT_TRUE(got.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.text;
        // The words and the phrase are folded before scoring, as the accent and full width cases
        // need. Splitting skips the empty part between two spaces while the phrase keeps it, so
        // that case still has two words, 3 + 3, but no phrase bonus.
        const QString phrase = fold(QString::fromUtf8(c.text)).trimmed();
        EXPECT_EQ(score(c.record, fold(phrase).split(u' ', Qt::SkipEmptyParts), phrase), c.score) << c.text;
    }
}

TEST(HistorySearch, RankingFiltersAndTies)
{
    const std::vector<SessionRecord> records = {
        rec("c", "deploy", 10, "", "/p/a", Provider::codex),
        rec("b", "deploy", 20, "", "/p/a/", Provider::claude),
        rec("a", "deploy", 20, "", "/p/a", Provider::claude),
        rec("d", "other", 30, "deploy", "/p/a", Provider::claude),
        rec("e", "deploy", 40, "", "/p/b", Provider::gemini),
    };
    HistoryQuery query{QStringLiteral("deploy"), {}, {}, {}, {}, QLocale()};
    // Score goes before time: d is newer than a, b and c but matches only in its preview, so it
    // comes last. a and b tie on score and time, and the id decides although b stands first in the
    // input.
    EXPECT_EQ(ids(search(records, query)), split("e a b c d"));
    query.provider = Provider::claude;
    EXPECT_EQ(ids(search(records, query)), split("a b d"));
    // Filters add up, so each one is cleared before the next is tried alone.
    query.provider.reset();
    query.projectPath = QStringLiteral("/p/a");   // no trailing slash folding
    EXPECT_EQ(ids(search(records, query)), split("a c d"));
    query.projectPath.reset();
    query.from = at(20);
    query.to = at(30);                             // both bounds inclusive
    // e at 40 and c at 10 fall outside, while a and b at 20 and d at 30 lie exactly on the bounds.
    EXPECT_EQ(ids(search(records, query)), split("a b d"));
    // Blanks are no words: every record that passes, newest first.
    EXPECT_EQ(ids(search(records, HistoryQuery{QStringLiteral("   "), {}, {}, {}, {}, QLocale()})), split("e d a b c"));
    EXPECT_TRUE(search({}, query).empty());
}

TEST(HistorySort, FieldsDirectionsAndTies)
{
    const std::vector<SessionRecord> records = {
        rec("a", "beta", 10, "", "/x/Zed", Provider::gemini, 5),
        rec("b", "Alpha", 20, "", "/y/app", Provider::codex, 2),
        rec("c", "alpha", 30, "", "/z/App", Provider::claude, 5),
        rec("d", "gamma", 30, "", "", Provider::claude, 9),
    };
    struct Case {
        SortField field;
        bool ascending;
        const char *order;
    };
    // Ties stay newest first when the direction flips, so a descending order is not the ascending
    // one reversed. Projects compare by their last folder without case: App and app tie, Zed
    // follows, and the empty project leads. By whole path, a in /x would come before b and c.
    const std::vector<Case> cases = {
        {SortField::title, true, "c b a d"},      // Alpha and alpha tie: newest first either way
        {SortField::title, false, "d a c b"},
        {SortField::project, true, "d c b a"},
        {SortField::provider, true, "c d b a"},
        {SortField::provider, false, "a b c d"},
        {SortField::lastActivity, false, "c d b a"},
        {SortField::lastActivity, true, "a b c d"},
        {SortField::messages, false, "d c a b"},
        {SortField::messages, true, "b c a d"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(sorted(records, Sort{c.field, c.ascending}, QLocale(QLocale::English))), split(c.order))
            << SortFields::toRaw(c.field).toStdString() << " " << c.ascending;
    EXPECT_TRUE(sorted({}, Sort::byRecency()).empty());
}

TEST(HistoryGroups, DaysInTheZone)
{
    const QTimeZone paris("Europe/Paris");
    // Midnight in Paris is 23:00 UTC the day before in winter. Grouping by UTC days would put
    // "after" together with "before" and leave "later" alone, so the expected groups hold only if
    // the zone is used.
    const QDateTime midnight(QDate(2026, 12, 26), QTime(0, 0), paris);
    auto r = [&](const char *id, qint64 offset) {
        SessionRecord x = rec(id, "t", 0);
        x.lastActivityAt = midnight.addSecs(offset).toUTC();
        return x;
    };
    const auto groups = groupByDay({r("before", -1), r("after", 1), r("later", 3600), r("yesterday", -7200)}, paris);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].day, midnight);
    EXPECT_EQ(ids(groups[0].records), split("later after"));
    EXPECT_EQ(groups[1].day, midnight.addDays(-1));
    EXPECT_EQ(ids(groups[1].records), split("before yesterday"));
    EXPECT_TRUE(groupByDay({}, paris).empty());
}

TEST(ResumeCommands, BuildAndReadBack)
{
    struct Case {
        Provider provider;
        const char *id;
        std::optional<QString> command;
    };
    // Ids are trimmed and put in single quotes; a blank id gives no command. A quote inside the id
    // closes the string, adds an escaped quote and opens it again.
    const std::vector<Case> cases = {
        {Provider::claude, "0b1c2d3e-4f50", QStringLiteral("claude --resume '0b1c2d3e-4f50'")},
        {Provider::codex, "abc", QStringLiteral("codex resume 'abc'")},
        {Provider::gemini, "  g-1 \n", QStringLiteral("gemini --resume 'g-1'")},
        {Provider::claude, "it's", QStringLiteral("claude --resume 'it'\\''s'")},
        {Provider::codex, " \t", std::nullopt},
        {Provider::codex, "", std::nullopt},
    };
    for (const Case &c : cases) {
        SessionRecord r = rec(c.id, "t", 0);
        r.provider = c.provider;
        const auto command = resumeCommand(r);
        EXPECT_EQ(command, c.command) << c.id;
        // Only ids without a quote are read back; for the others the built text alone is compared.
        if (command && !QString::fromUtf8(c.id).contains(u'\'')) {
            EXPECT_EQ(resumeIdentifier(*command), r.id.trimmed()) << c.id;
        }
    }
}

TEST(ResumeCommands, Identifier)
{
    // Words before the program name are passed over, but without a program there is no id. A flag
    // takes the next word as its value: in "codex --flag resume abc" the word resume belongs to
    // --flag, and a second resume is needed. The first resume flag decides, so "-r --fast" ends
    // the search. Spaces and tabs separate words, a newline does not, and an unclosed quote runs
    // to the end.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("env A=1 claude --model x --resume abc"), QStringLiteral("abc")},
        {QStringLiteral("claude --resume"), std::nullopt},
        {QStringLiteral("claude -r --fast --resume abc"), std::nullopt},
        {QStringLiteral("resume abc"), std::nullopt},
        {QStringLiteral("codex --flag resume abc"), std::nullopt},
        {QStringLiteral("codex --flag resume resume abc"), QStringLiteral("abc")},
        {QStringLiteral("codex resume x"), QStringLiteral("x")},
        {QStringLiteral("claude --resume ''"), std::nullopt},
        {QStringLiteral("claude --resume \"a b\""), QStringLiteral("a b")},
        {QStringLiteral("claude --resume 'a\"b'"), QStringLiteral("a\"b")},
        {QStringLiteral("claude\n--resume abc"), std::nullopt},
        {QStringLiteral("claude --resume=abc"), std::nullopt},
        {QStringLiteral("claude \t -r   'open"), QStringLiteral("open")},
        {QStringLiteral("claude --resume a\\ b"), QStringLiteral("a\\")},
    };
    for (const auto &[command, id] : cases)
        EXPECT_EQ(resumeIdentifier(command), id) << command.toStdString();
}
