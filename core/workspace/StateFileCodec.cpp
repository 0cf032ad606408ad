/*
 * Turns the workspace state and the restorable sessions into compact JSON and back. decode() is
 * tolerant: an unreadable part is left out and usually named in the problem list, and only input
 * that isn't a JSON object ends it early. Tabs are read first, or migrated from the layouts, then
 * the active tabs, and normalize() repairs the result. encode() goes the other way, joining each
 * tab's meta, tree and focused pane into one saved surface, and derives the layouts from those
 * same surfaces. The UUID-keyed maps share one flat array shape, so the reading and writing
 * helpers have to agree on it.
 */
#include "core/workspace/StateFileCodec.h"

#include "core/base/WorkspaceJson.h"
#include "core/workspace/SavedSurface.h"
#include "core/workspace/SurfaceKind.h"
#include "core/workspace/SurfaceMigration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

namespace kavrit::StateFileCodec {
namespace {

// A map keyed by UUIDs is an array alternating the key's text and its value.
template <typename Value, typename Encode>
QJsonArray uuidMapToJson(const QHash<QUuid, Value> &map, Encode encode)
{
    // Two entries become [key1, value1, key2, value2]. QHash has no fixed iteration order, so
    // equal maps may be written with their pairs in a different order.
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
    // Filled aside and moved into `out` only once every pair has been read, so a failure halfway
    // leaves the caller's map as it was. decode() relies on this when it fills in the active tabs
    // after a failed read. A key that occurs twice keeps its last value.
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

// A missing key reads as undefined. An explicit null is treated the same way, so neither is
// reported as a problem.
bool isPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// Keys a newer version may add beside these are kept only in the copy set aside.
bool isKnownKey(const QString &key)
{
    // Every top-level key that encode() writes has to be listed here. One left out would make
    // decode() take this version's own files for newer ones.
    static const QSet<QString> known{
        QStringLiteral("version"),        QStringLiteral("projects"),          QStringLiteral("layouts"),
        QStringLiteral("templates"),      QStringLiteral("usageCounts"),       QStringLiteral("knownSlashCommands"),
        QStringLiteral("selectedProjectID"), QStringLiteral("collapsedProjects"), QStringLiteral("restorable"),
        QStringLiteral("surfaces"),       QStringLiteral("activeSurfaces")};
    return known.contains(key);
}

bool fromNewerVersion(const QJsonObject &root)
{
    // A missing or non-numeric version proves nothing by itself, so the keys are checked as well.
    // Only top-level keys count; an unknown key inside a project or a tab goes unnoticed here.
    const QJsonValue version = root.value(QLatin1String("version"));
    if (version.isDouble() && version.toDouble() > formatVersion)
        return true;
    const QStringList keys = root.keys();
    return std::any_of(keys.begin(), keys.end(), [](const QString &key) { return !isKnownKey(key); });
}

// A map keyed by project ids whose values are lists: `take` gets each project's list, a pair
// that is not one is named in the problems. False when the map itself is not one.
template <typename Take>
bool forEachProjectList(const QJsonValue &json, const QString &problem, QStringList &problems, Take take)
{
    // Checked before the first call of `take`, so a false result means that nothing was delivered
    // and the caller may fall back to another source.
    if (!json.isArray() || json.toArray().size() % 2 != 0)
        return false;
    const QJsonArray array = json.toArray();
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const auto projectID = WorkspaceJson::uuidFromJson(array.at(i));
        if (!projectID || !array.at(i + 1).isArray()) {
            // Only this pair is lost, unlike in uuidMapFromJson(), where one bad pair fails the
            // whole map. With four elements and an unreadable second key, `take` still runs for
            // the first project.
            problems.append(problem);
            continue;
        }
        take(*projectID, array.at(i + 1).toArray());
    }
    return true;
}

// The saved surfaces, project by project; a project's list keeps the tabs that read and
// drops the rest alone, and the panes that showed a dropped tab are emptied.
bool savedSurfacesFromJson(const QJsonValue &json, SurfaceMigration::SavedSurfaces &out, QStringList &problems)
{
    return forEachProjectList(json, QStringLiteral("tabs"), problems, [&](const QUuid &projectID, const QJsonArray &entries) {
        std::vector<SavedSurface> list;
        QList<QUuid> dropped;
        for (const QJsonValue &entry : entries) {
            if (auto surface = savedSurfaceFromJson(entry)) {
                list.push_back(std::move(*surface));
                continue;
            }
            problems.append(QStringLiteral("a tab"));
            // toObject() gives an empty object for any other type, so a broken entry ends in an
            // undefined value here instead of needing a check at each level.
            const QJsonValue id = entry.toObject().value(QLatin1String("meta")).toObject().value(QLatin1String("id"));
            if (const auto droppedID = WorkspaceJson::uuidFromJson(id))
                dropped.append(*droppedID);
        }
        // Done after all entries are read, because a tab early in the list may show one that is
        // dropped further down.
        for (SavedSurface &surface : list)
            for (const QUuid &id : std::as_const(dropped))
                surface.node = surface.node.clearing(id);
        // Stored even when no tab could be read; normalize() leaves such an empty list alone. If a
        // project occurs twice, its later list replaces the earlier one.
        out.insert(projectID, std::move(list));
    });
}

// Repairs each project that has tabs so that it owns at least one terminal tab and its active tab
// is one of its own that isn't embedded in a pane. It reads the metas, trees and active ids
// together, so all three must be filled before the call.
void normalize(WorkspaceState &state, const Titles &titles)
{
    for (auto it = state.surfaceMetas.begin(); it != state.surfaceMetas.end(); ++it) {
        std::vector<SurfaceMeta> &metas = it.value();
        if (metas.empty())
            continue;
        bool hasTerminal = false;
        for (SurfaceMeta &meta : metas) {
            if (meta.kind != SurfaceKind::terminal)
                continue;
            hasTerminal = true;
            // titles.terminal is also the title decode() hands to the migration. The comparison is
            // by text alone, so any terminal tab bearing exactly that title is renamed.
            if (meta.title == titles.terminal)
                meta.title = titles.workspace;
        }
        if (!hasTerminal) {
            // The new host goes to the front of the list and gets an empty tree under its fresh
            // id, so the metas and the trees stay in step.
            SurfaceMeta host;
            host.id = QUuid::createUuid();
            host.kind = SurfaceKind::terminal;
            host.title = titles.workspace;
            metas.insert(metas.begin(), host);
            state.surfaceTrees.insert(host.id, PaneNode());
        }

        // The active surface must be a tab of the project.
        const QUuid active = state.activeSurfaceID.value(it.key());
        // A project without an active entry yields a null id here, and the check then treats it
        // like an id that names no tab.
        const bool activeExists =
            std::any_of(metas.begin(), metas.end(), [&](const SurfaceMeta &m) { return m.id == active; });
        if (!activeExists || state.embeddedIDs(it.key()).contains(active)) {
            // The search can't come up empty: a project without a terminal tab has just been given
            // one. That is why the iterator is dereferenced without a check.
            const auto host = std::find_if(metas.begin(), metas.end(),
                                           [](const SurfaceMeta &m) { return m.kind == SurfaceKind::terminal; });
            state.activeSurfaceID.insert(it.key(), host->id);
        }
    }
}

} // namespace

// Problems are collected along the way and don't stop the reading. The contents are set only at
// the very end, so an early return carries just the problem that caused it.
Decoded decode(const QByteArray &data, const Titles &titles)
{
    Decoded decoded;
    QStringList &problems = decoded.problems;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        problems.append(error.error != QJsonParseError::NoError ? error.errorString()
                                                                : QStringLiteral("not a JSON object"));
        return decoded;
    }
    const QJsonObject root = doc.object();
    // Only recorded for the caller; the keys known here are still read as usual.
    decoded.fromNewerVersion = fromNewerVersion(root);
    Contents contents;
    // A reference into `contents`, so everything written to it travels along when `contents` is
    // moved into the result.
    WorkspaceState &state = contents.workspace;

