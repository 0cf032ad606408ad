/*
 * Finds a function in a library that is loaded at run time. loadOwnModule() builds the candidate
 * paths, lets loadModuleEntry() try them in order, and logs the collected reasons when none works.
 */
#include "app/platform/LoadableModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

namespace kavrit::platform {

QStringList modulePaths(const QString &fileName)
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KAVRIT_ENGINE_INSTALL_DIR "/") + fileName),
            QStringLiteral(KAVRIT_ENGINE_BUILD_DIR "/") + fileName};
}

QFunctionPointer loadModuleEntry(const QStringList &paths, const char *symbol, QString *error)
{
    QStringList reasons;
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path)) {
            reasons << path + QStringLiteral(": not found");
            continue;
        }
        // Destroying a QLibrary does not unload what it loaded, so the returned pointer outlives
        // this local object.
        QLibrary library(path);
        if (!library.load()) {
            reasons << library.errorString();
            continue;
        }
        if (QFunctionPointer entry = library.resolve(symbol))
            return entry;
        reasons << library.errorString();
    }
    // Written only on failure, one reason per line; after a success the caller's string is
    // untouched, even if earlier paths failed.
    if (error)
        *error = reasons.join(u'\n');
    return nullptr;
}

QFunctionPointer loadOwnModule(const QString &fileName, const char *symbol, const char *what)
{
    QString error;
    const QFunctionPointer entry = loadModuleEntry(modulePaths(fileName), symbol, &error);
    if (!entry)
        std::fprintf(stderr, "kavrit: %s cannot be loaded: %s\n", what, qPrintable(error));
    return entry;
}

} // namespace kavrit::platform
