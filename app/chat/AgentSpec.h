#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// A custom agent preset: what a "custom" session runs and how the rail marks it.
struct AgentSpec {
    QUuid id;
    QString name;
    QString command;
    QString symbol;     // an icon name
    QString colorHex;   // "RRGGBB"

    bool operator==(const AgentSpec &) const = default;
};

QJsonObject toJson(const AgentSpec &spec);
std::optional<AgentSpec> agentSpecFromJson(const QJsonObject &object);

} // namespace kavrit