    // Projects: a bad entry is dropped alone.
    const QJsonValue projectsJson = root.value(QLatin1String("projects"));
    if (projectsJson.isArray()) {
        for (const QJsonValue &entry : projectsJson.toArray()) {
            auto p = entry.isObject() ? projectFromJson(entry.toObject()) : std::nullopt;
            if (p)
                state.projects.append(*p);
            else
                problems.append(QStringLiteral("a project"));
        }
    } else if (isPresent(projectsJson)) {
        problems.append(QStringLiteral("projects"));
    }

    // Restorable sessions: a bad entry is dropped alone.
    const QJsonValue restorableJson = root.value(QLatin1String("restorable"));
    const bool haveRestorable = forEachProjectList(
        restorableJson, QStringLiteral("restorable sessions"), problems, [&](const QUuid &projectID, const QJsonArray &entries) {
            std::vector<RestorableSession> list;
            for (const QJsonValue &entry : entries) {
                if (auto s = restorableSessionFromJson(entry))
                    list.push_back(*s);
                else
                    problems.append(QStringLiteral("a restorable session"));
            }
            // A project whose sessions all failed gets no entry, unlike the tabs, where an empty
            // list is kept.
            if (!list.empty())
                contents.restorable.insert(projectID, std::move(list));
        });
    if (!haveRestorable && isPresent(restorableJson))
        problems.append(QStringLiteral("restorable sessions"));

