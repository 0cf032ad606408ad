// The workspace state file "state.json": loading, saving, the restorable sessions.
#include "app/store/AppStore.h"

#include "app/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "core/workspace/SavedSurface.h"
#include "core/workspace/SurfaceMigration.h"
#include "core/base/WorkspaceJson.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

namespace kavrit {
namespace {

Q_LOGGING_CATEGORY(lcState, "kavrit.store.state")

// A map keyed by UUIDs is an array alternating the key's text and its value.
template <typename Value, typename Encode>
QJsonArray uuidMapToJson(const QHash<QUuid, Value> &map, Encode encode)
{
    QJsonArray array;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        array.append(WorkspaceJson::uuidText(it.key()));
        array.append(encode(it.value()));
    }
    return array;
}

// Reads such an array; false when its shape is wrong or one value fails `decode`.
template <typename Value, typename Decode>
bool uuidMapFromJson(const QJsonValue &json, QHash<QUuid, Value> &out, Decode decode)
{
    if (!json.isArray())
        return false;
    const QJsonArray array = json.toArray();
    if (array.size() % 2 != 0)
        return false;
    QHash<QUuid, Value> map;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const auto key = WorkspaceJson::uuidFromJson(array.at(i));
        if (!key)
            return false;
        std::optional<Value> value = decode(array.at(i + 1));
        if (!value)
            return false;
        map.insert(*key, std::move(*value));
    }
    out = std::move(map);
    return true;
}

bool isPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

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

// A text the shell reads back as the same single word.
QString shellWord(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:@/+=-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

// ---- loading ---------------------------------------------------------------------------------

QString AppStore::keepAside(const QString &path, bool copy)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    const bool kept = copy ? QFile::copy(path, target) : (QFile::rename(path, target) || QFile::copy(path, target));
    return kept ? target : QString();
}

