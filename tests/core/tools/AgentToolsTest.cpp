/*
 * Checks how the app learns which agent CLIs are installed and signed in, and how it keeps an
 * install log. A probe runs in order: begin resets the answers, applyLine takes one output line at
 * a time and reports what changed, and finish or launchFailed settles what stayed open. LineBuffer
 * cuts raw output into the lines that applyLine reads, and script writes the shell text. Sign-in
 * is a separate check: ToolAuth::detect reads folders, variables and files through a Sources
 * object, which the test fills from a table so that its lookups never reach the real machine.
 */
#include "core/tools/AgentTools.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// These strings are the keys of states, binaryPaths and the result of detect, and they must match
// the names in the probe lines.
const QString claude = QStringLiteral("claude");
const QString codex = QStringLiteral("codex");
const QString gemini = QStringLiteral("gemini");

// Leaves the probe open on purpose: finish is not called, so a CLI that no line answered still
// shows as checking.
AgentToolStates probed(std::initializer_list<const char *> lines)
{
    AgentToolStates tools;
    ToolProbe::begin(tools);
    for (const char *line : lines)
        ToolProbe::applyLine(tools, QString::fromUtf8(line));
    return tools;
}

} // namespace

TEST(AgentToolsTest, AFreshStateKnowsNoAgentAndPassesTheOtherKinds)
{
    const AgentToolStates fresh;
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex, SessionKind::gemini}) {
        EXPECT_FALSE(fresh.isInstalled(kind));
        EXPECT_FALSE(fresh.isConnected(kind));
    }
    // These kinds need no agent CLI, so they pass before any probe has run; otherwise a plain
    // shell would have to wait for one.
    for (SessionKind kind : {SessionKind::shell, SessionKind::service, SessionKind::custom}) {
        EXPECT_TRUE(fresh.isInstalled(kind));
        EXPECT_TRUE(fresh.isConnected(kind));
    }
    EXPECT_FALSE(fresh.settled());
}

