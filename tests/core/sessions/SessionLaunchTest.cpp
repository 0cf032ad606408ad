/*
 * Builds launch plans from plain input values and checks the program, arguments, command line and
 * environment that come out, for terminals and for chat engines. Most tests take one shared set of
 * inputs, change the fields they are about and compare strings. A few hand the plan to a real
 * shell through QProcess, since only a shell can show that quoting and PATH handling hold. Whether
 * the login environment is filled in or reset decides between two forms of plan: a plain "-c"
 * command, or a login shell whose command starts with a prelude that sets PATH.
 */
#include "core/sessions/SessionLaunch.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

using namespace kavrit::sessions;
using namespace kavrit::sessions::SessionLaunch;

namespace {

// Has the shape of a UUID, because a new transcript ID of another shape does not reach the command
// line.
const QString kTranscriptID = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
// Written in capitals and braces, while the events file is named in lower case without braces, so
// the path expected further down checks that conversion too.
const QUuid kSessionID = QUuid(QStringLiteral("{6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}"));

// A claude session whose login environment has already been captured. Tests that need the state
// before the capture reset loginEnvironment.
Inputs claudeInputs()
{
    Inputs in;
    in.kind = SessionKind::claude;
    in.sessionID = kSessionID;
    in.newTranscriptID = kTranscriptID;
    in.loginShell = QStringLiteral("/bin/bash");
    // CLAUDECODE and SECRET are here to be dropped: neither may turn up in the child's
    // environment.
    in.programEnvironment = {QStringLiteral("HOME=/home/u"), QStringLiteral("USER=u"), QStringLiteral("CLAUDECODE=1"),
                             QStringLiteral("SECRET=stays-out")};
    in.hooksFolder = QStringLiteral("/run/user/1000/kavrit/kavrit-hooks");
    in.hookSettingsJSON = QStringLiteral("{\"hooks\":{}}");
    // HOME differs from the program's value so that a test can tell which of the two won.
    // CLAUDE_CODE_ENTRYPOINT shows that this source is filtered as well.
    in.loginEnvironment = QStringList{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("CLAUDE_CODE_ENTRYPOINT=cli"),
                                      QStringLiteral("HOME=/elsewhere")};
    return in;
}

} // namespace

// Codex started by its name in a terminal never uses the shared background server, whatever
// it is asked to do; a command that does not run it by that name is left alone. A codex older
// than 0.156 refuses the flag (and starts no such server by itself): it runs without it, the
// sign-in session and a resumed conversation too. Run by its name with no server in between,
// its own process holds its conversation's files open.
TEST(SessionLaunch, CodexTerminalsRunWithoutTheSharedServer)
{
    const std::optional<QString> current = QStringLiteral("codex-cli 0.177.3");
    const std::optional<QString> old = QStringLiteral("codex-cli 0.154.0");
    const struct {
        // Empty when the session has no command of its own; the plan then runs plain "codex".
        std::optional<QString> command;
        // The whole version text, name included. With no version known the flag is passed, as for
        // a current codex.
        std::optional<QString> version;
        // The expected command without the MCP options, which are added in every case, even where
        // the command does not run codex by its name.
        QString runs;
        bool holdsItsFiles;
    } cases[] = {
        {std::nullopt, current, QStringLiteral("codex --no-daemon"), true},
        {QStringLiteral("codex --yolo -m 'gpt-5.2'"), current, QStringLiteral("codex --no-daemon --yolo -m 'gpt-5.2'"), true},
        {QStringLiteral("codex resume '0199-x'"), std::nullopt, QStringLiteral("codex --no-daemon resume '0199-x'"), true},
        {QStringLiteral("codex --no-daemon"), current, QStringLiteral("codex --no-daemon"), true},
        {QStringLiteral("codexx"), current, QStringLiteral("codexx"), false},
        {QStringLiteral("npx codex"), current, QStringLiteral("npx codex"), false},
        {std::nullopt, old, QStringLiteral("codex"), true},
        {QStringLiteral("codex resume '0199-x'"), old, QStringLiteral("codex resume '0199-x'"), true},
        {QStringLiteral("codex login"), QStringLiteral("codex-cli 0.155.1"), QStringLiteral("codex login"), true},
        {QStringLiteral("codex login"), QStringLiteral("codex-cli 0.156.0"), QStringLiteral("codex --no-daemon login"), true},
        // Put there for a current codex: taken out again for this one.
        {QStringLiteral("codex --no-daemon --disable shell_tool"), old, QStringLiteral("codex --disable shell_tool"), true},
        // Its screen on a server elsewhere: that server writes the conversation.
        {QStringLiteral("codex --remote ws://127.0.0.1:4500"), current, QStringLiteral("codex --no-daemon --remote ws://127.0.0.1:4500"),
         false},
    };
    // The flag goes right after the program's name, ahead of a subcommand: "codex login" becomes
    // "codex --no-daemon login" on 0.156.0 and stays as it is on 0.155.1. A flag that is already
    // there is not doubled.
    for (const auto &c : cases) {
        Inputs in = claudeInputs();
        in.kind = SessionKind::codex;
        in.command = c.command;
        in.cliVersion = c.version;
        // Starts with a space because it is joined straight onto the command.
        in.mcpInjection = QStringLiteral(" -c 'mcp_servers.x.command=\"y\"'");
        const Plan plan = terminalPlan(in);
        EXPECT_EQ(plan.command, c.runs + in.mcpInjection)
            << c.command.value_or(QStringLiteral("none")).toStdString() << " on " << c.version.value_or(QString()).toStdString();
        EXPECT_TRUE(plan.arguments.last().endsWith(plan.command));
        EXPECT_EQ(plan.conversationInOpenFiles, c.holdsItsFiles) << c.runs.toStdString();
        // The inputs offer a new transcript ID, but a codex command line carries none, so the plan
        // must not report one.
        EXPECT_FALSE(plan.forcedTranscriptID);
    }
}