void AppStore::loadState()
{
    if (m_stateURL.isEmpty())
        return;
    QFile file(m_stateURL);
    if (!file.exists())
        return;

    // What this load could not keep: the file is set aside before a save replaces it.
    QStringList problems;
    const auto report = [this, &problems](bool wholeFile) {
        if (problems.isEmpty())
            return;
        problems.removeDuplicates();
        const QString kept = keepAside(m_stateURL, !wholeFile);
        // A whole file that could not be moved aside must not be replaced by this run's saves.
        if (wholeFile && kept.isEmpty())
            m_stateFileProtected = true;
        m_stateFileIssue = QStringLiteral("%1 could not be read in full (%2); %3")
                               .arg(QFileInfo(m_stateURL).fileName(), problems.join(QStringLiteral(", ")),
                                    kept.isEmpty() ? QStringLiteral("it could not be kept aside")
                                                   : QStringLiteral("a copy was kept as %1").arg(kept));
        qCWarning(lcState).noquote() << m_stateFileIssue;
        emit stateFileIssueChanged();
        if (!kept.isEmpty())
            emit fileKeptAside(m_stateURL, kept);
    };

    if (!file.open(QIODevice::ReadOnly)) {
        problems.append(file.errorString());
        report(true);
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        problems.append(error.error != QJsonParseError::NoError ? error.errorString()
                                                                : QStringLiteral("not a JSON object"));
        report(true);
        return;
    }
    const QJsonObject root = doc.object();

    // Projects: a bad entry is dropped alone.
    QList<Project> projects;
    const QJsonValue projectsJson = root.value(QLatin1String("projects"));
    if (projectsJson.isArray()) {
        for (const QJsonValue &entry : projectsJson.toArray()) {
            auto p = entry.isObject() ? projectFromJson(entry.toObject()) : std::nullopt;
            if (p)
                projects.append(*p);
            else
                problems.append(QStringLiteral("a project"));
        }
    } else if (isPresent(projectsJson)) {
        problems.append(QStringLiteral("projects"));
    }
    m_projects = projects;

    // Restorable sessions: a bad entry is dropped alone, the others wait for the restore.
    m_pendingRestore.clear();
    const QJsonValue restorableJson = root.value(QLatin1String("restorable"));
    if (restorableJson.isArray() && restorableJson.toArray().size() % 2 == 0) {
        const QJsonArray array = restorableJson.toArray();
        for (qsizetype i = 0; i < array.size(); i += 2) {
            const auto projectID = WorkspaceJson::uuidFromJson(array.at(i));
            if (!projectID || !array.at(i + 1).isArray()) {
                problems.append(QStringLiteral("restorable sessions"));
                continue;
            }
            std::vector<RestorableSession> list;
            for (const QJsonValue &entry : array.at(i + 1).toArray()) {
                if (auto s = restorableSessionFromJson(entry))
                    list.push_back(*s);
                else
                    problems.append(QStringLiteral("a restorable session"));
            }
            if (!list.empty())
                m_pendingRestore.insert(*projectID, std::move(list));
        }
    } else if (isPresent(restorableJson)) {
        problems.append(QStringLiteral("restorable sessions"));
    }

    // Surfaces, or the legacy layouts migrated.
    SurfaceMigration::SavedSurfaces saved;
    const QJsonValue surfacesJson = root.value(QLatin1String("surfaces"));
    const bool haveSurfaces = uuidMapFromJson<std::vector<SavedSurface>>(
        surfacesJson, saved, [](const QJsonValue &value) -> std::optional<std::vector<SavedSurface>> {
            if (!value.isArray())
                return std::nullopt;
            std::vector<SavedSurface> list;
            for (const QJsonValue &entry : value.toArray()) {
                auto surface = savedSurfaceFromJson(entry);
                if (!surface)
                    return std::nullopt;
                list.push_back(*surface);
            }
            return list;
        });
    if (!haveSurfaces) {
        if (isPresent(surfacesJson))
            problems.append(QStringLiteral("tabs"));
        SurfaceMigration::Layouts layouts;
        const QJsonValue layoutsJson = root.value(QLatin1String("layouts"));
        if (!uuidMapFromJson<PaneNode>(layoutsJson, layouts, paneNodeFromJson) && isPresent(layoutsJson))
            problems.append(QStringLiteral("layouts"));
        saved = SurfaceMigration::migrate(layouts, {}, L10n::shared().text(QStringLiteral("shell.tab.terminal")));
    }
    m_surfaceMetas.clear();
    m_surfaceTrees.clear();
    m_focusedPanes.clear();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        std::vector<SurfaceMeta> metas;
        for (const SavedSurface &surface : it.value()) {
            metas.push_back(surface.meta);
            m_surfaceTrees.insert(surface.meta.id, surface.node);
            if (surface.focusedPane)
                m_focusedPanes.insert(surface.meta.id, *surface.focusedPane);
        }
        m_surfaceMetas.insert(it.key(), std::move(metas));
    }

    m_activeSurfaceID.clear();
    const QJsonValue activeJson = root.value(QLatin1String("activeSurfaces"));
    if (!uuidMapFromJson<QUuid>(activeJson, m_activeSurfaceID, WorkspaceJson::uuidFromJson)) {
        if (isPresent(activeJson))
            problems.append(QStringLiteral("active tabs"));
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            if (!it.value().empty())
                m_activeSurfaceID.insert(it.key(), it.value().front().meta.id);
    }

    normalizeLoadedSurfaces();

    m_templates.clear();
    const QJsonValue templatesJson = root.value(QLatin1String("templates"));
    if (templatesJson.isArray()) {
        for (const QJsonValue &entry : templatesJson.toArray()) {
            if (auto t = paneTemplateFromJson(entry))
                m_templates.push_back(*t);
            else
                problems.append(QStringLiteral("a layout template"));
        }
    } else if (isPresent(templatesJson)) {
        problems.append(QStringLiteral("layout templates"));
    }

    m_usageCounts.clear();
    const QJsonValue countsJson = root.value(QLatin1String("usageCounts"));
    if (countsJson.isObject()) {
        const QJsonObject counts = countsJson.toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value().isDouble())
                m_usageCounts.insert(it.key(), static_cast<qint64>(it.value().toDouble()));
    } else if (isPresent(countsJson)) {
        problems.append(QStringLiteral("session counters"));
    }

    m_knownSlashCommands.clear();
    const QJsonValue slashJson = root.value(QLatin1String("knownSlashCommands"));
    if (slashJson.isObject()) {
        const QJsonObject slash = slashJson.toObject();
        for (auto it = slash.begin(); it != slash.end(); ++it) {
            if (!it.value().isArray())
                continue;
            QStringList commands;
            for (const QJsonValue &c : it.value().toArray())
                if (c.isString())
                    commands.append(c.toString());
            m_knownSlashCommands.insert(it.key(), commands);
        }
    } else if (isPresent(slashJson)) {
        problems.append(QStringLiteral("slash commands"));
    }

    m_collapsedProjects.clear();
    const QJsonValue collapsedJson = root.value(QLatin1String("collapsedProjects"));
    if (collapsedJson.isArray()) {
        for (const QJsonValue &entry : collapsedJson.toArray())
            if (auto id = WorkspaceJson::uuidFromJson(entry))
                m_collapsedProjects.insert(*id);
    } else if (isPresent(collapsedJson)) {
        problems.append(QStringLiteral("collapsed projects"));
    }

    const auto selected = WorkspaceJson::uuidFromJson(root.value(QLatin1String("selectedProjectID")));
    m_selectedProjectID.reset();
    if (selected && project(*selected))
        m_selectedProjectID = selected;
    else if (!m_projects.isEmpty())
        m_selectedProjectID = m_projects.front().id;

    report(false);

    emit projectsChanged();
    emit surfacesChanged();
    emit templatesChanged();
    emit countersChanged();
    emit collapsedProjectsChanged();
    emit selectionChanged();
}

