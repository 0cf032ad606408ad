#pragma once

#include "app/services/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/store/AppStore.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace kavrit::test {

// A real store on a temporary data folder, and a delegate that holds it.
class ShellFixture : public TempHomeTest {
protected:
    void SetUp() override
    {
        AppStore::Options options;
        options.stateFilePath = env.path(QStringLiteral("data/state.json"));
        store = std::make_unique<AppStore>(options);
        delegate = std::make_unique<AppDelegate>();
        delegate->store = store.get();
        // Tests must not end the test program's event loop.
        delegate->setQuitForTesting([this] { ++quits; });
    }

    void TearDown() override
    {
        delegate.reset();
        store.reset();
    }

    Project addProject(const QString &name = QStringLiteral("api"))
    {
        const QString path = env.path(name);
        QDir().mkpath(path);
        const Project project = store->addProject(path);
        store->setSelectedProjectID(project.id);
        return project;
    }

    // A live session of the project that runs no child process.
    SessionController *liveSession(const Project &project)
    {
        return store->spawnSession(SessionKind::claude, std::nullopt, project);
    }

    std::unique_ptr<AppStore> store;
    std::unique_ptr<AppDelegate> delegate;
    int quits = 0;
};

} // namespace kavrit::test
