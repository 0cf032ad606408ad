// The main window's browser as the program wires it, for the tests of this folder and of
// screen/ (those that read back what the X server shows, run alone).
#pragma once

#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreBrowserWorkspace.h"
#include "core/browser/BrowserAgent.h"
#include "tests/app/services/browser/BridgeSupport.h"
#include "tests/support/ChildRole.h"
#include "tests/support/StoreFixture.h"

#include <QProcess>

#include <cstdio>
#include <memory>
#include <utility>

namespace kavrit::test {

// Tests of the main window's browser: a store with the program's browser services, and
// child roles started on a GL integration of their own.
class MainWindowBrowser : public StoreTest {
protected:
    // A store given the browser services as the program gives them, with a project selected.
    std::pair<AppStore *, Project> browserStore()
    {
        AppStore::Services services = ownServices.forStore();
        services.webStore = &webStore;
        services.browserBridge = &bridge;
        m_store = makeStore(false, services);
        const Project project = m_store->addProject(projectFolder(QStringLiteral("proj")));
        m_store->setSelectedProjectID(project.id);
        return {m_store.get(), project};
    }

    void TearDown() override
    {
        m_store.reset();
        StoreTest::TearDown();
    }

    // A child role on the GL integration given; this process keeps its own.
    void startWithGL(QProcess &child, const char *integration, const QString &role, const QStringList &arguments)
    {
        const ScopedEnv gl("QT_XCB_GL_INTEGRATION", integration);
        startChildRole(child, role, arguments);
    }

    BrowserEngineFactory factory;
    BrowserWebStore webStore{&factory};
    BrowserBridge bridge{webStore};

private:
    std::unique_ptr<AppStore> m_store;
};

// The program's browser pieces as it wires them, over the state file given.
struct BrowserProgram {
    static AppStore::Options options(const QString &stateFile, TestServices &own, BrowserWebStore &webStore, BrowserBridge &bridge)
    {
        AppStore::Options options;
        options.stateFilePath = stateFile;
        options.services = own.forStore();
        options.services.webStore = &webStore;
        options.services.browserBridge = &bridge;
        return options;
    }

    explicit BrowserProgram(const QString &stateFile)
        : store(options(stateFile, own, webStore, bridge))
        , workspace(store)
    {
        bridge.setWorkspace(&workspace);
    }

    // An agent's request over the bridge, for the browser of `project`.
    Reply agent(const char *method, const QString &route, const Project &project, const QByteArray &body = {})
    {
        return sendRaw(bridge.port(), request(QString::fromLatin1(method), route + QStringLiteral("?p=") + BrowserAgent::uuidText(project.id),
                                              bridge.token(), bridge.port(), body), true, 60000);
    }

    // Says what went wrong; the role's status counts them.
    void fault(const QString &what)
    {
        std::fprintf(stderr, "%s\n", qPrintable(what));
        ++faults;
    }

    int status() const { return faults == 0 ? 0 : 6; }

    TestServices own;
    BrowserEngineFactory factory;
    BrowserWebStore webStore{&factory};
    BrowserBridge bridge{webStore};
    AppStore store;
    StoreBrowserWorkspace workspace;
    int faults = 0;
};

} // namespace kavrit::test
