#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kavrit::ApprovalPolicy {

// One request of an agent for the user's decision.
struct Request {
    enum class Kind { approval, choice, freeform, revealOnly };

    Kind kind = Kind::approval;
    QString toolName;   // the headline: tool or action asked for, or the question text
    QString detail;     // what the action would do, e.g. the command line
    QStringList options;
    std::optional<int> questionIndex;
    std::optional<int> questionCount;

    bool operator==(const Request &) const = default;
};

// The answer to a pending request.
struct Response {
    enum class Case { option, text, approve, deny };

    Case value = Case::approve;
    int option = 0;     // for option
    QString text;       // for text

    static Response chooseOption(int index) { return {Case::option, index, {}}; }
    static Response reply(const QString &text) { return {Case::text, 0, text}; }
    static Response approve() { return {Case::approve, 0, {}}; }
    static Response deny() { return {Case::deny, 0, {}}; }

    bool operator==(const Response &) const = default;
};

} // namespace kavrit::ApprovalPolicy
