#include "core/sessions/CommandWords.h"
#include "core/sessions/OwnArguments.h"
#include "core/sessions/SessionLaunch.h"
#include "core/transcripts/ClaudeHookFeed.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::sessions;
using Refusal = OwnArguments::Refusal;

namespace {

const QUuid kSessionID = QUuid(QStringLiteral("{6A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}"));

// A claude session as the controller asks for one, its command the user's.
SessionLaunch::Inputs claude(const QString &command)
{
    SessionLaunch::Inputs in;
    in.kind = SessionKind::claude;
    in.command = command;
    in.sessionID = kSessionID;
    in.newTranscriptID = QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    in.loginShell = QStringLiteral("/bin/sh");
    in.hooksFolder = QStringLiteral("/run/user/1000/kavrit/hooks");
    in.hookSettingsJSON = ClaudeHookFeed::settingsJSON(false);
    in.loginEnvironment = QStringList{QStringLiteral("PATH=/usr/bin:/bin")};
    return in;
}

// The shells a login shell may be; the tests that run them skip one that is not installed.
class OwnArgumentsShells : public kavrit::test::TempHomeTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        shell = QString::fromLatin1(GetParam());
        if (!QFileInfo(shell).isExecutable())
            GTEST_SKIP() << GetParam() << " is not installed";
        ASSERT_TRUE(kavrit::test::writeFile(env.home() + QStringLiteral("/.zshrc"), ""));
        bin = env.path(QStringLiteral("bin"));
        // Each argument it is given, NUL-ended, in the file its name says.
        for (const char *name : {"claude", "codex", "gemini", "printer"}) {
            const QString program = bin + u'/' + QLatin1String(name);
            ASSERT_TRUE(kavrit::test::writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$SEEN\"\n"));
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // What the program the command runs was given by the shell.
    QStringList given(const QString &command)
    {
        const QString seen = env.path(QStringLiteral("seen"));
        QFile::remove(seen);
        QProcess process;
        process.setProgram(shell);
        process.setArguments({QStringLiteral("-c"), command});
        QStringList environment = {QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin"),
                                   QStringLiteral("HOME=") + env.home(), QStringLiteral("SEEN=") + seen};
        process.setEnvironment(environment);
        process.setWorkingDirectory(env.root());
        process.start();
        EXPECT_TRUE(process.waitForFinished(30000));
        QStringList args;
        for (const QByteArray &arg : kavrit::test::readFile(seen).split('\0'))
            args.append(QString::fromUtf8(arg));
        args.removeLast();
        return args;
    }

    QString shell;
    QString bin;
};

QStringList texts(const CommandWords::Command &command)
{
    QStringList out;
    for (const CommandWords::Word &word : command.words)
        out.append(word.text);
    return out;
}

} // namespace

