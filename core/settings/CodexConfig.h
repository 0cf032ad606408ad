#pragma once

#include <QString>

#include <optional>

namespace kavrit::CodexConfig {

// Edits of the Codex CLI's config.toml that keep every other line as it is. Only top-level
// keys are read or written: the lines before the first table header ("[profiles.x]",
// "[[array]]"); a key of the same name inside a table belongs to that table and is kept.

// The value of a top-level key: a basic string unescaped, a literal string without its
// quotes, a bare value up to a comment. None when the key is absent.
std::optional<QString> value(const QString &text, const QString &key);

// The value of a key inside the table named by `path` ("[model_providers.local]" for
// {"model_providers", "local"}; quoted segments count as bare ones). None when the table or
// the key is absent.
std::optional<QString> tableValue(const QString &text, const QStringList &path, const QString &key);

// The text with every top-level line of the key removed and, when a value is given, the line
// `key = "value"` (TOML-escaped) put first. None when the value holds a control character,
// which a one-line string cannot carry safely. An empty text is a file with no lines.
std::optional<QString> withValue(const QString &text, const QString &key, const std::optional<QString> &value);

// The text with the key set to the value (TOML-escaped) inside the table named by `path`: its
// line replaced where the table has one, else put right below the table's header; a table the
// text lacks is added at its end. Every other line is kept. None when a segment or the value
// holds a control character.
std::optional<QString> withTableValue(const QString &text, const QStringList &path, const QString &key,
                                      const QString &value);

// Backslash and double quote escaped for a TOML basic string.
QString escaped(const QString &value);

} // namespace kavrit::CodexConfig
