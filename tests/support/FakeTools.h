#pragma once

#include "app/services/tools/ToolsManager.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace kavrit::test {

// Agent CLIs, npm and the user's login shell, faked in a temporary home: the login shell is
// tests/fixtures/bin/tools/login-shell, whose PATH holds only what a test puts there.
class FakeTools {
public:
    enum class Where {
        login,      // on the PATH the login shell's start-up files set
        own,        // only on the program's own PATH
        npmPrefix,  // in npm's global bin folder
        rcFile,     // in a folder ~/.bashrc adds to PATH
    };

    explicit FakeTools(const TempHome &env)
        : home(env.home()), login(env.path(QStringLiteral("login-bin"))), own(env.path(QStringLiteral("own-bin"))),
          system(env.path(QStringLiteral("system-bin"))), npmPrefix(env.path(QStringLiteral("npm-global"))),
          npmCalls(env.path(QStringLiteral("npm-calls.txt")))
    {
        for (const QString &folder : {login, own, system, npmPrefix + QStringLiteral("/bin")})
            QDir().mkpath(folder);
        // The probe's version line needs head, and nothing else from the system.
        QFile::link(QStringLiteral("/usr/bin/head"), system + QStringLiteral("/head"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("FAKE_NPM_PREFIX"), npmPrefix);
        environment.insert(QStringLiteral("FAKE_NPM_CALLS"), npmCalls);
        setNpm(true);
    }

    // A CLI whose --version prints `version`.
    void cli(const QString &name, const QString &version, Where where = Where::login)
    {
        const QString path = folder(where) + u'/' + name;
        writeFile(path, "#!/bin/sh\necho \"" + version.toUtf8() + "\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (where == Where::rcFile)
            writeFile(home + QStringLiteral("/.bashrc"),
                      "echo 'Welcome back'\necho 'zq::claude::missing'\necho 'ZQ::node::present::/x'\n"
                      "PATH=\"$HOME/rc-bin:$PATH\"\n");
    }

    QString folder(Where where) const
    {
        switch (where) {
        case Where::login: return login;
        case Where::own: return own;
        case Where::npmPrefix: return npmPrefix + QStringLiteral("/bin");
        case Where::rcFile: return home + QStringLiteral("/rc-bin");
        }
        return login;
    }

    // What the CLI keeps when the user signs in, as much of it as the CLI needs to start.
    void signIn(const QString &id)
    {
        if (id == QLatin1String("claude"))
            writeFile(home + QStringLiteral("/.claude/.credentials.json"),
                      R"({"claudeAiOauth":{"accessToken":"test-token","refreshToken":"test-refresh","scopes":["user:inference"]}})");
        else if (id == QLatin1String("codex"))
            writeFile(home + QStringLiteral("/.codex/auth.json"), R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-test"})");
        else if (id == QLatin1String("gemini")) {
            writeFile(home + QStringLiteral("/.gemini/settings.json"), R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
            writeFile(home + QStringLiteral("/.gemini/oauth_creds.json"), R"({"refresh_token":"test-refresh"})");
        }
    }

    // Whether npm is on the login shell's PATH.
    void setNpm(bool present)
    {
        QString path = login + u':' + system;
        if (present)
            path += u':' + QFileInfo(FakeAgent::script(QStringLiteral("tools/npm"))).path();
        environment.insert(QStringLiteral("FAKE_LOGIN_PATH"), path);
    }

    ToolsManager::Options options() const
    {
        ToolsManager::Options o;
        o.shell = FakeAgent::script(QStringLiteral("tools/login-shell"));
        o.home = home;
        o.environment = environment;
        const QStringList folders{own, npmPrefix + QStringLiteral("/bin")};
        o.toolFolders = [folders] { return folders; };
        const QStringList captured = loginEnvironment;
        o.loginEnvironment = [captured] { return std::optional(captured); };
        o.probeTimeoutMs = 15000;
        return o;
    }

    // Probes and waits until every CLI is known.
    static bool probe(ToolsManager &tools, int timeoutMs = 15000)
    {
        tools.probeTools();
        return waitUntil([&] { return !tools.isProbing() && tools.tools().settled(); }, timeoutMs);
    }

    QString npmCallsText() const { return QString::fromUtf8(readFile(npmCalls)); }

    QString home, login, own, system, npmPrefix, npmCalls;
    QProcessEnvironment environment;
    QStringList loginEnvironment;
};

} // namespace kavrit::test