// The words are the ones bash and zsh hand the program, whatever the quoting; what follows
// the first simple command (a list, a pipe, a comment) and a redirection's file are not its.
TEST_P(OwnArgumentsShells, CommandWordsAreTheOnesTheShellHandsOn)
{
    const char *const commands[] = {
        R"(printer --settings '{"a":1}' --model opus)",
        R"~(printer --settings "{\"permissions\":{\"ask\":[\"Bash(touch:*)\"]}}")~",
        R"(printer --settings '{"h":"it'\''s"}' x)",
        R"(printer --settings="{\"a\": \"x y\"}")",
        R"(printer my\ settings.json a"b"'c'd "e\$f\`g\\h\q" '$x' "$" $ "" '')",
        "printer one \\\n two",
        R"(printer x 2>/dev/null y >'out file' z)",
        R"(printer x && echo y)",
        R"(printer x; echo y)",
        R"(printer x | cat)",
        R"(printer x # a note)",
        R"(printer 'x' <<EOF)" "\nhere\nEOF",
    };
    for (const char *text : commands) {
        const QString command = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        const CommandWords::Command read = CommandWords::read(command);
        ASSERT_TRUE(read.complete);
        for (const CommandWords::Word &word : read.words)
            EXPECT_FALSE(word.expands) << word.text.toStdString();
        EXPECT_EQ(texts(read).mid(1), given(command));
        // Words added where the first command ends are its own.
        QString added = command;
        added.insert(read.end, QStringLiteral(" added"));
        EXPECT_EQ(given(added).value(given(command).size()), QStringLiteral("added")) << added.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(LoginShells, OwnArgumentsShells, ::testing::Values("/bin/bash", "/usr/bin/zsh"));

// What only running the shell would tell is marked, with what comes before it; "~" and "~/"
// stay as written, for the caller to put the home folder there; an open quote is incomplete.
TEST(CommandWords, WhatOnlyTheShellCanTellIsMarked)
{
    const struct {
        const char *command;
        qsizetype word;
        const char *text;
        bool expands;
    } cases[] = {
        {R"(claude --settings "$HOME/s.json")", 2, "", true},
        {R"(claude --settings=$S)", 1, "--settings=", true},
        {R"(claude --settings=${S}x)", 1, "--settings=", true},
        {R"~(claude --settings "$(cat 's x')" --model o)~", 2, "", true},
        {R"~(claude --settings "$(cat 's x')" --model o)~", 3, "--model", false},
        {"claude --settings `cat s`", 2, "", true},
        {R"(claude --settings s$'\n'.json)", 2, "s", true},
        {R"(claude --settings *.json)", 2, "", true},
        {R"(claude --settings {a,b}.json)", 2, "", true},
        {R"(claude --settings ~root/s.json)", 2, "", true},
        {R"(claude --settings =s)", 2, "", true},
        {R"(claude --settings ~/s.json)", 2, "~/s.json", false},
        {R"(claude --settings "~/s.json")", 2, "~/s.json", false},
        {R"(claude --settings x~)", 2, "x~", false},
    };
    for (const auto &c : cases) {
        const CommandWords::Command read = CommandWords::read(QString::fromUtf8(c.command));
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(read.complete);
        ASSERT_GT(read.words.size(), c.word);
        EXPECT_EQ(read.words.at(c.word).text, QString::fromUtf8(c.text));
        EXPECT_EQ(read.words.at(c.word).expands, c.expands);
    }
    for (const char *open : {R"(claude "abc)", "claude 'abc", "claude $(cat x", "claude `x"})
        EXPECT_FALSE(CommandWords::read(QString::fromUtf8(open)).complete) << open;
}

// claude keeps only the last "--settings": whichever way the command gives its own (quoted
// either way, with a "'" inside, after "=", twice, a file), claude gets one, holding the user's
// ask rule and Stop hook and every one of Kavrit's hooks, Stop included. A file's joined
// settings go into a private file the command then names, never onto the command line.
TEST_P(OwnArgumentsShells, ClaudeGetsTheUsersSettingsAndKavritsHooksInOne)
{
    const QString own = QStringLiteral(R"~({"permissions":{"ask":["Bash(touch:*)"]},"hooks":{"Stop":[{"hooks":[{"type":"command","command":"touch \"/tmp/it's done\""}]}]}})~");
    const QString doubleQuoted = QString(own).replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    const QString singleQuoted = QString(own).replace(u'\'', QStringLiteral("'\\''"));
    const struct {
        QString command;
        bool fromFile;
    } cases[] = {
        {QStringLiteral("claude --settings '%1'").arg(singleQuoted), false},
        {QStringLiteral("claude --settings \"%1\" --model opus").arg(doubleQuoted), false},
        {QStringLiteral("claude --settings='%1'").arg(singleQuoted), false},
        {QStringLiteral("claude --settings '{\"model\":\"x\"}' --settings \"%1\"").arg(doubleQuoted), false},
        {QStringLiteral("claude --settings '%1' && echo done").arg(singleQuoted), false},
        {QStringLiteral("claude --model opus --settings 'my settings.json'"), true},
        {QStringLiteral("claude --settings ~/.claude/mine.json"), true},
    };
    const QJsonObject ours = QJsonDocument::fromJson(ClaudeHookFeed::settingsJSON(false).toUtf8()).object();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        SessionLaunch::Inputs in = claude(c.command);
        in.hooksFolder = env.path(QStringLiteral("hooks"));
        if (c.fromFile)
            in.claudeSettingsFile = SessionLaunch::ReadFile{QStringLiteral("/somewhere/its.json"), own.toUtf8(), {}};
        const SessionLaunch::Plan plan = SessionLaunch::terminalPlan(in);
        ASSERT_FALSE(plan.refusal);
        const QStringList args = given(plan.command);
        ASSERT_EQ(args.count(QStringLiteral("--settings")), 1) << args.join(u' ').toStdString();
        EXPECT_EQ(args.count(QStringLiteral("--session-id")), 1);
        const QString value = args.value(args.indexOf(QStringLiteral("--settings")) + 1);
        QByteArray text = value.toUtf8();
        EXPECT_EQ(plan.settingsFile.has_value(), c.fromFile);
        if (c.fromFile) {
            ASSERT_TRUE(plan.settingsFile);
            EXPECT_EQ(value, SessionLaunch::joinedSettingsFilePath(in.hooksFolder, kSessionID));
            EXPECT_EQ(plan.settingsFile->path, value);
            EXPECT_FALSE(plan.command.contains(QStringLiteral("Bash(touch")));
            text = plan.settingsFile->contents;
        }
        const QJsonObject settings = QJsonDocument::fromJson(text).object();
        EXPECT_EQ(settings.value(u"permissions").toObject().value(u"ask"), QJsonValue(QJsonArray{QStringLiteral("Bash(touch:*)")}));
        const QJsonObject hooks = settings.value(u"hooks").toObject();
        const QJsonObject oursHooks = ours.value(u"hooks").toObject();
        for (auto event = oursHooks.begin(); event != oursHooks.end(); ++event)
            for (const QJsonValue &hook : event.value().toArray())
                EXPECT_TRUE(hooks.value(event.key()).toArray().contains(hook)) << event.key().toStdString();
        const QJsonArray stop = hooks.value(u"Stop").toArray();
        ASSERT_EQ(stop.size(), 2);
        EXPECT_EQ(stop.first(), QJsonDocument::fromJson(own.toUtf8()).object().value(u"hooks").toObject().value(u"Stop").toArray().first());
    }
}