TEST(AgentToolsTest, ProbeLinesMoveTheStates)
{
    struct Case {
        const char *line;
        std::optional<ToolState> claudeState;   // none: no entry change from checking
        // None means that the map has no entry at all, which differs from an entry with an empty
        // path. For npm, none means not answered yet, while false means answered and absent.
        std::optional<QString> claudePath;
        std::optional<bool> npm;
    };
    const QString none;
    // A line is the marker, a name, a word and an optional value, parted by "::". Only the first
    // separators split, so the version "a::b" stays whole, and blanks around a version are
    // trimmed. The marker must open the line in capitals, which keeps other shell output from
    // changing a state. An unknown word such as "gone" is ignored for claude, but for npm every
    // word other than "present" means false.
    const Case cases[] = {
        {"ZQ::claude::present::/usr/bin/claude", ToolState::installed(), QStringLiteral("/usr/bin/claude"), std::nullopt},
        {"ZQ::claude::present", ToolState::installed(), std::nullopt, std::nullopt},
        {"ZQ::claude::present::", ToolState::installed(), std::nullopt, std::nullopt},
        {"ZQ::claude::version::  0.9.0 \t", ToolState::installed(QStringLiteral("0.9.0")), std::nullopt, std::nullopt},
        {"ZQ::claude::version::", ToolState::installed(), std::nullopt, std::nullopt},
        {"ZQ::claude::version::a::b", ToolState::installed(QStringLiteral("a::b")), std::nullopt, std::nullopt},
        {"ZQ::claude::missing", ToolState::missing(), std::nullopt, std::nullopt},
        // Lines a start-up file prints, and lines of no row.
        {"zq::claude::missing", ToolState::checking(), std::nullopt, std::nullopt},
        {" ZQ::claude::missing", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::node::present::/x", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::claude::gone", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::claude", ToolState::checking(), std::nullopt, std::nullopt},
        {"ZQ::npm::present", ToolState::checking(), std::nullopt, true},
        {"ZQ::npm::missing", ToolState::checking(), std::nullopt, false},
        {"ZQ::npm::whatever::/usr/bin/npm", ToolState::checking(), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const AgentToolStates tools = probed({c.line});
        EXPECT_EQ(tools.states.value(claude), c.claudeState);
        // Asking contains first tells a missing entry from an empty one, since value alone returns
        // an empty string for both. The line "present::" must store nothing.
        EXPECT_EQ(tools.binaryPaths.contains(claude) ? std::optional(tools.binaryPaths.value(claude)) : std::nullopt,
                  c.claudePath);
        EXPECT_EQ(tools.npmAvailable, c.npm);
    }
}

TEST(AgentToolsTest, PresenceKeepsAKnownVersionAndPathsArePublishedOnlyWhenTheyChange)
{
    AgentToolStates tools = probed({"ZQ::codex::version::1.2.3"});
    ToolProbe::Changes changes = ToolProbe::applyLine(tools, QStringLiteral("ZQ::codex::present::/opt/codex"));
    EXPECT_EQ(tools.states.value(codex), ToolState::installed(QStringLiteral("1.2.3")));
    // The line says only that codex is present, so the state stays installed with 1.2.3 and counts
    // as unchanged; the path is new and sets its own flag. Sending the same line again sets
    // neither.
    EXPECT_FALSE(changes.states);
    EXPECT_TRUE(changes.paths);
    changes = ToolProbe::applyLine(tools, QStringLiteral("ZQ::codex::present::/opt/codex"));
    EXPECT_FALSE(changes.any());

    // Missing keeps the last known path.
    ToolProbe::applyLine(tools, QStringLiteral("ZQ::codex::missing"));
    EXPECT_EQ(tools.states.value(codex), ToolState::missing());
    EXPECT_EQ(tools.binaryPaths.value(codex), QStringLiteral("/opt/codex"));
}

TEST(AgentToolsTest, TheEndOfAProbeSettlesWhatNoLineAnswered)
{
    // Codex was installed before this probe; the probe says nothing of it or of npm.
    AgentToolStates tools;
    tools.states.insert(codex, ToolState::installed(QStringLiteral("1.0")));
    ToolProbe::begin(tools);
    EXPECT_EQ(tools.states.value(claude), ToolState::checking());
    ToolProbe::applyLine(tools, QStringLiteral("ZQ::claude::present::/bin/claude"));
    ToolProbe::finish(tools);
    // Three outcomes of finish: claude keeps the answer from this probe, codex falls back on what
    // was known before it, and gemini, with neither, becomes missing. An npm without an answer
    // becomes false, so nothing is left open.
    EXPECT_EQ(tools.states.value(claude), ToolState::installed());
    EXPECT_EQ(tools.states.value(codex), ToolState::installed(QStringLiteral("1.0")));
    EXPECT_EQ(tools.states.value(gemini), ToolState::missing());
    EXPECT_EQ(tools.npmAvailable, false);

    // A shell that never started: npm is false even when a probe had found it before.
    AgentToolStates failed;
    failed.npmAvailable = true;
    ToolProbe::begin(failed);
    // The old answer is cleared at the start, so a stale true cannot outlive a probe that fails.
    EXPECT_EQ(failed.npmAvailable, std::nullopt);
    ToolProbe::launchFailed(failed);
    EXPECT_EQ(failed.states.value(claude), ToolState::missing());
    EXPECT_EQ(failed.npmAvailable, false);
}

TEST(AgentToolsTest, LinesAndCharactersSplitAcrossChunksArriveWhole)
{
    ToolProbe::LineBuffer buffer;
    EXPECT_TRUE(buffer.push("ZQ::cla").isEmpty());
    // Only text up to a newline is handed out; "ZQ::co" waits in the buffer and is completed by
    // the next push.
    EXPECT_EQ(buffer.push("ude::missing\nZQ::co"), QStringList{QStringLiteral("ZQ::claude::missing")});
    // The second newline ends an empty line, which is returned as an empty string and not dropped.
    EXPECT_EQ(buffer.push("dex::missing\n\n"), (QStringList{QStringLiteral("ZQ::codex::missing"), QString()}));
    // "✓" is three bytes; a read may end after the first.
    EXPECT_TRUE(buffer.push("ZQ::gemini::version::1.0 \xE2").isEmpty());
    // Decoding each read on its own would turn the split character into replacement characters, so
    // the lone first byte has to wait for the other two.
    EXPECT_EQ(buffer.push("\x9C\x93\n"), QStringList{QStringLiteral("ZQ::gemini::version::1.0 ✓")});
}

TEST(AgentToolsTest, ScriptNamesEveryCliThenNpm)
{
    const QString script = ToolProbe::script(QStringLiteral("PATH=x; "));
    EXPECT_TRUE(script.startsWith(QStringLiteral("PATH=x; \nfor b in claude codex gemini npm; do\n")));
    // The same list stands in the script twice, so a new CLI has to appear in both places.
    EXPECT_EQ(script.count(QStringLiteral("claude codex gemini npm")), 2);
    // With wait as its last command, the shell stays until its background jobs have ended, so
    // their lines can still arrive.
    EXPECT_TRUE(script.endsWith(QStringLiteral("\nwait")));
}

// What each pinned CLI takes as a sign-in, and its own words when it has none.
TEST(AgentToolsTest, ACliIsConnectedOnlyWithWhatItAccepts)
{
    // Three parts joined by dots, the shape of a JWT, for the id_token of the ChatGPT rows.
    const QString jwt = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.e30.c2ln");
    struct Case {
        const char *name;
        QString tool;
        QHash<QString, QByteArray> files;   // below the home "/h"
        QHash<QString, QString> variables;
        QString missing;                    // empty: connected
    };
    // These texts are compared character by character, so a change of wording in the checks has to
    // be repeated here.
    const QString claudeWords = QStringLiteral("Not logged in \u00B7 Please run /login");
    // For codex the place of a key matters. OPENAI_API_KEY counts inside auth.json but not as a
    // variable, and not under the chatgpt mode. ChatGPT tokens count only with a last_refresh. A
    // provider named in config.toml brings its own rule: with env_key set to LOCAL_KEY, that
    // variable alone decides and CODEX_API_KEY does not help, while ollama needs no key.
    const QString codexWords = QStringLiteral("Not logged in. Run `codex login` or set CODEX_API_KEY.");
    // The text includes the path of the settings file, so it holds only for the home "/h" used
    // below. Gemini needs a method, from its settings or from a variable; a sign-in file alone is
    // not enough. The switches for Vertex and for a Google sign-in go before GEMINI_API_KEY, so a
    // row with both is judged by the switch. Vertex then wants a project and a location, or
    // GOOGLE_API_KEY: the project "p" alone fails.
    const QString geminiWords = QStringLiteral(
        "Please set an Auth method in your /h/.gemini/settings.json or specify one of the following environment variables "
        "before running: GEMINI_API_KEY, GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA");
    const QString invalidMethod = QStringLiteral("Invalid auth method selected.");
    // Both the token and the user:inference scope are needed; the row with only user:profile stays
    // signed out.
    const QByteArray signedIn = R"({"claudeAiOauth":{"accessToken":"a","scopes":["user:inference"]}})";
    // Each row holds all that its CLI can see, so a row proves that its own files and variables
    // are enough, or are not. Folders moved by a variable must still lie below "/h":
    // CLAUDE_CONFIG_DIR set to /h/alt makes the credentials file appear under the key
    // "/alt/.credentials.json". Switches are read by value, so "yes" turns Bedrock on and "0"
    // leaves it off.
    const Case cases[] = {
        {"claude: nothing", claude, {}, {}, claudeWords},
        {"claude: an empty credentials file", claude, {{"/.claude/.credentials.json", "{}"}}, {}, claudeWords},
        {"claude: a token without the model's scope", claude,
         {{"/.claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":"a","scopes":["user:profile"]}})"}}, {}, claudeWords},
        {"claude: a stored sign-in", claude, {{"/.claude/.credentials.json", signedIn}}, {}, {}},
        {"claude: a sign-in in its config folder", claude, {{"/alt/.credentials.json", signedIn}},
         {{"CLAUDE_CONFIG_DIR", "/h/alt"}}, {}},
        {"claude: a key", claude, {}, {{"ANTHROPIC_API_KEY", "sk"}}, {}},
        {"claude: a token", claude, {}, {{"CLAUDE_CODE_OAUTH_TOKEN", "t"}}, {}},
        {"claude: a key in the settings' env", claude, {{"/.claude/settings.json", R"({"env":{"ANTHROPIC_AUTH_TOKEN":"t"}})"}}, {}, {}},
        {"claude: a key helper", claude, {{"/.claude/settings.json", R"({"apiKeyHelper":"pass show claude"})"}}, {}, {}},
        {"claude: Bedrock switched on", claude, {}, {{"CLAUDE_CODE_USE_BEDROCK", "yes"}}, {}},
        {"claude: Bedrock switched off", claude, {}, {{"CLAUDE_CODE_USE_BEDROCK", "0"}}, claudeWords},
        {"claude: its own managed key", claude, {{"/.claude.json", R"({"primaryApiKey":"sk"})"}}, {}, {}},

        {"codex: OPENAI_API_KEY is no sign-in", codex, {}, {{"OPENAI_API_KEY", "sk"}}, codexWords},
        {"codex: CODEX_API_KEY serves only codex exec", codex, {}, {{"CODEX_API_KEY", "sk"}},
         QStringLiteral("Not logged in. CODEX_API_KEY is read only by `codex exec`: run "
                        "`printenv CODEX_API_KEY | codex login --with-api-key`.")},
        {"codex: an empty auth file", codex, {{"/.codex/auth.json", "{}"}}, {}, codexWords},
        {"codex: a login with a key", codex, {{"/.codex/auth.json", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk"})"}}, {}, {}},
        {"codex: a key under the ChatGPT mode", codex, {{"/.codex/auth.json", R"({"auth_mode":"chatgpt","OPENAI_API_KEY":"sk"})"}},
         {}, codexWords},
        {"codex: ChatGPT tokens", codex,
         {{"/.codex/auth.json", (R"({"auth_mode":"chatgpt","tokens":{"id_token":")" + jwt.toUtf8()
                                 + R"(","access_token":"a","refresh_token":"r"},"last_refresh":"2026-12-01T00:00:00Z"})")}},
         {}, {}},
        {"codex: ChatGPT tokens never refreshed", codex,
         {{"/.codex/auth.json", (R"({"tokens":{"id_token":")" + jwt.toUtf8() + R"(","access_token":"a","refresh_token":"r"}})")}},
         {}, codexWords},
        {"codex: a login in CODEX_HOME", codex, {{"/ch/auth.json", R"({"OPENAI_API_KEY":"sk"})"}}, {{"CODEX_HOME", "/h/ch"}}, {}},
        {"codex: a provider of its config without its key", codex,
         {{"/.codex/config.toml", "model_provider = \"local\"\n\n[model_providers.local]\nname = \"local\"\nenv_key = \"LOCAL_KEY\"\n"}},
         {{"CODEX_API_KEY", "sk"}}, QStringLiteral("Missing environment variable: `LOCAL_KEY`.")},
        {"codex: a provider of its config with its key", codex,
         {{"/.codex/config.toml", "model_provider = \"local\"\n\n[model_providers.local]\nname = \"local\"\nenv_key = \"LOCAL_KEY\"\n"}},
         {{"LOCAL_KEY", "k"}}, {}},
        {"codex: a provider it does not know", codex, {{"/.codex/config.toml", "model_provider = \"nosuch\"\n"}}, {},
         QStringLiteral("Model provider `nosuch` not found")},
        {"codex: a local model", codex, {{"/.codex/config.toml", "model_provider = \"ollama\"\n"}}, {}, {}},

        {"gemini: nothing", gemini, {}, {}, geminiWords},
        {"gemini: GOOGLE_API_KEY alone", gemini, {}, {{"GOOGLE_API_KEY", "g"}}, geminiWords},
        {"gemini: a sign-in file without a method", gemini, {{"/.gemini/oauth_creds.json", R"({"refresh_token":"r"})"}}, {},
         geminiWords},
        {"gemini: GEMINI_API_KEY", gemini, {}, {{"GEMINI_API_KEY", "g"}}, {}},
        {"gemini: the key method without the key", gemini,
         {{"/.gemini/settings.json", R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})"}}, {},
         QStringLiteral("When using Gemini API, you must specify the GEMINI_API_KEY environment variable.\n"
                        "Update your environment and try again (no reload needed if using .env)!")},
        {"gemini: Vertex without a project's location", gemini, {},
         {{"GOOGLE_GENAI_USE_VERTEXAI", "true"}, {"GEMINI_API_KEY", "g"}, {"GOOGLE_CLOUD_PROJECT", "p"}},
         QStringLiteral("When using Vertex AI, you must specify either:\n"
                        "\u2022 GOOGLE_CLOUD_PROJECT and GOOGLE_CLOUD_LOCATION environment variables.\n"
                        "\u2022 GOOGLE_API_KEY environment variable (if using express mode).\n"
                        "Update your environment and try again (no reload needed if using .env)!")},
        {"gemini: Vertex in express mode", gemini, {}, {{"GOOGLE_GENAI_USE_VERTEXAI", "TRUE"}, {"GOOGLE_API_KEY", "g"}}, {}},
        {"gemini: a Google sign-in", gemini,
         {{"/.gemini/settings.json", R"({"security":{"auth":{"selectedType":"oauth-personal"}}})"},
          {"/.gemini/oauth_creds.json", R"({"refresh_token":"r"})"}},
         {}, {}},
        // A gateway's address goes before the key, and a headless turn refuses the gateway
        // until gemini's own sign-in saved the method to use.
        {"gemini: a key beside a gateway's address", gemini, {},
         {{"GEMINI_API_KEY", "g"}, {"GOOGLE_GEMINI_BASE_URL", "http://127.0.0.1:9"}}, invalidMethod},
        {"gemini: the key method saved beside a gateway's address", gemini,
         {{"/.gemini/settings.json", R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})"}},
         {{"GEMINI_API_KEY", "g"}, {"GOOGLE_GEMINI_BASE_URL", "http://127.0.0.1:9"}}, {}},
        {"gemini: a method it does not take", gemini,
         {{"/.gemini/settings.json", R"({"security":{"auth":{"selectedType":"cloud-shell"}}})"}}, {}, invalidMethod},
        {"gemini: the machine's default credentials", gemini, {}, {{"GEMINI_CLI_USE_COMPUTE_ADC", "true"}}, {}},
        {"gemini: a Google sign-in not made yet", gemini, {}, {{"GOOGLE_GENAI_USE_GCA", "true"}, {"GEMINI_API_KEY", "g"}},
         QStringLiteral("Manual authorization is required but the current session is non-interactive. Please run the Gemini "
                        "CLI in an interactive terminal to log in, provide a GEMINI_API_KEY, or ensure Application Default "
                        "Credentials are configured.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolAuth::Sources sources;
        QStringList environment;
        // The same variables go in twice, here as NAME=value entries to resolve the folders and
        // below as a lookup by name. Both must come from one row, or the folders and the keys
        // would describe different machines.
        for (auto it = c.variables.cbegin(); it != c.variables.cend(); ++it)
            environment << it.key() + u'=' + it.value();
        sources.folders = CliFolders::resolve(environment, QStringLiteral("/h"));
        // A variable the row does not set comes back as an empty string, so unset and empty look
        // alike to the check.
        sources.variable = [&](const QString &name) { return c.variables.value(name); };
        sources.read = [&](const QString &path) -> std::optional<QByteArray> {
            // Cutting the two characters of "/h" turns /h/.claude.json into the key
            // "/.claude.json". A path outside the home or not in the row gives none, as for a file
            // that does not exist, which differs from a file with empty content.
            if (!path.startsWith(QLatin1String("/h")) || !c.files.contains(path.mid(2)))
                return std::nullopt;
            return c.files.value(path.mid(2));
        };
        const ToolAuth::Check check = ToolAuth::detect(sources).value(c.tool);
        EXPECT_EQ(check.state, c.missing.isEmpty() ? AuthState::connected : AuthState::notConnected);
        // A connected row expects an empty text here, so a leftover message fails even when the
        // state is right. Advice is expected for the invalid method alone; the other messages
        // already say what to do.
        EXPECT_EQ(check.missing, c.missing);
        // Where its words say nothing of what to do, the row has advice.
        EXPECT_EQ(check.advice.isEmpty(), c.missing != invalidMethod);
    }
}

TEST(AgentToolsTest, TheInstallLogKeepsItsTailPastTheCap)
{
    const AgentTool &codexTool = *agentTool(codex);
    QString log = InstallLog::header(codexTool);
    EXPECT_EQ(log, QStringLiteral("$ npm install -g @openai/codex\n"));
    InstallLog::append(log, QString(15000, u'a'));
    // The header is 31 characters long, and 15031 in total is still below the cap, so nothing is
    // cut yet.
    EXPECT_EQ(log.size(), 31 + 15000);
    InstallLog::append(log, QString(10000, u'b'));
    // The log would now hold 25031 characters. It is cut to its last keptCharacters, not just to
    // the cap, and the header and each "a" are gone because the new text alone fills that tail.
    EXPECT_EQ(log, QString(InstallLog::keptCharacters, u'b'));
    InstallLog::append(log, QStringLiteral("\n✓ Installed\n"));
    // After a cut the log goes on growing at its end, so the closing message follows the kept text
    // directly.
    EXPECT_TRUE(log.endsWith(QStringLiteral("b\n✓ Installed\n")));
}
