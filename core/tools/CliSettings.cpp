/*
 * Extracts a few values from Codex's TOML and Gemini's commented JSON without changing either. The
 * Codex side scans line by line, tracking the current table, and accepts only values of an
 * expected shape. The Gemini side strips comments first and then uses Qt's JSON parser; text that
 * fails to parse acts as an empty object, so it contributes nothing. Variables and the home folder
 * are resolved for policy paths only, while include directories are returned as written.
 */
#include "core/tools/CliSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace kavrit {

namespace CodexSettings {

namespace {

// The line without its comment: a "#" outside a string.
QString withoutComment(const QString &line)
{
    // A null quote means the scan is outside a string; otherwise it holds the character that will
    // close it.
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            // Only double-quoted TOML strings have escapes. Skipping the next character keeps \"
            // from closing the string, which would make a later "#" look like a comment.
            if (c == u'\\' && quote == u'"')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'#') {
            return line.left(i);
        }
    }
    return line;
}

} // namespace

Sandbox sandbox(const QString &config)
{
    static const QRegularExpression header(QStringLiteral(R"(^\s*\[\s*([^\]]*?)\s*\]\s*$)"));
    static const QRegularExpression pair(QStringLiteral(R"(^\s*([A-Za-z0-9_."-]+?)\s*=\s*(.*?)\s*$)"));
    static const QRegularExpression truth(QStringLiteral("^(true|false)$"));
    // Two alternatives make the closing quote match the opening one. Only one group captures, so
    // joining both below gives the name, and 'abc' comes out as "abc".
    static const QRegularExpression name(QStringLiteral(R"re(^"([a-z_]+)"$|^'([a-z_]+)'$)re"));
    Sandbox found;
    QString table;
    for (const QString &raw : config.split(u'\n')) {
        const QString line = withoutComment(raw);
        if (const QRegularExpressionMatch opened = header.match(line); opened.hasMatch()) {
            table = opened.captured(1).remove(u'"').remove(u' ');
            continue;
        }
        const QRegularExpressionMatch kv = pair.match(line);
        if (!kv.hasMatch())
            continue;
        // The full dotted key makes two spellings equal: network_access under
        // [sandbox_workspace_write], and sandbox_workspace_write.network_access before any table.
        // Under [profiles.x], approvals_reviewer becomes profiles.x.approvals_reviewer and matches
        // nothing below.
        const QString key = (table.isEmpty() ? QString() : table + u'.') + kv.captured(1).remove(u'"').remove(u' ');
        const QString value = kv.captured(2);
        // A quoted "true" is not a TOML boolean and is passed over. When a key is repeated, the
        // last accepted value stands.
        if (key == QLatin1String("sandbox_workspace_write.network_access") && truth.match(value).hasMatch())
            found.networkAccess = value;
        else if (key == QLatin1String("approvals_reviewer"))
            if (const QRegularExpressionMatch quoted = name.match(value); quoted.hasMatch())
                found.approvalsReviewer = u'"' + quoted.captured(1) + quoted.captured(2) + u'"';
    }
    return found;
}

} // namespace CodexSettings

namespace GeminiSettings {

QByteArray withoutComments(const QByteArray &settings)
{
    QByteArray out;
    out.reserve(settings.size());
    bool inString = false;
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const char c = settings.at(i);
        if (inString) {
            out.append(c);
            // The escaped character is copied along with its backslash, so \" does not end the
            // string and a "//" after it stays text.
            if (c == '\\' && i + 1 < settings.size())
                out.append(settings.at(++i));
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out.append(c);
        } else if (c == '/' && i + 1 < settings.size() && settings.at(i + 1) == '/') {
            // Stops on the newline itself, which the loop's own step then skips; the append below
            // puts it back.
            while (i < settings.size() && settings.at(i) != '\n')
                ++i;
            out.append('\n');
        } else if (c == '/' && i + 1 < settings.size() && settings.at(i + 1) == '*') {
            const qsizetype end = settings.indexOf("*/", i + 2);
            i = end < 0 ? settings.size() : end + 1;
            // A space keeps the tokens on either side of the comment apart.
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

namespace {

QJsonObject object(const QByteArray &settings)
{
    return QJsonDocument::fromJson(withoutComments(settings)).object();
}

// "$NAME" and "${NAME}" with their values (empty when unset), "~" and "~/" at the start with
// the home folder.
QString resolved(const QString &path, const QString &home, const std::function<QString(const QString &)> &variable)
{
    static const QRegularExpression named(QStringLiteral(R"(\$(?:\{(\w+)\}|(\w+)))"));
    QString out;
    qsizetype from = 0;
    // Matches come from the original path, so a "$" inside a substituted value is not expanded
    // again. A "$" with no name after it stays as it is.
    for (QRegularExpressionMatchIterator it = named.globalMatch(path); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += path.mid(from, match.capturedStart() - from);
        out += variable ? variable(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)) : QString();
        from = match.capturedEnd();
    }
    out += path.mid(from);
    // Tested after substitution, so a variable whose value starts with "~/" is expanded too. With
    // home "/h", "~/p" gives "/h/p", while "~bob/p" is left alone.
    if (out == QLatin1String("~"))
        return home;
    if (out.startsWith(QLatin1String("~/")))
        return home + out.mid(1);
    return out;
}

} // namespace

PolicyPaths policyPaths(const QList<std::optional<QByteArray>> &files, const QString &home,
                        const std::function<QString(const QString &)> &variable)
{
    PolicyPaths paths;
    for (const std::optional<QByteArray> &file : files) {
        if (!file)
            continue;
        const QJsonObject settings = object(*file);
        // Duplicates are compared after resolving, so "~/p" in one file and "/h/p" in another give
        // one entry when home is "/h". The first occurrence sets the position.
        for (const auto &[key, list] : {std::pair{QStringLiteral("adminPolicyPaths"), &paths.admin},
                                        std::pair{QStringLiteral("policyPaths"), &paths.policies}})
            for (const QJsonValue &entry : settings.value(key).toArray())
                if (entry.isString() && !entry.toString().isEmpty())
                    if (const QString path = resolved(entry.toString(), home, variable); !list->contains(path))
                        list->append(path);
    }
    return paths;
}

QStringList includeDirectories(const QByteArray &settings)
{
    QStringList folders;
    // Trimming only tests for blank entries; the folder keeps its surrounding spaces, and repeated
    // folders are kept.
    for (const QJsonValue &entry : object(settings).value(QStringLiteral("context")).toObject().value(QStringLiteral("includeDirectories")).toArray())
        if (entry.isString() && !entry.toString().trimmed().isEmpty())
            folders.append(entry.toString());
    return folders;
}

} // namespace GeminiSettings

} // namespace kavrit
