#pragma once

#include <QString>

#include <optional>

// Small text rules the chat models share.
namespace kavrit::ChatText {

// Trims spaces and tabs only (line breaks stay).
QString trimmedSpacesAndTabs(const QString &text);

// The text between the first `open` tag and the first `close` after it, trimmed of white
// space and line breaks, with the text before and after; none when a tag is missing.
struct Marked {
    QString before;
    QString inside;
    QString after;
};
std::optional<Marked> marked(const QString &text, const QString &open, const QString &close);

// The texts before and after a marker, trimmed, the non-empty ones joined by an empty line.
QString visibleAround(const Marked &marked);

// The text's words joined by single spaces, none when nothing remains; a result of 49
// characters or more is cut to 47 (back to a space when 24 or more remain) and "…" added.
std::optional<QString> cleanTitle(const QString &text);

} // namespace kavrit::ChatText
