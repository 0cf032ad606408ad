#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kavrit::sessions {

// What a command the user wrote gives a CLI itself, and Kavrit's own arguments joined to it so
// that neither drops the other: each CLI keeps one of some arguments (claude the last
// "--settings", codex the last "-c" of a key) and adds up others (gemini every
// "--allowed-mcp-server-names"). Pure: the files a command names are read by the caller.
namespace OwnArguments {

// Why a command cannot take Kavrit's arguments without losing one of its own.
struct Refusal {
    enum class Case {
        settingsExpand,      // its "--settings" says what only the shell could tell
        settingsUnread,      // the settings file it names cannot be read (`cause`)
        settingsNotObject,   // what its "--settings" gives is no JSON object
        codexConfigExpands,  // one of its "-c" says what only the shell could tell
        geminiNamesExpand,   // one of its "--allowed-mcp-server-names" likewise
    };
    Case reason = Case::settingsExpand;
    QString detail;   // the words as the command writes them, or the file's path
    QString cause;    // the system's words, for a file

    bool operator==(const Refusal &) const = default;
};

// A command joined with Kavrit's arguments, or why it cannot be.
struct Joined {
    QString command;
    std::optional<Refusal> refusal;

    bool operator==(const Joined &) const = default;
};

// The command with `text` (starting with a space) added after the last word of its first
// simple command: before a "&&", a pipe or a comment that follows, not to them, and before a
// "--", after which the CLI takes every word for a prompt.
QString appended(const QString &command, const QString &text);

// --- claude

// What a claude command gives with its own "--settings" ("--settings v" or "--settings=v";
// claude keeps the last): a JSON object when the value, trimmed, begins with "{" and ends with
// "}", as claude tells them, else a file's path.
struct ClaudeSettings {
    enum class Given { none, json, file, unreadable };
    Given given = Given::none;
    QString value;                                  // the JSON, or the path as the command gives it
    QString written;                                // the value as the command writes it
    QList<std::pair<qsizetype, qsizetype>> spans;   // where each of its "--settings" stands, value included

    bool operator==(const ClaudeSettings &) const = default;
};
ClaudeSettings claudeSettings(const QString &command);

// The file a "--settings" path names, as claude finds it: "~" and "~/..." in `home`, a
// relative path in `folder` (where the session starts).
QString settingsFilePath(const QString &path, const QString &home, const QString &folder);

// Two claude settings objects as one: objects joined key by key, lists joined (the command's
// entries first, none twice: permission rules, each event's hooks), the command's own value
// winning any other clash.
QJsonObject joinedSettings(const QJsonObject &own, const QJsonObject &ours);

// The command with one "--settings `value`" (quoted here) standing where its own first did,
// the others gone; appended when it has none.
QString withSettings(const QString &command, const ClaudeSettings &own, const QString &value);

// The command with `prompt` after the system prompt it appends itself: claude keeps the last
// "--append-system-prompt", so both go in one. One that only the shell could tell is left
// alone, and `prompt` out.
QString withAppendedPrompt(const QString &command, const QString &prompt);

// --- codex

// Kavrit's "-c" overrides (shell text, as `MCPInjection::codexFragment` writes them) joined
// with a codex command run by its name: codex keeps the last "-c" of a key, and a later one of
// a table replaces what earlier ones set in it. A table of Kavrit's goes right after the name
// (and "--no-daemon"), the command's own "-c" then adding to it; each key goes after the
// command's words, into what the command set, unless the command sets that very key itself
// (as the key, or in a table it gives), which it then keeps. A "-c" whose key, or whose table,
// only the shell could tell refuses. Another command gets them appended.
Joined withCodexOverrides(const QString &command, const QString &overrides);

// --- gemini

// Kavrit's "--allowed-mcp-server-names" (shell text) joined with a gemini command run by its
// name: gemini takes every name any of them gives, so a command naming its own servers keeps
// its names, less those the user turned off (`disabled`), in place of both; none left is
// "kavrit-none". Names only the shell could tell refuse.
Joined withGeminiServerNames(const QString &command, const QString &names, const QStringList &disabled);

} // namespace OwnArguments

} // namespace kavrit::sessions
