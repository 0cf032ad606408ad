#pragma once

#include "app/base/LoginEnv.h"
#include "app/store/AppStore.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kavrit::test {

// Runs the event loop until the condition holds or the time is up; the condition's last value.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Records every emission of a signal with its arguments.
template <typename Obj, typename... Args>
auto record(Obj *object, void (Obj::*signal)(Args...))
{
    using Call = std::tuple<std::decay_t<Args>...>;
    auto calls = std::make_shared<std::vector<Call>>();
    QObject::connect(object, signal, object, [calls](Args... args) { calls->emplace_back(args...); });
    return calls;
}

// A store over a state file in a fresh temporary home, with empty settings and a login shell
// that answers at once.
class StoreTest : public ::testing::Test {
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

    TempHome env;
};

} // namespace kavrit::test
