/*
 * Keeps the launcher's choices, namely project, kind or agent, command, title and the add-agent
 * form, and turns them into a session request. Setters store a value and emit changed, from which
 * a view redraws. A chosen agent is the pair of kind custom and a spec id, so the two are set
 * together. launch() and startLogin() pass the request to the context and then ask for dismissal.
 */
#include "app/views/agents/LauncherState.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "core/chat/ChatText.h"

namespace kavrit {

LauncherState::LauncherState(LauncherContext &context, CustomAgentStore &agents, QObject *parent)
    : QObject(parent), m_context(context), m_agents(agents)
{
    connect(&m_context, &LauncherContext::changed, this, [this] {
        // Until the user picks, the choice is the first kind offered now: a CLI whose probe
        // lands after the sheet opened is preselected as if it had been ready, whichever tab
        // opened the launcher and however soon.
        if (m_preselected)
            m_kind = offeredKinds().front();
        emit changed();
    });
    // Forwards store changes signal to signal, so agents edited elsewhere also refresh the view.
    connect(&m_agents, &CustomAgentStore::specsChanged, this, &LauncherState::changed);
}

// Built-in agents must be installed and connected; other kinds except custom are offered without a
// probe. Callers take front() unchecked, so the list must never come out empty.
std::vector<SessionKind> LauncherState::offeredKinds() const
{
    const AgentToolStates tools = m_context.toolStates();
    std::vector<SessionKind> out;
    for (SessionKind kind : SessionKinds::all()) {
        if (kind == SessionKind::custom)
            continue;
        if (!SessionKinds::isBuiltInAgent(kind) || (tools.isInstalled(kind) && tools.isConnected(kind)))
            out.push_back(kind);
    }
    return out;
}

// Looks the id up afresh each time and gives nothing if that project has left the list.
std::optional<Project> LauncherState::selectedProject() const
{
    if (!m_selectedProjectID)
        return std::nullopt;
    for (const Project &p : m_context.projects()) {
        if (p.id == *m_selectedProjectID)
            return p;
    }
    return std::nullopt;
}

std::optional<AgentSpec> LauncherState::selectedSpec() const
{
    if (!m_specID)
        return std::nullopt;
    for (const AgentSpec &spec : m_agents.specs()) {
        if (spec.id == *m_specID)
            return spec;
    }
    return std::nullopt;
}

QString LauncherState::launchLabel() const
{
    const auto spec = selectedSpec();
    return spec ? spec->name : SessionKinds::displayName(m_kind);
}

// Hides a preset once an agent has its name, ignoring case: an agent "foo" hides a preset "Foo".
std::vector<AgentSpec> LauncherState::availablePresets() const
{
    const std::vector<AgentSpec> &mine = m_agents.specs();
    std::vector<AgentSpec> out;
    for (const AgentSpec &preset : AgentSpecCatalog::presets()) {
        const bool taken = std::any_of(mine.begin(), mine.end(), [&](const AgentSpec &s) {
            return s.name.compare(preset.name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            out.push_back(preset);
    }
    return out;
}

std::vector<AgentTool> LauncherState::toolsToConnect() const
{
    const AgentToolStates tools = m_context.toolStates();
    std::vector<AgentTool> out;
    for (const AgentTool &tool : agentTools()) {
        // A tool whose sign-in state isn't known yet is left out; only a definite notConnected
        // counts.
        if (tool.sessionKind && tools.isInstalled(*tool.sessionKind) && tools.authStates.contains(tool.id)
            && tools.authStates.value(tool.id) == AuthState::notConnected)
            out.push_back(tool);
    }
    return out;
}

// Checks the project before the command, so one message shows at a time.
std::optional<QString> LauncherState::launchBlocker() const
{
    if (!m_selectedProjectID)
        return m_context.projects().empty() ? L("launcher.addFirst") : L("launcher.chooseFirst");
    if (m_kind == SessionKind::service && m_customCommand.isEmpty())
        return L("launcher.fillCommand");
    return std::nullopt;
}

// Repeats the conditions of launchBlocker() and also requires a chosen agent to still exist in the
// store.
bool LauncherState::canLaunch() const
{
    if (!m_selectedProjectID || (m_kind == SessionKind::service && m_customCommand.isEmpty()))
        return false;
    if (m_kind == SessionKind::custom)
        return selectedSpec().has_value();
    return true;
}

QString LauncherState::errorText(AgentSpec::ValidationError error)
{
    switch (error) {
    case AgentSpec::ValidationError::emptyName: return L("agent.error.emptyName");
    case AgentSpec::ValidationError::emptyCommand: return L("agent.error.emptyCommand");
    case AgentSpec::ValidationError::duplicateName: return L("agent.error.duplicate");
    }
    return {};
}

void LauncherState::prepare()
{
    m_kind = offeredKinds().front();
    m_preselected = true;
    const std::vector<Project> projects = m_context.projects();
    const auto exists = [&](const QUuid &id) {
        return std::any_of(projects.begin(), projects.end(), [&](const Project &p) { return p.id == id; });
    };
    // Order of preference: the context's selected project, the current session's project if still
    // listed, the first project, then none.
    const auto ofSession = m_context.selectedSessionProjectID();
    if (const auto selected = m_context.selectedProjectID())
        m_selectedProjectID = selected;
    else if (ofSession && exists(*ofSession))
        m_selectedProjectID = ofSession;
    else if (!projects.empty())
        m_selectedProjectID = projects.front().id;
    else
        m_selectedProjectID.reset();
    emit changed();
}

void LauncherState::releasePendingPane() { m_context.clearPendingPane(); }

void LauncherState::addProjectFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    // If the context returns no project, the selection stays and nothing is emitted.
    if (const auto project = m_context.addProject(path)) {
        m_selectedProjectID = project->id;
        emit changed();
    }
}

void LauncherState::selectProject(const QUuid &id)
{
    m_selectedProjectID = id;
    emit changed();
}

void LauncherState::chooseKind(SessionKind kind)
{
    m_kind = kind;
    m_preselected = false;
    // launch() sends selectedSpec() along whatever the kind, so an old agent id must not linger.
    m_specID.reset();
    emit changed();
}

void LauncherState::chooseAgent(const AgentSpec &agent)
{
    m_kind = SessionKind::custom;
    m_specID = agent.id;
    m_preselected = false;
    emit changed();
}

void LauncherState::removeAgent(const AgentSpec &agent)
{
    m_agents.remove(agent.id);
    // Removing the chosen agent returns to the automatic choice, which again follows the context
    // until the user picks. Removing another agent leaves the choice alone.
    if (m_specID == agent.id) {
        m_specID.reset();
        m_kind = offeredKinds().front();
        m_preselected = true;
    }
    emit changed();
}

void LauncherState::setCustomCommand(const QString &command)
{
    m_customCommand = command;
    emit changed();
}

void LauncherState::setTitle(const QString &title)
{
    m_title = title;
    emit changed();
}

void LauncherState::beginAddingAgent()
{
    m_addingAgent = true;
    m_addError.reset();
    emit changed();
}

void LauncherState::cancelAddingAgent()
{
    m_addingAgent = false;
    m_addError.reset();
    m_newAgentName.clear();
    m_newAgentCommand.clear();
    emit changed();
}

void LauncherState::setNewAgentName(const QString &name)
{
    m_newAgentName = name;
    m_addError.reset();
    emit changed();
}

void LauncherState::setNewAgentCommand(const QString &command)
{
    m_newAgentCommand = command;
    m_addError.reset();
    emit changed();
}

// A failed validation keeps the form and its text, with the error shown until the next edit. On
// success, addAgent() stores the trimmed values and closes the form.
void LauncherState::createAgent()
{
    if (const auto error = AgentSpec::validate(m_newAgentName, m_newAgentCommand, m_agents.specs())) {
        m_addError = error;
        emit changed();
        return;
    }
    addAgent(AgentSpec{QUuid::createUuid(), ChatText::trimmedSpacesAndTabs(m_newAgentName),
                       ChatText::trimmedSpacesAndTabs(m_newAgentCommand), QStringLiteral("cpu"), QStringLiteral("8E8EF0")});
}

// Shared by the preset chips and createAgent(). The new agent becomes the selection at once.
void LauncherState::addAgent(const AgentSpec &agent)
{
    m_agents.add(agent);
    m_kind = SessionKind::custom;
    m_specID = agent.id;
    m_preselected = false;
    m_addingAgent = false;
    m_addError.reset();
    m_newAgentName.clear();
    m_newAgentCommand.clear();
    emit changed();
}

// Runs the tool's login command as a session in the selected project. Without a project it does
// nothing and asks for no dismissal.
void LauncherState::startLogin(const AgentTool &tool)
{
    const auto project = selectedProject();
    if (!tool.sessionKind || !project)
        return;
    m_context.startSession({*tool.sessionKind, *project, tool.loginCommand,
                            L10n::format(L("login.sessionTitle"), {tool.name}), std::nullopt});
    emit dismissRequested();
}

void LauncherState::launch()
{
    const auto project = selectedProject();
    if (!project)
        return;
    // A command left from the service kind isn't sent with other kinds.
    const std::optional<QString> command = m_kind == SessionKind::service ? std::optional(m_customCommand) : std::nullopt;
    m_context.startSession({m_kind, *project, command, m_title, selectedSpec()});
    // Comes after startSession() because dismissal hides the sheet, which clears the pending pane.
    emit dismissRequested();
}

void LauncherState::cancel() { emit dismissRequested(); }

} // namespace kavrit
