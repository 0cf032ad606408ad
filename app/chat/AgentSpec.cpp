/*
 * Writes an agent preset as a JSON object and reads it back; both directions must use the same
 * keys.
 */
#include "app/chat/AgentSpec.h"

#include "core/base/WorkspaceJson.h"

namespace kavrit {

QJsonObject toJson(const AgentSpec &spec)
{
    return {{QStringLiteral("id"), WorkspaceJson::uuidText(spec.id)},
            {QStringLiteral("name"), spec.name},
            {QStringLiteral("command"), spec.command},
            {QStringLiteral("symbol"), spec.symbol},
            {QStringLiteral("colorHex"), spec.colorHex}};
}

std::optional<AgentSpec> agentSpecFromJson(const QJsonObject &object)
{
    const auto id = WorkspaceJson::uuidFromJson(object.value(QLatin1String("id")));
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue command = object.value(QLatin1String("command"));
    // A preset needs a valid id and string values for name and command; an empty string still
    // passes.
    if (!id || !name.isString() || !command.isString())
        return std::nullopt;
    // Symbol and colour are optional: a missing or non-string value becomes an empty string.
    return AgentSpec{*id, name.toString(), command.toString(), object.value(QLatin1String("symbol")).toString(),
                     object.value(QLatin1String("colorHex")).toString()};
}

} // namespace kavrit
