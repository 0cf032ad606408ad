// The workspace state file "state.json": loading, saving, the restorable sessions.
#include "app/store/AppStore.h"

#include "app/services/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "app/store/SessionRestore.h"
#include "app/store/StateFile.h"
#include "core/base/WorkspaceJson.h"
#include "core/sessions/SessionLaunch.h"
#include "core/workspace/StateFileCodec.h"

namespace kavrit {
namespace {

// The index, in tree order, of the leaf showing the content.
std::optional<qint64> leafSlot(const PaneNode &tree, const QUuid &content)
{
    const auto leaf = tree.leafID(content);
    if (!leaf)
        return std::nullopt;
    const auto leaves = tree.leafIDs();
    for (size_t i = 0; i < leaves.size(); ++i)
        if (leaves[i] == *leaf)
            return static_cast<qint64>(i);
    return std::nullopt;
}

} // namespace

// ---- loading ---------------------------------------------------------------------------------

void AppStore::loadState()
{
    std::optional<StateFileCodec::Contents> contents =
        m_stateFile->load({L10n::shared().text(QStringLiteral("shell.tab.terminal")),
                           L10n::shared().text(QStringLiteral("shell.tab.workspace"))});
    if (!contents)
        return;
    m_workspace = std::move(contents->workspace);
    // The sessions wait for the restore.
    m_restore->setPending(std::move(contents->restorable));

    emit projectsChanged();
    emit surfacesChanged();
    emit templatesChanged();
    emit countersChanged();
    emit collapsedProjectsChanged();
    emit selectionChanged();
}

// ---- saving ----------------------------------------------------------------------------------

SurfaceMeta AppStore::chatHistoryForSaving(const SurfaceMeta &meta) const
{
    if (meta.kind != SurfaceKind::chat || !meta.payload)
        return meta;
    const auto sessionID = WorkspaceJson::uuidFromText(*meta.payload);
    const SessionController *live = sessionID ? session(*sessionID) : nullptr;
    if (!live || !live->telemetry() || !live->telemetry()->boundURL)
        return meta;
    // Only a session the next start resumes brings its turns back itself.
    if (restoreEnabled() && resumeCommand(*live) && comesBack(*live))
        return meta;
    auto history = addingHistorySegment(meta.chatHistory, *live->telemetry()->boundURL, live->kind());
    if (!history)
        return meta;
    SurfaceMeta result = meta;
    result.chatHistory = std::move(history);
    return result;
}

std::optional<QString> AppStore::resumeCommand(const SessionController &session)
{
    const auto agent = [&session](const char *prefix) -> std::optional<QString> {
        const std::optional<QString> id = session.resumeID();
        if (!id || id->isEmpty())
            return std::nullopt;
        return QString::fromLatin1(prefix) + sessions::SessionLaunch::shellQuote(*id);
    };
    switch (session.kind()) {
    case SessionKind::claude: return agent("claude --resume ");
    case SessionKind::codex: return agent("codex resume ");
    case SessionKind::gemini: return agent("gemini --resume ");
    case SessionKind::shell: return std::nullopt;
    case SessionKind::service:
    case SessionKind::custom: return session.command();
    }
    return std::nullopt;
}

bool AppStore::comesBack(const SessionController &session)
{
    // A chat whose folder was gone at its start keeps its conversation for when the folder is
    // back, and its word in the rail meanwhile.
    return stillRuns(session) || (session.isChat() && session.startedInGoneFolder());
}

std::optional<QString> AppStore::failureToRestore(const SessionController &session)
{
    if (!session.isChat())
        return std::nullopt;
    // Written again at the next start when the folder is still gone; a folder that came back
    // is no failure.
    if (session.startedInGoneFolder())
        return std::nullopt;
    if (session.status().isFailed() && !session.failureText().isEmpty())
        return session.failureText();
    // A turn the program's end cuts short does not come back running: it failed, and says why.
    if (session.status().value == SessionStatus::Case::working || session.reconnecting()) {
        const QString retried = session.reconnecting() ? session.reconnecting()->words() : QString();
        return retried.isEmpty() ? L("shell.chat.turnCut") : L10n::format(L("shell.chat.turnCutRetrying"), {retried});
    }
    return std::nullopt;
}

AppStore::RestoreMap AppStore::restorableSessions() const
{
    if (m_restorableAtQuit)
        return *m_restorableAtQuit;
    RestoreMap map;
    for (const Project &p : m_workspace.projects) {
        std::vector<SurfaceMeta> terminals;
        for (const SurfaceMeta &meta : m_workspace.surfaceMetas.value(p.id))
            if (meta.kind == SurfaceKind::terminal)
                terminals.push_back(meta);
        for (const SessionController *s : m_sessions) {
            // A run's worker belongs to its run, which resumes its blocks itself.
            if (s->projectID() != p.id || !comesBack(*s) || m_workerSessions.contains(s->id()))
                continue;
            RestorableSession entry;
            entry.sessionID = s->id();
            entry.kind = s->kind();
            entry.title = s->userTitle();
            entry.command = resumeCommand(*s);
            if (!entry.command)
                entry.command = s->command();
            if (s->tintIndex())
                entry.tintIndex = *s->tintIndex();
            entry.fontSize = s->fontSize();
            // The pane that shows it, in whichever terminal tab, so the restore puts it back
            // into that tab and no other.
            for (const SurfaceMeta &meta : terminals) {
                if (!m_workspace.surfaceTrees.contains(meta.id))
                    continue;
                if (const auto slot = leafSlot(m_workspace.surfaceTrees.value(meta.id), s->id())) {
                    entry.visibleSlot = slot;
                    entry.visibleSurface = meta.id;
                    break;
                }
            }
            if (s->agentSpec())
                entry.customAgentID = s->agentSpec()->id;
            if (s->projectPath() != p.path)
                entry.workingDirectory = s->projectPath();
            entry.chat = s->isChat();
            entry.failure = failureToRestore(*s);
            map[p.id].push_back(entry);
        }
    }
    for (const RestoreEntry &entry : m_restore->queue())
        map[entry.projectID].push_back(entry.item);
    for (auto it = m_restore->pending().cbegin(); it != m_restore->pending().cend(); ++it)
        for (const RestorableSession &s : it.value())
            map[it.key()].push_back(s);
    return map;
}

void AppStore::noteEdit()
{
    if (m_quietEdit)
        return;
    ++m_revision;
    m_stateFile->requestSave();
}

void AppStore::saveState()
{
    m_lastSaved.reset();
    noteEdit();
}

void AppStore::flushState()
{
    if (m_revision != m_savedRevision || m_stateFile->isSavePending())
        writeState(true);
}

void AppStore::writeState(bool now)
{
    WorkspaceState saved = m_workspace;
    for (auto it = saved.surfaceMetas.begin(); it != saved.surfaceMetas.end(); ++it)
        for (SurfaceMeta &meta : it.value())
            meta = chatHistoryForSaving(meta);
    RestoreMap restorable = restorableSessions();
    const quint64 revision = m_revision;
    // A change signal over the same content (a selection, a session's status) writes nothing.
    // Compared as values: the file's trees are template copies with fresh ids each time. The
    // last save of a quit is written whole while an earlier one is still on its way.
    const bool same = m_lastSaved && m_lastSaved->workspace == saved && m_lastSaved->restorable == restorable;
    if (same && !(now && m_stateFile->isWriting())) {
        // Saved once the write on its way lands.
        if (!m_stateFile->isWriting())
            m_savedRevision = revision;
        m_stateFile->cancelSave();
        return;
    }
    // What was asked for last; a write that did not reach the disk forgets it, so the next
    // flush writes again, and its revision stays unsaved. Told apart by the write, not by its
    // bytes: the file's trees get fresh ids each time they are encoded.
    const quint64 write = ++m_writes;
    m_lastSaved = SavedContent{std::move(saved), std::move(restorable), write};
    const QByteArray bytes = StateFileCodec::encode(m_lastSaved->workspace, m_lastSaved->restorable);
    const auto landed = [this, revision, write](bool written) {
        if (written)
            m_savedRevision = std::max(m_savedRevision, revision);
        else if (m_lastSaved && m_lastSaved->write == write)
            m_lastSaved.reset();
    };
    if (now)
        landed(m_stateFile->writeNow(bytes));
    else if (!m_stateFile->write(bytes, landed))
        m_lastSaved.reset();
}

} // namespace kavrit
