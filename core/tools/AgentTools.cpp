/*
 * Finds out which agent command-line tools are installed and signed in. For the install check,
 * begin marks unknown tools as being checked, script supplies a shell program, LineBuffer cuts its
 * output into lines, applyLine feeds them into the AgentToolStates, and finish, timedOut or
 * launchFailed closes the run. Each step returns Changes flags, set only where something differs
 * from before. The sign-in check looks at files and variables through Sources, so it tells that a
 * credential is present, not that it still works. The ids of the tool table key the results of
 * both.
 */
#include "core/tools/AgentTools.h"

#include "core/settings/CodexConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit {

// Built once and never changed, so the pointers that agentTool, toolOfKind and toolOfBinary return
// stay valid for the life of the process. The order here is also the order of the probe.
const std::vector<AgentTool> &agentTools()
{
    static const std::vector<AgentTool> tools{
        {QStringLiteral("claude"), QStringLiteral("Claude Code"), QStringLiteral("claude"),
         QStringLiteral("npm install -g @anthropic-ai/claude-code"), SessionKind::claude, std::nullopt},
        {QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("codex"),
         QStringLiteral("npm install -g @openai/codex"), SessionKind::codex, QStringLiteral("codex login")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini CLI"), QStringLiteral("gemini"),
         QStringLiteral("npm install -g @google/gemini-cli"), SessionKind::gemini, std::nullopt},
    };
    return tools;
}

const AgentTool *agentTool(const QString &id)
{
    for (const AgentTool &tool : agentTools())
        if (tool.id == id)
            return &tool;
    return nullptr;
}

namespace {

// Null for a session kind that belongs to no tool; isInstalled and isConnected take that as
// nothing to install or sign in to.
const AgentTool *toolOfKind(SessionKind kind)
{
    for (const AgentTool &tool : agentTools())
        if (tool.sessionKind == kind)
            return &tool;
    return nullptr;
}

const AgentTool *toolOfBinary(const QString &binary)
{
    for (const AgentTool &tool : agentTools())
        if (tool.binary == binary)
            return &tool;
    return nullptr;
}

// True only when the stored state really changed; a tool with no entry yet counts as changed.
// Callers pass the result on as their change flag.
bool setState(AgentToolStates &tools, const QString &id, const ToolState &state)
{
    const auto it = tools.states.constFind(id);
    if (it != tools.states.cend() && *it == state)
        return false;
    tools.states.insert(id, state);
    return true;
}

// npmAvailable is empty while unknown, and empty differs from false, so a first answer of no npm
// is reported as a change.
bool setNpm(AgentToolStates &tools, bool available)
{
    if (tools.npmAvailable == available)
        return false;
    tools.npmAvailable = available;
    return true;
}

} // namespace

bool AgentToolStates::isInstalled(SessionKind kind) const
{
    const AgentTool *tool = toolOfKind(kind);
    if (!tool)
        return true;
    const auto it = states.constFind(tool->id);
    return it != states.cend() && it->isInstalled();
}

bool AgentToolStates::isConnected(SessionKind kind) const
{
    const AgentTool *tool = toolOfKind(kind);
    return !tool || authStates.value(tool->id, AuthState::checking) == AuthState::connected;
}

// True once every tool has a final state and every installed one has its sign-in answer too. The
// sign-in of a tool that is not installed is not waited for.
bool AgentToolStates::settled() const
{
    for (const AgentTool &tool : agentTools()) {
        const auto state = states.constFind(tool.id);
        if (state == states.cend() || state->value == ToolState::Case::checking)
            return false;
        if (state->isInstalled() && authStates.value(tool.id, AuthState::checking) == AuthState::checking)
            return false;
    }
    return true;
}

