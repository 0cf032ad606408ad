#pragma once

#include "app/base/LoginEnv.h"
#include "app/services/chat/ChatChild.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/tools/AgentFolderTrust.h"
#include "tests/app/services/chat/ChatTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolStates.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <unistd.h>

// The real agent CLIs, as a user without network or sign-in has them: a temporary home and
// config folders, no key of the developer's, and every API address a closed port on this
// machine, so nothing leaves it and the outcome is the same on every machine.
namespace kavrit::test {

// Claude settings whose hooks leave a marker named after each event, with `prefix`.
inline QJsonObject hooks(const QString &prefix)
{
    const auto hook = [&](const char *event) {
        return QJsonArray{QJsonObject{
            {QStringLiteral("hooks"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("command")},
                                    {QStringLiteral("command"), QStringLiteral("touch ") + prefix + QLatin1String(event)}}}}}};
    };
    return QJsonObject{{QStringLiteral("hooks"), QJsonObject{{QStringLiteral("SessionStart"), hook("SessionStart")},
                                                             {QStringLiteral("UserPromptSubmit"), hook("UserPromptSubmit")}}}};
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// claude against a stand-in of its service: no proxy in the way, no key, sign-in or config
// folder of the developer's, nothing else sent out and no update; `key` is the key it uses.
inline std::vector<std::unique_ptr<ScopedEnv>> claudeOnStandIn(const QByteArray &key)
{
    for (const char *name : {"HTTPS_PROXY", "HTTP_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy",
                             "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CONFIG_DIR", "CLAUDECODE",
                             "CLAUDE_CODE_ENTRYPOINT"})
        qunsetenv(name);
    std::vector<std::unique_ptr<ScopedEnv>> variables;
    for (const auto &[name, value] : std::initializer_list<std::pair<const char *, QByteArray>>{
             {"ANTHROPIC_API_KEY", key},
             {"NO_PROXY", "127.0.0.1,localhost"},
             {"DISABLE_AUTOUPDATER", "1"},
             {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}})
        variables.push_back(std::make_unique<ScopedEnv>(name, value));
    return variables;
}

// A CLI run in `folder`, fed `input`, until it ends or `until` holds for what it printed; its
// exit status when it ended by itself. It runs as a process group of its own, and the whole
// group is stopped and gone before this returns: codex's native binary and gemini's relaunched
// child outlive the node wrapper, and would go on writing into a home the test then removes.
struct CliRun {
    std::optional<int> status;
    QString output;
};
inline CliRun runCli(const QStringList &argv, const QString &folder, const QStringList &environment,
                     const QByteArray &input, const std::function<bool(const QString &)> &until)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.setEnvironment(environment);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QStringLiteral("/usr/bin/env"), argv);
    CliRun ran;
    if (!process.waitForStarted())
        return ran;
    const auto group = pid_t(process.processId());
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    waitUntil([&] {
        ran.output += QString::fromUtf8(process.readAll());
        return process.state() == QProcess::NotRunning || until(ran.output);
    }, 120000);
    if (process.state() == QProcess::NotRunning)
        ran.status = process.exitCode();
    ::kill(-group, SIGKILL);
    process.waitForFinished();
    // Orphans are reaped by whoever adopted them; a zombie writes nothing, so the wait is short.
    waitUntil([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; }, 10000);
    return ran;
}

// This process's environment, as the orchestrator hands it to the CLIs it starts.
inline QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> vars;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        vars.insert(key, own.value(key));
    return vars;
}

// Each CLI's trust in folders as it keeps it under `home`.
inline std::unique_ptr<AgentFolderTrust> cliTrustIn(const QString &home)
{
    AgentFolderTrust::Options options;
    options.folders = [home](const QString &folder) {
        return CliFolders::resolve(QStringList{QStringLiteral("HOME=") + home}, home, folder);
    };
    options.variable = [](const QString &name) { return qEnvironmentVariable(name.toUtf8().constData()); };
    return std::make_unique<AgentFolderTrust>(options);
}

// The orchestrator over the real CLIs `installed`, its files under `home`, without the plan's
// critique; `trusts` tells whether a CLI takes a folder as trusted.
inline std::unique_ptr<RevozevService> realCliService(const QString &home, const QStringList &installed,
                                                      const QMap<QString, QString> &environment,
                                                      std::function<QFuture<bool>(const QString &, const QString &)> trusts)
{
    RevozevService::Collaborators with;
    with.folder = home + QStringLiteral("/data");
    with.tools = [installed] { return readyTools(installed); };
    with.environment = [environment] { return environment; };
    with.cliTrusts = std::move(trusts);
    auto service = std::make_unique<RevozevService>(std::move(with));
    RevozevConfig config = service->config();
    config.planCritique = false;
    service->setConfig(config);
    return service;
}

