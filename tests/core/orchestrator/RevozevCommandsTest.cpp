/*
 * Checks the rules that turn what was found in a project folder into build, test and dev commands,
 * an install step and the context text for the agents. A probe value holds the findings, so the
 * tests fill in its flags directly and need no files on disk. The commands are also taken through
 * JSON and back, and the context is compared as exact text, including its cuts and blank lines.
 */
#include "core/orchestrator/RevozevCommands.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

namespace Rules = RevozevProjectRules;

const QByteArray kAllScripts = R"({"scripts":{"build":"tsc","test":"vitest","dev":"vite"}})";

RevozevProjectProbe node(const QByteArray &packageJson)
{
    RevozevProjectProbe probe;
    probe.packageJson = true;
    probe.packageJsonContents = packageJson;
    return probe;
}

TEST(RevozevCommands, DetectedFromWellKnownFiles)
{
    using C = RevozevCommands;
    RevozevProjectProbe script = node(kAllScripts);
    script.buildScript = true;
    RevozevProjectProbe swift = node(kAllScripts);
    swift.swiftPackage = true;
    RevozevProjectProbe both;
    both.buildScript = true;
    both.swiftPackage = true;
    RevozevProjectProbe pnpm = node(R"({"scripts":{"test":0}})");
    pnpm.pnpmLock = true;
    RevozevProjectProbe unreadable = node({});
    // The file is marked as present but has no contents, so no npm command may come from it and
    // the Swift package still supplies its own.
    unreadable.packageJsonContents.reset();
    unreadable.swiftPackage = true;
    // The build script wins the build slot, then the Swift package, then the package.json scripts.
    // With both a build script and a Swift package, the test slot stays empty and does not become
    // "swift test". For a package.json script only the key matters: "test":0 still gives "pnpm
    // test". Scripts in an array, or text that is not JSON, give nothing.
    const std::pair<RevozevProjectProbe, C> cases[] = {
        {script, {"./build.sh", "npm run test", "npm run dev"}},
        {swift, {"swift build", "swift test", "npm run dev"}},
        {both, {"./build.sh", std::nullopt, std::nullopt}},
        {pnpm, {std::nullopt, "pnpm test", std::nullopt}},
        {node(R"({"name":"x"})"), {}},
        {node(R"({"scripts":["dev"]})"), {}},
        {node("not json"), {}},
        {unreadable, {"swift build", "swift test", std::nullopt}},
        {RevozevProjectProbe{}, {}},
    };
    for (const auto &[probe, expected] : cases)
        EXPECT_EQ(Rules::commands(probe), expected) << expected.build.value_or("-").toStdString();
}

TEST(RevozevCommands, NodeInstallComesFirstWhileDependenciesAreMissing)
{
    // Both lock files are set to show that pnpm wins over yarn.
    RevozevProjectProbe pnpm = node("{}");
    pnpm.pnpmLock = true;
    pnpm.yarnLock = true;
    RevozevProjectProbe yarn = node("{}");
    yarn.yarnLock = true;
    RevozevProjectProbe installed = pnpm;
    // Once nodeBin is set the command comes back unchanged, just as it does without a
    // package.json. Otherwise the install is joined with &&, so the command runs only if the
    // install succeeded.
    installed.nodeBin = true;
    EXPECT_EQ(Rules::withNodeInstall("npm run build", pnpm), "pnpm install && npm run build");
    EXPECT_EQ(Rules::withNodeInstall("make", yarn), "yarn install && make");
    EXPECT_EQ(Rules::withNodeInstall("make", node("{}")), "npm install && make");
    EXPECT_EQ(Rules::withNodeInstall("make", installed), "make");
    EXPECT_EQ(Rules::withNodeInstall("make", RevozevProjectProbe{}), "make");
}

TEST(RevozevCommands, Json)
{
    const RevozevCommands commands{"make", std::nullopt, "make dev"};
    // An unset command is left out of the JSON and not written as null. Reading accepts null and
    // unknown keys, but a value of the wrong type fails the whole read.
    EXPECT_EQ(toJson(commands), QJsonDocument::fromJson(R"({"build":"make","dev":"make dev"})").object());
    EXPECT_EQ(revozevCommandsFromJson(toJson(commands)), commands);
    EXPECT_EQ(revozevCommandsFromJson(QJsonDocument::fromJson(R"({"test":null,"other":1})").object()),
              RevozevCommands{});
    EXPECT_EQ(revozevCommandsFromJson(QJsonDocument::fromJson(R"({"test":3})").object()), std::nullopt);
}

// Numbers the lines from 0 and adds no final line break: lines(3, "f") gives "f0\nf1\nf2".
QString lines(int count, const char *stem)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(i);
    return list.join(u'\n');
}

TEST(RevozevCommands, ContextFileListIsCutAtTwoThousand)
{
    // The final line break must not count as another file, or these 2000 names would already be
    // reported as truncated.
    const QString exact = Rules::context("/r", lines(2000, "f") + u'\n', {}, {}, {});
    EXPECT_TRUE(exact.startsWith("Repository: /r\nFiles (2000 total):\nf0\nf1\n"));
    EXPECT_TRUE(exact.endsWith("\nf1999"));

    const QString over = Rules::context("/r", lines(2001, "f"), {}, {}, {});
    // The header gives the full count of 2001, while the list stops after 2000 names, at f1999.
    EXPECT_TRUE(over.startsWith("Repository: /r\nFiles (2001 total, truncated):\nf0\n"));
    EXPECT_TRUE(over.endsWith("\nf1999"));

    EXPECT_EQ(Rules::context("/r", {}, {}, {}, {}), "Repository: /r\nFiles (0 total):\n");
}

TEST(RevozevCommands, ContextConventionsCommitsAndLessons)
{
    // Blank lines in the file list are neither counted nor shown. Of the 1000 convention lines the
    // first 400 stay, and an empty convention file keeps its heading. The commit text keeps its
    // own final line break, which is why three line breaks come before the lessons.
    const QString text = Rules::context("/r", "a\n\nb\n", {{"CLAUDE.md", lines(1000, "c")}, {"AGENTS.md", ""}},
                                        "abc123 First\n", "Keep zones small");
    EXPECT_EQ(text, "Repository: /r\nFiles (2 total):\na\nb\n\nCLAUDE.md (project conventions):\n" + lines(400, "c")
                        + "\n\nAGENTS.md (project conventions):\n\n\nRecent commits:\nabc123 First\n"
                          "\n\nLessons from previous Revozev runs on this repository:\nKeep zones small");
}

} // namespace
} // namespace kavrit::test