void AppStore::normalizeLoadedSurfaces()
{
    const QString terminalTitle = L10n::shared().text(QStringLiteral("shell.tab.terminal"));
    const QString workspaceTitle = L10n::shared().text(QStringLiteral("shell.tab.workspace"));
    for (auto it = m_surfaceMetas.begin(); it != m_surfaceMetas.end(); ++it) {
        std::vector<SurfaceMeta> &metas = it.value();
        if (metas.empty())
            continue;
        bool hasTerminal = false;
        for (SurfaceMeta &meta : metas) {
            if (meta.kind != SurfaceKind::terminal)
                continue;
            hasTerminal = true;
            if (meta.title == terminalTitle)
                meta.title = workspaceTitle;
        }
        if (!hasTerminal) {
            SurfaceMeta host;
            host.id = QUuid::createUuid();
            host.kind = SurfaceKind::terminal;
            host.title = workspaceTitle;
            metas.insert(metas.begin(), host);
            m_surfaceTrees.insert(host.id, PaneNode());
        }

        // Chat, browser and plan surfaces that no terminal pane shows go into panes of the
        // first terminal surface.
        QSet<QUuid> shown;
        for (const SurfaceMeta &meta : metas)
            if (meta.kind == SurfaceKind::terminal)
                for (const QUuid &content : m_surfaceTrees.value(meta.id).contentIDs())
                    shown.insert(content);
        const auto host = std::find_if(metas.begin(), metas.end(),
                                       [](const SurfaceMeta &m) { return m.kind == SurfaceKind::terminal; });
        const QUuid hostID = host->id;
        PaneNode tree = m_surfaceTrees.contains(hostID) ? m_surfaceTrees.value(hostID) : PaneNode();
        QSet<QUuid> placed;
        for (const SurfaceMeta &meta : metas) {
            if (!SurfaceKinds::isPaneEmbeddable(meta.kind) || shown.contains(meta.id))
                continue;
            std::optional<QUuid> leaf = tree.firstEmptyLeafID();
            if (!leaf) {
                const auto leaves = tree.leafIDs();
                const QUuid focused = m_focusedPanes.value(hostID);
                const bool focusValid = std::find(leaves.begin(), leaves.end(), focused) != leaves.end();
                const QUuid target = focusValid ? focused : leaves.front();
                tree = tree.splitting(target, PaneAxis::horizontal);
                leaf = tree.firstEmptyLeafID();
                if (!leaf)
                    leaf = target;
            }
            tree = tree.assigningContent(meta.id, *leaf);
            placed.insert(meta.id);
        }
        if (!placed.isEmpty())
            m_surfaceTrees.insert(hostID, tree);

        // The active surface must be a tab of the project.
        const QUuid active = m_activeSurfaceID.value(it.key());
        const bool activeExists =
            std::any_of(metas.begin(), metas.end(), [&](const SurfaceMeta &m) { return m.id == active; });
        if (!activeExists || placed.contains(active))
            m_activeSurfaceID.insert(it.key(), hostID);
    }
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
    if (restoreEnabled() && live->resumeID())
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
    if (!session.resumeID() || session.resumeID()->isEmpty())
        return std::nullopt;
    const QString id = shellWord(*session.resumeID());
    switch (session.kind()) {
    case SessionKind::claude: return QStringLiteral("claude --resume ") + id;
    case SessionKind::gemini: return QStringLiteral("gemini --resume ") + id;
    case SessionKind::codex:
    case SessionKind::shell:
    case SessionKind::service:
    case SessionKind::custom: break;
    }
    return std::nullopt;
}

AppStore::RestoreMap AppStore::restorableSessions() const
{
    RestoreMap map;
    for (const Project &p : m_projects) {
        const std::vector<SurfaceMeta> metas = m_surfaceMetas.value(p.id);
        const QUuid activeID = m_activeSurfaceID.value(p.id);
        for (const SessionController *s : m_sessions) {
            if (s->projectID() != p.id || !s->isLive())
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
            // The slot in the project's layout: the active tab's panes, else its terminal tabs.
            if (m_surfaceTrees.contains(activeID))
                entry.visibleSlot = leafSlot(m_surfaceTrees.value(activeID), s->id());
            for (const SurfaceMeta &meta : metas) {
                if (entry.visibleSlot)
                    break;
                if (meta.kind == SurfaceKind::terminal && m_surfaceTrees.contains(meta.id))
                    entry.visibleSlot = leafSlot(m_surfaceTrees.value(meta.id), s->id());
            }
            if (s->agentSpec())
                entry.customAgentID = s->agentSpec()->id;
            if (s->projectPath() != p.path)
                entry.workingDirectory = s->projectPath();
            map[p.id].push_back(entry);
        }
    }
    for (const RestoreEntry &entry : m_deferredRestore)
        map[entry.projectID].push_back(entry.item);
    for (auto it = m_pendingRestore.cbegin(); it != m_pendingRestore.cend(); ++it)
        for (const RestorableSession &s : it.value())
            map[it.key()].push_back(s);
    return map;
}

