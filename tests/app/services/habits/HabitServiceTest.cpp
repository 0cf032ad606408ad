/*
 * Runs a real HabitService against a temporary home folder: transcripts are written as files,
 * refresh() mines them into suggestions, and draftSkill() starts a shell script that stands on
 * PATH as claude and codex. The script and the tests talk through files under the home folder, so
 * a test can read which arguments and prompt a run got and whether its process still lives. The
 * service works in the background, so tests call it, wait with waitUntil() and then compare its
 * state. Services built from options() in one test share one cache file, which is how a second
 * launch is played out.
 */
#include "app/base/FeatureUsage.h"
#include "app/services/habits/HabitService.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include <sys/stat.h>

namespace kavrit {

// Readable failures: gtest finds this by the value's namespace.
inline void PrintTo(const HabitService::Progress &progress, std::ostream *out)
{
    *out << progress.done << "/" << progress.total;
}

} // namespace kavrit

namespace kavrit::test {
namespace {

using Kind = HabitService::DraftState::Kind;

// One user prompt as a transcript line. Prompt and folder go into the JSON unescaped, so a prompt
// with a quote, a backslash or a line break would give a broken line.
QByteArray claudeLine(const QString &prompt, const char *cwd = "/w/app")
{
    return QByteArray(R"({"type":"user","cwd":")") + cwd + R"(","message":{"role":"user","content":")" + prompt.toUtf8()
        + R"("},"timestamp":"2026-03-01T10:00:00.000Z"})" + "\n";
}

// The fake writer: records its arguments and prompt, then answers as the examples' mode word
// says. "fast" prints the answer file, "garbage" no object, "hang" waits until stopped and then
// answers late, "wait" waits until stopped.
constexpr const char *kFakeWriter = R"SH(#!/bin/sh
d="$HOME/runs"; mkdir -p "$d"
n=$(ls "$d" | grep -c '^pid-'); n=$((n+1))
echo $$ > "$d/pid-$n"
printf '%s\n' "$@" > "$d/argv-$n"
prompt=$(cat)
printf '%s' "$prompt" > "$d/prompt-$n"
case "$prompt" in
*mode-fast*) cat "$HOME/answers/$(basename "$0")" ;;
*mode-garbage*) echo '{"type":"result","subtype":"success","is_error":false,"result":"I cannot."}'; echo 'stack trace' >&2; exit 3 ;;
*mode-hang*) trap 'sleep 0.5; cat "$HOME/answers/stale"; exit 0' TERM; sleep 30 & wait ;;
*mode-wait*) sleep 30 & wait ;;
esac
)SH";