namespace ToolProbe {

QStringList names()
{
    QStringList out;
    for (const AgentTool &tool : agentTools())
        out.append(tool.binary);
    out.append(QStringLiteral("npm"));
    return out;
}

// The first loop answers for each name in order, with present and a path or with missing. The
// second asks for versions in background subshells, so those lines come in any order, but after
// every present line. wait keeps the shell alive until the last version is in, so one slow tool
// delays the end of the run but not the other answers.
QString script(const QString &prelude)
{
    // arg applies to the literal alone, so a %1 inside the prelude stays as it is; within the
    // literal it fills both loops.
    const QString list = names().join(u' ');
    return prelude + u'\n'
        + QStringLiteral("for b in %1; do\n"
                         "  if p=$(command -v \"$b\" 2>/dev/null); then echo \"ZQ::$b::present::$p\"; else echo \"ZQ::$b::missing\"; fi\n"
                         "done\n"
                         "for b in %1; do\n"
                         "  ( command -v \"$b\" >/dev/null 2>&1 && [ \"$b\" != npm ]     && echo \"ZQ::$b::version::$(\"$b\" --version 2>/dev/null | head -1)\" ) &\n"
                         "done\n"
                         "wait")
              .arg(list);
}

// Reads ZQ::name::kind::rest and ignores what does not fit, such as other shell output, an unknown
// name or an unknown kind. In ZQ::codex::present::/usr/bin/codex the path is fields[3].
Changes applyLine(AgentToolStates &tools, const QString &line)
{
    Changes changes;
    const QStringList fields = line.split(QStringLiteral("::"));
    if (fields.size() < 3 || fields[0] != QLatin1String("ZQ"))
        return changes;
    if (fields[1] == QLatin1String("npm")) {
        changes.npm = setNpm(tools, fields[2] == QLatin1String("present"));
        return changes;
    }
    const AgentTool *tool = toolOfBinary(fields[1]);
    if (!tool)
        return changes;
    const QString &kind = fields[2];
    if (kind == QLatin1String("present")) {
        const auto it = tools.states.constFind(tool->id);
        // A tool already known as installed is left alone, because a bare installed() would wipe
        // its version until the version line arrives.
        if (it == tools.states.cend() || !it->isInstalled())
            changes.states = setState(tools, tool->id, ToolState::installed());
        // A path is published only when it changed.
        if (fields.size() > 3 && !fields[3].isEmpty() && tools.binaryPaths.value(tool->id) != fields[3]) {
            tools.binaryPaths.insert(tool->id, fields[3]);
            changes.paths = true;
        }
    } else if (kind == QLatin1String("missing")) {
        changes.states = setState(tools, tool->id, ToolState::missing());
    } else if (kind == QLatin1String("version")) {
        // The version text may itself contain the separator, so everything from the fourth field
        // on is joined again. An empty text still means installed, with the version unknown.
        const QString version = fields.mid(3).join(QStringLiteral("::")).trimmed();
        changes.states = setState(tools, tool->id,
                                  ToolState::installed(version.isEmpty() ? std::nullopt : std::optional(version)));
    }
    return changes;
}

namespace {

// Gives every tool still being checked the state passed in; answers already received, and states
// kept from an earlier run, are left alone. npm without an answer becomes unavailable.
Changes settle(AgentToolStates &tools, const ToolState &unanswered)
{
    Changes changes;
    for (const AgentTool &tool : agentTools()) {
        const auto it = tools.states.constFind(tool.id);
        // setState stands before the || so that it runs for every such tool, even after a first
        // change.
        if (it != tools.states.cend() && it->value == ToolState::Case::checking)
            changes.states = setState(tools, tool.id, unanswered) || changes.states;
    }
    if (!tools.npmAvailable)
        changes.npm = setNpm(tools, false);
    return changes;
}

} // namespace

Changes finish(AgentToolStates &tools)
{
    return settle(tools, ToolState::missing());
}

Changes timedOut(AgentToolStates &tools)
{
    return settle(tools, ToolState::timedOut());
}

Changes launchFailed(AgentToolStates &tools)
{
    Changes changes = finish(tools);
    // finish only fills in an npm answer that is absent; here an available one is overwritten as
    // well.
    changes.npm = setNpm(tools, false) || changes.npm;
    return changes;
}

// Comes before the script's output. Only tools without an entry are set to checking, so a repeated
// probe keeps the last known states until new lines replace them, while npm goes back to unknown.
Changes begin(AgentToolStates &tools)
{
    Changes changes;
    if (tools.npmAvailable) {
        tools.npmAvailable.reset();
        changes.npm = true;
    }
    for (const AgentTool &tool : agentTools()) {
        if (!tools.states.contains(tool.id)) {
            tools.states.insert(tool.id, ToolState::checking());
            changes.states = true;
        }
    }
    return changes;
}

// Text after the last line feed is kept for the next call: ab, a line feed and cd return ab and
// keep cd. split gives at least one element even for empty text, so takeLast has something to
// take.
QStringList LineBuffer::push(const QByteArray &bytes)
{
    m_rest += m_decoder.push(bytes);
    QStringList lines = m_rest.split(u'\n');
    m_rest = lines.takeLast();
    return lines;
}

} // namespace ToolProbe

