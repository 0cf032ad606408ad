#include "core/tools/AgentTools.h"

namespace kavrit {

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

bool setState(AgentToolStates &tools, const QString &id, const ToolState &state)
{
    const auto it = tools.states.constFind(id);
    if (it != tools.states.cend() && *it == state)
        return false;
    tools.states.insert(id, state);
    return true;
}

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

QString script(const QString &prelude)
{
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
        const QString version = fields.mid(3).join(QStringLiteral("::")).trimmed();
        changes.states = setState(tools, tool->id,
                                  ToolState::installed(version.isEmpty() ? std::nullopt : std::optional(version)));
    }
    return changes;
}

namespace {

Changes settle(AgentToolStates &tools, const ToolState &unanswered)
{
    Changes changes;
    for (const AgentTool &tool : agentTools()) {
        const auto it = tools.states.constFind(tool.id);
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
    changes.npm = setNpm(tools, false) || changes.npm;
    return changes;
}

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

QStringList LineBuffer::push(const QByteArray &bytes)
{
    m_rest += m_decoder.push(bytes);
    QStringList lines = m_rest.split(u'\n');
    m_rest = lines.takeLast();
    return lines;
}

} // namespace ToolProbe

namespace ToolAuth {

bool hasEnvironmentValue(const QString &name, const std::function<QString(const QString &)> &ownValue,
                         const QStringList &loginEnvironment)
{
    if (ownValue && !ownValue(name).isEmpty())
        return true;
    const QString prefix = name + u'=';
    for (const QString &entry : loginEnvironment)
        if (entry.size() > prefix.size() && entry.startsWith(prefix))
            return true;
    return false;
}

QHash<QString, AuthState> detect(const QString &home, const std::function<bool(const QString &)> &exists,
                                 const std::function<QString(const QString &)> &ownValue,
                                 const QStringList &loginEnvironment)
{
    struct Test {
        const char *tool;
        QStringList files;
        QStringList variables;
    };
    // On this platform the Claude CLI keeps its sign-in in the credentials file only.
    static const Test tests[] = {
        {"claude", {QStringLiteral("/.claude/.credentials.json")}, {QStringLiteral("ANTHROPIC_API_KEY")}},
        {"codex", {QStringLiteral("/.codex/auth.json")}, {QStringLiteral("OPENAI_API_KEY")}},
        {"gemini", {QStringLiteral("/.gemini/oauth_creds.json"), QStringLiteral("/.gemini/google_accounts.json")},
         {QStringLiteral("GEMINI_API_KEY"), QStringLiteral("GOOGLE_API_KEY")}},
    };
    QHash<QString, AuthState> out;
    for (const Test &test : tests) {
        bool signedIn = false;
        for (const QString &file : test.files)
            signedIn = signedIn || (exists && exists(home + file));
        for (const QString &variable : test.variables)
            signedIn = signedIn || hasEnvironmentValue(variable, ownValue, loginEnvironment);
        out.insert(QString::fromLatin1(test.tool), signedIn ? AuthState::connected : AuthState::notConnected);
    }
    return out;
}

} // namespace ToolAuth

namespace InstallLog {

QString header(const AgentTool &tool) { return QStringLiteral("$ ") + tool.installCommand + u'\n'; }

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