// gemini started by its name gets the id of a new conversation up front, as claude does, unless
// its command resumes or loads one, or its version (before 0.41) takes no id.
TEST(SessionLaunch, GeminiCommandLines)
{
    const struct {
        std::optional<QString> command;
        std::optional<QString> version;
        // Whether the plan adds its own ID. False also where the command already carries one, as
        // with "--session-id=own-id".
        bool sessionID;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, QStringLiteral("0.58.0"), true},
        {QStringLiteral("gemini --approval-mode yolo -m 'gemini-2.5-pro'"), QStringLiteral("0.72.0"), true},
        {std::nullopt, QStringLiteral("0.41.0"), true},
        {std::nullopt, QStringLiteral("0.40.1"), false},
        {QStringLiteral("gemini --resume '288e354f-9625-4d1c-94f4-3e0fe2c1fed6'"), std::nullopt, false},
        {QStringLiteral("gemini -r latest"), std::nullopt, false},
        {QStringLiteral("gemini --session-file s.json"), std::nullopt, false},
        {QStringLiteral("gemini --session-id=own-id"), std::nullopt, false},
        // A prompt that names a flag gives none.
        {QStringLiteral("gemini -i 'explain the -r flag'"), std::nullopt, true},
        {QStringLiteral("geminix"), std::nullopt, false},
        {QStringLiteral("npx gemini"), std::nullopt, false},
    };
    // The ID goes between the command and the MCP options. No command on 0.41.0 gives "gemini
    // --session-id <id> --allowed-mcp-server-names x"; on 0.40.1 the middle part drops out.
    for (const auto &c : cases) {
        Inputs in = claudeInputs();
        in.kind = SessionKind::gemini;
        in.command = c.command;
        in.cliVersion = c.version;
        in.mcpInjection = QStringLiteral(" --allowed-mcp-server-names x");
        const Plan plan = terminalPlan(in);
        const std::string label = c.command.value_or(QStringLiteral("none")).toStdString() + " on "
                                  + c.version.value_or(QString()).toStdString();
        EXPECT_EQ(plan.command, c.command.value_or(QStringLiteral("gemini"))
                                    + (c.sessionID ? QStringLiteral(" --session-id ") + kTranscriptID : QString())
                                    + in.mcpInjection)
            << label;
        // The reported ID and the command line must agree: an ID reported but not passed on would
        // name a conversation that gemini did not start under it.
        EXPECT_EQ(plan.forcedTranscriptID, c.sessionID ? std::optional(kTranscriptID) : std::nullopt) << label;
        // The inputs hold a hooks folder and hook settings, yet a gemini plan takes up neither:
        // the exact command above has no "--settings", and there is no events file.
        EXPECT_FALSE(plan.hookEventsPath) << label;
    }
}

