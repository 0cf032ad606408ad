#pragma once

#include "app/services/chat/ChatChild.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVariant>

#include <functional>
#include <tuple>
#include <vector>

namespace kavrit::test {

// Runs an engine's child against the fake CLIs in tests/fixtures/bin/chat, replaying a
// recorded protocol fixture and logging every line the engine writes.
class ChatReplay {
public:
    explicit ChatReplay(const QString &fixture, const QStringList &extra = {})
    {
        QDir().mkpath(home());
        m_environment = {QStringLiteral("PATH=") + FakeAgent::binDir() + QStringLiteral("/chat:/usr/bin:/bin"),
                         QStringLiteral("HOME=") + home(),
                         QStringLiteral("CHAT_REPLAY_FIXTURE=") + FakeAgent::fixture(QStringLiteral("protocol/") + fixture),
                         QStringLiteral("CHAT_REPLAY_LOG=") + logPath(),
                         QStringLiteral("CHAT_REPLAY_ARGS=") + argsPath(),
                         // What the replay keeps goes with the test, also when it is killed.
                         QStringLiteral("TMPDIR=") + m_dir.path()};
        m_environment += extra;
    }

    ChatLaunch launch(const QString &command) const
    {
        return ChatLaunch::shellCommand(QStringLiteral("/bin/sh"), command, true, home(), m_environment);
    }

    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString logPath() const { return m_dir.path() + QStringLiteral("/stdin.log"); }
    QString argsPath() const { return m_dir.path() + QStringLiteral("/args.txt"); }
    // The JSON objects the engine wrote, in order.
    QList<QJsonObject> written() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : readFile(logPath()).split('\n'))
            if (!line.isEmpty())
                objects.append(QJsonDocument::fromJson(line).object());
        return objects;
    }
    QStringList arguments() const { return QString::fromUtf8(readFile(argsPath())).split(u'\n', Qt::SkipEmptyParts); }

private:
    QTemporaryDir m_dir;
    QStringList m_environment;
};

// The chat debug log switched on for this test's run: it is written only when it exists.
inline QString enableChatLog()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kavrit");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = dir + QStringLiteral("/kavrit-chat.log");
    writeFile(path, {});
    return path;
}

// Records every emission of one signal with its arguments.
template <typename... Args>
class Spy {
public:
    template <typename Sender>
    Spy(Sender *sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, &m_context, [this](Args... args) { calls.emplace_back(args...); });
    }
    int size() const { return static_cast<int>(calls.size()); }
    // Waits for one more emission than there were when called.
    bool wait(int timeoutMs = 10000)
    {
        const size_t before = calls.size();
        return waitUntil([&] { return calls.size() > before; }, timeoutMs);
    }
    template <size_t I>
    auto at(size_t call) const { return std::get<I>(calls.at(call)); }

    std::vector<std::tuple<std::decay_t<Args>...>> calls;

private:
    QObject m_context;
};

} // namespace kavrit::test
