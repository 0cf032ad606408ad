#include "app/services/browser/BrowserEngine.h"

#include "app/services/browser/PageScript.h"
#include "app/platform/LoadableModule.h"

#include <cstdio>

namespace kavrit {
namespace {

BrowserEngine *loaded = nullptr;
bool tried = false;

// What the engine says when it starts after the application object: it asks to be started
// before it, which would load the GL driver at every start. Started this way on purpose.
bool isLateStartNotice(const QString &message)
{
    static const char *const notices[] = {
        "Qt WebEngine seems to be initialized from a plugin.",
        "QtWebEngineQuick::initialize() called with QCoreApplication object already created",
        "Attribute Qt::AA_ShareOpenGLContexts must be set before QCoreApplication is created.",
    };
    for (const char *notice : notices) {
        if (message.startsWith(QLatin1String(notice)))
            return true;
    }
    return false;
}

QtMessageHandler previousHandler = nullptr;

void quietLateStart(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isLateStartNotice(message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

bool BrowserEngine::isLoaded() { return loaded != nullptr; }

BrowserEngine *BrowserEngine::shared()
{
    if (tried)
        return loaded;
    tried = true;
    previousHandler = qInstallMessageHandler(quietLateStart);
    auto entry = reinterpret_cast<decltype(&kavrit_browser_engine)>(
        platform::loadOwnModule(QStringLiteral("libkavrit_webengine.so"), "kavrit_browser_engine", "the web engine"));
    if (entry) {
        const QString script = PageScript::source();
        loaded = entry(&script);
    }
    qInstallMessageHandler(previousHandler);
    return loaded;
}

} // namespace kavrit
