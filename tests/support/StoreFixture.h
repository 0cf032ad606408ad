#pragma once

#include "app/base/LoginEnv.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/usage/QuotaService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kavrit::test {

// Records every emission of a signal with its arguments.
template <typename Obj, typename... Args>
auto record(Obj *object, void (Obj::*signal)(Args...))
{
    using Call = std::tuple<std::decay_t<Args>...>;
    auto calls = std::make_shared<std::vector<Call>>();
    QObject::connect(object, signal, object, [calls](Args... args) { calls->emplace_back(args...); });
    return calls;
}

// An orchestrator run standing in one phase, for the store's close and tab rules.
inline RevozevRunState revozevRunIn(RevozevRunPhase phase)
{
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.phase = phase;
    return run;
}

// The services that only keep state, owned by the test: a store given them shares nothing
// with another store of the process. No browser bridge, notifier or remote server.
struct TestServices {
    RevozevService revozev;
    BrowserWebStore webStore;   // makes no views; a test sets its own
    ChatSurfaceStateStore chatSurfaceStates;
    QuotaService quota;

    AppStore::Services forStore()
    {
        AppStore::Services services;
        services.revozev = &revozev;
        services.webStore = &webStore;
        services.chatSurfaceStates = &chatSurfaceStates;
        services.quota = &quota;
        return services;
    }
};

// A store over a state file in a fresh temporary home, with empty settings and a login shell
// that answers at once. The store is made by the test (makeStore).
class StoreTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        QSettings().clear();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        QDir().mkpath(dataDir());
    }
    void TearDown() override { QSettings().clear(); }

    QString dataDir() const { return env.path(QStringLiteral("data")); }
    QString statePath() const { return QDir(dataDir()).filePath(QStringLiteral("state.json")); }

    std::unique_ptr<AppStore> makeStore(bool otherInstance = false, const AppStore::Services &services = {})
    {
        AppStore::Options options;
        options.otherInstance = otherInstance;
        options.services = services;
        options.stateFilePath = statePath();
        return std::make_unique<AppStore>(options);
    }

    // A project folder that exists.
    QString projectFolder(const QString &name)
    {
        const QString path = env.path(name);
        QDir().mkpath(path);
        return path;
    }

    // Outlive every store the test makes.
    TestServices ownServices;
};

// A store made before each test, with one project and the test's own services.
class StoreFixture : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore(false, ownServices.forStore());
        project = store->addProject(projectFolder(QStringLiteral("proj")));
        store->setSelectedProjectID(project.id);
    }

    void TearDown() override
    {
        store.reset();
        StoreTest::TearDown();
    }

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
