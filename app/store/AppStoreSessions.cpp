// Projects and sessions: adding and selecting projects, starting, wiring and closing sessions,
// and the chat bookkeeping kept in surface descriptors.
#include "app/store/AppStore.h"

#include "app/base/FeatureUsage.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "app/services/mcp/MCPManager.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/SessionRestore.h"
#include "app/services/tools/ToolsManager.h"
#include "app/services/usage/QuotaService.h"
#include "core/base/WorkspaceJson.h"
#include "core/chat/ChatStream.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/servers/AgentListeners.h"
#include "core/tools/CliVersions.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

namespace kavrit {
namespace {

// Adds and selects projects, and takes sessions from launch to closing. The ways to start a
// session meet in makeSession, which gathers the launch settings, then creates, wires, registers
// and starts the controller; its callers add usage counts, selection and panes. Answers about
// folder trust, folder servers and bypassing are recorded first and then passed on to the other
// open sessions they concern. closeSession undoes the registration, clears the id from the trees
// and deletes the object later. Small edits to a surface's descriptor go through editSurface,
// which signals only when the edit reports a change.
constexpr size_t modelMarkLimit = 40;
constexpr size_t noteLimit = 40;

template <typename T>
void keepNewest(std::vector<T> &list, size_t limit)
{
    // New entries are appended, so the oldest are at the front. With 41 entries and a limit of 40,
    // the range from begin to end minus 40 is the one oldest entry. The size test matters: with
    // fewer entries the end of the range would lie before the beginning.
    if (list.size() > limit)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

// The CLI a session of that kind runs, none for a shell, service or custom agent.
const AgentTool *agentToolOf(SessionKind kind)
{
    // The returned pointer leads into the list agentTools() gives, so that list must stay in place
    // as long as the pointer is used.
    for (const AgentTool &tool : agentTools())
        if (tool.sessionKind == kind)
            return &tool;
    return nullptr;
}

} // namespace

// ---- projects -----------------------------------------------------------------------------------

Project AppStore::addProject(const QString &path)
{
    // A path is added once: a second call returns the project already there, without a signal or a
    // usage record. The comparison is by exact text, so "/work/app" and "/work/app/" count as two.
    for (const Project &p : std::as_const(m_workspace.projects))
        if (p.path == path)
            return p;
    Project p;
    p.id = QUuid::createUuid();
    // Cleaning drops a trailing slash, so "/work/app/" is named "app". The root folder has no last
    // component, and the path itself then serves as the name.
    p.name = QDir(QDir::cleanPath(path)).dirName();
    if (p.name.isEmpty())
        p.name = path;
    p.path = path;
    // Taken before the append, so it equals the new project's position: the third project gets 2.
    p.colorIndex = m_workspace.projects.size();
    m_workspace.projects.append(p);
    emit projectsChanged();
    recordFeatureUse(QStringLiteral("project_add"));
    recordUsagePeaks();
    refreshGitBranches();
    return p;
}

void AppStore::setSelectedProjectID(const std::optional<QUuid> &projectID)
{
    if (m_workspace.selectedProjectID == projectID)
        return;
    m_workspace.selectedProjectID = projectID;
    emit selectionChanged();
}

void AppStore::select(const Project &project)
{
    // More than setSelectedProjectID, which only changes the id and signals: this also moves the
    // restore's priority to the project, hides overlays and sees to a terminal surface. The
    // surface comes before the focused pane is looked up below.
    m_workspace.selectedProjectID = project.id;
    m_restore->prioritise(project.id);
    hideOverlays();
    addTerminalSurface(project.id);
    // A session of this project stays selected; otherwise the one its focused pane shows.
    const SessionController *current = selectedSession();
    if (!current || current->projectID() != project.id) {
        std::optional<QUuid> chosen;
        // A pane may be empty or show something that is not a session. Then nothing is chosen and
        // the selection is cleared, rather than left on a session of another project.
        if (const auto leaf = focusedLeaf(project.id))
            if (const auto content = activeTree(project.id).contentID(*leaf); content && session(*content))
                chosen = content;
        m_selectedSessionID = chosen;
    }
    emit selectionChanged();
}

// ---- creating sessions --------------------------------------------------------------------------

SessionController *AppStore::makeSession(SessionKind kind, const Project &project,
                                         const std::optional<QString> &command, const QString &title,
                                         const std::optional<QString> &workingDirectory,
                                         const std::optional<AgentSpec> &preset, bool chat,
                                         const QStringList &ownEnvironment)
{
    // The order of the steps counts. The folder and the final kind are settled first, because the
    // browser, MCP, trust and version steps below all depend on them.
    SessionLaunch launch;
    launch.ownEnvironment = ownEnvironment;
    launch.projectID = project.id;
    if (workingDirectory) {
        launch.workingDirectory = *workingDirectory;
    } else {
        const auto active = activeSurface(project.id);
        // A folder passed by the caller wins. Otherwise the session starts in the worktree of the
        // project's active surface, and in the project's own folder when that surface has none.
        launch.workingDirectory = active && active->worktreePath ? *active->worktreePath : project.path;
    }
    // A preset overrides both the kind and the command the caller passed. Later steps therefore
    // test launch.kind and not kind.
    launch.kind = preset ? SessionKind::custom : kind;
    launch.command = preset ? std::optional<QString>(preset->command) : command;
    launch.title = !title.isEmpty() ? title : preset ? preset->name : QString();
    launch.agentSpec = preset;
    launch.chat = chat;
    launch.projectRoot = project.path;
    // The bridge's environment is handed to agents only; shells and services start without it.
    if (m_services.browserBridge && SessionKinds::isAgent(launch.kind)) {
        launch.browserListening = m_services.browserBridge->isListening();
        launch.browserEnvironment = m_services.browserBridge->sessionEnvironment(project.id);
    }
    if (m_services.mcp) {
        // Only these three kinds have MCP flags. For the others cli stays empty and mcpInjection
        // keeps its default.
        const std::optional<MCPCli> cli = launch.kind == SessionKind::claude ? std::optional(MCPCli::claude)
            : launch.kind == SessionKind::codex                              ? std::optional(MCPCli::codex)
            : launch.kind == SessionKind::gemini                             ? std::optional(MCPCli::gemini)
                                                                             : std::nullopt;
        if (cli)
            launch.mcpInjection = m_services.mcp->launchFlags(*cli, launch.workingDirectory, project.path, &launch.mcpServersOff);
    }
    // What Kavrit reads of the folder's own claude files waits for claude's trust, in a terminal
    // too (its CLI asks there itself).
    if (launch.kind == SessionKind::claude)
        launch.folderTrusted = m_services.claudeTrust && m_services.claudeTrust->trusts(launch.workingDirectory);
    // Print mode never asks claude's trust question: until the folder is trusted, a chat runs
    // on the user's own settings and the servers the MCP settings have on, none of the folder's.
    if (chat && launch.kind == SessionKind::claude && !launch.folderTrusted) {
        // Without the trust service folderTrusted is false, so a claude chat then takes this way
        // too. When there is no MCP manager to name servers, the strict flag alone makes claude
        // ignore the configurations it would otherwise find.
        QStringList arguments = ClaudeTrust::userSettingsOnly();
        arguments += m_services.mcp ? m_services.mcp->chatServersOnly(MCPCli::claude, launch.workingDirectory, project.path)
                                    : QStringList{QStringLiteral("--strict-mcp-config")};
        // The flags computed above are replaced, not extended, since they were made without regard
        // to trust. Each argument is added with a leading space, so the string can follow a
        // command directly.
        launch.mcpInjection.clear();
        for (const QString &argument : std::as_const(arguments))
            launch.mcpInjection += u' ' + ChatStream::shellQuoted(argument);
        launch.untrustedFolder = untrustedFolder(launch.workingDirectory);
    } else if (chat && launch.kind == SessionKind::claude) {
        // No value means that no server has to be left out, and the flags from launchFlags stay.
        // folderServers is filled in either case, so the chat can still ask about them.
        if (const auto approved = chatServers(launch.workingDirectory, project.path, &launch.folderServers))
            launch.mcpInjection = *approved;
    }
    if (const AgentTool *tool = agentToolOf(launch.kind); tool && m_services.tools) {
        // The version is looked up when the function is called, so a probe that finishes after
        // this point is still seen.
        launch.cliVersion = [tools = m_services.tools, id = tool->id]() -> std::optional<QString> {
            return tools ? tools->version(id) : std::nullopt;
        };
        // A terminal whose command line the version changes waits for the probe to read it.
        const bool dependsOnVersion = std::any_of(CliArguments::needs().cbegin(), CliArguments::needs().cend(),
                                                  [&](const CliArgumentNeed &need) {
                                                      return need.cli == tool->id
                                                          && need.without == CliArgumentNeed::Without::leaveOut;
                                                  });
        // Set only for a terminal session whose CLI has an argument to leave out on some versions.
        // The others, chats included, get no such function and have nothing to wait for.
        if (!chat && dependsOnVersion)
            launch.whenCliVersionKnown = [tools = m_services.tools, id = tool->id](QObject *context, std::function<void()> done) {
                // Without the tools manager done runs at once; otherwise a start waiting for the
                // version would never go on.
                if (tools)
                    tools->whenVersionKnown(id, context, std::move(done));
                else
                    done();
            };
    }
    if (m_services.quota) {
        // Windows are read at each call, not copied now, so the session sees later readings.
        // Claude's come first, followed by codex's.
        launch.quotaWindows = [quota = m_services.quota] {
            std::vector<QuotaWindow> windows;
            if (quota) {
                windows = quota->claudeWindows();
                windows.insert(windows.end(), quota->codexWindows().begin(), quota->codexWindows().end());
            }
            return windows;
        };
    }

    // Wiring and registering come before start, so signals sent during the start already reach the
    // store and its handlers can find the session by id. The store is the parent and deletes the
    // controller with itself if it was not closed before.
    auto *s = new SessionController(launch, this);
    wireSession(s);
    m_sessions.add(s);
    s->start();
    emit sessionsChanged();
    return s;
}

std::optional<QString> AppStore::trustChatFolder(const QUuid &sessionID)
{
    SessionController *asked = session(sessionID);
    // An empty result means either that there was nothing to answer or that the trust was
    // recorded; a text is the reason it failed.
    if (!asked || !asked->untrustedFolder() || !m_services.claudeTrust)
        return std::nullopt;
    if (auto failure = m_services.claudeTrust->trust(asked->projectPath()))
        return failure;
    // The trust belongs to the folder, not to one chat, so each session still waiting on a folder
    // is looked at again.
    recheckFolderTrust();
    return std::nullopt;
}

std::optional<QString> AppStore::acceptChatBypass(const QUuid &sessionID)
{
    SessionController *asked = session(sessionID);
    if (!asked || !asked->asksAboutBypass())
        return std::nullopt;
    if (auto failure = asked->acceptBypass())
        return failure;
    // Reached only after the acceptance succeeded. The other sessions check the record again, so
    // one answer can settle the question for them too.
    for (SessionController *s : m_sessions.list())
        s->recheckBypassRecord();
    return std::nullopt;
}

void AppStore::declineChatBypass(const QUuid &sessionID)
{
    if (SessionController *asked = session(sessionID))
        asked->declineBypass();
}

UntrustedFolder AppStore::untrustedFolder(const QString &folder) const
{
    // With no trust service to ask, only the folder the record would be kept under is filled in;
    // the other fields keep their defaults.
    if (!m_services.claudeTrust)
        return {ClaudeTrust::recordFolder(ClaudeTrust::place(folder), false)};
    const ClaudeFolderTrust::Question question = m_services.claudeTrust->question(folder);
    // The fields are filled by position, so this order has to follow UntrustedFolder's
    // declaration. The fourth holds the opposite of settled.
    return {question.record, question.repository, question.home, !question.settled, question.earlierYes};
}

QString AppStore::chatMCPArguments(const QString &folder, const QString &projectRoot, FolderServers *servers)
{
    // Gives the complete flags for a chat: the list with servers left out when there is one,
    // otherwise the usual launch flags, and an empty string without an MCP manager.
    if (const auto approved = chatServers(folder, projectRoot, servers))
        return *approved;
    return m_services.mcp ? m_services.mcp->launchFlags(MCPCli::claude, folder, projectRoot) : QString();
}

// Returns flags only when some of the folder's servers must be left out; no value tells the caller
// to keep the usual ones. The servers pointer is written to first and must not be null.
std::optional<QString> AppStore::chatServers(const QString &folder, const QString &projectRoot, FolderServers *servers)
{
    *servers = {};
    if (m_services.claudeTrust) {
        const ClaudeFolderTrust::Servers found = m_services.claudeTrust->servers(folder);
        // Kept even when nothing is left out, because answerChatServers later works from this
        // list.
        servers->asked = found.asked;
        // With "a" asked about and "b" switched off, leaveOut makes the left-out list "a" and "b".
        // Without it that list stays empty and the function returns no value.
        if (found.leaveOut)
            servers->leftOut = found.asked + found.off;
    }
    if (servers->leftOut.isEmpty())
        return std::nullopt;
    const QStringList arguments = m_services.mcp ? m_services.mcp->chatServersApproved(folder, projectRoot, servers->leftOut)
                                                 : QStringList{QStringLiteral("--strict-mcp-config")};
    QString injection;
    for (const QString &argument : arguments)
        injection += u' ' + ChatStream::shellQuoted(argument);
    return injection;
}

std::optional<QString> AppStore::answerChatServers(const QUuid &sessionID, ClaudeTrust::ServerAnswer answer)
{
    SessionController *asked = session(sessionID);
    // The question about servers comes after the one about the folder: while the folder itself is
    // untrusted, an answer here is ignored.
    if (!asked || asked->folderServers().asked.isEmpty() || asked->untrustedFolder() || !m_services.claudeTrust)
        return std::nullopt;
    if (auto failure = m_services.claudeTrust->answerServers(asked->projectPath(), asked->folderServers().asked, answer))
        return failure;
    for (SessionController *s : m_sessions.list()) {
        // Skipped are sessions whose folder is still untrusted and those with no folder servers at
        // all. The others, the asking one included, get flags worked out again from the answer
        // just recorded.
        if (s->untrustedFolder() || s->folderServers() == FolderServers{})
            continue;
        const std::optional<Project> project = this->project(s);
        FolderServers servers;
        // A session whose project is no longer in the store falls back on the root it was launched
        // with.
        const QString injection = chatMCPArguments(s->projectPath(), project ? project->path : s->projectRoot(), &servers);
        s->takeServers(injection, servers);
    }
    return std::nullopt;
}

void AppStore::recheckFolderTrust()
{
    if (!m_services.claudeTrust)
        return;
    for (SessionController *s : m_sessions.list()) {
        if (!s->untrustedFolder())
            continue;
        if (!m_services.claudeTrust->trusts(s->projectPath())) {
            // Still not trusted: the question is handed over again, since what the trust service
            // knows of the folder may have changed meanwhile.
            s->askAboutFolder(untrustedFolder(s->projectPath()));
            continue;
        }
        const std::optional<Project> project = this->project(s);
        const QString root = project ? project->path : s->projectRoot();
        FolderServers servers;
        const QString injection = chatMCPArguments(s->projectPath(), root, &servers);
        // From here on the folder is trusted. Servers and settings are handed over with the same
        // flags, so both calls must use the one string computed above.
        s->takeServers(injection, servers);
        s->takeFolderSettings(injection);
    }
}

// To be called once for a session, before it starts: a second call would connect the lambdas again
// and run them twice. Connections that have the store as receiver are cut by closeSession; the
// ones to the title service end with the session object.
void AppStore::wireSession(SessionController *s)
{
    // An agent at work uses its quota: ask for a reading (the service spaces them 300 s apart).
    if (QPointer<QuotaService> quota = m_services.quota)
        connect(s, &SessionController::transcriptGrew, this, [quota] {
            if (quota)
                quota->refresh(QuotaService::RefreshTrigger::automatic);
        });
    connect(s, &SessionController::changed, this, &AppStore::noteRemoteChange);
    wireSessionNotifications(s);
    // Its title, tint, font size and resume command are in the restorable list.
    connect(s, &SessionController::changed, this, &AppStore::noteEdit);
    connect(s, &SessionController::fontSizeChanged, this, &AppStore::noteEdit);
    connect(s, &SessionController::transcriptGrew, this, [this, s] {
        const auto p = project(s);
        if (!p)
            return;
        const auto active = activeSurface(p->id);
        // Changes are looked for where the work happens: in the active surface's worktree if it
        // has one, else in the project folder.
        emit projectChangesRequested(p->id, active && active->worktreePath ? *active->worktreePath : p->path);
    });
    connect(s, &SessionController::slashCommandsReported, this, [this, s](const QStringList &commands) {
        const QString key = SessionKinds::toRaw(s->kind());
        // value() gives an empty list for a key it does not have, so an empty first report would
        // look unchanged. The contains test lets it be stored, which marks the kind as known.
        if (m_workspace.knownSlashCommands.value(key) == commands && m_workspace.knownSlashCommands.contains(key))
            return;
        m_workspace.knownSlashCommands.insert(key, commands);
        emit countersChanged();
    });
    connect(s, &SessionController::aiTitleReported, this, [this, s](const QString &title) {
        const auto p = project(s);
        if (!p)
            return;
        // A chat surface names its session by this text in its payload, so both sides must be
        // written by the same function to match.
        const QString payload = WorkspaceJson::uuidText(s->id());
        for (const SurfaceMeta &meta : surfaces(p->id))
            if (meta.kind == SurfaceKind::chat && meta.payload == payload)
                setAutoTitle(meta.id, title, p->id);
    });
    if (PaneTitleService *titles = m_services.paneTitles) {
        connect(s, &SessionController::aiTitleRequested, titles, &PaneTitleService::scheduleTitle);
        connect(titles, &PaneTitleService::paneTitleGenerated, s, &SessionController::handlePaneTitleGenerated);
        connect(s, &SessionController::aiSummaryRequested, titles,
                [titles, session = QPointer<SessionController>(s)](ai::Feature feature, const PaneTitleContext &context,
                                                                   const QString &instruction) {
                    // A summary may arrive after the session was closed and deleted; the QPointer
                    // is null by then and the text is dropped.
                    titles->summarize(feature, context, instruction, ai::summaryMaxLength, [session, feature](const QString &text) {
                        if (session)
                            session->setAISummary(feature, text);
                    });
                });
    }
    connect(s, &SessionController::focused, this, [this, s] {
        // Focusing the session that is already selected ends here, so the signals below do not
        // repeat.
        if (m_selectedSessionID == s->id())
            return;
        m_selectedSessionID = s->id();
        emit selectionChanged();
        // The pane focus follows only if the project's active tree shows the session; in another
        // tab the tree stays as it is.
        if (const auto p = project(s))
            if (const auto leaf = activeTree(p->id).leafID(s->id())) {
                setFocusedLeaf(*leaf, p->id);
                emit surfacesChanged();
            }
        s->clearAttention();
    });
    connect(s, &SessionController::hostAttached, this, [this, s] {
        // A terminal attached in the background must not take the keyboard from the session the
        // user is working in.
        if (m_selectedSessionID == s->id())
            emit terminalFocusRequested(s->id());
    });
    connect(s, &SessionController::attentionRequested, this, [this, s] {
        // The user is already looking at it: the session is selected and the application is in
        // front. If either is not so, a notification is asked for.
        if (m_selectedSessionID == s->id() && QGuiApplication::applicationState() == Qt::ApplicationActive) {
            s->clearAttention();
            return;
        }
        emit attentionNotificationRequested(s->id(), s->projectID());
    });
}

SessionController *AppStore::startSession(SessionKind kind, const Project &project,
                                          const std::optional<QString> &command, const QString &title,
                                          const std::optional<QString> &workingDirectory,
                                          const std::optional<AgentSpec> &agentPreset)
{
    SessionController *s = makeSession(kind, project, command, title, workingDirectory, agentPreset, false);
    // Counted by the kind the session really has: a preset turns the requested kind into custom. A
    // kind not seen before starts from 0 and becomes 1.
    ++m_workspace.usageCounts[SessionKinds::toRaw(s->kind())];
    emit countersChanged();
    recordUsagePeaks();
    m_selectedSessionID = s->id();
    m_workspace.selectedProjectID = project.id;
    emit selectionChanged();
    hideOverlays();
    // remove returns true only if the project was folded, so the signal goes out just when it
    // really unfolds.
    if (m_workspace.collapsedProjects.remove(project.id))
        emit collapsedProjectsChanged();
    ensureSessionShown(s, project.id, true);
    emit surfacesChanged();
    s->clearAttention();
    return s;
}

SessionController *AppStore::spawnSession(SessionKind kind, const std::optional<AgentSpec> &agentPreset,
                                          const Project &project)
{
    // The last argument makes it a chat. Unlike startSession this touches neither the selection
    // nor the panes; the caller has to show the session.
    SessionController *s = makeSession(kind, project, std::nullopt, QString(), std::nullopt, agentPreset, true);
    ++m_workspace.usageCounts[SessionKinds::toRaw(s->kind())];
    emit countersChanged();
    s->clearAttention();
    return s;
}

SessionController *AppStore::startWorkerSession(SessionKind kind, const Project &project, const QString &command,
                                                const QString &title, const QString &workingDirectory,
                                                const QUuid &treeID, const QStringList &environment)
{
    SessionController *s = makeSession(kind, project, command, title, workingDirectory, std::nullopt, false, environment);
    // This mark keeps the session out of restorableSessions; closeSession takes it away again.
    m_workerSessions.insert(s->id());
    // The panes of workers gone with an earlier start of the program are free again.
    PaneNode tree = treeOrFresh(treeID);
    // Only content that is neither an open session nor a surface of this project is cleared, so
    // the panes of workers still there stay as they are.
    for (const QUuid &content : tree.contentIDs())
        if (!session(content) && !m_workspace.surface(content, project.id))
            tree = tree.clearing(content);
    // Stored before placing, because placeInFirstEmptyLeaf gets only the tree's id and would
    // otherwise not see the panes just freed.
    m_workspace.surfaceTrees.insert(treeID, tree);
    placeInFirstEmptyLeaf(s, treeID, project.id);
    return s;
}

void AppStore::startCommentSession(SessionKind kind, const QString &prompt, const QString &title, bool inPane,
                                   const Project &project, const std::optional<QString> &folder)
{
    SessionController *s = nullptr;
    // spawnSession has no parameter for a folder, so its steps are repeated here with one. Without
    // a folder the session goes where makeSession puts it, which may be the active surface's
    // worktree.
    if (folder) {
        s = makeSession(kind, project, std::nullopt, QString(), folder, std::nullopt, true);
        ++m_workspace.usageCounts[SessionKinds::toRaw(s->kind())];
        emit countersChanged();
        s->clearAttention();
    } else {
        s = spawnSession(kind, std::nullopt, project);
    }
    const QString payload = WorkspaceJson::uuidText(s->id());
    if (inPane) {
        showSurfaceInPane(SurfaceKind::chat, title, payload, project.id);
    } else {
        SurfaceMeta meta;
        meta.id = QUuid::createUuid();
        meta.kind = SurfaceKind::chat;
        meta.title = title;
        meta.payload = payload;
        meta.isPreview = false;
        meta.isAutoTitle = true;
        if (folder && *folder != project.path) {
            // The new tab takes over the worktree and branch of a surface already on this folder.
            // If none is found it keeps neither, although the session itself still runs in that
            // folder.
            for (const SurfaceMeta &other : surfaces(project.id))
                if (other.worktreePath == *folder) {
                    meta.worktreePath = other.worktreePath;
                    meta.worktreeBranch = other.worktreeBranch;
                    break;
                }
        }
        // Descriptor, tree and active id are all in place before the first signal, so no slot sees
        // a tab that is only partly there.
        m_workspace.surfaceMetas[project.id].push_back(meta);
        m_workspace.surfaceTrees.insert(meta.id, PaneNode());
        m_workspace.activeSurfaceID.insert(project.id, meta.id);
        m_workspace.selectedProjectID = project.id;
        emit surfacesChanged();
        emit selectionChanged();
        hideOverlays();
    }
    // Sent last, once the chat has its surface and the reply has a place to appear.
    s->submitPrompt(prompt, std::nullopt);
    recordFeatureUse(QStringLiteral("diff_comment"));
}

SessionController *AppStore::openShellInPane(const Project &project)
{
    const SurfaceMeta host = ensureTerminalSurface(project.id);
    PaneNode tree = treeOrFresh(host.id);
    const QUuid leaf = embeddingLeaf(tree, host.id);
    // Stored after embeddingLeaf, so the saved tree is the one that holds the leaf focused on the
    // next line.
    m_workspace.surfaceTrees.insert(host.id, tree);
    m_workspace.focusedPanes.insert(host.id, leaf);
    // startSession has no parameter for a pane. The chosen one is left here for it and so has to
    // be set before the call at the end.
    m_pendingPane = PendingPane{project.id, leaf};
    m_workspace.activeSurfaceID.insert(project.id, host.id);
    m_workspace.selectedProjectID = project.id;
    emit surfacesChanged();
    emit selectionChanged();
    return startSession(SessionKind::shell, project, std::nullopt, QString());
}

// ---- closing ---------------------------------------------------------------------------------------

void AppStore::closeSession(SessionController *s)
{
    // A null pointer or a session already closed is ignored, so closing twice does not count its
    // time or schedule its deletion again.
    if (!s || !m_sessions.contains(s))
        return;
    s->terminate();
    // A chat surface that talked through it keeps showing what was said.
    if (const auto &telemetry = s->telemetry(); telemetry && telemetry->boundURL) {
        const QString payload = WorkspaceJson::uuidText(s->id());
        // A copy, because recordChatHistory changes the stored descriptors and emits
        // surfacesChanged while this loop is still running.
        const std::vector<SurfaceMeta> metas = m_workspace.surfaceMetas.value(s->projectID());
        for (const SurfaceMeta &meta : metas)
            if (meta.kind == SurfaceKind::chat && meta.payload == payload)
                recordChatHistory(*telemetry->boundURL, s->kind(), meta.id, s->projectID());
    }
    if (m_services.paneTitles)
        m_services.paneTitles->forget(s->id());
    // The start time is read from m_sessions, so this has to come before the removal below.
    UsageTracker::addSessionSeconds(SessionKinds::toRaw(s->kind()), m_sessions.startedAt(s));
    recordFeatureUse(QStringLiteral("session_close"));
    m_sessions.remove(s);
    m_workerSessions.remove(s->id());
    // Every surface of its project keeps a tree that no longer names it.
    for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(s->projectID()))
        m_workspace.surfaceTrees.insert(meta.id, treeOrFresh(meta.id).clearing(s->id()));
    // The loop above covers the surfaces of the session's own project. This one also reaches trees
    // stored under other ids, so no pane anywhere goes on naming the closed session.
    for (auto it = m_workspace.surfaceTrees.begin(); it != m_workspace.surfaceTrees.end(); ++it)
        it.value() = it.value().clearing(s->id());
    // Done after the removal, so the last entry in the list cannot be the session being closed.
    // With no session left the selection becomes empty.
    if (m_selectedSessionID == s->id()) {
        // The newest session left takes over, of whichever project.
        m_selectedSessionID = m_sessions.list().isEmpty() ? std::nullopt
                                                          : std::optional<QUuid>(m_sessions.list().back()->id());
        emit selectionChanged();
    }
    if (m_searchingSessionID == s->id())
        setSearchingSessionID(std::nullopt);
    if (m_sessionPendingClose == s)
        setSessionPendingClose(nullptr);
    emit sessionsChanged();
    emit surfacesChanged();
    // The process group was asked to stop; the object goes once its events are done.
    s->disconnect(this);
    // Deleted from the event loop and not at once, since the call may come from inside one of the
    // session's own signals.
    s->deleteLater();
}

QHash<qint32, QString> AppStore::agentSessionLeaders() const
{
    QHash<qint32, QString> leaders;
    for (const SessionController *s : m_sessions) {
        // Chats are passed over: only agents running in a terminal are listed.
        if (!SessionKinds::isAgent(s->kind()) || s->isChat())
            continue;
        // A built-in agent without a command of its own runs its CLI by the kind's name.
        const QString command = s->command().value_or(SessionKinds::toRaw(s->kind()));
        // A session that has no child process group at the moment is left out, so each key is a
        // group id that was reported.
        if (const auto leader = s->childProcessGroup())
            leaders.insert(qint32(*leader), AgentListeners::cliName(command));
    }
    return leaders;
}

QList<SessionController *> AppStore::sessions(const QUuid &projectID) const
{
    // A new list for each call, so a caller may close sessions while walking through it, as
    // closeAndRemoveProject does.
    QList<SessionController *> out;
    for (SessionController *s : m_sessions)
        if (s->projectID() == projectID)
            out.append(s);
    return out;
}

SessionController *AppStore::chatSession(const SurfaceMeta &surface) const
{
    if (surface.kind != SurfaceKind::chat || !surface.payload)
        return nullptr;
    // A payload that is no valid id becomes the null id and gives no session; neither does the id
    // of a session closed since.
    const QUuid id = QUuid::fromString(*surface.payload);
    return id.isNull() ? nullptr : session(id);
}

std::vector<QUuid> AppStore::terminalTreeSessionIDs(const QUuid &projectID) const
{
    std::vector<QUuid> out;
    // A pane can also hold a surface or name something that is gone. Only ids of sessions in the
    // store are kept, in the order the tree gives them.
    for (const QUuid &content : terminalTree(projectID).contentIDs())
        if (session(content))
            out.push_back(content);
    return out;
}

// ---- chat bookkeeping ------------------------------------------------------------------------------

bool AppStore::editSurface(const QUuid &surfaceID, const QUuid &projectID,
                           const std::function<bool(SurfaceMeta &)> &edit)
{
    // find, unlike the [] operator, does not create an empty list for a project that has none.
    auto list = m_workspace.surfaceMetas.find(projectID);
    if (list == m_workspace.surfaceMetas.end())
        return false;
    for (SurfaceMeta &meta : list.value()) {
        if (meta.id != surfaceID)
            continue;
        // An edit that returns false must have left the descriptor alone: no signal goes out, and
        // a change made anyway would stay unannounced.
        if (!edit(meta))
            return false;
        // The slots may change the list being walked, so the function returns right after the
        // signal without touching the iterator again.
        emit surfacesChanged();
        return true;
    }
    return false;
}

void AppStore::recordChatHistory(const QString &transcriptPath, SessionKind kind, const QUuid &surfaceID,
                                 const QUuid &projectID)
{
    editSurface(surfaceID, projectID, [&](SurfaceMeta &meta) {
        auto history = addingHistorySegment(meta.chatHistory, transcriptPath, kind);
        // No value means there is nothing to add, so the surface stays as it is and nobody is
        // told.
        if (!history)
            return false;
        meta.chatHistory = std::move(history);
        return true;
    });
}

void AppStore::recordModelMark(const std::optional<QString> &from, const QString &to, const QUuid &surfaceID,
                               const QUuid &projectID)
{
    editSurface(surfaceID, projectID, [&](SurfaceMeta &meta) {
        std::vector<ChatModelMark> marks = meta.chatModelMarks.value_or(std::vector<ChatModelMark>{});
        // Only a repeat of the latest model is dropped. Going from A to B and back to A still
        // leaves a mark for each step.
        if (!marks.empty() && marks.back().to == to)
            return false;
        marks.push_back({QDateTime::currentDateTimeUtc(), from, to});
        // Trimmed after the append, so the newest mark is always kept: the 41st pushes out the
        // oldest.
        keepNewest(marks, modelMarkLimit);
        meta.chatModelMarks = std::move(marks);
        return true;
    });
}

void AppStore::addChatNote(const QString &text, const QUuid &surfaceID, const QUuid &projectID)
{
    editSurface(surfaceID, projectID, [&](SurfaceMeta &meta) {
        std::vector<ChatNote> notes = meta.chatNotes.value_or(std::vector<ChatNote>{});
        // Unlike model marks, the same text twice in a row is kept as two notes, each with its own
        // time.
        notes.push_back({QDateTime::currentDateTimeUtc(), text});
        keepNewest(notes, noteLimit);
        meta.chatNotes = std::move(notes);
        return true;
    });
}

void AppStore::pinSurface(const QUuid &surfaceID, const QUuid &projectID)
{
    editSurface(surfaceID, projectID, [](SurfaceMeta &meta) {
        // Reports a change even if the surface was pinned already, so surfacesChanged goes out
        // whenever the surface is found.
        meta.isPreview = false;
        return true;
    });
}

} // namespace kavrit
