#include "core/orchestrator/WorkerRefusal.h"

#include "core/tools/CliVersions.h"
#include "core/transcripts/TranscriptFeed.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace kavrit {

namespace {

using Kind = WorkerRefusal::Kind;

struct Sign {
    Kind kind;
    const char *pattern; // case-insensitive
};

// What the pinned CLIs print when they refuse, in the order they are looked for: a CLI that
// is missing says nothing else, a CLI given an option it does not know says so before anything
// about signing in.
constexpr std::array signs{
    // The shells' and env's words for a command they cannot find ("%1": the command).
    Sign{Kind::missing, R"(%1: command not found|command not found: %1\b|: %1: not found|'%1': No such file or directory)"},
    Sign{Kind::tooOld, CliArguments::refusalPattern},
    Sign{Kind::bypassAsRoot, R"(cannot be used with root/sudo privileges)"},
    Sign{Kind::untrusted, R"(not running in a trusted directory)"},
    Sign{Kind::notSignedIn, R"(not logged in|please run /login|invalid api key|please set an auth method|)"
                            // gemini's gateway, or a method it does not know, without a saved sign-in
                            R"(invalid auth method selected|)"
                            R"(missing environment variable: `?[A-Z_]*API_KEY|401 unauthorized|api key not valid|)"
                            // gemini shows a refused request as the service's own answer
                            R"("code":\s*401\b)"},
};

// A screen row without the frame the CLI draws around it.
QString unframed(const QString &line)
{
    const auto frame = [](QChar c) {
        return c.isSpace() || c == QLatin1Char('|') || (c.unicode() >= 0x2500 && c.unicode() <= 0x257F);
    };
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && frame(line.at(from)))
        ++from;
    while (to > from && frame(line.at(to - 1)))
        --to;
    return line.mid(from, to - from);
}

bool isFrame(QChar c)
{
    return c == QLatin1Char('|') || (c.unicode() >= 0x2500 && c.unicode() <= 0x257F);
}

// The glyph, at the start of a row, that opens one of the CLI's own error messages.
QChar errorMark(const QString &cli)
{
    if (cli == QLatin1String("claude"))
        return QChar(0x2237); // ∷
    if (cli == QLatin1String("codex"))
        return QChar(0x25A0); // ■
    if (cli == QLatin1String("gemini"))
        return QChar(0x2715); // ✕
    return {};
}

} // namespace

namespace WorkerRefusals {

std::optional<WorkerRefusal> read(const QString &cli, const QString &output, std::optional<int> status)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (const QString text = unframed(line); !text.isEmpty())
            lines.append(text);
    for (const Sign &sign : signs) {
        QString pattern = QString::fromLatin1(sign.pattern);
        pattern.replace(QStringLiteral("%1"), QRegularExpression::escape(cli));
        const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        for (const QString &line : std::as_const(lines))
            if (line.contains(expression))
                return WorkerRefusal{sign.kind, line.left(300)};
    }
    if (status == 127)
        return WorkerRefusal{Kind::missing, lines.isEmpty() ? QString() : lines.last().left(300)};
    return std::nullopt;
}

QStringList onScreen(const QString &cli, const QStringList &rows)
{
    const QChar mark = errorMark(cli);
    QStringList messages;
    QString open; // the message being read, continued by the indented rows below it
    const auto close = [&] {
        if (!open.isEmpty())
            messages.append(open.simplified());
        open.clear();
    };
    for (const QString &row : rows) {
        if (!mark.isNull() && row.size() > 1 && row.at(0) == mark && row.at(1).isSpace()) {
            close();
            open = row.mid(2);
            continue;
        }
        if (!open.isEmpty() && row.startsWith(QLatin1String("  ")) && !row.trimmed().isEmpty()
            && !isFrame(row.trimmed().at(0))) {
            open += u' ' + row.trimmed();
            continue;
        }
        close();
        // Claude frames its own notices from the row's first column; it never boxes a
        // tool's output. Gemini's boxes are its tool calls.
        if (cli == QLatin1String("claude") && row.size() > 2 && row.at(0) == QChar(0x2502)) {
            const QString text = unframed(row);
            if (!text.isEmpty() && row.trimmed().endsWith(QChar(0x2502)))
                messages.append(text);
        }
    }
    close();
    return messages;
}

QStringList inTranscript(const QString &cli, const QStringList &lines)
{
    const auto provider = TranscriptFeed::providerFromRaw(cli);
    if (!provider)
        return {};
    const std::vector<TranscriptFeed::Entry> entries = TranscriptFeed::entries(lines, *provider, 400);
    QStringList errors;
    for (const TranscriptFeed::Entry &entry : entries) {
        if (entry.role == TranscriptFeed::Role::user)
            errors.clear();
        else if (entry.role == TranscriptFeed::Role::error && !entry.tool && !entry.text.trimmed().isEmpty())
            errors.append(entry.text.simplified());
    }
    return errors;
}

} // namespace WorkerRefusals

} // namespace kavrit
