#include "core/tools/CliVersions.h"

#include <QRegularExpression>

namespace kavrit {

QString CliVersion::text() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

std::optional<CliVersion> CliVersion::parse(const QString &line)
{
    static const QRegularExpression triple(QStringLiteral("(?<![0-9.])([0-9]{1,6})\\.([0-9]{1,6})\\.([0-9]{1,6})(?![0-9])"));
    const QRegularExpressionMatch match = triple.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return CliVersion{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

namespace CliArguments {

namespace {

using Without = CliArgumentNeed::Without;

bool isFlag(const QString &argument) { return argument.startsWith(u'-'); }

// Whether one word of a vector gives the argument: the flag itself, or a JSON object that
// holds the key.
bool gives(const QString &word, const QString &argument)
{
    if (isFlag(argument))
        return word == argument;
    return word.startsWith(u'{') && word.contains(u'"' + argument + u'"');
}

// Whether the version lacks what the need asks for. One that cannot be read is a current one
// for a flag left out where it lacks, and too old for one that confines: that one fails closed.
bool lacks(const CliArgumentNeed &need, const std::optional<CliVersion> &installed)
{
    if (!installed)
        return need.without == Without::confines;
    return *installed < need.first;
}

} // namespace

const std::vector<CliArgumentNeed> &needs()
{
    static const std::vector<CliArgumentNeed> table{
        // Before 0.156 codex starts no shared server by itself, so there is none to keep away from.
        {QStringLiteral("codex"), QStringLiteral("--no-daemon"), {0, 156, 0}, Without::leaveOut},
        // Before 0.41 gemini takes no id for a new session: its terminal's conversation is then
        // found by its time.
        {QStringLiteral("gemini"), QStringLiteral("--session-id"), {0, 41, 0}, Without::leaveOut},
        // Older claude ignores the key: a write outside the folder becomes its own question.
        {QStringLiteral("claude"), QStringLiteral("blockWritesOutsideWorkingDirectories"), {2, 1, 314}, Without::confines},
    };
    return table;
}

std::optional<CliArgumentNeed> need(const QString &cli, const QString &argument)
{
    for (const CliArgumentNeed &entry : needs())
        if (entry.cli == cli && (entry.argument == argument || gives(argument, entry.argument)))
            return entry;
    return std::nullopt;
}

bool takes(const QString &cli, const QString &argument, const std::optional<QString> &version)
{
    const auto found = need(cli, argument);
    return !found || !lacks(*found, version ? CliVersion::parse(*version) : std::nullopt);
}

Fitted fitted(const QString &cli, const std::optional<QString> &version, const QStringList &arguments, bool attended)
{
    Fitted out;
    const auto installed = version ? CliVersion::parse(*version) : std::nullopt;
    for (const QString &word : arguments) {
        const auto lacking = [&](Without without) {
            for (const CliArgumentNeed &entry : needs())
                if (entry.cli == cli && entry.without == without && gives(word, entry.argument) && lacks(entry, installed))
                    return std::optional(entry);
            return std::optional<CliArgumentNeed>();
        };
        if (lacking(Without::leaveOut))
            continue;
        if (const auto unmet = lacking(Without::confines); unmet && attended && !out.unmet)
            out.unmet = unmet;
        out.arguments.append(word);
    }
    return out;
}

std::optional<Refusal> refusal(const QString &cli, const QString &output)
{
    static const QRegularExpression refused(QString::fromLatin1(refusalPattern), QRegularExpression::CaseInsensitiveOption);
    // The name the line gives: quoted by codex's and claude's parsers, listed bare by gemini's.
    static const QRegularExpression quoted(QStringLiteral("'([^'\\s]+)'|`([^`\\s]+)`"));
    static const QRegularExpression listed(QStringLiteral("(?:arguments?|feature flag):\\s*([A-Za-z0-9_.-]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString &raw : output.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.contains(refused))
            continue;
        Refusal found;
        found.line = line.left(300);
        if (const QRegularExpressionMatch name = quoted.match(line); name.hasMatch())
            found.argument = name.captured(1).isEmpty() ? name.captured(2) : name.captured(1);
        else if (const QRegularExpressionMatch bare = listed.match(line); bare.hasMatch())
            found.argument = bare.captured(1);
        // gemini names a flag without its dashes.
        if (!found.argument.isEmpty() && !isFlag(found.argument)
            && line.contains(QLatin1String("argument"), Qt::CaseInsensitive))
            found.argument.prepend(QStringLiteral("--"));
        if (const auto entry = need(cli, found.argument))
            found.needed = entry->first;
        return found;
    }
    return std::nullopt;
}

} // namespace CliArguments

} // namespace kavrit
