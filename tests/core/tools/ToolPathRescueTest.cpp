/*
 * Checks how folders holding agent programs are found and added to a PATH. The functions fit one
 * after another: candidates lists folders to look in, hosting keeps those with an agent, missing
 * drops those a PATH already has, and appending or shellPrelude adds folders to an environment
 * list or as shell code. Listings and lookups come in as callbacks, so most tests answer from maps
 * and lambdas; the last one also runs real shells.
 */
#include "core/tools/ToolPathRescue.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Empty parts are skipped, so "" gives an empty list, and PATH entries can keep their colons.
QStringList split(const char *text) { return QString::fromUtf8(text).split(QLatin1Char('|'), Qt::SkipEmptyParts); }

} // namespace

TEST(ToolPathRescue, NumericCompareOrdersDigitRunsAsNumbers)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    // Digit runs compare by value: as text, v9 would rank above v20 and 1.2 above 1.10. Leading
    // zeros do not count, and where one string begins the other, the shorter comes first.
    const Case cases[] = {
        {"v22.1.0", "v20.11.1", 1}, {"v20.11.1", "v9.0.0", 1}, {"9", "10", -1},
        {"1.2", "1.10", -1},       {"007", "7", 0},           {"abc", "abd", -1},
        {"v1", "v1.0", -1},        {"", "", 0},               {"10a", "10b", -1},
    };
    for (const Case &c : cases) {
        const int r = ToolPathRescue::numericCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ToolPathRescue, CandidatesListNewestNodeVersionsThenFixedFolders)
{
    const QMap<QString, QStringList> listing = {
        {QStringLiteral("/h/.nvm/versions/node"),
         {QStringLiteral("v9.0.0"), QStringLiteral("v22.1.0"), QStringLiteral("v20.11.1")}},
        {QStringLiteral("/h/.fnm/node-versions"), {QStringLiteral("v18.0.0")}},
        {QStringLiteral("/h/.local/share/fnm/node-versions"), {QStringLiteral("v18.17.0"), QStringLiteral("v20.5.1")}},
    };
    const QStringList got = ToolPathRescue::candidates(
        QStringLiteral("/h"), [&](const QString &root) { return listing.value(root); });
    // Versions are sorted within one root, not across roots: v18.0.0 of the second stands before
    // v20.5.1 of the third. The fnm roots have their bin one level deeper, under installation. The
    // ten folders from .volta on do not depend on the listing, which gives the 10 counted below.
    const QStringList want = {
        QStringLiteral("/h/.nvm/versions/node/v22.1.0/bin"),
        QStringLiteral("/h/.nvm/versions/node/v20.11.1/bin"),
        QStringLiteral("/h/.nvm/versions/node/v9.0.0/bin"),
        QStringLiteral("/h/.fnm/node-versions/v18.0.0/installation/bin"),
        QStringLiteral("/h/.local/share/fnm/node-versions/v20.5.1/installation/bin"),
        QStringLiteral("/h/.local/share/fnm/node-versions/v18.17.0/installation/bin"),
        QStringLiteral("/h/.volta/bin"),
        QStringLiteral("/h/.bun/bin"),
        QStringLiteral("/h/Library/pnpm"),
        QStringLiteral("/h/.local/share/pnpm"),
        QStringLiteral("/h/.yarn/bin"),
        QStringLiteral("/h/.npm-global/bin"),
        QStringLiteral("/h/.local/bin"),
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
        QStringLiteral("/usr/local/bin"),
    };
    EXPECT_EQ(got, want);
    // An unreadable root lists nothing.
    EXPECT_EQ(ToolPathRescue::candidates(QStringLiteral("/h"), nullptr).size(), 10);
}

TEST(ToolPathRescue, HostingKeepsFoldersWithAnAgentOnceInOrder)
{
    QStringList asked;
    const auto hosts = [&](const QString &folder, const QString &exe) {
        asked.append(folder + QLatin1Char(':') + exe);
        return (folder == QStringLiteral("/a") && exe == QStringLiteral("gemini"))
            || (folder == QStringLiteral("/c") && exe == QStringLiteral("claude"));
    };
    const QStringList got = ToolPathRescue::hosting(split("/a|/b|/c|/a|/c|/b"), hosts);
    EXPECT_EQ(got, split("/a|/c"));
    // A folder seen before, with or without an agent, is not asked about again.
    EXPECT_EQ(asked.size(), 7);
    // Binaries are tried in their order and the search stops at the first hit.
    EXPECT_EQ(asked.mid(0, 3), split("/a:claude|/a:codex|/a:gemini"));
    // Question seven is the first about /c: /a took three up to its hit on gemini, and /b three
    // without one.
    EXPECT_EQ(asked.mid(6, 1), split("/c:claude"));
}

