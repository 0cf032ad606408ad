/*
 * Checks, stores and supplies the descriptions of agent command-line tools. validate judges a
 * proposed name and command against the existing specs, toJson and agentSpecFromJson carry a spec
 * to and from its saved form, and presets builds the fixed list. Reading is strict: one wrong
 * field refuses the whole spec instead of filling in a default.
 */
#include "core/chat/AgentSpec.h"

#include <QJsonArray>

namespace kavrit {
namespace {

// Besides the tab this covers the Unicode space separators, such as the no-break space, but not
// line breaks: a name made of a newline alone does not count as empty.
bool isTrimmedAway(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedSpaces(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedAway(text.at(start)))
        ++start;
    while (end > start && isTrimmedAway(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// All or nothing: one element that is not a string refuses the list, while an empty array is a
// valid empty list.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

} // namespace

std::optional<AgentSpec::ValidationError> AgentSpec::validate(const QString &name, const QString &command,
                                                              const std::vector<AgentSpec> &existing)
{
    // The checks run in order and the first failure is reported, so a blank name hides a blank
    // command. The list should not include the spec being edited, or its own unchanged name counts
    // as a duplicate.
    const QString trimmedName = trimmedSpaces(name);
    if (trimmedName.isEmpty())
        return ValidationError::emptyName;
    if (trimmedSpaces(command).isEmpty())
        return ValidationError::emptyCommand;
    for (const AgentSpec &spec : existing)
        if (spec.name.compare(trimmedName, Qt::CaseInsensitive) == 0)
            return ValidationError::duplicateName;
    return std::nullopt;
}

QJsonObject toJson(const AgentSpec &spec)
{
    return {{QStringLiteral("id"), spec.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), spec.name},
            {QStringLiteral("command"), spec.command},
            {QStringLiteral("symbol"), spec.symbol},
            {QStringLiteral("colorHex"), spec.colorHex},
            {QStringLiteral("busyPatterns"), QJsonArray::fromStringList(spec.busyPatterns)},
            {QStringLiteral("waitingPatterns"), QJsonArray::fromStringList(spec.waitingPatterns)}};
}

std::optional<AgentSpec> agentSpecFromJson(const QJsonObject &object)
{
    const QJsonValue idText = object.value(QLatin1String("id"));
    // 36 characters is the form without braces that toJson writes. Other lengths and malformed
    // text give a null id, which the check below refuses along with the wrong types.
    const QUuid id = idText.isString() && idText.toString().size() == 36 ? QUuid(idText.toString()) : QUuid();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue command = object.value(QLatin1String("command"));
    const QJsonValue symbol = object.value(QLatin1String("symbol"));
    const QJsonValue color = object.value(QLatin1String("colorHex"));
    const auto busy = stringList(object.value(QLatin1String("busyPatterns")));
    const auto waiting = stringList(object.value(QLatin1String("waitingPatterns")));
    if (id.isNull() || !name.isString() || !command.isString() || !symbol.isString() || !color.isString() || !busy
        || !waiting)
        return std::nullopt;
    return AgentSpec{id, name.toString(), command.toString(), symbol.toString(), color.toString(), *busy, *waiting};
}

namespace AgentSpecCatalog {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<AgentSpec> &presets()
{
    // Name-based ids under a namespace of our own: a saved session names its preset by id,
    // so the ids must survive a restart.
    static const std::vector<AgentSpec> list = [] {
        // Every preset id is derived from this value; changing it would change them all and break
        // the links from saved sessions.
        const QUuid space(QStringLiteral("6b1f2c8e-3d4a-5e6f-8a9b-0c1d2e3f4a5b"));
        const auto preset = [&](const char *name, const char *command, const char *symbol, const char *color) {
            // A version 5 UUID depends on the namespace and name alone. Renaming a preset
            // therefore gives it a new id, while its command, symbol and color can change without
            // affecting it.
            return AgentSpec{QUuid::createUuidV5(space, QByteArray("preset:") + name), QString::fromUtf8(name),
                             QString::fromUtf8(command), QString::fromUtf8(symbol), QString::fromUtf8(color), {}, {}};
        };
        return std::vector<AgentSpec>{
            preset("OpenCode", "opencode", "chevron.left.forwardslash.chevron.right", "6FCF97"),
            preset("Cursor CLI", "cursor-agent", "cursorarrow", "BB86FC"),
            preset("Copilot CLI", "copilot", "airplane", "7AA2F7"),
            preset("Aider", "aider", "person.2", "F0A35E"),
            preset("Amp", "amp", "bolt", "E86A6A"),
            preset("Goose", "goose session", "bird", "6FB7D1"),
        };
    }();
    return list;
}

} // namespace AgentSpecCatalog
} // namespace kavrit
