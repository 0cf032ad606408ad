/*
 * Turns "NAME=value" entries into the folders each agent CLI uses. `resolve` settles the home
 * first, since the defaults hang from it, then the folder of each CLI. `roots` repeats that for
 * several start folders, and `placing` gives the raw values on which the answers depend, for
 * comparing two environments.
 */
#include "core/base/CliFolders.h"

#include <QDir>
#include <QFileInfo>

namespace kavrit::CliFolders {
namespace {

// `resolve` reads these same names; one that it read but this list lacked would go unnoticed by
// `placing`.
const char *const kPlacing[] = {"HOME", "CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME"};

// The first entry of the name, as a child's getenv finds it; empty when none.
QString valueOf(const QStringList &environment, const char *name)
{
    const QString prefix = QLatin1String(name) + u'=';
    for (const QString &entry : environment)
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return {};
}

QString taken(const QString &value, const QString &from)
{
    // An absolute value ignores `from`; "../cfg/" from "/w/a" becomes "/w/cfg".
    return QDir::cleanPath(QDir(from).absoluteFilePath(value));
}

} // namespace

Folders resolve(const QStringList &environment, const QString &fallbackHome, const QString &folder)
{
    Folders out;
    const QString given = valueOf(environment, "HOME");
    out.home = QDir::cleanPath(given.isEmpty() ? fallbackHome : given);
    const QString from = folder.isEmpty() ? out.home : folder;

    const QString claudeDir = valueOf(environment, "CLAUDE_CONFIG_DIR");
    out.claude = claudeDir.isEmpty() ? out.home + QStringLiteral("/.claude") : taken(claudeDir, from);
    const QFileInfo older(out.claude + QStringLiteral("/.config.json"));
    if (older.isFile() && older.size() > 0)
        out.claudeState = older.filePath();
    else
        out.claudeState = (claudeDir.isEmpty() ? out.home : out.claude) + QStringLiteral("/.claude.json");

    const QString codexHome = valueOf(environment, "CODEX_HOME");
    out.codex = codexHome.isEmpty() ? out.home + QStringLiteral("/.codex") : taken(codexHome, from);

    // This variable replaces the home, not the ".gemini" folder: "/g" gives "/g/.gemini", while
    // CODEX_HOME "/c" gives "/c".
    const QString geminiHome = valueOf(environment, "GEMINI_CLI_HOME");
    out.gemini = (geminiHome.isEmpty() ? out.home : taken(geminiHome, from)) + QStringLiteral("/.gemini");
    return out;
}

Roots roots(const QStringList &environment, const QString &fallbackHome, const QStringList &runFolders)
{
    Roots out;
    const auto add = [](QStringList &list, const QString &path) {
        if (!list.contains(path))
            list.append(path);
    };
    // The empty start stands for the home. With home "/h", CODEX_HOME "cx" and run folder "/a",
    // codex gets "/h/cx" and "/a/cx".
    QStringList starts{QString()};
    starts += runFolders;
    for (const QString &start : std::as_const(starts)) {
        const Folders folders = resolve(environment, fallbackHome, start);
        add(out.claude, folders.claude);
        add(out.codex, folders.codex);
        add(out.gemini, folders.gemini);
    }
    return out;
}

QStringList placing(const QStringList &environment)
{
    // Unset variables keep an empty slot; without it the same value in two different variables
    // could compare equal.
    QStringList out;
    for (const char *name : kPlacing)
        out.append(valueOf(environment, name));
    return out;
}

} // namespace kavrit::CliFolders
