#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What "Always (session)" remembers of a tool request, and which later requests it grants.
// A command tool is remembered with its command's leading words, so allowing "git status"
// does not allow every shell command.
namespace kavrit::ChatApprovalRules {

struct Rule {
    QString tool;
    QStringList commandPrefix;   // empty for tools that run no command
    bool operator==(const Rule &) const = default;
};

// The command a request would run, when it runs one.
std::optional<QString> command(const QJsonObject &input);
Rule ruleFor(const QString &tool, const QJsonObject &input);
// The request touches a sensitive path or runs a destructive command.
bool isFlagged(const QJsonObject &input);
// Granted by a remembered rule without asking. Plans, questions, flagged requests and chained
// commands always ask.
bool grants(const std::vector<Rule> &rules, const QString &tool, const QJsonObject &input);

} // namespace kavrit::ChatApprovalRules