// The test programs may put fake CLIs on PATH; these tests take the real ones only.
inline void dropFakeAgentsFromPath()
{
    QStringList kept;
    for (const QString &folder : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
        if (!folder.startsWith(QStringLiteral(KAVRIT_FIXTURES_DIR)))
            kept.append(folder);
    qputenv("PATH", kept.join(u':').toLocal8Bit());
}

// Under CI a missing CLI fails its test; elsewhere the test skips and says how to get it.
#define KAVRIT_REQUIRE_AGENT_CLI(name)                                                                           \
    do {                                                                                                         \
        dropFakeAgentsFromPath();                                                                                \
        if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty()) {                                    \
            const char *how = name " is not installed for the tests: `make test` installs the pinned CLIs "       \
                                   "(or run scripts/agent-clis) into build/agent-clis";                          \
            if (qEnvironmentVariable("CI") == QLatin1String("true")) {                                           \
                FAIL() << how;                                                                                   \
            }                                                                                                    \
            GTEST_SKIP() << how;                                                                                 \
        }                                                                                                        \
    } while (0)

class OfflineUser {
public:
    OfflineUser()
    {
        QDir().mkpath(project());
        QDir().mkpath(tmp());
        // A port the system handed out and nothing listens on any more.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        server.close();
    }

    QString home() const { return QDir::homePath(); }
    QString project() const { return home() + QStringLiteral("/project"); }
    QString tmp() const { return home() + QStringLiteral("/tmp"); }
    QString closedAddress() const { return QStringLiteral("http://127.0.0.1:") + QString::number(m_port); }

    // The program's environment without anything that signs a CLI in or moves its folders,
    // and with every request kept on this machine. A CI marker goes too: gemini takes it for a
    // run with no one at the keyboard and refuses to ask for trust.
    QStringList environment() const
    {
        static const char *const scrubbed[] = {"ANTHROPIC_", "CLAUDE_", "OPENAI_", "CODEX_", "GEMINI_", "GOOGLE_",
                                               "VERTEX", "AWS_", "AZURE_", "HTTP_PROXY", "HTTPS_PROXY", "http_proxy",
                                               "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy",
                                               "TMPDIR", "CI=", "GITHUB_ACTIONS="};
        QStringList list;
        for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList()) {
            bool keep = true;
            for (const char *prefix : scrubbed)
                keep = keep && !entry.startsWith(QLatin1String(prefix));
            if (keep)
                list.append(entry);
        }
        const QString closed = closedAddress();
        list << QStringLiteral("TMPDIR=") + tmp() << QStringLiteral("HTTPS_PROXY=") + closed
             << QStringLiteral("HTTP_PROXY=") + closed << QStringLiteral("https_proxy=") + closed
             << QStringLiteral("http_proxy=") + closed << QStringLiteral("ANTHROPIC_BASE_URL=") + closed
             << QStringLiteral("DISABLE_AUTOUPDATER=1") << QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1")
             << QStringLiteral("CODEX_HOME=") + home() + QStringLiteral("/.codex");
        return list;
    }

    // With `key`, the CLI believes itself signed in and tries the closed port.
    QStringList claude(bool key) const
    {
        QStringList list = environment();
        if (key)
            list << QStringLiteral("ANTHROPIC_API_KEY=sk-ant-offline-test");
        return list;
    }

    QStringList codex(bool key) const
    {
        // The provider's address is set in the config file; its key comes from the environment.
        writeFile(home() + QStringLiteral("/.codex/config.toml"),
                  "model_provider = \"offline\"\n\n[model_providers.offline]\nname = \"offline\"\nbase_url = \""
                      + closedAddress().toUtf8()
                      + "/v1\"\nenv_key = \"OPENAI_API_KEY\"\nwire_api = \"responses\"\n");
        QStringList list = environment();
        if (key)
            list << QStringLiteral("OPENAI_API_KEY=sk-offline-test");
        return list;
    }

    // As environment(), with the model's API at `model` on this machine, reached without the
    // closed proxy in the way.
    QStringList environment(const QString &model) const
    {
        QStringList list;
        for (const QString &entry : environment())
            if (!entry.startsWith(QLatin1String("ANTHROPIC_BASE_URL=")))
                list.append(entry);
        return list << QStringLiteral("ANTHROPIC_BASE_URL=") + model << QStringLiteral("NO_PROXY=127.0.0.1,localhost")
                    << QStringLiteral("no_proxy=127.0.0.1,localhost");
    }

    // Codex as `codex login --with-api-key` leaves it, its provider's requests sent to `model`:
    // the provider takes the CLI's own sign-in, so no key in the environment signs it in.
    void codexLoggedIn(const QString &model) const
    {
        writeFile(home() + QStringLiteral("/.codex/auth.json"), R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-offline-test"})");
        writeFile(home() + QStringLiteral("/.codex/config.toml"),
                  "model_provider = \"standin\"\n\n[model_providers.standin]\nname = \"standin\"\nbase_url = \""
                      + model.toUtf8() + "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n");
    }

    ChatLaunch launch(const QString &command, const QStringList &environment) const
    {
        return ChatLaunch::shellCommand(QStringLiteral("/bin/sh"), command, true, project(), environment);
    }

