/*
 * On request, writes one trace line with the project count.
 */
#include "app/diagnostics/SelfTest.h"

#include "app/chat/ChatTrace.h"
#include "app/store/AppStore.h"

#include <QPointer>
#include <QTimer>

namespace kavrit::SelfTest {

bool isRequested()
{
    return qEnvironmentVariable("ZQ_SELFTEST") == QLatin1String("1");
}

void runIfRequested(AppStore &store)
{
    if (!isRequested())
        return;
    const QPointer<AppStore> weak(&store);
    // The zero delay waits until control is back in the event loop; the store as context drops the
    // call if it is destroyed first.
    QTimer::singleShot(0, &store, [weak] {
        if (!weak)
            return;
        // Marks that a self-test run was asked for.
        chatTrace(QStringLiteral("selftest: requested, %1 projects").arg(weak->projects().size()));
    });
}

} // namespace kavrit::SelfTest
