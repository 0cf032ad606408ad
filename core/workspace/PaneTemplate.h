#pragma once

#include "core/workspace/PaneNode.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// A layout the user saved under a name. The node is a template copy: shape and shares only,
// every leaf empty.
struct PaneTemplate {
    QUuid id;
    QString name;
    PaneNode node;

    bool operator==(const PaneTemplate &) const = default;
};

// {"id", "name", "node"}, all required.
QJsonObject toJson(const PaneTemplate &paneTemplate);
std::optional<PaneTemplate> paneTemplateFromJson(const QJsonValue &json);

} // namespace kavrit
