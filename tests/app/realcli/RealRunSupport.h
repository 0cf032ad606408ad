#pragma once

#include "app/base/LoginEnv.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "core/git/Worktree.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QWidget>

#include <initializer_list>

// What a run's terminal workers need around the real CLIs.
namespace kavrit::test {

// The terminals take the environment a login shell gives now: false when it never answered.
inline bool loginShellNow()
{
    // The pinned CLIs come first, ahead of any the machine has installed where the system's
    // profile looks first.
    QStringList folders;
    for (const char *cli : {"claude", "codex", "gemini"})
        if (const QString found = QStandardPaths::findExecutable(QLatin1String(cli)); !found.isEmpty())
            if (const QString folder = QFileInfo(found).absolutePath(); !folders.contains(folder))
                folders << folder;
    for (const QString &folder : std::as_const(folders))
        if (!firstOnLoginPath(folder))
            return false;
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    return waitUntil([] { return LoginEnv::isFinished(); }, 30000);
}

// Every terminal the store opens is made wide (`width` pixels) and tall enough for the CLIs'
// dialogs to be drawn whole, as a roomy pane shows them.
inline void widenTerminals(AppStore &store, int width = 1500)
{
    QObject::connect(&store, &AppStore::sessionsChanged, &store, [&store, width] {
        for (SessionController *session : store.sessions())
            if (QWidget *view = session->terminalView(); view->width() < width) {
                view->resize(width, 900);
                QResizeEvent resized(view->size(), QSize());
                QCoreApplication::sendEvent(view, &resized);
            }
    });
}

// A run of the orchestrator over the real CLIs in a repository of the test's: the model's
// stand-in in the home folder, every request kept on this machine, and the store whose
// terminals the run's workers get.
class RealRunTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        home = QDir::homePath();
        ASSERT_TRUE(model.listening());
        for (const char *name : {"NO_PROXY", "no_proxy"})
            variables.push_back(std::make_unique<ScopedEnv>(name, "127.0.0.1,localhost"));
        variables.push_back(std::make_unique<ScopedEnv>("CODEX_HOME", (home + QStringLiteral("/.codex")).toUtf8()));
        for (const char *name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
            variables.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
    }
    void TearDown() override
    {
        service.reset();
        if (store)
            for (SessionController *session : store->sessions())
                store->closeSession(session);
        workspace.reset();
        store.reset();
        LoginEnv::resetForTesting();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        StoreTest::TearDown();
    }

    // Every CLI's requests go to the model's stand-in, claude's with `claudeKey`, gemini's with
    // a key of its own, and none updates itself. A desktop has no CI marker; gemini takes one
    // for a run with no one at the keyboard and leaves its terminal at once.
    void everyCliToTheStandIn(const QString &claudeKey)
    {
        const QByteArray url = model.url().toUtf8();
        for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QByteArray>>{
                 {"ANTHROPIC_BASE_URL", url},
                 {"ANTHROPIC_API_KEY", claudeKey.toUtf8()},
                 {"GOOGLE_GEMINI_BASE_URL", url},
                 {"GEMINI_API_KEY", "offline-test-key"},
                 {"DISABLE_AUTOUPDATER", "1"},
                 {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                 {"CI", QByteArray()},
                 {"GITHUB_ACTIONS", QByteArray()}})
            variables.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // The repository's files committed, and the run's integration branch in its own worktree, as
    // a launch leaves it.
    void commitWithIntegration(const QString &message, const QString &integration) const
    {
        repo.git({QStringLiteral("add"), QStringLiteral("-A")});
        repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"), integration,
                  Worktree::worktreePath(repo.path(), integration, std::nullopt)});
    }
    // The store, and the service's workspace over it, for a project of the repository.
    Project storeForTheRun()
    {
        store = makeStore();
        workspace = std::make_unique<StoreRevozevWorkspace>(*store);
        service->setWorkspace(workspace.get());
        widenTerminals(*store, terminalWidth);
        return store->addProject(repo.path());
    }

    // How wide the run's terminals are, in pixels.
    int terminalWidth = 1500;
    QString home;
    OfflineUser user;
    LocalModel model{QDir::homePath() + QStringLiteral("/standin"), {}};
    GitRepo repo;
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<StoreRevozevWorkspace> workspace;
    std::unique_ptr<RevozevService> service;
    const QUuid runID = QUuid::createUuid();
};

} // namespace kavrit::test