void AppStore::saveState()
{
    // A second copy must never replace the running copy's workspace, nor may a save replace
    // a file that could be neither read nor kept aside.
    if (m_otherInstance || m_stateURL.isEmpty() || m_stateFileProtected)
        return;

    SurfaceMigration::SavedSurfaces saved;
    for (auto it = m_surfaceMetas.cbegin(); it != m_surfaceMetas.cend(); ++it) {
        QSet<QUuid> embeddable;
        for (const SurfaceMeta &meta : it.value())
            if (SurfaceKinds::isPaneEmbeddable(meta.kind))
                embeddable.insert(meta.id);
        std::vector<SavedSurface> list;
        for (const SurfaceMeta &meta : it.value()) {
            const PaneNode live = m_surfaceTrees.contains(meta.id) ? m_surfaceTrees.value(meta.id) : PaneNode();
            // Session ids are never saved in trees; embedded surfaces of the project are.
            const PaneNode stored =
                live.templateCopy(meta.kind == SurfaceKind::terminal ? embeddable : QSet<QUuid>{});
            const std::optional<QUuid> focused =
                m_focusedPanes.contains(meta.id) ? std::optional<QUuid>(m_focusedPanes.value(meta.id)) : std::nullopt;
            list.push_back(SavedSurface{chatHistoryForSaving(meta), stored,
                                        SurfaceMigration::focusedPane(focused, live, stored)});
        }
        saved.insert(it.key(), std::move(list));
    }

    QJsonObject root;
    QJsonArray projects;
    for (const Project &p : m_projects)
        projects.append(toJson(p));
    root.insert(QStringLiteral("projects"), projects);
    root.insert(QStringLiteral("layouts"),
                uuidMapToJson(SurfaceMigration::legacyLayouts(saved, m_activeSurfaceID),
                              [](const PaneNode &n) { return QJsonValue(toJson(n)); }));
    QJsonArray templates;
    for (const PaneTemplate &t : m_templates)
        templates.append(toJson(t));
    root.insert(QStringLiteral("templates"), templates);
    QJsonObject counts;
    for (auto it = m_usageCounts.cbegin(); it != m_usageCounts.cend(); ++it)
        counts.insert(it.key(), static_cast<double>(it.value()));
    root.insert(QStringLiteral("usageCounts"), counts);
    QJsonObject slash;
    for (auto it = m_knownSlashCommands.cbegin(); it != m_knownSlashCommands.cend(); ++it)
        slash.insert(it.key(), QJsonArray::fromStringList(it.value()));
    root.insert(QStringLiteral("knownSlashCommands"), slash);
    if (m_selectedProjectID)
        root.insert(QStringLiteral("selectedProjectID"), WorkspaceJson::uuidText(*m_selectedProjectID));
    QJsonArray collapsed;
    for (const QUuid &id : m_collapsedProjects)
        collapsed.append(WorkspaceJson::uuidText(id));
    root.insert(QStringLiteral("collapsedProjects"), collapsed);
    root.insert(QStringLiteral("restorable"), uuidMapToJson(restorableSessions(), [](const auto &list) {
                    QJsonArray array;
                    for (const RestorableSession &s : list)
                        array.append(toJson(s));
                    return QJsonValue(array);
                }));
    root.insert(QStringLiteral("surfaces"), uuidMapToJson(saved, [](const std::vector<SavedSurface> &list) {
                    QJsonArray array;
                    for (const SavedSurface &s : list)
                        array.append(toJson(s));
                    return QJsonValue(array);
                }));
    root.insert(QStringLiteral("activeSurfaces"),
                uuidMapToJson(m_activeSurfaceID, [](const QUuid &id) { return QJsonValue(WorkspaceJson::uuidText(id)); }));

    // Written whole and atomically: a crash mid-write leaves the previous file.
    QSaveFile file(m_stateURL);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcState) << "cannot write" << m_stateURL << file.errorString();
        return;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qCWarning(lcState) << "cannot write" << m_stateURL << file.errorString();
}

} // namespace kavrit
