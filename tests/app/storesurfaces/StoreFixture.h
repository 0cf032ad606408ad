#pragma once

#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <memory>

namespace kavrit::test {

// A real store on its own temporary data folder with one project.
class StoreFixture : public TempHomeTest {
protected:
    void SetUp() override
    {
        QDir().mkpath(env.path(QStringLiteral("proj")));
        AppStore::Options options;
        options.stateFilePath = statePath();
        store = std::make_unique<AppStore>(options);
        project = store->addProject(env.path(QStringLiteral("proj")));
    }

    void TearDown() override { store.reset(); }

    QString statePath() const { return env.path(QStringLiteral("data/state.json")); }

    // Whether the action wrote "state.json".
    bool saves(const std::function<void()> &action)
    {
        store->flushState();
        QFile::remove(statePath());
        action();
        store->flushState();
        return QFile::exists(statePath());
    }

    // A live chat session of the project: in the store, shown nowhere, no child process.
    SessionController *liveSession() { return store->spawnSession(SessionKind::claude, std::nullopt, project); }
    // A live terminal session of the project, running a child that waits.
    SessionController *terminalSession()
    {
        return store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    }

    SurfaceMeta surface(const QUuid &id) const
    {
        for (const SurfaceMeta &meta : store->surfaces(project.id))
            if (meta.id == id)
                return meta;
        ADD_FAILURE() << "no surface " << id.toString().toStdString();
        return {};
    }

    bool hasSurface(const QUuid &id) const
    {
        for (const SurfaceMeta &meta : store->surfaces(project.id))
            if (meta.id == id)
                return true;
        return false;
    }

    std::vector<QUuid> tabIDs() const
    {
        std::vector<QUuid> ids;
        for (const SurfaceMeta &meta : store->tabSurfaces(project.id))
            ids.push_back(meta.id);
        return ids;
    }

    std::vector<QUuid> surfaceIDs() const
    {
        std::vector<QUuid> ids;
        for (const SurfaceMeta &meta : store->surfaces(project.id))
            ids.push_back(meta.id);
        return ids;
    }

    PaneNode treeOf(const QUuid &surfaceID) const { return store->surfaceTrees().value(surfaceID); }

    std::optional<QUuid> active() const
    {
        const auto meta = store->activeSurface(project.id);
        return meta ? std::optional<QUuid>(meta->id) : std::nullopt;
    }

    std::unique_ptr<AppStore> store;
    Project project;
};

// Two leaves side by side (or stacked) with given ids and contents.
inline PaneNode pair(PaneAxis axis, const QUuid &a, const std::optional<QUuid> &contentA, const QUuid &b,
                     const std::optional<QUuid> &contentB, double first = 0.5)
{
    return PaneNode::split(QUuid::createUuid(), axis, {PaneNode::leaf(a, contentA), PaneNode::leaf(b, contentB)},
                           {first, 1 - first});
}

} // namespace kavrit::test