// claude keeps only the last "--settings": a command that brings its own object (a confined
// worker's) gets the hook settings joined into it, one "--settings" holding both, its own values
// kept where both name a key.
TEST(SessionLaunch, ClaudeGetsOneSettingsObject)
{
    Inputs in = claudeInputs();
    // Both objects set permissions.defaultMode, to different values, so the join has to reach into
    // nested objects and choose. "allow" and "hooks" exist only on this side and must survive it.
    in.hookSettingsJSON = QStringLiteral(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"echo stop"}]}]},)"
                                         R"("permissions":{"defaultMode":"default","allow":["Read"]}})");
    in.command = QStringLiteral("claude --permission-mode acceptEdits --settings "
                                R"('{"permissions":{"blockWritesOutsideWorkingDirectories":true,"defaultMode":"acceptEdits"}}')"
                                " --strict-mcp-config --model 'sonnet'");
    const Plan plan = terminalPlan(in);
    EXPECT_EQ(plan.command.count(QStringLiteral("--settings")), 1) << plan.command.toStdString();
    // The joined object takes the place of the command's own, so the flags around it keep their
    // order and the session ID comes after them.
    EXPECT_TRUE(plan.command.startsWith(QStringLiteral("claude --permission-mode acceptEdits --settings '{")));
    EXPECT_TRUE(plan.command.contains(QStringLiteral("}' --strict-mcp-config --model 'sonnet' --session-id ")))
        << plan.command.toStdString();
    // The one object, as the shell hands it to claude.
    QProcess shell;
    // mid(7) drops the seven characters of "claude ", which leaves the loop only the arguments.
    // The shell takes off the quoting and prints one argument on each line.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("for a in ") + plan.command.mid(7)
                                                                     + QStringLiteral("; do printf '%s\\n' \"$a\"; done")});
    ASSERT_TRUE(shell.waitForFinished());
    // One line for each argument holds only as long as no argument has a line break in it, so the
    // joined JSON has to be a single line.
    const QStringList argv = QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n');
    // If the flag were missing, indexOf would give -1 and value(0) the first argument. That is no
    // JSON object, so the checks below would fail instead of reading past the list.
    const QJsonObject settings = QJsonDocument::fromJson(argv.value(argv.indexOf(QStringLiteral("--settings")) + 1).toUtf8()).object();
    const QJsonObject permissions = settings.value(u"permissions").toObject();
    EXPECT_EQ(permissions.value(u"blockWritesOutsideWorkingDirectories"), QJsonValue(true));
    EXPECT_EQ(permissions.value(u"defaultMode"), QJsonValue(QStringLiteral("acceptEdits")));
    EXPECT_EQ(permissions.value(u"allow"), QJsonValue(QJsonArray{QStringLiteral("Read")}));
    EXPECT_TRUE(settings.value(u"hooks").toObject().contains(u"Stop"));

    // Without one of its own the hooks' object is the only one.
    in.command = QStringLiteral("claude --permission-mode acceptEdits");
    // With nothing to join, the hook settings go in exactly as given, quoted for the shell, after
    // the session ID.
    EXPECT_TRUE(terminalPlan(in).command.contains(QStringLiteral("acceptEdits --session-id ") + kTranscriptID
                                                  + QStringLiteral(" --settings ") + shellQuote(in.hookSettingsJSON)));
}