// Run numbers link the helpers to the script: the script counts the pid files already there and
// takes the next number, so the first run is 1. Two runs must not start at the same moment, so
// tests wait for one to have begun or ended before they start the next.
class HabitServiceTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        // Tests compare the whole dismissed list and exact use counts, so values left in the
        // settings by an earlier test would make them fail.
        QSettings().remove(QStringLiteral("habits.dismissed"));
        QSettings().remove(QStringLiteral("usage.features"));
        for (const char *cli : {"claude", "codex"}) {
            const QString path = env.path(QStringLiteral("bin/") + QLatin1String(cli));
            ASSERT_TRUE(writeFile(path, kFakeWriter));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The draft has to be dug out of this: prose on both sides of the object, braces inside a
        // string, a name with capitals and a space, a description with outer spaces. It must come
        // out as "write-changelog", "Writes the entry." and "Steps {1}."
        const QString good = QStringLiteral(
            R"(Sure. {"name": "Write Changelog", "description": " Writes the entry. ", "instructions": "Steps {1}."} Done.)");
        // Makes a JSON string value: the text is put in an array, written compactly as ["..."],
        // and the two brackets are cut off. What stays is quoted and escaped, so it can be pasted
        // into the answer lines below.
        const QString escaped = QString::fromUtf8(QJsonDocument(QJsonArray{good}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        ASSERT_TRUE(writeFile(env.home() + "/answers/claude",
                              R"({"type":"system","subtype":"init"})" "\n"
                              R"({"type":"result","subtype":"success","is_error":false,"result":)" + escaped.toUtf8() + "}\n"));
        ASSERT_TRUE(writeFile(env.home() + "/answers/codex",
                              R"({"type":"thread.started","thread_id":"t"})" "\n"
                              R"({"type":"item.completed","item":{"type":"agent_message","text":)" + escaped.toUtf8() + "}}\n"
                              R"({"type":"turn.completed","usage":{}})" "\n"));
        // A complete, valid draft, so that accepting it after a cancel would show up as a ready
        // state and not be lost as a parse failure.
        ASSERT_TRUE(writeFile(env.home() + "/answers/stale",
                              R"({"type":"result","is_error":false,"result":"{\"name\":\"stale\",\"description\":\"d\",\"instructions\":\"i\"}"})" "\n"));
    }

    HabitService::Options options()
    {
        HabitService::Options o;
        o.cacheFile = env.dataDir() + "/habits.json";
        const QString bin = env.path(QStringLiteral("bin"));
        // The lambda holds its own copy of the folder, since it is called after options() has
        // returned. It keeps the process's environment, with the HOME the script needs to find its
        // files, and puts bin first on PATH, so the scripts are found before an installed claude
        // or codex.
        o.environment = [bin] {
            QMap<QString, QString> e;
            const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
            for (const QString &k : own.keys())
                e.insert(k, own.value(k));
            e.insert(QStringLiteral("PATH"), bin + u':' + e.value(QStringLiteral("PATH")));
            return e;
        };
        return o;
    }

    // The mode word goes into the first example because the examples become part of the prompt,
    // and the prompt is what the script looks at to choose its behaviour. The id is the key for
    // draftState(), so clusters with one id share one draft.
    static HabitCluster cluster(const char *id, const char *mode)
    {
        HabitCluster c;
        c.id = QLatin1String(id);
        c.title = QStringLiteral("write the changelog");
        c.examples = {QStringLiteral("write the changelog ") + QLatin1String(mode), QStringLiteral("write a changelog entry")};
        c.occurrences = 3;
        c.sessions = 2;
        return c;
    }

    static WorkerCLI writer(const char *id) { return *WorkerCatalog::cli(QLatin1String(id)); }

    QString run(int n, const char *what) const
    {
        return QString::fromUtf8(readFile(env.home() + QStringLiteral("/runs/%1-%2").arg(QLatin1String(what)).arg(n)));
    }

    // Whether the process a fake run wrote its id for has ended (reaped or a zombie).
    bool ended(int n) const
    {
        // A stat line reads like "412 (claude) S 1": the state letter stands two characters after
        // the closing bracket. The last bracket is searched for, as the process name may hold
        // brackets itself. With no stat file close is -1, which counts as ended; an empty pid
        // means that the run has not begun, and that does not.
        const QString pid = run(n, "pid").trimmed();
        const QByteArray stat = readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        const qsizetype close = stat.lastIndexOf(')');
        return pid.isEmpty() ? false : !(close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z');
    }

    // The prompt file is the last one the script writes before it acts on the mode word, so once
    // it exists the run has its number and has read its input to the end.
    bool started(int n) const { return QFileInfo::exists(env.home() + QStringLiteral("/runs/prompt-%1").arg(n)); }

    void writeHabitTranscripts()
    {
        ASSERT_TRUE(writeFile(env.home() + "/.claude/projects/-w-app/one.jsonl",
                              claudeLine("write the changelog entry") + claudeLine("write a changelog entry")));
        ASSERT_TRUE(writeFile(env.home() + "/.claude/projects/-w-app/two.jsonl", claudeLine("write the changelog entries")));
    }
};

// A scan's threads report as they finish, which is not always the order they counted in: a
// report behind the one shown is not shown.
TEST_F(HabitServiceTest, ProgressReportedOutOfOrderOnlyGoesForward)
{
    HabitService::Options o = options();
    o.scan = [](const HabitCorpus &corpus, const std::vector<HabitScanner::File> &, const HabitScanner::ProgressCallback &progress) {
        // Joining each thread before the next one starts fixes the order, while the calls still
        // come from other threads. The 8 falls behind 16 and the second 16 behind 24, so 16, 24
        // and 32 remain.
        for (const int done : {16, 8, 24, 16, 32})
            std::thread([&] { progress(done, 32); }).join();
        return corpus;
    };
    HabitService habits(o);
    std::vector<HabitService::Progress> seen;
    QObject::connect(&habits, &HabitService::progressChanged, [&] {
        if (habits.progress())
            seen.push_back(*habits.progress());
    });
    habits.refresh();
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    EXPECT_EQ(seen, (std::vector<HabitService::Progress>{{16, 32}, {24, 32}, {32, 32}}));
    EXPECT_FALSE(habits.progress());
}

TEST_F(HabitServiceTest, ScansMinesAndKeepsTheCorpusOwnerOnly)
{
    writeHabitTranscripts();
    // With the two Claude files this makes 20 files, enough for several reports: 8, 16 and the
    // closing 20. These 18 hold no prompt, so they raise the session count but not the prompt
    // count.
    for (int i = 0; i < 18; ++i)
        ASSERT_TRUE(writeFile(env.home() + QStringLiteral("/.codex/sessions/2026/03/01/r%1.jsonl").arg(i), "{}\n"));
    HabitService habits(options());
    std::vector<HabitService::Progress> seen;
    QObject::connect(&habits, &HabitService::progressChanged, [&] {
        if (habits.progress())
            seen.push_back(*habits.progress());
    });
    QSignalSpy scanning(&habits, &HabitService::scanningChanged);
    habits.refresh();
    habits.refresh();   // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_EQ(seen, (std::vector<HabitService::Progress>{{8, 20}, {16, 20}, {20, 20}}));
    EXPECT_FALSE(habits.progress());
    ASSERT_EQ(habits.suggestions().size(), 1u);
    EXPECT_EQ(habits.suggestions()[0].occurrences, 3);
    EXPECT_EQ(habits.sessionCount(), 20);
    EXPECT_EQ(habits.promptCount(), 3);

    const QString cache = options().cacheFile;
    ASSERT_TRUE(QFileInfo::exists(cache));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cache).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nothing new: the file is not written.
    ASSERT_TRUE(QFile::remove(cache));
    // With the cache removed, a write cannot go unnoticed: the file only comes back if this scan
    // saves it.
    habits.refresh();
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    EXPECT_FALSE(QFileInfo::exists(cache));
    // One prompt more: it is.
    QFile more(env.home() + "/.claude/projects/-w-app/two.jsonl");
    ASSERT_TRUE(more.open(QIODevice::Append));
    more.write(claudeLine("write the changelog for the release"));
    more.close();
    habits.refresh();
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    EXPECT_EQ(habits.promptCount(), 4);
    ASSERT_TRUE(QFileInfo::exists(cache));

    // A second launch reads the cache off the GUI thread: refresh returns before it is
    // decoded, and the cached habits show before the scan ends.
    HabitService again(options());
    // Keeps the answer for the first suggestionsChanged only. A later signal, sent after the scan,
    // must not replace it, or the early showing of the cached habits could not be proved.
    std::optional<bool> scanningWhenShown;
    QObject::connect(&again, &HabitService::suggestionsChanged, [&] {
        if (!scanningWhenShown)
            scanningWhenShown = again.scanning();
    });
    again.refresh();
    EXPECT_TRUE(again.suggestions().empty());
    EXPECT_EQ(again.promptCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return !again.scanning(); }));
    EXPECT_EQ(scanningWhenShown, std::optional(true));
    EXPECT_EQ(again.suggestions(), habits.suggestions());
    EXPECT_EQ(again.promptCount(), 4);
}

