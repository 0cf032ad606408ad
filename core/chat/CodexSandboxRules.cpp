#include "core/chat/CodexSandboxRules.h"

#include <QJsonArray>

namespace kavrit::CodexSandboxRules {
namespace {

// The text without its comments: "#" to the end of the line, outside a quoted string.
QString withoutComments(const QString &text)
{
    QString out;
    out.reserve(text.size());
    QChar quote;
    bool comment = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (comment) {
            if (c == u'\n') {
                comment = false;
                out += c;
            }
            continue;
        }
        if (!quote.isNull()) {
            out += c;
            if (c == u'\\' && quote == u'"' && i + 1 < text.size())
                out += text.at(++i);
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'')
            quote = c;
        else if (c == u'#') {
            comment = true;
            continue;
        }
        out += c;
    }
    return out;
}

// A quoted string starting at `at` (its opening quote), unescaped; `at` moves past it.
QString quoted(const QString &text, qsizetype &at)
{
    const QChar quote = text.at(at++);
    QString out;
    while (at < text.size() && text.at(at) != quote) {
        if (text.at(at) == u'\\' && quote == u'"' && at + 1 < text.size())
            ++at;
        out += text.at(at++);
    }
    ++at;
    return out;
}

// The strings of the bracketed list starting at `at` (its "["), one entry per element: a
// string, or a nested list's strings joined by "|"; `at` moves past its "]".
QStringList list(const QString &text, qsizetype &at)
{
    QStringList out;
    ++at;
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c == u']') {
            ++at;
            break;
        }
        if (c == u'"' || c == u'\'')
            out << quoted(text, at);
        else if (c == u'[')
            out << list(text, at).join(u'|');
        else
            ++at;
    }
    return out;
}

// Where the value of `key = ` starts in the text, from `from`: the first character after the
// "=" that is not a space; -1 when the key is not there.
qsizetype valueOf(const QString &text, const QString &key, qsizetype from = 0)
{
    for (qsizetype at = text.indexOf(key, from); at >= 0; at = text.indexOf(key, at + 1)) {
        const bool starts = at == 0 || !(text.at(at - 1).isLetterOrNumber() || text.at(at - 1) == u'_');
        qsizetype i = at + key.size();
        while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
            ++i;
        if (!starts || i >= text.size() || text.at(i) != u'=')
            continue;
        ++i;
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        return i;
    }
    return -1;
}

} // namespace

QStringList writableRoots(const QString &config)
{
    const QString text = withoutComments(config);
    QString table;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QString line = text.mid(lineStart, lineEnd - lineStart).trimmed();
        if (line.startsWith(u'[')) {
            table = line;
            table.remove(u'[').remove(u']').remove(u'"');
            table = table.trimmed();
        } else {
            const QString key = table.isEmpty() ? QStringLiteral("sandbox_workspace_write.writable_roots")
                                                : QStringLiteral("writable_roots");
            if ((table.isEmpty() || table == QLatin1String("sandbox_workspace_write")) && line.startsWith(key)) {
                qsizetype at = valueOf(text, key, lineStart);
                if (at >= 0 && at < text.size() && text.at(at) == u'[')
                    return list(text, at);
            }
        }
        lineStart = lineEnd + 1;
    }
    return {};
}

QJsonObject pinnedRoots(const QStringList &roots)
{
    return {{QStringLiteral("sandbox_workspace_write.writable_roots"), QJsonArray::fromStringList(roots)}};
}

} // namespace kavrit::CodexSandboxRules