// The session ID and the hooks are decided separately. A command that resumes a conversation or
// brings its own ID loses only the new ID and keeps the hooks, while "npx claude" gets neither.
TEST(SessionLaunch, ClaudeCommandLines)
{
    struct Case {
        std::optional<QString> command;
        bool sessionID;
        // Stands for all that comes and goes with the hooks in these cases: the settings, the
        // browser prompt, the MCP options, the events path and its variable.
        bool hooks;
    };
    const Case cases[] = {
        {std::nullopt, true, true},
        {QStringLiteral("claude --resume abc"), false, true},
        {QStringLiteral("claude -c"), false, true},
        {QStringLiteral("claudex"), false, true},
        {QStringLiteral("npx claude"), false, false},
        {QStringLiteral("claude --model opus"), true, true},
        {QStringLiteral("claude --session-id=0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"), false, true},
        // Settings whose hook runs "sh -c" resume nothing.
        {QStringLiteral(R"~(claude --settings '{"hooks":{"Stop":[{"hooks":[{"type":"command","command":"sh -c true"}]}]}}')~"), true, true},
    };
    for (const Case &c : cases) {
        Inputs in = claudeInputs();
        in.command = c.command;
        // Asks for the browser prompt, without which "--append-system-prompt" would have no reason
        // to appear.
        in.browserListening = true;
        in.mcpInjection = QStringLiteral(" --mcp-config x.json");
        const Plan plan = terminalPlan(in);
        const QString label = c.command.value_or(QStringLiteral("(none)"));
        // The command's own, its settings joined with Kavrit's where it gives some.
        EXPECT_EQ(plan.command.startsWith(c.command.value_or(QStringLiteral("claude")).section(QStringLiteral(" --settings"), 0, 0)), true)
            << label.toStdString();
        EXPECT_EQ(plan.command.contains(QStringLiteral(" --session-id ") + kTranscriptID), c.sessionID) << label.toStdString();
        EXPECT_EQ(plan.forcedTranscriptID.has_value(), c.sessionID) << label.toStdString();
        // The search text reaches into the JSON up to its hooks key, so the last case, which
        // brings settings of its own, has to show one joined object and not two.
        EXPECT_EQ(plan.command.count(QStringLiteral(" --settings '{\"hooks\":{")), c.hooks ? 1 : 0) << label.toStdString();
        EXPECT_EQ(plan.command.contains(QStringLiteral("--append-system-prompt")), c.hooks) << label.toStdString();
        EXPECT_EQ(plan.command.endsWith(QStringLiteral(" --mcp-config x.json")), c.hooks) << label.toStdString();
        EXPECT_EQ(plan.hookEventsPath.has_value(), c.hooks);
        // The file name comes from the session's ID and not from the transcript's, so a resumed
        // conversation, for which the plan forces no transcript ID, has an events file too.
        EXPECT_EQ(plan.environment.contains(QStringLiteral("KAVRIT_HOOK_EVENTS=/run/user/1000/kavrit/kavrit-hooks/"
                                                           "6a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9.events")),
                  c.hooks);
        // The login environment is captured here, so the shell needs no login flags and gets only
        // "-c" and the command.
        EXPECT_EQ(plan.arguments, (QStringList{QStringLiteral("-c"), plan.command}));
    }
    // Without a hooks folder no hook path is made up (it would be "/<id>.events").
    Inputs bare = claudeInputs();
    bare.hooksFolder.clear();
    const Plan unhooked = terminalPlan(bare);
    EXPECT_FALSE(unhooked.hookEventsPath);
    // The hook settings are still among the inputs. With no place for the events they are left out
    // as well.
    EXPECT_FALSE(unhooked.command.contains(QStringLiteral("--settings")));
    for (const QString &entry : unhooked.environment)
        EXPECT_FALSE(entry.startsWith(QStringLiteral("KAVRIT_HOOK_EVENTS="))) << entry.toStdString();

    // A --session-id value that is not UUID-shaped is never passed on.
    Inputs in = claudeInputs();
    in.newTranscriptID = QStringLiteral("x; rm -rf ~");
    const Plan plan = terminalPlan(in);
    // The bad value is replaced and not just dropped: the plan still forces an ID, now one of the
    // right shape.
    ASSERT_TRUE(plan.forcedTranscriptID);
    EXPECT_TRUE(isSessionIDShaped(*plan.forcedTranscriptID));
    EXPECT_FALSE(plan.command.contains(QStringLiteral("rm -rf")));
}