TEST(ToolPathRescue, MissingComparesPathComponentsExactly)
{
    struct Case {
        const char *folders;
        const char *path;
        const char *want;
    };
    // Only an exact component counts as present, so /d/ does not stand for /d. Folders come back
    // in the order given.
    const Case cases[] = {
        {"/d", "/usr/bin::/bin", "/d"},
        {"/d|/e", "/e:/d", ""},
        {"/d", "/d/:/x", "/d"},
        {"/b|/a", "", "/b|/a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToolPathRescue::missing(split(c.folders), QString::fromUtf8(c.path)), split(c.want)) << c.path;
}

TEST(ToolPathRescue, AppendingCompletesTheFirstPathEntry)
{
    struct Case {
        const char *folders;
        const char *environment;
        const char *want;
    };
    const Case cases[] = {
        // Empty components disappear when something is appended.
        {"/d", "A=1|PATH=/usr/bin::/bin|B=2", "A=1|PATH=/usr/bin:/bin:/d|B=2"},
        // Nothing to add: the entry keeps its text exactly.
        {"", "PATH=/usr/bin::/bin", "PATH=/usr/bin::/bin"},
        // No PATH entry: one is appended last with the system folders first.
        {"/d|/e", "A=1", "A=1|PATH=/usr/bin:/bin:/usr/sbin:/sbin:/d:/e"},
        // Only the first PATH entry changes.
        {"/d", "PATH=/x|PATH=/y", "PATH=/x:/d|PATH=/y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToolPathRescue::appending(split(c.folders), split(c.environment)), split(c.want))
            << c.environment;
}

TEST(ToolPathRescue, ShellPreludeAppendsOnlyMissingFoldersAndQuotesThem)
{
    EXPECT_TRUE(ToolPathRescue::shellPrelude({}).isEmpty());
    // A ' in a folder closes the quoted string, adds an escaped quote and opens it again. The
    // colons around $PATH make zq_d match a whole component, so /a is not found in /ab, and the
    // quotes in the pattern keep wildcards in a folder name literal.
    EXPECT_EQ(ToolPathRescue::shellPrelude({QStringLiteral("/a"), QStringLiteral("/b'c")}),
              QStringLiteral("for zq_d in '/a' '/b'\\''c'; do case \":$PATH:\" in *\":$zq_d:\"*) ;; *) "
                             "PATH=\"$PATH:$zq_d\";; esac; done; export PATH; unset zq_d; "));
    // Left unquoted, the $( ) part would be run and the spaces would split the name; the exact
    // output below shows that the folder came through as plain text.
    const QString odd = QStringLiteral("/tmp/it's $(touch pwned) \"x\"");
    const QString prelude =
        ToolPathRescue::shellPrelude({QStringLiteral("/usr/bin"), odd, QStringLiteral("/opt/new")});
    // Login shells are bash or zsh as often as sh: the prelude must mean the same to each.
    for (const char *name : {"sh", "bash", "zsh"}) {
        const QString shell = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (shell.isEmpty())
            continue;
        QProcess sh;
        // The shell is started with PATH as its one variable, and the expected output begins with
        // that value.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        sh.setProcessEnvironment(env);
        sh.start(shell, {QStringLiteral("-c"), prelude + QStringLiteral("printf '%s' \"$PATH\"")});
        ASSERT_TRUE(sh.waitForFinished(10000)) << name;
        EXPECT_EQ(sh.exitCode(), 0) << name << sh.readAllStandardError().constData();
        // /usr/bin was already there and is not repeated; the other two follow in the order given.
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()),
                  QStringLiteral("/usr/bin:/bin:") + odd + QStringLiteral(":/opt/new"))
            << name;
    }
}