namespace ToolAuth {
namespace {

// Absent bytes, broken JSON and JSON that is no object all come out empty, so callers need one
// test for all three.
std::optional<QJsonObject> jsonObject(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A value of another type reads as an empty string, so a number or null in a key's place counts as
// absent.
QString stringAt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// "1", "true", "yes" or "on", in any case.
bool truthy(const QString &value)
{
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on")};
    return yes.contains(value.trimmed().toLower());
}

Check connected() { return {AuthState::connected, QString(), QString()}; }
Check missing(const QString &words) { return {AuthState::notConnected, words, QString()}; }

// A JSON web token whose claims are a JSON object.
bool isTokenShaped(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3 || parts[1].isEmpty())
        return false;
    const QByteArray claims = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(claims).isObject();
}

// What codex 0.177 takes from auth.json: "apikey" needs its key, "chatgpt" its tokens and
// their refresh time; a file that names no mode may hold either.
bool codexLogin(const std::optional<QJsonObject> &auth)
{
    if (!auth)
        return false;
    const bool key = !stringAt(*auth, "OPENAI_API_KEY").isEmpty();
    const QJsonObject tokens = auth->value(QLatin1String("tokens")).toObject();
    const bool chatgpt = isTokenShaped(stringAt(tokens, "id_token")) && !stringAt(tokens, "access_token").isEmpty()
        && !stringAt(tokens, "refresh_token").isEmpty() && auth->value(QLatin1String("last_refresh")).isString();
    const QString mode = stringAt(*auth, "auth_mode");
    // A named mode decides alone: with auth_mode chatgpt, a stored key does not make up for absent
    // tokens.
    if (mode == QLatin1String("chatgpt"))
        return chatgpt;
    if (mode == QLatin1String("apikey"))
        return key;
    return key || chatgpt;
}

} // namespace

// Entries of loginEnvironment, each NAME=value, come before ownValue. An entry with nothing after
// the equals sign is passed over, so the search goes on; without an ownValue function the result
// is empty.
QString environmentValue(const QString &name, const std::function<QString(const QString &)> &ownValue,
                         const QStringList &loginEnvironment)
{
    const QString prefix = name + u'=';
    for (const QString &entry : loginEnvironment)
        if (entry.size() > prefix.size() && entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return ownValue ? ownValue(name) : QString();
}

// Any one of the sources tried below is enough, and the first one found ends the search. A
// settings or credentials file that is absent or malformed counts as empty.
Check claude(const Sources &sources)
{
    const QString config = sources.folders.claude;
    const QJsonObject settings = jsonObject(sources.read(config + QStringLiteral("/settings.json"))).value_or(QJsonObject());
    const QJsonObject settingsEnvironment = settings.value(QLatin1String("env")).toObject();
    // The settings file's "env" reaches the CLI as its environment does.
    const auto variable = [&](const char *name) {
        // The environment wins over the settings file, which is asked only when the variable is
        // empty there.
        const QString own = sources.variable(QString::fromLatin1(name));
        return own.isEmpty() ? stringAt(settingsEnvironment, name) : own;
    };
    for (const char *key : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"})
        if (!variable(key).isEmpty())
            return connected();
    // These are switches, so a value such as 0 or false must not count; the loop above needs only
    // a non-empty value.
    for (const char *provider : {"CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"})
        if (truthy(variable(provider)))
            return connected();
    if (!stringAt(settings, "apiKeyHelper").isEmpty())
        return connected();
    // A stored sign-in counts only with a token and the scope that calls the model.
    const QJsonObject oauth = jsonObject(sources.read(config + QStringLiteral("/.credentials.json")))
                                  .value_or(QJsonObject())
                                  .value(QLatin1String("claudeAiOauth"))
                                  .toObject();
    if (!stringAt(oauth, "accessToken").isEmpty()
        && oauth.value(QLatin1String("scopes")).toArray().contains(QStringLiteral("user:inference")))
        return connected();
    // The key its own sign-in keeps; the file is large, so it is parsed only when it may hold one.
    const QString state = sources.folders.claudeState;
    if (const auto bytes = sources.read(state); bytes && bytes->contains("\"primaryApiKey\""))
        if (!stringAt(jsonObject(bytes).value_or(QJsonObject()), "primaryApiKey").isEmpty())
            return connected();
    return missing(QStringLiteral("Not logged in \u00B7 Please run /login"));
}

// Looks at the model provider first, since one that brings its own key does not need codex's
// login. Provider openai, or one with requires_openai_auth set to true, goes on to auth.json.
Check codex(const Sources &sources)
{
    const QString home = sources.folders.codex;
    const QString config = QString::fromUtf8(sources.read(home + QStringLiteral("/config.toml")).value_or(QByteArray()));
    const QString provider = CodexConfig::value(config, QStringLiteral("model_provider")).value_or(QStringLiteral("openai"));
    if (provider != QLatin1String("openai")) {
        const QStringList table{QStringLiteral("model_providers"), provider};
        const auto name = CodexConfig::tableValue(config, table, QStringLiteral("name"));
        const auto key = CodexConfig::tableValue(config, table, QStringLiteral("env_key"));
        const bool openAIAuth = CodexConfig::tableValue(config, table, QStringLiteral("requires_openai_auth")) == QStringLiteral("true");
        static const QStringList builtIn{QStringLiteral("oss"), QStringLiteral("ollama"), QStringLiteral("lmstudio")};
        // A name or an env_key shows that the provider's table is there; the built-in ones need no
        // table.
        if (!name && !key && !builtIn.contains(provider))
            return missing(QStringLiteral("Model provider `%1` not found").arg(provider));
        if (!openAIAuth) {
            // A provider without env_key passes with no key at all; one that names a variable
            // passes only when that variable has a value.
            if (key && !key->isEmpty() && sources.variable(*key).isEmpty())
                return missing(QStringLiteral("Missing environment variable: `%1`.").arg(*key));
            return connected();
        }
    }
    // OPENAI_API_KEY is no sign-in to this version, and CODEX_API_KEY is read by `codex exec`
    // alone: the terminal CLI and the app-server behind a chat show their sign-in screen with
    // it. Only `codex login` makes every way Kavrit runs codex work.
    if (codexLogin(jsonObject(sources.read(home + QStringLiteral("/auth.json")))))
        return connected();
    if (!sources.variable(QStringLiteral("CODEX_API_KEY")).isEmpty())
        return missing(QStringLiteral("Not logged in. CODEX_API_KEY is read only by `codex exec`: run "
                                      "`printenv CODEX_API_KEY | codex login --with-api-key`."));
    return missing(QStringLiteral("Not logged in. Run `codex login` or set CODEX_API_KEY."));
}

// First settles on a method, from settings.json or else from the environment, then tests what that
// method needs. The settings win: with vertex-ai chosen there, a GEMINI_API_KEY alone does not
// connect.
Check gemini(const Sources &sources)
{
    const QString settingsPath = sources.folders.gemini + QStringLiteral("/settings.json");
    const QJsonObject settings = jsonObject(sources.read(settingsPath)).value_or(QJsonObject());
    QString method = stringAt(settings.value(QLatin1String("security")).toObject().value(QLatin1String("auth")).toObject(),
                              "selectedType");
    // Only the word true counts here, in any case; 1 or yes, which truthy accepts, does not.
    const auto isTrue = [&](const char *name) {
        return sources.variable(QString::fromLatin1(name)).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    };
    const bool apiKey = !sources.variable(QStringLiteral("GEMINI_API_KEY")).isEmpty();
    // In the order gemini reads them: a gateway's address comes before the key.
    if (method.isEmpty()) {
        if (isTrue("GOOGLE_GENAI_USE_GCA"))
            method = QStringLiteral("oauth-personal");
        else if (isTrue("GOOGLE_GENAI_USE_VERTEXAI"))
            method = QStringLiteral("vertex-ai");
        else if (!sources.variable(QStringLiteral("GOOGLE_GEMINI_BASE_URL")).isEmpty())
            method = QStringLiteral("gateway");
        else if (apiKey)
            method = QStringLiteral("gemini-api-key");
        else if (isTrue("CLOUD_SHELL") || isTrue("GEMINI_CLI_USE_COMPUTE_ADC"))
            method = QStringLiteral("compute-default-credentials");
    }
    const QString reload = QStringLiteral("\nUpdate your environment and try again (no reload needed if using .env)!");
    if (method.isEmpty())
        return missing(QStringLiteral("Please set an Auth method in your %1 or specify one of the following environment "
                                      "variables before running: GEMINI_API_KEY, GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA")
                           .arg(settingsPath));
    if (method == QLatin1String("gemini-api-key"))
        return apiKey ? connected()
                      : missing(QStringLiteral("When using Gemini API, you must specify the GEMINI_API_KEY environment variable.")
                                + reload);
    if (method == QLatin1String("vertex-ai")) {
        const bool project = !sources.variable(QStringLiteral("GOOGLE_CLOUD_PROJECT")).isEmpty()
            && !sources.variable(QStringLiteral("GOOGLE_CLOUD_LOCATION")).isEmpty();
        if (project || !sources.variable(QStringLiteral("GOOGLE_API_KEY")).isEmpty())
            return connected();
        return missing(QStringLiteral("When using Vertex AI, you must specify either:\n"
                                      "\u2022 GOOGLE_CLOUD_PROJECT and GOOGLE_CLOUD_LOCATION environment variables.\n"
                                      "\u2022 GOOGLE_API_KEY environment variable (if using express mode).")
                       + reload);
    }
    if (method == QLatin1String("oauth-personal")) {
        // Its cached sign-in, a credentials file the environment names, or a token it is
        // handed; whether a token is still good only the network can say.
        const QJsonObject creds =
            jsonObject(sources.read(sources.folders.gemini + QStringLiteral("/oauth_creds.json"))).value_or(QJsonObject());
        const QString named = sources.variable(QStringLiteral("GOOGLE_APPLICATION_CREDENTIALS"));
        // A named credentials file counts only when it reads as a JSON object, and the access
        // token only while GOOGLE_GENAI_USE_GCA is true.
        if (!stringAt(creds, "refresh_token").isEmpty() || !stringAt(creds, "access_token").isEmpty()
            || (!named.isEmpty() && jsonObject(sources.read(named)))
            || (isTrue("GOOGLE_GENAI_USE_GCA") && !sources.variable(QStringLiteral("GOOGLE_CLOUD_ACCESS_TOKEN")).isEmpty()))
            return connected();
        return missing(QStringLiteral("Manual authorization is required but the current session is non-interactive. Please "
                                      "run the Gemini CLI in an interactive terminal to log in, provide a GEMINI_API_KEY, or "
                                      "ensure Application Default Credentials are configured."));
    }
    // The machine's default credentials: nothing here to look at.
    if (method == QLatin1String("compute-default-credentials"))
        return connected();
    // Any other method, the gateway an address in GOOGLE_GEMINI_BASE_URL picks among them, is
    // refused by a headless turn before it starts; its own sign-in saves a method it takes.
    Check refused = missing(QStringLiteral("Invalid auth method selected."));
    refused.advice = QStringLiteral("auth.gemini.chooseMethod");
    return refused;
}

// All three checks run whether or not the tool is installed. The keys must match the ids in
// agentTools, since sign-in states are looked up by id.
QHash<QString, Check> detect(const Sources &sources)
{
    return {{QStringLiteral("claude"), claude(sources)},
            {QStringLiteral("codex"), codex(sources)},
            {QStringLiteral("gemini"), gemini(sources)}};
}

} // namespace ToolAuth

namespace InstallLog {

QString header(const AgentTool &tool) { return QStringLiteral("$ ") + tool.installCommand + u'\n'; }

// Past capCharacters the front is cut off so that the last keptCharacters remain, or one fewer
// when the cut would fall inside a surrogate pair.
void append(QString &log, const QString &chunk)
{
    log += chunk;
    if (log.size() <= capCharacters)
        return;
    qsizetype from = log.size() - keptCharacters;
    // Never start on the second half of a surrogate pair.
    if (from < log.size() && log.at(from).isLowSurrogate())
        ++from;
    log = log.mid(from);
}

} // namespace InstallLog

} // namespace kavrit
