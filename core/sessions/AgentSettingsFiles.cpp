/*
 * Looks up single settings in the claude and codex files and answers with an optional or a bool,
 * keeping nothing between calls. The claude lookups share one path: a helper picks the file paths,
 * readObject parses each one, and the caller takes the first usable value, so an earlier file
 * hides a later one. The codex lookup loads the text itself and passes it to a line scanner that
 * touches no file. The resume check stands apart and only interprets a stored QVariant.
 */
#include "core/sessions/AgentSettingsFiles.h"

#include "core/sessions/SessionLaunch.h"
#include "core/sessions/SessionValues.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace kavrit::sessions::AgentSettingsFiles {

namespace {

// 4 MiB, that is 4194304 bytes. A file of exactly this size is still read; a larger one counts as
// absent.
constexpr qint64 kMaxSettingsBytes = 4 * 1024 * 1024;

// Failure to open, excess size, malformed JSON and a root that is no object all give the same
// nullopt, so callers simply go on to the next file.
std::optional<QJsonObject> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSettingsBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString userClaudeFile(const CliFolders::Folders &folders)
{
    return folders.claude + QStringLiteral("/settings.json");
}

// The order is the precedence, since callers stop at the first file that answers. For the project
// path /p it is /p/.claude/settings.local.json, /p/.claude/settings.json, then the user's file.
QStringList claudeFiles(const CliFolders::Folders &folders, const QString &projectPath)
{
    // Without this case an empty path would turn into /.claude/settings.local.json at the root of
    // the file system.
    if (projectPath.isEmpty())
        return {userClaudeFile(folders)};
    return {projectPath + QStringLiteral("/.claude/settings.local.json"),
            projectPath + QStringLiteral("/.claude/settings.json"), userClaudeFile(folders)};
}

// The line without a "#" comment that stands outside a quoted string.
QString withoutComment(const QString &line)
{
    // Null means outside any string. Otherwise it holds the character that must close the string,
    // so a single quote within double quotes is plain text.
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            // Only double-quoted strings know escapes. Skipping the escaped character keeps \"
            // from closing the string: in a = "x\"#y" # z the cut falls at the second "#".
            if (c == QLatin1Char('\\') && quote == QLatin1Char('"'))
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('#')) {
            return line.left(i);
        }
    }
    return line;
}

} // namespace

bool userHasClaudeStatusLine(const CliFolders::Folders &folders)
{
    const auto object = readObject(userClaudeFile(folders));
    return object && object->contains(QLatin1String("statusLine"));
}

std::optional<QString> claudeDefaultPermissionMode(const CliFolders::Folders &folders, const QString &projectPath)
{
    const QString user = userClaudeFile(folders);
    for (const QString &path : claudeFiles(folders, projectPath)) {
        const auto object = readObject(path);
        if (!object)
            continue;
        const QJsonValue permissions = object->value(QLatin1String("permissions"));
        if (!permissions.isObject())
            continue;
        // A missing or non-string mode becomes an empty string, so the membership test below
        // decides on it too.
        const QString mode = permissions.toObject().value(QLatin1String("defaultMode")).toString();
        // Seen with the pinned claude, interactive and in print mode: a mode it does not know,
        // or a project's bypass, leaves the next file to say.
        if (!SessionLaunch::knownPermissionModes().contains(mode))
            continue;
        // Comparing the path, not the position, lets the user's file set this mode whether it is
        // the last of three or the only one.
        if (mode == QLatin1String("bypassPermissions") && path != user)
            continue;
        return mode;
    }
    return std::nullopt;
}

bool claudeBypassAccepted(const CliFolders::Folders &folders)
{
    const auto settings = readObject(userClaudeFile(folders));
    // The comparison asks for a JSON Boolean: the string "true" or the number 1 is no acceptance.
    if (settings && settings->value(QLatin1String("skipDangerousModePermissionPrompt")) == QJsonValue(true))
        return true;
    const auto state = folders.claudeState.isEmpty() ? std::nullopt : readObject(folders.claudeState);
    return state && state->value(QLatin1String("bypassPermissionsModeAccepted")) == QJsonValue(true);
}

std::optional<QString> claudeSetting(const QString &key, const CliFolders::Folders &folders, const QString &projectPath)
{
    for (const QString &path : claudeFiles(folders, projectPath)) {
        const auto object = readObject(path);
        if (!object)
            continue;
        const QJsonValue value = object->value(key);
        // A key with a value of another type does not end the search, while an empty string does
        // count as found.
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

std::optional<QString> codexConfigValueInText(const QString &key, const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = trimSpacesTabs(withoutComment(raw));
        if (line.startsWith(QLatin1Char('[')))
            return std::nullopt;   // a table begins: no top-level keys follow
        // Only the first equals sign divides the line, so k = "a=b" gives a=b.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (trimSpacesTabs(line.left(equals)) != key)
            continue;
        QString value = trimSpacesTabs(line.mid(equals + 1));
        // The size test keeps a lone single quote from serving as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            return value.mid(1, value.size() - 2);
        while (value.startsWith(QLatin1Char('"')))
            value.remove(0, 1);
        while (value.endsWith(QLatin1Char('"')))
            value.chop(1);
        return value;
    }
    return std::nullopt;
}

std::optional<QString> codexConfigValue(const QString &key, const CliFolders::Folders &folders)
{
    QFile file(folders.codex + QStringLiteral("/config.toml"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSettingsBytes)
        return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    // Leaves the line feed as the only line end, which is what the scanner splits on.
    text.remove(QLatin1Char('\r'));
    return codexConfigValueInText(key, text);
}

// An invalid QVariant, as an absent value gives, matches neither type test and falls through to
// true.
bool autoResumeEnabled(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // An INI settings file gives a stored Boolean back as its text.
    if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("false"))
        return false;
    return true;
}

} // namespace kavrit::sessions::AgentSettingsFiles
