#include "core/orchestrator/WorkerCLI.h"

#include "core/chat/InstalledModels.h"

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using A = WorkerCLI::Autonomy;
using T = RevozevTier;

WorkerCLI known(const char *id)
{
    return *WorkerCatalog::cli(QString::fromLatin1(id));
}

// What an autonomous claude runs unasked besides its edits in the folder: no rule of ours names
// a file tool, which without a path would allow every path.
const QString kAll = QStringLiteral("Bash WebFetch");
// Careful's ask rule, which outranks any allow rule of the folder's or the user's, and its
// writes kept to the working folder whatever directories the folder's settings add.
const QString kAsk = QStringLiteral(R"({"permissions":{"ask":["Bash"],"blockWritesOutsideWorkingDirectories":true}})");
// codex's sandbox pinned, without a temporary folder of its own: nothing but the working folder
// is writable, whatever the folder's configuration says.
const QStringList kPins{"-c", "sandbox_workspace_write.writable_roots=[]",
                        "-c", "sandbox_workspace_write.exclude_slash_tmp=true",
                        "-c", "sandbox_workspace_write.exclude_tmpdir_env_var=true",
                        "-c", "sandbox_workspace_write.network_access=false",
                        "-c", R"(approvals_reviewer="user")"};

TEST(WorkerCli, HeadlessVectors)
{
    struct Case {
        const char *cli;
        std::optional<QString> model;
        A autonomy;
        QStringList expected;
    };
    const Case cases[] = {
        {"claude", std::nullopt, A::autonomous,
         {"claude", "-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "acceptEdits",
          "--allowedTools", kAll}},
        {"claude", "opus", A::careful,
         {"claude", "-p", "--output-format", "stream-json", "--verbose", "--model", "opus", "--permission-mode",
          "acceptEdits", "--settings", kAsk}},
        {"codex", std::nullopt, A::autonomous,
         QStringList{"codex", "exec", "--json", "--skip-git-repo-check", "-s", "workspace-write"} + kPins},
        // Careful writes its worktree too: read-only, its block could only fail.
        {"codex", "gpt-5.2", A::careful,
         QStringList{"codex", "exec", "--json", "--skip-git-repo-check", "-s", "workspace-write"} + kPins
             + QStringList{"-m", "gpt-5.2"}},
        // The empty prompt argument stays: the prompt itself comes on standard input.
        {"gemini", std::nullopt, A::autonomous,
         {"gemini", "-p", "", "-o", "stream-json", "--approval-mode", "yolo", "--skip-trust"}},
        {"gemini", "gemini-2.5-pro", A::careful,
         {"gemini", "-p", "", "-o", "stream-json", "--approval-mode", "auto_edit", "--skip-trust", "-m",
          "gemini-2.5-pro"}},
        // Agents that only read: no tool that writes or runs anything, nothing read outside the
        // folder, and none of the folder's own settings (its hooks), which the user has not
        // trusted yet.
        {"claude", std::nullopt, A::readOnly,
         {"claude", "-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "dontAsk", "--tools",
          "Read,Glob,Grep", "--setting-sources", "user"}},
        // Not even its sandboxed shell: a read-only sandbox still reads the home folder.
        {"codex", std::nullopt, A::readOnly,
         QStringList{"codex", "exec", "--json", "--skip-git-repo-check", "-s", "read-only", "--disable", "shell_tool",
                     "--disable", "unified_exec"}
             + kPins},
        {"gemini", std::nullopt, A::readOnly, {"gemini", "-p", "", "-o", "stream-json", "--approval-mode", "plan"}},
        // Writing its working folder alone: file tools, no shell, writes elsewhere refused.
        {"claude", std::nullopt, A::confined,
         {"claude", "-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "acceptEdits", "--tools",
          "Read,Edit,Write,Glob,Grep", "--setting-sources", "user", "--settings",
          R"({"permissions":{"blockWritesOutsideWorkingDirectories":true}})"}},
        // Not even its sandboxed shell: it edits with its patch tool.
        {"codex", std::nullopt, A::confined,
         QStringList{"codex", "exec", "--json", "--skip-git-repo-check", "-s", "workspace-write", "--disable", "shell_tool",
                     "--disable", "unified_exec"}
             + kPins},
        {"gemini", std::nullopt, A::confined, {"gemini", "-p", "", "-o", "stream-json", "--approval-mode", "auto_edit"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(known(c.cli).headlessArguments(c.model, c.autonomy), c.expected) << c.cli;
    const WorkerCLI other{"aider", "Aider", true, {}};
    EXPECT_TRUE(other.headlessArguments("m", A::autonomous).isEmpty());
}

// The same turns in a folder not trusted for them: each folder a TOML key of codex's, and
// gemini's shell-denying policies loaded.
TEST(WorkerCli, HeadlessVectorsInAnUntrustedFolder)
{
    WorkerCLI::Guard guard;
    guard.untrusted = QStringList{"/w/repo.wt/b", "/w/my \"repo\""};
    guard.geminiPolicies.own = "/data/policy.toml";
    const QString projects =
        R"(projects={"/w/repo.wt/b"={trust_level="untrusted"},"/w/my \"repo\""={trust_level="untrusted"}})";
    // Only a turn that edits is told to ask nothing; one that reads has exec refuse what would ask.
    const QStringList codexGuard = QStringList{"--disable", "shell_tool", "--disable", "unified_exec", "-c",
                                               R"(approval_policy="never")", "-c", projects}
        + kPins;
    const QStringList codexReading = QStringList{"--disable", "shell_tool", "--disable", "unified_exec", "-c", projects} + kPins;
    struct Case {
        const char *cli;
        A autonomy;
        QStringList expected;
    };
    const Case cases[] = {
        // A worker edits without a shell, whatever its autonomy.
        {"claude", A::careful,
         {"claude", "-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "acceptEdits", "--tools",
          "Read,Edit,Write,Glob,Grep", "--setting-sources", "user", "--settings",
          R"({"permissions":{"blockWritesOutsideWorkingDirectories":true}})"}},
        {"codex", A::autonomous, QStringList{"codex", "exec", "--json", "--skip-git-repo-check", "-s", "workspace-write"} + codexGuard},
        {"codex", A::readOnly, QStringList{"codex", "exec", "--json", "--skip-git-repo-check", "-s", "read-only"} + codexReading},
        {"gemini", A::autonomous,
         {"gemini", "-p", "", "-o", "stream-json", "--approval-mode", "auto_edit", "--skip-trust", "--admin-policy",
          "/data/policy.toml", "--policy", "/data/policy.toml"}},
        {"gemini", A::readOnly,
         {"gemini", "-p", "", "-o", "stream-json", "--approval-mode", "plan", "--admin-policy", "/data/policy.toml",
          "--policy", "/data/policy.toml"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(known(c.cli).headlessArguments(std::nullopt, c.autonomy, guard), c.expected) << c.cli;
    // exec's own options go before "resume" (the planner's session); a worker confined to its
    // folder starts afresh.
    const QStringList resumed = QStringList{"codex", "exec", "-s", "read-only"} + codexReading
        + QStringList{"resume", "T1", "--json", "--skip-git-repo-check", "-m", "gpt-5.2"};
    EXPECT_EQ(known("codex").resumeArguments("T1", "gpt-5.2", A::readOnly, guard), resumed);
    EXPECT_EQ(known("codex").resumeArguments("T1", std::nullopt, A::autonomous, guard), std::nullopt);
}

// Every headless turn the orchestrator starts, by role, for each CLI, in a trusted folder and in
// one the run may not run (after "Not now", or where the CLI does not trust it), started afresh
// and continued: only a worker in a trusted folder has a command tool, and a planner's codex its
// read-only shell there, the one way it reads the repository. Wherever a turn has none,
// no allow rule of the user's brings one back: claude's tool list leaves it out, codex's shell
// tools are off, gemini loads the policy that denies it. An untrusted folder's configuration
// stays out: claude takes the user's settings alone, codex takes the folders as untrusted.
TEST(WorkerCli, OnlyAWorkerInATrustedFolderCanRunACommand)
{
    const QStringList folders{"/w/repo.wt/b", "/w/repo"};
    const GeminiPolicies policies{"/data/policy.toml", {}, {}};
    const auto mayRun = [](const QString &cli, const QStringList &argv) {
        if (cli == QLatin1String("claude")) {
            const qsizetype tools = argv.indexOf("--tools");
            return tools < 0 || argv.value(tools + 1).contains("Bash");
        }
        if (cli == QLatin1String("codex"))
            return !argv.join(u' ').contains("--disable shell_tool --disable unified_exec");
        return !argv.contains("--policy");
    };
    const auto keepsFolderOut = [&](const QString &cli, const QStringList &argv, bool declined) {
        if (cli == QLatin1String("claude"))
            return argv.join(u' ').contains("--setting-sources user");
        if (cli == QLatin1String("codex"))
            return argv.contains(R"(projects={"/w/repo.wt/b"={trust_level="untrusted"},"/w/repo"={trust_level="untrusted"}})");
        // gemini applies a folder's settings only where its own list trusts it; after "Not now"
        // its variable holds even a folder the list trusts untrusted, and it goes past the question.
        return !declined || argv.contains("--skip-trust");
    };
    struct Role {
        const char *names;
        A (*autonomy)(const QString &cli);
        bool commands;
        bool explores = false;
    };
    const Role roles[] = {
        {"planner, re-planner", [](const QString &) { return A::readOnly; }, false, true},
        {"critic, judge, lessons", [](const QString &) { return A::readOnly; }, false},
        {"contracts", [](const QString &) { return A::confined; }, false},
        {"reviewer", WorkerAutonomy::reviewing, false},
        {"autonomous worker, fixer", [](const QString &) { return A::autonomous; }, true},
        {"careful worker, fixer", [](const QString &) { return A::careful; }, true},
    };
    for (const Role &role : roles)
        for (const char *id : {"claude", "codex", "gemini"})
            for (const char *state : {"trusted", "untrusted", "declined"}) {
                const bool trusted = state == std::string("trusted");
                const bool declined = state == std::string("declined");
                const WorkerCLI cli = known(id);
                const A autonomy = role.autonomy(cli.id);
                // Gemini's policies go to every turn that runs no command, as the service gives them.
                WorkerCLI::Guard guard;
                guard.explores = role.explores;
                if (!trusted)
                    guard.untrusted = folders;
                guard.declined = declined;
                if (!trusted || !role.commands)
                    guard.geminiPolicies = policies;
                QList<QStringList> vectors{cli.headlessArguments("m", autonomy, guard)};
                if (const auto resumed = cli.resumeArguments("S", "m", autonomy, guard))
                    vectors << *resumed;
                if (const auto forked = cli.forkArguments("S", "m", autonomy, guard))
                    vectors << *forked;
                for (const QStringList &argv : vectors) {
                    const std::string where = std::string(role.names) + " / " + id + " / " + state + ": "
                        + argv.join(u' ').toStdString();
                    const bool reads = role.explores && cli.id == QLatin1String("codex");
                    EXPECT_EQ(mayRun(cli.id, argv), (role.commands || reads) && trusted) << where;
                    EXPECT_TRUE(trusted || keepsFolderOut(cli.id, argv, declined)) << where;
                }
            }
}

// Every vector of claude's, headless (afresh, resumed, forked) and in a terminal, in a trusted
// folder and in one the run may not run: an allow rule of ours never names a file tool (without a
// path it would allow every path; the permission mode already allows the folder), and a careful
// worker carries the ask rule that has claude ask for each command whatever allow rule the
// folder's or the user's settings have.
TEST(WorkerCli, ClaudesRulesReachNoFurtherThanTheFolderAndCarefulAsksForEveryCommand)
{
    const WorkerCLI claude = known("claude");
    const QStringList pathless{"Read", "Edit", "Write", "Glob", "Grep", "MultiEdit", "NotebookEdit"};
    const auto allowRules = [](const QStringList &argv) {
        QStringList rules;
        for (qsizetype i = argv.indexOf("--allowedTools"); i >= 0; i = argv.indexOf("--allowedTools", i + 1))
            rules += argv.value(i + 1).split(u' ', Qt::SkipEmptyParts);
        return rules;
    };
    const auto asks = [&](const QStringList &argv) {
        const QStringList settings = argv.filter(QStringLiteral(R"("ask":["Bash"])"));
        return settings.size() == 1 && argv.value(argv.indexOf(settings.first()) - 1) == QLatin1String("--settings");
    };
    for (const A autonomy : {A::autonomous, A::careful, A::readOnly, A::confined})
        for (const bool trusted : {true, false}) {
            WorkerCLI::Guard guard;
            if (!trusted)
                guard.untrusted = QStringList{"/w/repo.wt/b", "/w/repo"};
            QList<QStringList> vectors{claude.headlessArguments("m", autonomy, guard),
                                       *claude.resumeArguments("S", "m", autonomy, guard),
                                       *claude.forkArguments("S", "m", autonomy, guard)};
            if (autonomy == A::autonomous || autonomy == A::careful)
                vectors << claude.terminalArguments("m", autonomy,
                                                    trusted ? std::nullopt
                                                            : std::optional(WorkerCLI::Untrusted{*guard.untrusted, {}}));
            for (const QStringList &argv : vectors) {
                const std::string where = WorkerAutonomy::toRaw(autonomy).toStdString() + (trusted ? " / trusted: " : " / untrusted: ")
                    + argv.join(u' ').toStdString();
                for (const QString &rule : allowRules(argv))
                    EXPECT_FALSE(pathless.contains(rule.section(u'(', 0, 0))) << where;
                // Untrusted, a careful worker has no shell at all.
                EXPECT_EQ(asks(argv), autonomy == A::careful && trusted) << where;
            }
        }
}

// The sessions typed into terminal workers. In a folder the run may not run, every CLI goes
// without a command tool and without the folder's own settings, hooks and MCP servers, and
// none takes a full-permission flag, whatever the autonomy (checked against the pinned CLIs in
// tests/app/realcli).
TEST(WorkerCli, TerminalVectors)
{
    const WorkerCLI::Untrusted untrusted{{"/w/repo.wt/b", "/w/my \"repo\""},
                                         {"/data/policy.toml", {}, {"/home/u/.gemini/policies"}}};
    const QString blockWrites = R"({"permissions":{"blockWritesOutsideWorkingDirectories":true}})";
    struct Case {
        const char *cli;
        std::optional<QString> model;
        A autonomy;
        std::optional<WorkerCLI::Untrusted> untrusted;
        QStringList expected;
    };
    const Case cases[] = {
        {"claude", "opus", A::careful, std::nullopt,
         {"claude", "--permission-mode", "acceptEdits", "--settings", kAsk, "--model", "opus"}},
        {"claude", std::nullopt, A::autonomous, std::nullopt, {"claude", "--dangerously-skip-permissions"}},
        // codex's own default in a folder it trusts, whatever the folder's configuration says.
        {"codex", std::nullopt, A::careful, std::nullopt,
         QStringList{"codex", "-s", "workspace-write", "-a", "on-request"} + kPins},
        {"codex", "gpt-5.2", A::autonomous, std::nullopt, {"codex", "--yolo", "-m", "gpt-5.2"}},
        {"gemini", std::nullopt, A::careful, std::nullopt, {"gemini", "--approval-mode", "auto_edit"}},
        {"gemini", std::nullopt, A::autonomous, std::nullopt, {"gemini", "--approval-mode", "yolo"}},
        {"claude", "opus", A::autonomous, untrusted,
         {"claude", "--permission-mode", "acceptEdits", "--tools", "Read,Edit,Write,Glob,Grep", "--setting-sources", "user",
          "--settings", blockWrites, "--strict-mcp-config", "--model", "opus"}},
        // Each folder taken as untrusted, as a TOML key of its own.
        {"codex", std::nullopt, A::autonomous, untrusted,
         QStringList{"codex", "--no-daemon", "--disable", "shell_tool", "--disable", "unified_exec", "-s", "workspace-write",
                     "-a", "never", "-c",
                     R"(projects={"/w/repo.wt/b"={trust_level="untrusted"},"/w/my \"repo\""={trust_level="untrusted"}})"}
             + kPins},
        {"gemini", "gemini-2.5-pro", A::autonomous, untrusted,
         {"gemini", "--approval-mode", "auto_edit", "--skip-trust", "--admin-policy", "/data/policy.toml", "--policy",
          "/data/policy.toml", "--policy", "/home/u/.gemini/policies", "-m", "gemini-2.5-pro"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(known(c.cli).terminalArguments(c.model, c.autonomy, c.untrusted), c.expected) << c.cli;
    // A careful gemini loads the policies that have it ask before each command; an autonomous
    // one, or one in a folder the run may not run, none of them.
    const GeminiPolicies asking{"/data/ask.toml", {}, {}};
    EXPECT_EQ(known("gemini").terminalArguments(std::nullopt, A::careful, std::nullopt, asking),
              (QStringList{"gemini", "--approval-mode", "auto_edit", "--admin-policy", "/data/ask.toml", "--policy",
                           "/data/ask.toml"}));
    EXPECT_EQ(known("gemini").terminalArguments(std::nullopt, A::autonomous, std::nullopt, asking),
              (QStringList{"gemini", "--approval-mode", "yolo"}));
    EXPECT_EQ(known("gemini").terminalArguments(std::nullopt, A::careful, untrusted, asking).mid(4, 2),
              (QStringList{"--admin-policy", "/data/policy.toml"}));
    const WorkerCLI other{"aider", "Aider", true, {}};
    EXPECT_TRUE(other.terminalArguments(std::nullopt, A::careful, untrusted).isEmpty());
    EXPECT_TRUE(known("claude").policyArguments({"/p", {}, {}}).isEmpty());
    // The policy denies gemini's shell at the top of its priorities.
    const QByteArray policy = WorkerAutonomy::geminiShellDenied();
    EXPECT_TRUE(policy.contains("toolName = \"run_shell_command\"\ndecision = \"deny\"\npriority = 999"));
    EXPECT_TRUE(WorkerAutonomy::geminiShellAsked().contains(
        "toolName = \"run_shell_command\"\ndecision = \"ask_user\"\npriority = 999"));
    EXPECT_EQ(WorkerAutonomy::withoutCommands("codex"), A::confined);
    EXPECT_EQ(WorkerAutonomy::withoutCommands("gemini"), A::careful);
}

// What a folder's files may name cannot outrank or widen what Kavrit gives: gemini loads
// Kavrit's policy first in the admin tier and again first among the user's policies, then the
// user's own (their admin paths, their policies), so the folder's `adminPolicyPaths` and
// `policyPaths` are replaced and no rule of the user's is dropped; codex's sandbox writes its
// working folder and its own temporary folder alone, that folder being its commands' TMPDIR.
TEST(WorkerCli, KavritsPolicyAndSandboxComeBeforeAnythingAFolderNames)
{
    const GeminiPolicies policies{"/data/ask.toml", {"/etc/admin.toml"}, {"/home/u/.gemini/policies", "/home/u/extra"}};
    EXPECT_EQ(known("gemini").policyArguments(policies),
              (QStringList{"--admin-policy", "/data/ask.toml", "--admin-policy", "/etc/admin.toml", "--policy", "/data/ask.toml",
                           "--policy", "/home/u/.gemini/policies", "--policy", "/home/u/extra"}));
    // Without a file of Kavrit's, gemini reads its settings' policies as it would.
    EXPECT_TRUE(known("gemini").policyArguments({{}, {"/etc/admin.toml"}, {"/home/u/extra"}}).isEmpty());

    CodexSandbox sandbox;
    sandbox.tempFolder = "/data/tmp/b \"1\"";
    sandbox.networkAccess = "true";
    sandbox.approvalsReviewer = R"("auto_review")";
    const QStringList pinned{"-c", R"(sandbox_workspace_write.writable_roots=["/data/tmp/b \"1\""])",
                             "-c", "sandbox_workspace_write.exclude_slash_tmp=true",
                             "-c", "sandbox_workspace_write.exclude_tmpdir_env_var=true",
                             "-c", "sandbox_workspace_write.network_access=true",
                             "-c", R"(shell_environment_policy.set.TMPDIR="/data/tmp/b \"1\"")",
                             "-c", R"(approvals_reviewer="auto_review")"};
    WorkerCLI::Guard guard;
    guard.codexSandbox = sandbox;
    for (const A autonomy : {A::autonomous, A::careful, A::readOnly, A::confined}) {
        const QStringList argv = known("codex").headlessArguments(std::nullopt, autonomy, guard);
        EXPECT_EQ(argv.mid(argv.size() - pinned.size()), pinned) << WorkerAutonomy::toRaw(autonomy).toStdString();
    }
    // A planner's shell in a folder whose rules could let it out of its sandbox loads no rules.
    WorkerCLI::Guard exploring;
    exploring.explores = true;
    exploring.ignoresRules = true;
    EXPECT_EQ(known("codex").headlessArguments(std::nullopt, A::readOnly, exploring),
              QStringList({"codex", "exec", "--json", "--skip-git-repo-check", "-s", "read-only", "--ignore-rules"}) + kPins);
    EXPECT_EQ(known("codex").terminalArguments(std::nullopt, A::careful, std::nullopt, {}, sandbox),
              QStringList({"codex", "-s", "workspace-write", "-a", "on-request"}) + pinned);
    // Outside any sandbox, as the user chose: nothing to pin.
    EXPECT_EQ(known("codex").terminalArguments(std::nullopt, A::autonomous, std::nullopt, {}, sandbox),
              (QStringList{"codex", "--yolo"}));
}

TEST(WorkerCli, AnswerAndResumeVectors)
{
    const QStringList answer = *known("claude").answerArguments("Be terse.");
    EXPECT_EQ(answer, (QStringList{"claude", "-p", "--output-format", "stream-json", "--verbose",
                                   "--no-session-persistence", "--tools", "", "--strict-mcp-config",
                                   "--setting-sources", "", "--system-prompt", "Be terse."}));
    EXPECT_EQ(known("codex").answerArguments("ignored"),
              QStringList({"codex", "exec", "--json", "--skip-git-repo-check", "-s", "read-only", "--disable", "shell_tool",
                           "--disable", "unified_exec"})
                  + kPins);
    EXPECT_EQ(known("gemini").answerArguments("x"), std::nullopt);

    EXPECT_EQ(known("claude").resumeArguments("S1", "sonnet", A::autonomous),
              (QStringList{"claude", "-p", "--resume", "S1", "--output-format", "stream-json", "--verbose", "--model",
                           "sonnet", "--permission-mode", "acceptEdits", "--allowedTools", kAll}));
    // The sandbox is a flag of "exec", which "exec resume" refuses after its own name.
    EXPECT_EQ(known("codex").resumeArguments("T1", std::nullopt, A::careful),
              QStringList({"codex", "exec", "-s", "workspace-write"}) + kPins
                  + QStringList({"resume", "T1", "--json", "--skip-git-repo-check"}));
    EXPECT_EQ(known("codex").resumeArguments("T1", "gpt-5.2", A::autonomous)->mid(6 + kPins.size()),
              (QStringList{"--json", "--skip-git-repo-check", "-m", "gpt-5.2"}));
    EXPECT_EQ(known("gemini").resumeArguments("G", std::nullopt, A::autonomous), std::nullopt);
    // A copy of the session under a new id: claude only.
    EXPECT_EQ(known("claude").forkArguments("S1", std::nullopt, A::careful)->mid(0, 5),
              (QStringList{"claude", "-p", "--resume", "S1", "--fork-session"}));
    EXPECT_EQ(known("codex").forkArguments("T1", std::nullopt, A::careful), std::nullopt);
    // A resumed codex session may write where it began: a confined turn does not resume it.
    EXPECT_EQ(known("codex").resumeArguments("T1", std::nullopt, A::confined), std::nullopt);
    EXPECT_EQ(known("claude").resumeArguments("S1", std::nullopt, A::confined)->mid(0, 4),
              (QStringList{"claude", "-p", "--resume", "S1"}));
    const WorkerCLI other{"aider", "Aider", true, {}};
    EXPECT_EQ(other.answerArguments("x"), std::nullopt);
    EXPECT_EQ(other.resumeArguments("S", std::nullopt, A::autonomous), std::nullopt);
}

TEST(WorkerCli, CatalogueAvailabilityAndPlanner)
{
    QStringList ids;
    for (const WorkerCLI &cli : WorkerCatalog::known())
        ids << cli.id;
    EXPECT_EQ(ids, (QStringList{"claude", "codex", "gemini"}));
    EXPECT_EQ(WorkerCatalog::cli("Claude"), std::nullopt);

    const QList<WorkerCLI> some = WorkerCatalog::available({"gemini", "codex", "aider"});
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some[0].id, "codex");
    EXPECT_EQ(some[1].id, "gemini");
    EXPECT_TRUE(WorkerCatalog::available({}).isEmpty());

    EXPECT_EQ(WorkerCatalog::planner(some, QStringLiteral("gemini"))->id, "gemini");
    EXPECT_EQ(WorkerCatalog::planner(some, QStringLiteral("claude"))->id, "codex");
    EXPECT_EQ(WorkerCatalog::planner(some, std::nullopt)->id, "codex");
    WorkerCLI mute = some[0];
    mute.plannerCapable = false;
    EXPECT_EQ(WorkerCatalog::planner({mute, some[1]}, QStringLiteral("codex"))->id, "gemini");
    EXPECT_EQ(WorkerCatalog::planner({mute}, std::nullopt), std::nullopt);
}

TEST(WorkerCli, TierHintsLabelsAndBest)
{
    EXPECT_EQ(WorkerModels::tokens("GPT-5.2-mini"), (QStringList{"gpt", "5", "2", "mini"}));
    EXPECT_EQ(WorkerModels::tokens("--a__b"), (QStringList{"a", "b"}));
    const std::pair<const char *, T> hints[] = {
        {"gpt-5.2-mini", T::quick},      {"gpt-5.2", T::standard},     {"gemini-2.5-pro", T::deep},
        {"claude-haiku-4-5", T::quick},  {"o4-mini-high", T::quick},   {"claude-opus-4-1", T::deep},
        {"promo", T::standard},
    };
    for (const auto &[id, tier] : hints)
        EXPECT_EQ(WorkerModels::tierHint(id), tier) << id;

    EXPECT_EQ(WorkerModels::label("gpt-5.2-mini"), "GPT 5.2 Mini");
    EXPECT_EQ(WorkerModels::label("gemini-2.5-flash"), "Gemini 2.5 Flash");
    EXPECT_EQ(WorkerModels::label("o3__pro-"), "O3 Pro");
    EXPECT_EQ(WorkerModels::label("claude-opus-4-1"), ModelName::display("claude-opus-4-1"));

    const WorkerModel deep{"d", "D", T::deep}, standard{"s", "S", T::standard}, standard2{"s2", "S2", T::standard};
    EXPECT_EQ(WorkerModels::best({deep, standard, standard2}, T::quick), standard);
    EXPECT_EQ(WorkerModels::best({standard, deep}, T::deep), deep);
    EXPECT_EQ(WorkerModels::best({deep}, T::standard), deep);
    EXPECT_EQ(WorkerModels::best({}, T::quick), std::nullopt);
}

TEST(WorkerCli, ModelCatalogue)
{
    EXPECT_EQ(WorkerModels::catalog("codex", {}), known("codex").models);
    EXPECT_TRUE(WorkerModels::catalog("aider", {}).isEmpty());
    const QList<WorkerModel> listed = WorkerModels::catalog("codex", {"gpt-5.2-mini", "gpt-5.6-sol", "gpt-5.2"});
    EXPECT_EQ(listed, (QList<WorkerModel>{{"gpt-5.6-sol", "GPT 5.6 Sol", T::deep},
                                          {"gpt-5.2", "GPT 5.2", T::standard},
                                          {"gpt-5.2-mini", "GPT 5.2 Mini", T::quick}}));
    // Raw lists are taken as they are: repeats stay, and the CLI id no longer matters.
    EXPECT_EQ(WorkerModels::catalog("aider", {"x", "x"}).size(), 2);

    const WorkerModel model{"gpt-5.2", "GPT 5.2", T::standard};
    EXPECT_EQ(workerModelFromJson(toJson(model)), model);
    EXPECT_EQ(toJson(model).value("tierHint").toString(), "standard");
    QJsonObject noTier = toJson(model);
    noTier.remove("tierHint");
    EXPECT_EQ(workerModelFromJson(noTier), std::nullopt);
    noTier.insert("tierHint", "hard");
    EXPECT_EQ(workerModelFromJson(noTier), std::nullopt);
}

} // namespace
} // namespace kavrit::test
