/*
 * Reads and edits TOML text line by line instead of building a document tree, which is how
 * comments, order and spacing of unrelated lines survive an edit. Both readers and both writers
 * split the text at line feeds, use isTableHeader to know which table a line belongs to, and use
 * valuePart to recognise a key. Readers pass the raw value on to decode; writers build a quoted
 * line with escaped and join the lines again. No state is kept between calls.
 */
#include "core/settings/CodexConfig.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace kavrit::CodexConfig {
namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Strips spaces and tabs only. A carriage return from a CRLF file stays, so valuePart and
// headerPath remove it themselves.
QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

bool isTableHeader(const QString &line)
{
    return trimmedBlanks(line).startsWith(QLatin1Char('['));
}

// The value part of a line that sets the key, or none.
std::optional<QString> valuePart(const QString &line, const QString &key)
{
    const QString trimmed = trimmedBlanks(line);
    // The first equals sign ends the key, so a value may contain more of them: `model = "a=b"`
    // gives `"a=b"`. A commented-out line does not match, because its key part would be `# model`.
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0 || trimmedBlanks(QStringView(trimmed).left(equals)) != key)
        return std::nullopt;
    QString rest = trimmed.mid(equals + 1);
    if (rest.endsWith(QLatin1Char('\r')))
        rest.chop(1);
    return trimmedBlanks(rest);
}

// Takes the text after the opening quote and stops at the first unescaped quote, so a trailing
// comment is dropped: `a\"b" # note` gives `a"b`. A lone backslash at the very end is kept as it
// is.
QString decodeBasic(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == QLatin1Char('"'))
            break;
        if (c != QLatin1Char('\\') || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        const QChar next = body[++i];
        switch (next.unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'b': out += QChar(0x08); break;
        case 'f': out += QChar(0x0C); break;
        case 'u':
        case 'U': {
            const qsizetype digits = next == QLatin1Char('u') ? 4 : 8;
            bool ok = false;
            const uint code = body.mid(i + 1, digits).toUInt(&ok, 16);
            // Here i is on the "u", so the digits lie at i + 1 to i + digits. mid() shortens
            // silently at the end of the text, hence the separate length check. Moving i by digits
            // leaves it on the last digit, and the loop's ++i steps past it.
            if (ok && body.size() > i + digits) {
                const char32_t ch = code;
                out += QString::fromUcs4(&ch, 1);
                i += digits;
            }
            break;
        }
        // Covers the escaped backslash and double quote, the two escapes that escaped() writes.
        default: out += next; break;
        }
    }
    return out;
}

QString decode(const QString &raw)
{
    if (raw.startsWith(QLatin1Char('"')))
        return decodeBasic(QStringView(raw).mid(1));
    if (raw.startsWith(QLatin1Char('\''))) {
        // Backslashes mean nothing in a literal string, so the next single quote ends it: in
        // `'a\b'` end is 4 and the three characters between are returned.
        const qsizetype end = raw.indexOf(QLatin1Char('\''), 1);
        return end < 0 ? raw.mid(1) : raw.mid(1, end - 1);
    }
    const qsizetype hash = raw.indexOf(QLatin1Char('#'));
    return hash < 0 ? raw : trimmedBlanks(QStringView(raw).left(hash));
}

bool hasControl(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

// The segments of a table header ("[a.\"b c\"]" gives {"a", "b c"}); none for a line that
// is no single-bracket header.
std::optional<QStringList> headerPath(const QString &line)
{
    QString trimmed = trimmedBlanks(line);
    if (trimmed.endsWith(QLatin1Char('\r')))
        trimmed = trimmedBlanks(trimmed.chopped(1));
    if (!trimmed.startsWith(QLatin1Char('[')) || trimmed.startsWith(QLatin1String("[[")))
        return std::nullopt;
    QStringList path;
    QString segment;
    bool quoted = false;
    for (qsizetype i = 1; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        // Inside quotes a dot or closing bracket is part of the name, so `[a."b.c"]` gives {"a",
        // "b.c"} and not three segments.
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else
                segment += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('.') || c == QLatin1Char(']')) {
            path.append(trimmedBlanks(segment));
            segment.clear();
            // Whatever follows the closing bracket, such as a comment, is ignored. A header that
            // never closes falls out of the loop and gives none.
            if (c == QLatin1Char(']'))
                return path;
        } else {
            segment += c;
        }
    }
    return std::nullopt;
}

} // namespace

QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

std::optional<QString> value(const QString &text, const QString &key)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (isTableHeader(line))
            break;
        if (const auto part = valuePart(line, key))
            return decode(*part);
    }
    return std::nullopt;
}

std::optional<QString> tableValue(const QString &text, const QStringList &path, const QString &key)
{
    bool inside = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (isTableHeader(line)) {
            // A double-bracket header has no path and so equals none, which means it also ends the
            // table before it. The scan goes on after leaving the table, so a later header with
            // the same path is searched too.
            inside = headerPath(line) == path;
            continue;
        }
        if (inside)
            if (const auto part = valuePart(line, key))
                return decode(*part);
    }
    return std::nullopt;
}

std::optional<QString> withValue(const QString &text, const QString &key, const std::optional<QString> &value)
{
    // A line feed in the value would split the assignment into two lines, so it is refused before
    // anything is changed.
    if (value && hasControl(*value))
        return std::nullopt;
    // Splitting an empty text would give one empty line, and the result would gain a stray line
    // feed after the new key.
    QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    bool inTable = false;
    // The index advances only when a line is kept, since removal moves the next line into position
    // i. Once a header is seen inTable stays true, so later lines are all kept.
    for (qsizetype i = 0; i < lines.size();) {
        inTable = inTable || isTableHeader(lines[i]);
        if (!inTable && valuePart(lines[i], key))
            lines.removeAt(i);
        else
            ++i;
    }
    // The first line is certain to come before any table header; a line appended at the end could
    // land inside the last table.
    if (value)
        lines.prepend(key + QStringLiteral(" = \"") + escaped(*value) + QLatin1Char('"'));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> withTableValue(const QString &text, const QStringList &path, const QString &key,
                                      const QString &value)
{
    if (hasControl(value) || std::any_of(path.cbegin(), path.cend(), hasControl))
        return std::nullopt;
    const QString line = key + QStringLiteral(" = \"") + escaped(value) + QLatin1Char('"');
    QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    std::optional<qsizetype> header;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isTableHeader(lines[i])) {
            // The next header of any kind ends the wanted table, so the search stops there and a
            // key of the same name further down is left alone.
            if (header)
                break;
            if (headerPath(lines[i]) == path)
                header = i;
            continue;
        }
        if (header && valuePart(lines[i], key)) {
            lines[i] = line;
            return lines.join(QLatin1Char('\n'));
        }
    }
    if (header) {
        lines.insert(*header + 1, line);
        return lines.join(QLatin1Char('\n'));
    }
    // A bare key where TOML allows one ("projects"), else a quoted one.
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QStringList segments;
    for (const QString &segment : path)
        segments.append(bare.match(segment).hasMatch() ? segment : QLatin1Char('"') + escaped(segment) + QLatin1Char('"'));
    // A new table after one blank line, the file ending in a newline as before.
    const bool endsWithNewline = lines.isEmpty() || lines.last().isEmpty();
    // Text ending in a newline splits into a final empty element, which is taken off so that it
    // does not count as the blank separator. For example "a = 1\n" becomes {"a = 1"}, then gains
    // an empty line, the header, the key line and a last empty element that restores the final
    // newline.
    if (endsWithNewline && !lines.isEmpty())
        lines.removeLast();
    if (!lines.isEmpty() && !trimmedBlanks(lines.last()).isEmpty())
        lines.append(QString());
    lines.append(QLatin1Char('[') + segments.join(QLatin1Char('.')) + QLatin1Char(']'));
    lines.append(line);
    lines.append(QString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace kavrit::CodexConfig
