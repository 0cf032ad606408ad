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

} // namespace kavrit::ChatText