TEST_F(HabitServiceTest, CorruptCacheIsKeptAsideAndRebuilt)
{
    writeHabitTranscripts();
    const QString cache = options().cacheFile;
    ASSERT_TRUE(writeFile(cache, "{\"version\":1,\"entries\":"));
    HabitService habits(options());
    QSignalSpy kept(&habits, &HabitService::cacheKeptAside);
    habits.refresh();
    ASSERT_TRUE(waitUntil([&] { return kept.count() == 1; }));
    const QString keptAs = kept.at(0).at(1).toString();
    EXPECT_EQ(readFile(keptAs), "{\"version\":1,\"entries\":");
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    EXPECT_EQ(habits.suggestions().size(), 1u);
    EXPECT_TRUE(habitCorpusFromJson(readFile(cache)));
}

TEST_F(HabitServiceTest, DismissedHabitsStayAway)
{
    writeHabitTranscripts();
    HabitService habits(options());
    habits.refresh();
    ASSERT_TRUE(waitUntil([&] { return !habits.scanning(); }));
    ASSERT_EQ(habits.suggestions().size(), 1u);
    const HabitCluster c = habits.suggestions()[0];
    // An id that no suggestion has is recorded and counted all the same. It gives the stored list
    // a second entry, and with that an order to check.
    habits.dismiss(HabitCluster{"0a", {}, {}, 0, 0, {}, {}, {}, 0});
    habits.dismiss(c);
    EXPECT_TRUE(habits.suggestions().empty());
    QStringList sorted{QStringLiteral("0a"), c.id};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(QSettings().value("habits.dismissed").toStringList(), sorted);
    EXPECT_EQ(featureUseCount("habit_dismiss"), 2);

    // A new service knows of the dismissal only through the settings. Its prompt count is still 3,
    // so the prompts are mined as before and just the suggestion is held back.
    HabitService later(options());
    later.refresh();
    ASSERT_TRUE(waitUntil([&] { return !later.scanning(); }));
    EXPECT_TRUE(later.suggestions().empty());
    EXPECT_EQ(later.promptCount(), 3);
}

