/*
 * Loads the web engine module on first demand and hands out the one engine it provides. shared()
 * tries the paths from modulePaths() in turn, resolves the entry function and calls it with the
 * page script, while quietLateStart() filters the log. The outcome, good or bad, is kept for the
 * rest of the run, so a failed load is not tried again.
 */
#include "app/browser/BrowserEngine.h"

#include "app/browser/PageScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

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

// The installed module beside the program, else the one of the build tree.
QStringList modulePaths()
{
    const QString name = QStringLiteral("libkavrit_webengine.so");
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KAVRIT_ENGINE_INSTALL_DIR "/") + name),
            QStringLiteral(KAVRIT_ENGINE_BUILD_DIR "/") + name};
}

} // namespace

bool BrowserEngine::isLoaded() { return loaded != nullptr; }

BrowserEngine *BrowserEngine::shared()
{
    if (tried)
        return loaded;
    tried = true;
    // Going out of scope does not unload the module: QLibrary unloads only on an explicit
    // unload().
    QLibrary library;
    QString errors;
    for (const QString &path : modulePaths()) {
        // A missing file leaves no error text, so empty errors at the end mean that neither file
        // was there.
        if (!QFileInfo::exists(path))
            continue;
        library.setFileName(path);
        // The filter covers both the load and the entry call, and is taken off again below whether
        // or not they succeed.
        previousHandler = qInstallMessageHandler(quietLateStart);
        const bool ok = library.load();
        auto entry = ok ? reinterpret_cast<decltype(&kavrit_browser_engine)>(library.resolve("kavrit_browser_engine"))
                        : nullptr;
        if (entry) {
            // Lives only to the end of this block, so the pointer passed on is good for the call
            // alone.
            const QString script = PageScript::source();
            loaded = entry(&script);
        }
        qInstallMessageHandler(previousHandler);
        if (loaded)
            return loaded;
        errors += library.errorString() + u'\n';
    }
    std::fprintf(stderr, "kavrit: the web engine cannot be loaded: %s\n",
                 qPrintable(errors.isEmpty() ? QStringLiteral("libkavrit_webengine.so not found") : errors.trimmed()));
    return nullptr;
}

} // namespace kavrit
