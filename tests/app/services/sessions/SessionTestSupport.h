/*
 * Builds session controllers for tests, records their signals and reads their screens. A test
 * derives from the fixture, gets a controller that is not yet running, connects its recorders and
 * then calls start(), so early emissions are not missed.
 */
#pragma once

#include "app/services/browser/BrowserBridge.h"
#include "app/services/sessions/SessionController.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavrit::test {

inline QString fixtureBin(const QString &name) { return QStringLiteral(KAVRIT_FIXTURES_DIR "/bin/") + name; }

// Every emission of a signal, with its argument when it has one.
template <typename Obj, typename Arg>
std::shared_ptr<QList<Arg>> record(Obj *object, void (Obj::*signal)(const Arg &))
{
    auto calls = std::make_shared<QList<Arg>>();
    // The sender is also the context, so the connection ends with it. The lambda holds its own
    // share of the list, which stays readable for the test after the sender is gone.
    QObject::connect(object, signal, object, [calls](const Arg &value) { calls->append(value); });
    return calls;
}
template <typename Obj>
std::shared_ptr<int> count(Obj *object, void (Obj::*signal)())
{
    auto calls = std::make_shared<int>(0);
    QObject::connect(object, signal, object, [calls] { ++*calls; });
    return calls;
}

// Rows are joined with line breaks, so a phrase the terminal wrapped is not found by a plain
// contains().
inline QString screenText(const SessionController &s) { return s.screenLines(80).join(u'\n'); }

class SessionControllerTest : public TempHomeTest {
protected:
    // Returns the controller unstarted. An empty folder becomes env.root(), and std::nullopt is
    // passed on as no command at all, which differs from an empty one.
    std::unique_ptr<SessionController> session(SessionKind kind, const std::optional<QString> &command,
                                               const QString &folder = {}, const BrowserBridge *bridge = nullptr)
    {
        SessionLaunch launch;
        if (bridge) {
            // Handed to every kind, as a careless caller might: the session decides.
            launch.browserListening = bridge->isListening();
            launch.browserEnvironment = bridge->sessionEnvironment(launch.projectID);
        }
        launch.kind = kind;
        launch.command = command;
        launch.workingDirectory = folder.isEmpty() ? env.root() : folder;
        launch.projectRoot = launch.workingDirectory;
        auto s = std::make_unique<SessionController>(launch);
        // Wide enough for the recorded 120-column screens.
        s->terminalView()->resize(1500, 900);
        return s;
    }
};

} // namespace kavrit::test
