/*
 * Turns a saved layout into a JSON object and back; the pane tree goes through its own toJson and
 * paneNodeFromJson, so their rules for shares apply here too.
 */
#include "core/workspace/PaneTemplate.h"

#include "core/base/WorkspaceJson.h"

namespace kavrit {

QJsonObject toJson(const PaneTemplate &paneTemplate)
{
    return QJsonObject{{QStringLiteral("id"), WorkspaceJson::uuidText(paneTemplate.id)},
                       {QStringLiteral("name"), paneTemplate.name},
                       {QStringLiteral("node"), toJson(paneTemplate.node)}};
}

std::optional<PaneTemplate> paneTemplateFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const auto id = WorkspaceJson::uuidFromJson(object.value(u"id"));
    const QJsonValue name = object.value(u"name");
    auto node = paneNodeFromJson(object.value(u"node"));
    // A template is read whole or not at all: one bad part, even inside the tree, yields none.
    if (!id || !name.isString() || !node)
        return std::nullopt;
    return PaneTemplate{*id, name.toString(), std::move(*node)};
}

} // namespace kavrit