private:
    quint16 m_port = 0;
};

// The session's child takes what the login shell gives it: offline, with the variables given,
// captured through the login shell as at the program's start.
struct OfflineEnvironment {
    explicit OfflineEnvironment(const QStringList &entries)
    {
        // What the entries leave out goes for the run (keys, proxies, a CI marker).
        QSet<QByteArray> kept;
        for (const QString &entry : entries)
            kept.insert(entry.left(entry.indexOf(u'=')).toUtf8());
        for (const QString &name : QProcessEnvironment::systemEnvironment().keys()) {
            const QByteArray key = name.toUtf8();
            if (!kept.contains(key)) {
                saved.append({key, qgetenv(key.constData())});
                qunsetenv(key.constData());
            }
        }
        for (const QString &entry : entries) {
            const qsizetype eq = entry.indexOf(u'=');
            const QByteArray name = entry.left(eq).toUtf8();
            saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                    ? std::optional<QByteArray>(qgetenv(name.constData()))
                                    : std::nullopt});
            qputenv(name.constData(), entry.mid(eq + 1).toUtf8());
        }
        LoginEnv::resetForTesting();
        LoginEnv::prewarm();
        EXPECT_TRUE(waitUntil([] { return LoginEnv::isFinished(); }, 30000));
    }
    ~OfflineEnvironment()
    {
        LoginEnv::resetForTesting();
        for (const auto &[name, value] : saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved;
};

// The CLIs' own HTTPS services stood in for on this machine (tests/support/https_standin.py):
// a CLI's first run on an empty profile checks them before its first screen.
// Given `hosts`, it answers those instead of claude's; the `forwarded` hosts' requests go on
// to the address each names (the model's stand-in).
class HttpsStandin {
public:
    explicit HttpsStandin(const QString &folder, const QStringList &hosts = {},
                          const QMap<QString, QString> &forwarded = {})
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        QStringList arguments{QStringLiteral(KAVRIT_FIXTURES_DIR "/../support/https_standin.py"), QStringLiteral("--dir"),
                              folder, QStringLiteral("--port-file"), folder + QStringLiteral("/port")};
        for (const QString &host : hosts)
            arguments << QStringLiteral("--host") << host;
        for (auto it = forwarded.cbegin(); it != forwarded.cend(); ++it)
            arguments << QStringLiteral("--forward") << it.key() + u'=' + it.value();
        m_process.start(QStringLiteral("python3"), arguments);
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(folder + QStringLiteral("/port")); }, 30000));
    }
    ~HttpsStandin()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // The environment with every HTTPS request sent through the stand-in, which trusts its CA.
    QStringList environment(const QStringList &entries) const
    {
        const QString proxy = QStringLiteral("http://127.0.0.1:")
                              + QString::fromUtf8(readFile(m_folder + QStringLiteral("/port"))).trimmed();
        QStringList list;
        for (const QString &entry : entries)
            if (!entry.startsWith(QLatin1String("HTTPS_PROXY=")) && !entry.startsWith(QLatin1String("https_proxy=")))
                list.append(entry);
        return list << QStringLiteral("HTTPS_PROXY=") + proxy << QStringLiteral("https_proxy=") + proxy
                    << QStringLiteral("NODE_EXTRA_CA_CERTS=") + m_folder + QStringLiteral("/ca.pem");
    }

private:
    QString m_folder;
    QProcess m_process;
};

// The model's API stood in for on this machine (tests/support/model_standin.py, with its
// options), until the object goes.
class LocalModel {
public:
    LocalModel(const QString &folder, const QStringList &options)
        : m_portFile(folder + QStringLiteral("/model.port")), m_log(folder + QStringLiteral("/model.log"))
    {
        QDir().mkpath(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), QStringList{QStringLiteral(KAVRIT_FIXTURES_DIR "/../support/model_standin.py"),
                                                               QStringLiteral("--port-file"), m_portFile,
                                                               QStringLiteral("--log"), m_log}
                                                       + options);
    }
    ~LocalModel()
    {
        // Its standard input closing ends it.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool listening() const { return waitUntil([&] { return QFileInfo::exists(m_portFile); }, 30000); }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(m_portFile)).trimmed(); }
    // The newest prompt of each model request it had, in order.
    QStringList prompts() const
    {
        QStringList list;
        for (const QByteArray &line : readFile(m_log).split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (record.contains(u"prompt"))
                list.append(record.value(u"prompt").toString());
        }
        return list;
    }

private:
    QString m_portFile;
    QString m_log;
    QProcess m_process;
};

// A developer's own key in the test's environment, as on a signed-in machine; put back after.
class DeveloperKey : public ScopedEnv {
public:
    explicit DeveloperKey(const char *name) : ScopedEnv(name, "sk-developer-own-key") {}
};

} // namespace kavrit::test