// Two settings objects as one: lists joined, the command's entries first and none twice;
// objects key by key; the command's value winning any other clash.
TEST(OwnArguments, SettingsJoinListsAndKeepTheCommandsValues)
{
    const QJsonObject own = QJsonDocument::fromJson(
        R"~({"permissions":{"allow":["Read","Bash(ls:*)"],"defaultMode":"plan"},"statusLine":{"type":"command","command":"mine"},"model":"a"})~").object();
    const QJsonObject ours = QJsonDocument::fromJson(
        R"({"permissions":{"allow":["Read","Edit"],"defaultMode":"default","deny":["x"]},"statusLine":{"type":"command","command":":"},"model":["b"],"hooks":{"Stop":[]}})").object();
    EXPECT_EQ(OwnArguments::joinedSettings(own, ours),
              QJsonDocument::fromJson(R"~({"permissions":{"allow":["Read","Bash(ls:*)","Edit"],"defaultMode":"plan","deny":["x"]},)~"
                                      R"~("statusLine":{"type":"command","command":"mine"},"model":"a","hooks":{"Stop":[]}})~")
                  .object());
}

// What Kavrit cannot join without running the shell, or reading what is not there, starts
// nothing: the session says why.
TEST(OwnArguments, ClaudeSettingsKavritCannotJoinStartNothing)
{
    const struct {
        QString command;
        std::optional<SessionLaunch::ReadFile> file;
        Refusal refusal;
    } cases[] = {
        {QStringLiteral("claude --settings $S"), std::nullopt, {Refusal::Case::settingsExpand, QStringLiteral("--settings $S"), {}}},
        {QStringLiteral("claude --settings=\"$HOME/s.json\" -p"), std::nullopt,
         {Refusal::Case::settingsExpand, QStringLiteral("--settings=\"$HOME/s.json\""), {}}},
        {QStringLiteral("claude --settings \"$(cat s.json)\""), std::nullopt,
         {Refusal::Case::settingsExpand, QStringLiteral("--settings \"$(cat s.json)\""), {}}},
        {QStringLiteral("claude --settings '{\"a\":1}' --settings ~root/s.json"), std::nullopt,
         {Refusal::Case::settingsExpand, QStringLiteral("--settings ~root/s.json"), {}}},
        {QStringLiteral("claude --settings gone.json"),
         SessionLaunch::ReadFile{QStringLiteral("/p/gone.json"), std::nullopt, QStringLiteral("No such file or directory")},
         {Refusal::Case::settingsUnread, QStringLiteral("/p/gone.json"), QStringLiteral("No such file or directory")}},
        {QStringLiteral("claude --settings s.json"), SessionLaunch::ReadFile{QStringLiteral("/p/s.json"), QByteArray("model: x\n"), {}},
         {Refusal::Case::settingsNotObject, QStringLiteral("/p/s.json"), {}}},
        {QStringLiteral("claude --settings s.json"), SessionLaunch::ReadFile{QStringLiteral("/p/s.json"), QByteArray("[1]"), {}},
         {Refusal::Case::settingsNotObject, QStringLiteral("/p/s.json"), {}}},
        {QStringLiteral("claude --settings '{\"a\":}'"), std::nullopt,
         {Refusal::Case::settingsNotObject, QStringLiteral("--settings '{\"a\":}'"), {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        SessionLaunch::Inputs in = claude(c.command);
        in.claudeSettingsFile = c.file;
        const SessionLaunch::Plan plan = SessionLaunch::terminalPlan(in);
        ASSERT_TRUE(plan.refusal);
        EXPECT_EQ(plan.refusal->reason, c.refusal.reason);
        EXPECT_EQ(plan.refusal->detail, c.refusal.detail);
        if (!c.refusal.cause.isEmpty()) {
            EXPECT_EQ(plan.refusal->cause, c.refusal.cause);
        }
        EXPECT_TRUE(plan.command.isEmpty());
        EXPECT_TRUE(plan.arguments.isEmpty());
        EXPECT_FALSE(plan.settingsFile);
    }
}

// claude keeps the last "--append-system-prompt" too: the browser's text goes after the
// command's own, in one; one the shell alone could tell is left as it is, Kavrit's text out.
TEST(OwnArguments, TheBrowserPromptFollowsTheCommandsOwn)
{
    EXPECT_EQ(OwnArguments::withAppendedPrompt(QStringLiteral("claude --append-system-prompt 'Be brief.' -p x"), QStringLiteral("B")),
              QStringLiteral("claude --append-system-prompt 'Be brief.\n\nB' -p x"));
    EXPECT_EQ(OwnArguments::withAppendedPrompt(QStringLiteral("claude --append-system-prompt a --append-system-prompt=\"it's\""),
                                               QStringLiteral("B")),
              QStringLiteral("claude --append-system-prompt 'it'\\''s\n\nB'"));
    EXPECT_EQ(OwnArguments::withAppendedPrompt(QStringLiteral("claude --append-system-prompt \"$P\""), QStringLiteral("B")),
              QStringLiteral("claude --append-system-prompt \"$P\""));
    EXPECT_EQ(OwnArguments::withAppendedPrompt(QStringLiteral("claude -p x && echo ok"), QStringLiteral("B")),
              QStringLiteral("claude -p x --append-system-prompt 'B' && echo ok"));
}

// codex keeps the last "-c" of a key, and a later "-c" of a table replaces what earlier ones
// set in it: Kavrit's key goes after the command's words unless the command sets it itself
// (as the key or in a table of its own), its table of names no key can hold right after the
// name. A "-c" only the shell could tell, whose key or table Kavrit's would touch, refuses.
TEST(OwnArguments, CodexKeepsTheCommandsOwnOverrides)
{
    const QString off = QStringLiteral(" -c 'mcp_servers.x.enabled=false' -c 'mcp_servers.y.enabled=false'");
    const struct {
        QString command;
        QString overrides;
        QString joined;   // empty: refused
    } cases[] = {
        {QStringLiteral("codex"), off, QStringLiteral("codex") + off},
        {QStringLiteral("codex -c mcp_servers.x.enabled=true"), off,
         QStringLiteral("codex -c mcp_servers.x.enabled=true -c 'mcp_servers.y.enabled=false'")},
        {QStringLiteral("codex --config=' mcp_servers . x . enabled '=true -m o3"), off,
         QStringLiteral("codex --config=' mcp_servers . x . enabled '=true -m o3 -c 'mcp_servers.y.enabled=false'")},
        {QStringLiteral("codex -cmcp_servers.y.enabled=true resume 'id'"), off,
         QStringLiteral("codex -cmcp_servers.y.enabled=true resume 'id' -c 'mcp_servers.x.enabled=false'")},
        {QStringLiteral("codex resume 'id' --config mcp_servers.x.enabled=true"), off,
         QStringLiteral("codex resume 'id' --config mcp_servers.x.enabled=true -c 'mcp_servers.y.enabled=false'")},
        {QStringLiteral("codex -c 'mcp_servers.x={command=\"a\", enabled=true}'"), off,
         QStringLiteral("codex -c 'mcp_servers.x={command=\"a\", enabled=true}' -c 'mcp_servers.y.enabled=false'")},
        {QStringLiteral("codex -c 'mcp_servers={\"y\"={enabled=true}, x.command=\"a\"}'"), off,
         QStringLiteral("codex -c 'mcp_servers={\"y\"={enabled=true}, x.command=\"a\"}' -c 'mcp_servers.x.enabled=false'")},
        // Kavrit's key goes into the command's own table, which keeps the rest.
        {QStringLiteral("codex -c 'mcp_servers.x={command=\"a\"}'"), off, QStringLiteral("codex -c 'mcp_servers.x={command=\"a\"}'") + off},
        {QStringLiteral("codex -c mcp_servers.x=5"), off, QStringLiteral("codex -c mcp_servers.x=5 -c 'mcp_servers.y.enabled=false'")},
        {QStringLiteral("codex -c \"mcp_servers.x.command=$HOME/bin\""), off, QStringLiteral("codex -c \"mcp_servers.x.command=$HOME/bin\"") + off},
        {QStringLiteral("codex exec -- -c mcp_servers.x.enabled=true"), off,
         QStringLiteral("codex exec") + off + QStringLiteral(" -- -c mcp_servers.x.enabled=true")},
        {QStringLiteral("codex -c \"mcp_servers.x=$T\""), off, {}},
        {QStringLiteral("codex -c \"$OPT\""), off, {}},
        {QStringLiteral("codex -c \"$OPT\""), QString(), QStringLiteral("codex -c \"$OPT\"")},
        {QStringLiteral("codex --no-daemon -m o3 && echo done"),
         QStringLiteral(" -c 'mcp_servers={\"a.b\"={enabled=false}}' -c 'mcp_servers.x.enabled=false'"),
         QStringLiteral("codex --no-daemon -c 'mcp_servers={\"a.b\"={enabled=false}}' -m o3 -c 'mcp_servers.x.enabled=false' && echo done")},
        {QStringLiteral("npx codex -c mcp_servers.x.enabled=true"), off, QStringLiteral("npx codex -c mcp_servers.x.enabled=true") + off},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const OwnArguments::Joined joined = OwnArguments::withCodexOverrides(c.command, c.overrides);
        if (c.joined.isEmpty()) {
            ASSERT_TRUE(joined.refusal);
            EXPECT_EQ(joined.refusal->reason, Refusal::Case::codexConfigExpands);
            EXPECT_EQ(joined.refusal->detail, c.command.mid(6));
            continue;
        }
        EXPECT_FALSE(joined.refusal);
        EXPECT_EQ(joined.command, c.joined);
    }
}

// gemini takes every name of every "--allowed-mcp-server-names", one a flag, each split at
// its commas: a command naming its own servers keeps only those, less the ones turned off.
TEST(OwnArguments, GeminiKeepsTheCommandsServersLessThoseTurnedOff)
{
    const QString ours = QStringLiteral(" --allowed-mcp-server-names 'a' --allowed-mcp-server-names 'c'");
    const struct {
        QString command;
        QString joined;   // empty: refused
    } cases[] = {
        {QStringLiteral("gemini -m x"), QStringLiteral("gemini -m x") + ours},
        {QStringLiteral("gemini --allowed-mcp-server-names ' a, b ' -m x --allowed-mcp-server-names=own"),
         QStringLiteral("gemini --allowed-mcp-server-names 'a' --allowed-mcp-server-names 'own' -m x")},
        {QStringLiteral("gemini --allowedMcpServerNames b"), QStringLiteral("gemini --allowed-mcp-server-names 'kavrit-none'")},
        {QStringLiteral("gemini --allowed-mcp-server-names \"$NAMES\""), {}},
        {QStringLiteral("gemini -- --allowed-mcp-server-names b"), QStringLiteral("gemini") + ours + QStringLiteral(" -- --allowed-mcp-server-names b")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const OwnArguments::Joined joined = OwnArguments::withGeminiServerNames(c.command, ours, {QStringLiteral("b")});
        if (c.joined.isEmpty()) {
            ASSERT_TRUE(joined.refusal);
            EXPECT_EQ(joined.refusal->reason, Refusal::Case::geminiNamesExpand);
            EXPECT_EQ(joined.refusal->detail, QStringLiteral("--allowed-mcp-server-names \"$NAMES\""));
            continue;
        }
        EXPECT_FALSE(joined.refusal);
        EXPECT_EQ(joined.command, c.joined);
    }
    // Nothing turned off: the command's names stand as they are.
    EXPECT_EQ(OwnArguments::withGeminiServerNames(QStringLiteral("gemini --allowed-mcp-server-names b"), {}, {}).command,
              QStringLiteral("gemini --allowed-mcp-server-names b"));
}