TEST_F(HabitServiceTest, DraftsWithClaudeAndCodex)
{
    HabitService habits(options());
    const HabitCluster c = cluster("c1", "mode-fast");
    // Gemini has no one-shot answer mode: nothing happens.
    habits.draftSkill(c, writer("gemini"));
    EXPECT_TRUE(habits.drafts().isEmpty());

    habits.draftSkill(c, writer("claude"));
    ASSERT_TRUE(habits.draftState("c1"));
    EXPECT_EQ(*habits.draftState("c1"), (HabitService::DraftState{Kind::drafting, "Claude Code", {}, {}, {}}));
    EXPECT_EQ(featureUseCount("habit_draft"), 1);
    ASSERT_TRUE(waitUntil([&] { return habits.draftState("c1")->kind == Kind::ready; }));
    EXPECT_EQ(habits.draftState("c1")->draft,
              (SkillDraft{"write-changelog", "Writes the entry.", "Steps {1}."}));
    EXPECT_EQ(habits.reviewing(), c);
    EXPECT_EQ(run(1, "prompt"), SkillDraft::prompt(c));
    // The script's arguments leave out the program, so mid(1) drops it from the expected list too.
    // The file ends with a line break, so splitting leaves an empty last item after the 12
    // arguments; taking the first 12 cuts it off.
    EXPECT_EQ(run(1, "argv").split(u'\n').mid(0, 12),
              writer("claude").answerArguments(SkillDraft::systemPrompt())->mid(1));

    // Ready: drafting again reopens the sheet, with no new run.
    habits.setReviewing(std::nullopt);
    habits.draftSkill(c, writer("claude"));
    EXPECT_EQ(habits.reviewing(), c);
    EXPECT_FALSE(started(2));

    const HabitCluster x = cluster("c2", "mode-fast");
    habits.draftSkill(x, writer("codex"));
    EXPECT_EQ(habits.draftState("c2")->cli, QStringLiteral("Codex"));
    ASSERT_TRUE(waitUntil([&] { return habits.draftState("c2")->kind == Kind::ready; }));
    EXPECT_EQ(habits.draftState("c2")->draft.name, QStringLiteral("write-changelog"));
    EXPECT_EQ(run(2, "argv").split(u'\n').mid(0, 5), (QStringList{"exec", "--json", "--skip-git-repo-check", "-s", "read-only"}));
}

TEST_F(HabitServiceTest, AnAnswerWithoutADraftFailsAndMayBeRetried)
{
    HabitService habits(options());
    const HabitCluster c = cluster("c1", "mode-garbage");
    habits.draftSkill(c, writer("claude"));
    ASSERT_TRUE(waitUntil([&] { return habits.draftState("c1")->kind == Kind::failed; }));
    EXPECT_FALSE(habits.reviewing());
    habits.draftSkill(c, writer("codex"));
    // The retry replaces the failure at once. Without this check the wait below could be met by
    // the first failure.
    EXPECT_EQ(habits.draftState("c1")->kind, Kind::drafting);
    ASSERT_TRUE(waitUntil([&] { return habits.draftState("c1")->kind == Kind::failed; }));
    EXPECT_TRUE(started(2));
}

TEST_F(HabitServiceTest, ACancelledRunTouchesNeitherTheStateNorTheRunThatReplacedIt)
{
    HabitService habits(options());
    // The first run answers late, after it is stopped; the second waits.
    HabitCluster c = cluster("c1", "mode-hang");
    habits.draftSkill(c, writer("claude"));
    ASSERT_TRUE(waitUntil([&] { return started(1); }));
    habits.cancelDraft(c);
    EXPECT_TRUE(habits.drafts().isEmpty());

    c.examples[0] = QStringLiteral("write the changelog mode-wait");
    habits.draftSkill(c, writer("claude"));
    ASSERT_TRUE(waitUntil([&] { return started(2); }));
    ASSERT_TRUE(waitUntil([&] { return ended(1); }));
    // Let the first run's end reach the service: a quick draft started after it ends after it.
    const HabitCluster other = cluster("c9", "mode-fast");
    habits.draftSkill(other, writer("claude"));
    ASSERT_TRUE(waitUntil([&] { return habits.draftState("c9")->kind == Kind::ready; }));
    // Had the stale answer been taken, c1 would be ready by now; had the first cancel reached the
    // wrong process, run 2 would have ended.
    ASSERT_TRUE(habits.draftState("c1"));
    EXPECT_EQ(habits.draftState("c1")->kind, Kind::drafting);
    EXPECT_FALSE(ended(2));

    // The second run's process is still held: cancelling stops it.
    habits.cancelDraft(c);
    EXPECT_TRUE(waitUntil([&] { return ended(2); }));
    EXPECT_FALSE(habits.draftState("c1"));
}

