#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// An agent CLI the program can start in a terminal besides its own agent kinds: a built-in
// preset or one the user added ("agents.json").
struct AgentSpec {
    enum class ValidationError { emptyName, emptyCommand, duplicateName };

    QUuid id;
    QString name;
    QString command;    // the shell command line that starts it
    QString symbol;     // an icon name
    QString colorHex;   // "RRGGBB"
    // Regular expressions over the session's screen: the agent works, or waits for the user.
    QStringList busyPatterns = {};
    QStringList waitingPatterns = {};

    bool operator==(const AgentSpec &) const = default;

    // Why a proposed preset is refused, or none. The name and command are judged trimmed of
    // spaces and tabs; existing names are compared as stored, ignoring case.
    static std::optional<ValidationError> validate(const QString &name, const QString &command,
                                                   const std::vector<AgentSpec> &existing);
};

// All seven keys, "id" as upper-case UUID text.
QJsonObject toJson(const AgentSpec &spec);
// None unless all seven keys are present with the right types.
std::optional<AgentSpec> agentSpecFromJson(const QJsonObject &object);

namespace AgentSpecCatalog {
// The built-in presets, in their fixed order, with ids that are the same in every run.
const std::vector<AgentSpec> &presets();
} // namespace AgentSpecCatalog

} // namespace kavrit
