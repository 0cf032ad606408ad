#pragma once

#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <initializer_list>
#include <memory>

namespace kavrit::test {

// Workers in real terminals: a stand-in CLI first on the PATH their command lines search (the
// login shell's too), the store and workspace the service opens their sessions in, and their
// end with the test.
struct TerminalWorkers {
    std::unique_ptr<ScopedEnv> path;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<StoreRevozevWorkspace> workspace;

    // `script` as "claude" in `bin`, and under each of `aliases` too.
    void putFirstOnPath(const QString &bin, const QByteArray &script, std::initializer_list<const char *> aliases = {})
    {
        QDir().mkpath(bin);
        const QString claude = bin + QStringLiteral("/claude");
        writeFile(claude, script);
        QFile::setPermissions(claude, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char *other : aliases)
            QFile::link(claude, bin + u'/' + QLatin1String(other));
        path = std::make_unique<ScopedEnv>("PATH", (bin + QLatin1Char(':')).toUtf8() + qgetenv("PATH"));
        firstOnLoginPath(bin);
    }
    // The store over `stateFile`, its board reading `revozev` when given, and `folder` its project.
    Project openStore(const QString &stateFile, const QString &folder, RevozevService *revozev = nullptr)
    {
        AppStore::Options options;
        options.stateFilePath = stateFile;
        options.services.revozev = revozev;
        store = std::make_unique<AppStore>(options);
        workspace = std::make_unique<StoreRevozevWorkspace>(*store);
        return store->addProject(folder);
    }
    // The stand-ins end with their sessions' process groups; then the store goes, and the PATH
    // is as it was.
    void closeWorkers()
    {
        if (store)
            for (SessionController *session : store->sessions())
                store->closeSession(session);
        workspace.reset();
        store.reset();
        path.reset();
    }
};

} // namespace kavrit::test