    // Surfaces, or the legacy layouts migrated.
    SurfaceMigration::SavedSurfaces saved;
    const QJsonValue surfacesJson = root.value(QLatin1String("surfaces"));
    const bool haveSurfaces = savedSurfacesFromJson(surfacesJson, saved, problems);
    // An empty array is a valid map of tabs and doesn't trigger the migration; only a missing,
    // null or misshapen value does.
    if (!haveSurfaces) {
        if (isPresent(surfacesJson))
            problems.append(QStringLiteral("tabs"));
        SurfaceMigration::Layouts layouts;
        const QJsonValue layoutsJson = root.value(QLatin1String("layouts"));
        // All or nothing: one unreadable tree fails the whole map, and the migration then starts
        // from empty layouts.
        if (!uuidMapFromJson<PaneNode>(layoutsJson, layouts, paneNodeFromJson) && isPresent(layoutsJson))
            problems.append(QStringLiteral("layouts"));
        saved = SurfaceMigration::migrate(layouts, {}, titles.terminal);
    }
    // Splits each saved surface over three maps: metas are kept by project, while trees and
    // focused panes are kept by surface id.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        std::vector<SurfaceMeta> metas;
        for (const SavedSurface &surface : it.value()) {
            metas.push_back(surface.meta);
            state.surfaceTrees.insert(surface.meta.id, surface.node);
            if (surface.focusedPane)
                state.focusedPanes.insert(surface.meta.id, *surface.focusedPane);
        }
        state.surfaceMetas.insert(it.key(), std::move(metas));
    }

    const QJsonValue activeJson = root.value(QLatin1String("activeSurfaces"));
    // When the map can't be read, each project's first tab becomes active. This is only a first
    // choice, which normalize() may still replace.
    if (!uuidMapFromJson<QUuid>(activeJson, state.activeSurfaceID, WorkspaceJson::uuidFromJson)) {
        if (isPresent(activeJson))
            problems.append(QStringLiteral("active tabs"));
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            if (!it.value().empty())
                state.activeSurfaceID.insert(it.key(), it.value().front().meta.id);
    }

    // Has to follow both the tabs and the active ids, since it checks one against the other.
    normalize(state, titles);

    const QJsonValue templatesJson = root.value(QLatin1String("templates"));
    if (templatesJson.isArray()) {
        for (const QJsonValue &entry : templatesJson.toArray()) {
            if (auto t = paneTemplateFromJson(entry))
                state.templates.push_back(*t);
            else
                problems.append(QStringLiteral("a layout template"));
        }
    } else if (isPresent(templatesJson)) {
        problems.append(QStringLiteral("layout templates"));
    }

    const QJsonValue countsJson = root.value(QLatin1String("usageCounts"));
    if (countsJson.isObject()) {
        const QJsonObject counts = countsJson.toObject();
        // A count that isn't a number is skipped without a problem entry. Fractions are cut off,
        // so 3.7 is read as 3.
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value().isDouble())
                state.usageCounts.insert(it.key(), static_cast<qint64>(it.value().toDouble()));
    } else if (isPresent(countsJson)) {
        problems.append(QStringLiteral("session counters"));
    }

    const QJsonValue slashJson = root.value(QLatin1String("knownSlashCommands"));
    if (slashJson.isObject()) {
        const QJsonObject slash = slashJson.toObject();
        // A value that isn't a list is skipped, and within a list only strings are kept. A list
        // left with no strings is still stored under its key.
        for (auto it = slash.begin(); it != slash.end(); ++it) {
            if (!it.value().isArray())
                continue;
            QStringList commands;
            for (const QJsonValue &c : it.value().toArray())
                if (c.isString())
                    commands.append(c.toString());
            state.knownSlashCommands.insert(it.key(), commands);
        }
    } else if (isPresent(slashJson)) {
        problems.append(QStringLiteral("slash commands"));
    }

    const QJsonValue collapsedJson = root.value(QLatin1String("collapsedProjects"));
    if (collapsedJson.isArray()) {
        for (const QJsonValue &entry : collapsedJson.toArray())
            if (auto id = WorkspaceJson::uuidFromJson(entry))
                state.collapsedProjects.insert(*id);
    } else if (isPresent(collapsedJson)) {
        problems.append(QStringLiteral("collapsed projects"));
    }

    // Needs the projects read above. An id that names none of them, perhaps because its entry was
    // dropped, gives way to the first project; without projects nothing is selected.
    const auto selected = WorkspaceJson::uuidFromJson(root.value(QLatin1String("selectedProjectID")));
    if (selected && state.project(*selected))
        state.selectedProjectID = selected;
    else if (!state.projects.isEmpty())
        state.selectedProjectID = state.projects.front().id;

    // The messages carry no names or positions, so three bad projects are reported as a single "a
    // project".
    problems.removeDuplicates();
    decoded.contents = std::move(contents);
    return decoded;
}

