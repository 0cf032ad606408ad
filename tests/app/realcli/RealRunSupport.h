#pragma once

#include "app/base/LoginEnv.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcessEnvironment>
#include <QResizeEvent>
#include <QWidget>

// What a run's terminal workers need around the real CLIs.
namespace kavrit::test {

// The test program's environment, as the run's workers are given it.
inline QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> vars;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        vars.insert(key, own.value(key));
    return vars;
}

// The terminals take the environment a login shell gives now: false when it never answered.
inline bool loginShellNow()
{
    LoginEnv::resetForTesting();
    LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
    LoginEnv::prewarm();
    return waitUntil([] { return LoginEnv::isFinished(); }, 30000);
}

// Every terminal the store opens is made wide and tall enough for the CLIs' dialogs to be
// drawn whole, as a roomy pane shows them.
inline void widenTerminals(AppStore &store)
{
    QObject::connect(&store, &AppStore::sessionsChanged, &store, [&store] {
        for (SessionController *session : store.sessions())
            if (QWidget *view = session->terminalView(); view->width() < 1500) {
                view->resize(1500, 900);
                QResizeEvent resized(view->size(), QSize());
                QCoreApplication::sendEvent(view, &resized);
            }
    });
}

} // namespace kavrit::test
