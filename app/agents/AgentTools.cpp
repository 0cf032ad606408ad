/*
 * Holds the fixed table of agent CLIs and finds out which of them are installed and signed in.
 * probeAgentTools walks the table, searches the given PATH for each binary and then looks for that
 * tool's credentials, filling an AgentToolStates. Its isInstalled and isConnected later map a
 * session kind back to a row through toolOf and read those maps by tool id.
 */
#include "app/agents/AgentTools.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace kavrit {
namespace {

const AgentTool *toolOf(SessionKind kind)
{
    for (const AgentTool &tool : agentTools()) {
        // sessionKind is optional, and an empty one never equals a kind, so a row without a kind
        // is not found here.
        if (tool.sessionKind == kind)
            return &tool;
    }
    return nullptr;
}

// Ties to a table row by tool, which must equal AgentTool::id; with no match a found CLI is
// reported as notConnected.
struct Credentials {
    const char *tool;
    // Each starts with a slash because it is appended directly to home: "/home/u" gives
    // "/home/u/.codex/auth.json".
    QStringList files;      // below home
    QStringList variables;  // API key variables
};

} // namespace

const std::vector<AgentTool> &agentTools()
{
    // Built once and never changed, so the row pointers handed out by toolOf stay valid.
    static const std::vector<AgentTool> tools{
        {QStringLiteral("claude"), QStringLiteral("Claude Code"), QStringLiteral("claude"),
         QStringLiteral("npm i -g @anthropic-ai/claude-code"), SessionKind::claude, std::nullopt},
        {QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("codex"), QStringLiteral("npm i -g @openai/codex"),
         SessionKind::codex, QStringLiteral("codex login")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini CLI"), QStringLiteral("gemini"),
         QStringLiteral("npm i -g @google/gemini-cli"), SessionKind::gemini, std::nullopt},
    };
    return tools;
}

bool AgentToolStates::isInstalled(SessionKind kind) const
{
    const AgentTool *tool = toolOf(kind);
    return !tool || binaryPaths.contains(tool->id);
}

bool AgentToolStates::isConnected(SessionKind kind) const
{
    const AgentTool *tool = toolOf(kind);
    // A tool without an entry, such as one not installed, counts as checking and so as not
    // connected.
    return !tool || authStates.value(tool->id, AuthState::checking) == AuthState::connected;
}

AgentToolStates probeAgentTools(const QProcessEnvironment &environment, const QString &home)
{
    static const Credentials credentials[] = {
        {"claude", {QStringLiteral("/.claude/.credentials.json")}, {QStringLiteral("ANTHROPIC_API_KEY")}},
        {"codex", {QStringLiteral("/.codex/auth.json")}, {QStringLiteral("OPENAI_API_KEY")}},
        {"gemini", {QStringLiteral("/.gemini/oauth_creds.json")}, {QStringLiteral("GEMINI_API_KEY"), QStringLiteral("GOOGLE_API_KEY")}},
    };
    // Empty entries are dropped: "/usr/bin::/opt/bin" gives two folders to search.
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    AgentToolStates states;
    for (const AgentTool &tool : agentTools()) {
        const QString found = QStandardPaths::findExecutable(tool.binary, path);
        if (found.isEmpty())
            continue;
        states.binaryPaths.insert(tool.id, found);
        bool signedIn = false;
        for (const Credentials &c : credentials) {
            if (tool.id != QLatin1String(c.tool))
                continue;
            // One file or one non-empty variable is enough. The file only has to exist; its
            // content is not read, so an expired sign-in still counts as connected.
            for (const QString &file : c.files)
                signedIn = signedIn || QFileInfo(home + file).isFile();
            for (const QString &variable : c.variables)
                signedIn = signedIn || !environment.value(variable).isEmpty();
        }
        states.authStates.insert(tool.id, signedIn ? AuthState::connected : AuthState::notConnected);
    }
    return states;
}

} // namespace kavrit