// Builds the saved surfaces first, because both "layouts" and "surfaces" are written from them.
// The order of the inserts into `root` doesn't matter, as QJsonObject keeps its keys sorted.
QByteArray encode(const WorkspaceState &state, const Restorable &restorable)
{
    SurfaceMigration::SavedSurfaces saved;
    for (auto it = state.surfaceMetas.cbegin(); it != state.surfaceMetas.cend(); ++it) {
        // Collected over all of the project's tabs before any tree is copied, since a terminal
        // tab's tree may show a tab that comes later in the list.
        QSet<QUuid> embeddable;
        for (const SurfaceMeta &meta : it.value())
            if (SurfaceKinds::isPaneEmbeddable(meta.kind))
                embeddable.insert(meta.id);
        std::vector<SavedSurface> list;
        for (const SurfaceMeta &meta : it.value()) {
            // A tab without a tree is saved with an empty one, because a saved surface always has
            // a node.
            const PaneNode live = state.surfaceTrees.contains(meta.id) ? state.surfaceTrees.value(meta.id) : PaneNode();
            // Session ids are never saved in trees; embedded surfaces of the project are.
            const PaneNode stored =
                live.templateCopy(meta.kind == SurfaceKind::terminal ? embeddable : QSet<QUuid>{});
            const std::optional<QUuid> focused = state.focusedPanes.contains(meta.id)
                                                     ? std::optional<QUuid>(state.focusedPanes.value(meta.id))
                                                     : std::nullopt;
            // The focused pane was chosen in the live tree but must name a leaf of the stored one,
            // so both trees are passed along.
            list.push_back(SavedSurface{meta, stored, SurfaceMigration::focusedPane(focused, live, stored)});
        }
        saved.insert(it.key(), std::move(list));
    }

    QJsonObject root;
    root.insert(QStringLiteral("version"), formatVersion);
    QJsonArray projects;
    for (const Project &p : state.projects)
        projects.append(toJson(p));
    root.insert(QStringLiteral("projects"), projects);
    // Written beside "surfaces" although decode() turns to it only when "surfaces" can't be used.
    root.insert(QStringLiteral("layouts"),
                uuidMapToJson(SurfaceMigration::legacyLayouts(saved, state.activeSurfaceID),
                              [](const PaneNode &n) { return QJsonValue(toJson(n)); }));
    QJsonArray templates;
    for (const PaneTemplate &t : state.templates)
        templates.append(toJson(t));
    root.insert(QStringLiteral("templates"), templates);
    QJsonObject counts;
    // JSON numbers are held as doubles here, so counts are exact up to 2^53.
    for (auto it = state.usageCounts.cbegin(); it != state.usageCounts.cend(); ++it)
        counts.insert(it.key(), static_cast<double>(it.value()));
    root.insert(QStringLiteral("usageCounts"), counts);
    QJsonObject slash;
    for (auto it = state.knownSlashCommands.cbegin(); it != state.knownSlashCommands.cend(); ++it)
        slash.insert(it.key(), QJsonArray::fromStringList(it.value()));
    root.insert(QStringLiteral("knownSlashCommands"), slash);
    // Left out when nothing is selected; decode() then selects the first project, if there is one.
    if (state.selectedProjectID)
        root.insert(QStringLiteral("selectedProjectID"), WorkspaceJson::uuidText(*state.selectedProjectID));
    QJsonArray collapsed;
    for (const QUuid &id : state.collapsedProjects)
        collapsed.append(WorkspaceJson::uuidText(id));
    root.insert(QStringLiteral("collapsedProjects"), collapsed);
    root.insert(QStringLiteral("restorable"), uuidMapToJson(restorable, [](const auto &list) {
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
    root.insert(QStringLiteral("activeSurfaces"), uuidMapToJson(state.activeSurfaceID, [](const QUuid &id) {
                    return QJsonValue(WorkspaceJson::uuidText(id));
                }));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace kavrit::StateFileCodec