// Entries come from the program, the login capture and the browser. For HOME the program's value
// beats the captured one, while PATH comes from the capture, as the program environment here has
// none.
TEST(SessionLaunch, EnvironmentIsScrubbedAndMerged)
{
    Inputs in = claudeInputs();
    in.browserEnvironment = {QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:4455")};
    // Makes LANG fall back to C.UTF-8; where this field is left alone, another test below expects
    // en_US.UTF-8.
    in.enUSUtf8Installed = false;
    const Plan plan = terminalPlan(in);
    EXPECT_EQ(plan.environment.mid(0, 3), (QStringList{QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
                                                      QStringLiteral("LANG=C.UTF-8")}));
    EXPECT_TRUE(plan.environment.contains(QStringLiteral("HOME=/home/u")));
    EXPECT_FALSE(plan.environment.contains(QStringLiteral("HOME=/elsewhere")));
    EXPECT_TRUE(plan.environment.contains(QStringLiteral("PATH=/usr/bin:/bin")));
    EXPECT_TRUE(plan.environment.contains(QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:4455")));
    EXPECT_EQ(plan.environment.last(), QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT=1"));
    // Compares beginnings and not whole entries, so that a variable which got through with another
    // value is caught too.
    for (const QString &entry : plan.environment) {
        EXPECT_FALSE(entry.startsWith(QStringLiteral("CLAUDE_CODE_ENTRYPOINT")));
        EXPECT_FALSE(entry.startsWith(QStringLiteral("CLAUDECODE")));
        EXPECT_FALSE(entry.startsWith(QStringLiteral("SECRET")));
    }

    in.kind = SessionKind::codex;
    EXPECT_FALSE(terminalPlan(in).environment.contains(QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT=1")));
    // From here on the login environment is not known, so the shell has to read its startup files
    // itself, as a login and interactive shell. The command line moves from the second argument to
    // the fourth.
    in.loginEnvironment.reset();
    in.rescueDirectories = {QStringLiteral("/opt/tools")};
    const Plan early = terminalPlan(in);
    EXPECT_EQ(early.arguments.mid(0, 3), (QStringList{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c")}));
    // The prelude is shell text, so the folder stands in it quoted. PATH has to be exported before
    // the last part, because the shell looks up codex through it.
    EXPECT_TRUE(early.arguments.at(3).contains(QStringLiteral("'/opt/tools'")));
    EXPECT_TRUE(early.arguments.at(3).contains(QStringLiteral("export PATH;")));
    EXPECT_TRUE(early.arguments.at(3).endsWith(QStringLiteral("; codex --no-daemon")));
}

TEST(SessionLaunch, ShellServiceAndCustomSessions)
{
    Inputs in = claudeInputs();
    in.kind = SessionKind::shell;
    in.loginShell = QStringLiteral("/usr/bin/zsh");
    const Plan shell = terminalPlan(in);
    EXPECT_EQ(shell.program, QStringLiteral("/usr/bin/zsh"));
    // A plain shell session is the login shell itself, with no command. With "-l" it reads its own
    // profile, and the captured PATH is left out.
    EXPECT_EQ(shell.arguments, QStringList{QStringLiteral("-l")});
    EXPECT_FALSE(shell.environment.contains(QStringLiteral("PATH=/usr/bin:/bin")));

    in.kind = SessionKind::custom;
    // exec puts the login shell in the place of the shell that read the command, so no outer
    // process stays behind.
    EXPECT_EQ(terminalPlan(in).command, QStringLiteral("exec '/usr/bin/zsh' -l"));
    in.command = QStringLiteral("aider --yes");
    // The user's own command runs as written: the hook settings and the transcript ID among the
    // inputs do not touch it.
    EXPECT_EQ(terminalPlan(in).command, QStringLiteral("aider --yes"));
    // A bare name is not looked up on PATH; the plan falls back to /bin/sh.
    in.loginShell = QStringLiteral("zsh");
    EXPECT_EQ(terminalPlan(in).program, QStringLiteral("/bin/sh"));
}

TEST(SessionLaunch, ClaudeChatEngine)
{
    Inputs in = claudeInputs();
    in.mcpInjection = QStringLiteral(" --mcp-config m.json");
    const QString launch = QStringLiteral("exec claude -p --input-format stream-json --permission-mode ")
        + startingPermissionMode(std::nullopt);
    const Plan merged = claudeChatPlan(in, launch);
    // The caller hands in the whole command and the plan only appends the MCP options. No session
    // ID or hook settings are added, though the inputs hold both.
    EXPECT_EQ(merged.arguments, (QStringList{QStringLiteral("-c"), launch + QStringLiteral(" --mcp-config m.json")}));
    EXPECT_TRUE(merged.environment.contains(QStringLiteral("PATH=/usr/bin:/bin")));
    // Counts the entry, since a mere search would miss a doubled one.
    EXPECT_EQ(merged.environment.count(QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT=1")), 1);
    for (const QString &entry : merged.environment)
        EXPECT_FALSE(entry.startsWith(QStringLiteral("CLAUDE_CODE_ENTRYPOINT="))) << "from the login environment";
    in.loginEnvironment.reset();
    in.rescueDirectories = {QStringLiteral("/opt/tools")};
    const Plan early = claudeChatPlan(in, launch);
    // PATH has to be set and the helper variable removed before the launch text, because that
    // begins with exec: the shell is replaced there and would run nothing that came after.
    EXPECT_TRUE(early.arguments.last().endsWith(QStringLiteral("export PATH; unset zq_d; ") + launch
                                                + QStringLiteral(" --mcp-config m.json")));
    EXPECT_TRUE(early.arguments.last().contains(QStringLiteral("'/opt/tools'")));
    // Four arguments, as in a terminal plan made before the capture; the captured form has two.
    EXPECT_EQ(early.arguments.size(), 4);
}

// Every agent child, terminal or engine, before and after the login capture: PATH is the login
// shell's, then the program's own folders it lacks, then the rescue folders; the desktop
// session's variables pass; no key appears twice.
TEST(SessionLaunch, ChildEnvironmentOfEveryAgentChild)
{
    const QString launch = QStringLiteral("exec claude -p");
    // One table sends terminals and chat engines through the same checks. Builders that need
    // another kind take the inputs by value and change their own copy.
    const std::vector<std::pair<const char *, std::function<Plan(const Inputs &)>>> builders = {
        {"claude terminal", [](const Inputs &in) { return terminalPlan(in); }},
        {"codex terminal", [](Inputs in) { in.kind = SessionKind::codex; return terminalPlan(in); }},
        {"claude chat", [&](const Inputs &in) { return claudeChatPlan(in, launch); }},
        {"codex chat", [](Inputs in) { in.kind = SessionKind::codex; return codexChatPlan(in, QStringLiteral("exec codex app-server")); }},
    };
    const QStringList passing = {QStringLiteral("USER=u"), QStringLiteral("LOGNAME=u"), QStringLiteral("SHELL=/bin/bash"),
                                 QStringLiteral("HOME=/home/u"), QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000"),
                                 QStringLiteral("DISPLAY=:7"), QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                                 QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"),
                                 QStringLiteral("TMPDIR=/home/u/tmp")};
    for (const bool captured : {true, false}) {
        for (const auto &[name, build] : builders) {
            Inputs in = claudeInputs();
            // /p/bin stands here twice and /usr/bin is in the login PATH too, so the merge has
            // duplicates to remove both within one source and between two.
            in.programEnvironment = passing
                + QStringList{QStringLiteral("PATH=/p/node_modules/.bin:/usr/bin:/p/bin:/p/bin"), QStringLiteral("LANG=fr_FR.UTF-8"),
                              QStringLiteral("CLAUDECODE=1")};
            // LANG and the hint switch carry values that must not win: the child has to see
            // en_US.UTF-8 and, for claude, a hint switch of 1.
            in.loginEnvironment = QStringList{QStringLiteral("PATH=/usr/local/bin:/usr/bin"), QStringLiteral("LANG=de_DE.UTF-8"),
                                              QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT=0"), QStringLiteral("EDITOR=vi")};
            if (!captured)
                in.loginEnvironment.reset();
            // /usr/bin is on both PATH values already, so only the first of these folders may be
            // added.
            in.rescueDirectories = {QStringLiteral("/home/u/.local/bin"), QStringLiteral("/usr/bin")};
            in.browserEnvironment = {QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:4455")};
            const Plan plan = build(in);
            const std::string label = std::string(name) + (captured ? " captured" : " early");
            QSet<QString> keys;
            for (const QString &entry : plan.environment) {
                // Cuts at the first "=", so the bus address, which has another one in its value,
                // still gives DBUS_SESSION_BUS_ADDRESS as its key.
                const QString key = entry.section(u'=', 0, 0);
                EXPECT_FALSE(keys.contains(key)) << label << " " << key.toStdString();
                keys.insert(key);
                EXPECT_NE(key, QStringLiteral("CLAUDECODE")) << label;
            }
            for (const QString &entry : passing)
                EXPECT_TRUE(plan.environment.contains(entry)) << label << " " << entry.toStdString();
            EXPECT_TRUE(plan.environment.contains(QStringLiteral("LANG=en_US.UTF-8"))) << label;
            EXPECT_TRUE(plan.environment.contains(QStringLiteral("KAVRIT_BROWSER_URL=http://127.0.0.1:4455"))) << label;
            // Captured: /usr/local/bin and /usr/bin lead, the program adds node_modules/.bin and
            // /p/bin once, its /usr/bin being there already, and .local/bin comes last. Early: the
            // program's own PATH leads in its own order, without the second /p/bin, and .local/bin
            // follows.
            const QString path = captured
                ? QStringLiteral("PATH=/usr/local/bin:/usr/bin:/p/node_modules/.bin:/p/bin:/home/u/.local/bin")
                : QStringLiteral("PATH=/p/node_modules/.bin:/usr/bin:/p/bin:/home/u/.local/bin");
            EXPECT_TRUE(plan.environment.contains(path)) << label << " " << plan.environment.join(u' ').toStdString();
            if (!captured) {
                // A login profile may set PATH afresh: the prelude puts the program's folders back.
                EXPECT_TRUE(plan.arguments.last().contains(QStringLiteral("'/p/node_modules/.bin'"))) << label;
            }
            // The first word of the name tells the CLI, so terminal and chat are held to the same
            // rule: the switch is set for claude and not for codex.
            const bool claude = QString::fromLatin1(name).startsWith(QStringLiteral("claude"));
            EXPECT_EQ(plan.environment.contains(QStringLiteral("CLAUDE_CODE_HIDE_SETTINGS_HINT=1")), claude) << label;
        }
    }
}

// A CLI found only on the program's own PATH (an npm project's node_modules/.bin) starts
// through a real login shell whose profile sets PATH afresh, captured or not.
TEST(SessionLaunch, ProgramPathSurvivesTheLoginProfile)
{
    const QString shell = QStringLiteral("/bin/bash");
    if (!QFileInfo(shell).isExecutable())
        GTEST_SKIP() << "bash is not installed";
    kavrit::test::TempHome env;
    // bash started as a login shell reads .profile when the home folder has no .bash_profile or
    // .bash_login. This one replaces PATH instead of extending it, so the project folder is lost
    // unless the prelude puts it back.
    ASSERT_TRUE(kavrit::test::writeFile(env.home() + QStringLiteral("/.profile"), "PATH=/usr/bin:/bin; export PATH\n"));
    const QString bin = env.path(QStringLiteral("project/node_modules/.bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Ignores its arguments and prints one word, so the output alone tells whether this script was
    // found and run, whatever flags the plan adds.
    ASSERT_TRUE(kavrit::test::writeFile(bin + QStringLiteral("/codex"), "#!/bin/sh\nprintf found\n"));
    QFile::setPermissions(bin + QStringLiteral("/codex"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const bool captured : {true, false}) {
        // Starts from empty inputs and not from the shared set, whose environment would bring in
        // another HOME.
        Inputs in;
        in.kind = SessionKind::codex;
        in.loginShell = shell;
        in.programEnvironment = {QStringLiteral("HOME=") + env.home(), QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin")};
        // The capture holds what the profile yields, without the project folder. In this round the
        // merged environment has to supply it, in the other one the prelude.
        if (captured)
            in.loginEnvironment = QStringList{QStringLiteral("PATH=/usr/bin:/bin")};
        const Plan plan = terminalPlan(in);
        QProcess process;
        process.setProgram(plan.program);
        process.setArguments(plan.arguments);
        process.setEnvironment(plan.environment);
        // The early plan starts an interactive shell, which must not read from the terminal the
        // tests run in.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        ASSERT_TRUE(process.waitForFinished(30000));
        // Only standard output is compared, as an interactive shell without a terminal may print
        // warnings on standard error; those are shown if the check fails.
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray("found")) << captured << process.readAllStandardError().toStdString();
    }
}

TEST(SessionLaunch, LocaleFallback)
{
    // Needs a machine that has C.UTF-8, the locale the fallback leads to.
    EXPECT_TRUE(localeInstalled("C.UTF-8"));
    EXPECT_FALSE(localeInstalled("xx_QQ.UTF-8"));
    EXPECT_EQ(lang(localeInstalled("xx_QQ.UTF-8")), QStringLiteral("C.UTF-8"));
}

// The chat test joins the result into a command line without quotes, so a value that merely begins
// like a mode must not pass: "plan; rm -rf /" gives "default", and so does "manual".
TEST(SessionLaunch, PermissionModes)
{
    EXPECT_EQ(startingPermissionMode(std::nullopt), QStringLiteral("default"));
    EXPECT_EQ(startingPermissionMode(QStringLiteral("plan")), QStringLiteral("plan"));
    EXPECT_EQ(startingPermissionMode(QStringLiteral("manual")), QStringLiteral("default"));
    EXPECT_EQ(startingPermissionMode(QStringLiteral("plan; rm -rf /")), QStringLiteral("default"));
    EXPECT_EQ(startingPermissionMode(QStringLiteral("bypassPermissions")), QStringLiteral("bypassPermissions"));
}

// The command line goes through the real login shells with hostile outside values: every value
// arrives as one argument, unchanged, and nothing in it runs.
class SessionLaunchShells : public kavrit::test::TempHomeTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SessionLaunchShells, QuotingHoldsForHostileValues)
{
    const QString shell = QString::fromLatin1(GetParam());
    // A missing shell skips only its own round; the other one still runs.
    if (!QFileInfo(shell).isExecutable())
        GTEST_SKIP() << GetParam() << " is not installed";
    // Without any startup file of its own an interactive zsh offers its first-run setup, which
    // could wait for an answer.
    ASSERT_TRUE(kavrit::test::writeFile(env.home() + QStringLiteral("/.zshrc"), ""));
    // This file comes into being only if a shell runs one of the touch commands hidden in the
    // values, so it must still be missing at the end.
    const QString canary = env.path(QStringLiteral("canary"));
    // The canary's path has slashes in it, so this is a chain of nested folders, which mkpath
    // creates. A space, a single quote and a command substitution all end up in one PATH entry.
    const QString bin = env.path(QStringLiteral("tools dir/it's $(touch ") + canary + QStringLiteral(")"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Ends each argument with a NUL, the one byte an argument cannot hold, so that values with
    // line breaks in them can still be told apart.
    ASSERT_TRUE(kavrit::test::writeFile(bin + QStringLiteral("/claude"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n"));
    QFile::setPermissions(bin + QStringLiteral("/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The same script under a name of its own, for the custom session. It is copied after the
    // permissions are set, because the copy takes them over.
    ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/claude"), bin + QStringLiteral("/kavrit-print-args")));

    auto run = [&](const Plan &plan) {
        QProcess process;
        process.setProgram(plan.program);
        process.setArguments(plan.arguments);
        process.setEnvironment(plan.environment);
        process.setWorkingDirectory(env.root());
        process.start();
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QList<QByteArray> args = process.readAllStandardOutput().split('\0');
        // The output ends with a NUL, so split leaves an empty element at the end: "a", NUL, "b",
        // NUL gives three parts, of which two are arguments.
        args.removeLast();
        return args;
    };

    // Captured login environment: the hook settings and the system prompt reach claude whole.
    const QString json = QStringLiteral("{\"cmd\":\"it's `touch %1` $(touch %1) \\\\ \\\" ;|&\n$HOME\"}").arg(canary);
    Inputs in = claudeInputs();
    in.loginShell = shell;
    in.programEnvironment = {QStringLiteral("HOME=") + env.home()};
    // Must arrive byte for byte, line break and $HOME included. That can be asked because the
    // session has no command with settings of its own, so nothing is joined into the text.
    in.hookSettingsJSON = json;
    in.browserListening = true;
    in.hooksFolder = env.path(QStringLiteral("hooks"));
    // An environment entry is handed to the process as it is and no shell parses it, so the
    // folder's name stands here without quotes.
    in.loginEnvironment = QStringList{QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin")};
    // The list is compared as a whole, so an argument that was split, added or moved fails the
    // test as well.
    const QList<QByteArray> expected = {"--session-id", kTranscriptID.toUtf8(), "--settings", json.toUtf8(),
                                        "--append-system-prompt", browserPrompt().toUtf8()};
    EXPECT_EQ(run(terminalPlan(in)), expected);

    // Not captured yet: the login shell's profile gives PATH and the prelude adds the hostile
    // folder, through which the tool is found.
    in.kind = SessionKind::custom;
    in.command = QStringLiteral("kavrit-print-args one 'two words'");
    in.loginEnvironment.reset();
    // Now the same folder name has to go into the prelude, where it is shell text: quoting must
    // keep its substitution from running and still leave a PATH entry that works.
    in.rescueDirectories = {bin};
    // The command is shell text of the user's, so its own quotes count and 'two words' arrives as
    // one argument.
    EXPECT_EQ(run(terminalPlan(in)), (QList<QByteArray>{"one", "two words"}));
    EXPECT_FALSE(QFileInfo::exists(canary));
}

// The two shells have their own parsers and startup files, so a pass in one says nothing about the
// other.
INSTANTIATE_TEST_SUITE_P(LoginShells, SessionLaunchShells, ::testing::Values("/bin/bash", "/usr/bin/zsh"));