TEST_F(HabitServiceTest, InstallsIntoEveryTargetAndAsksBeforeReplacing)
{
    HabitService habits(options());
    QSignalSpy installed(&habits, &HabitService::skillInstalled);
    const HabitCluster c = cluster("c1", "mode-fast");
    const SkillDraft draft{"Write Changelog", "Writes \"the\" entry.", "1. Look.\n2. Write."};
    const QString claudeFile = env.home() + "/.claude/skills/write-changelog/SKILL.md";
    const QString codexFile = env.home() + "/.codex/skills/write-changelog/SKILL.md";

    EXPECT_EQ(habits.installSkill({"!!!", "d", "i"}, c, std::nullopt).error->kind, HabitService::InstallError::Kind::invalidName);
    EXPECT_FALSE(QFileInfo::exists(env.home() + "/.claude/skills"));

    // No ".codex": one file.
    EXPECT_EQ(habits.installTargets(draft.name, std::nullopt), QStringList{claudeFile});
    habits.setReviewing(c);
    const auto first = habits.installSkill(draft, c, std::nullopt);
    ASSERT_EQ(first.path, claudeFile);
    EXPECT_EQ(readFile(claudeFile), (SkillDraft{"write-changelog", draft.description, draft.instructions}.rendered().toUtf8()));
    EXPECT_EQ(*habits.draftState("c1"), (HabitService::DraftState{Kind::installed, {}, {}, claudeFile, "write-changelog"}));
    EXPECT_FALSE(habits.reviewing());
    EXPECT_EQ(installed.count(), 1);
    EXPECT_EQ(featureUseCount("habit_install"), 1);

    // With ".codex", two; the one under ".claude" is there already, so the install asks first.
    ASSERT_TRUE(QDir().mkpath(env.home() + "/.codex"));
    ASSERT_TRUE(writeFile(env.home() + "/.claude/skills/write-changelog/notes.txt", "mine"));
    EXPECT_EQ(habits.installTargets(draft.name, std::nullopt), (QStringList{claudeFile, codexFile}));
    const SkillDraft second{"write-changelog", "Newer.", "Other steps."};
    const auto asked = habits.installSkill(second, c, std::nullopt);
    ASSERT_TRUE(asked.error);
    EXPECT_EQ(asked.error->kind, HabitService::InstallError::Kind::exists);
    EXPECT_EQ(asked.error->existing, QStringList{claudeFile});
    // Existing files are looked for in all targets before the first is written, so the free codex
    // target stays empty too. Otherwise a refused install would leave the skill in one place only.
    EXPECT_FALSE(QFileInfo::exists(codexFile));
    // The last argument is the consent to replace. Only SKILL.md is rewritten: notes.txt beside it
    // stays, and the returned path is that of the first target.
    const auto replaced = habits.installSkill(second, c, std::nullopt, true);
    ASSERT_EQ(replaced.path, claudeFile);
    EXPECT_EQ(readFile(codexFile), second.rendered().toUtf8());
    EXPECT_EQ(readFile(claudeFile), second.rendered().toUtf8());
    EXPECT_EQ(readFile(env.home() + "/.claude/skills/write-changelog/notes.txt"), "mine");

    // Into a project, and a folder that cannot be made.
    const QString project = env.path("proj");
    ASSERT_TRUE(QDir().mkpath(project));
    EXPECT_EQ(habits.installSkill(second, c, project).path, project + "/.claude/skills/write-changelog/SKILL.md");
    ASSERT_TRUE(writeFile(env.path("flat") + "/.claude", "a file"));
    const auto blocked = habits.installSkill(second, c, env.path("flat"));
    ASSERT_TRUE(blocked.error);
    EXPECT_EQ(blocked.error->kind, HabitService::InstallError::Kind::write);
    EXPECT_FALSE(blocked.error->message.isEmpty());
}

} // namespace
} // namespace kavrit::test
