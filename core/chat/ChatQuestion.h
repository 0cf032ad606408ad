#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kavrit {

// A multiple-choice question an agent asks the user.
struct ChatQuestion {
    struct Option {
        QString label;
        QString description;
        bool operator==(const Option &) const = default;
    };

    QString question;
    QString header;
    bool multiSelect = false;
    std::vector<Option> options;

    bool operator==(const ChatQuestion &) const = default;
};

// Questions the Claude CLI asks through its "AskUserQuestion" tool.
namespace ChatQuestionRequest {
inline const QString toolName = QStringLiteral("AskUserQuestion");
// The readable questions of a tool input; empty when there are none.
std::vector<ChatQuestion> questions(const QString &inputJSON);
// The input to send back with the allow answer: the picks by question text under
// "answers" (one string for a single-select question), the typed text as "response".
QString answeredInput(const QString &inputJSON, const QHash<QString, QStringList> &answers,
                      const std::optional<QString> &freeform);
} // namespace ChatQuestionRequest

// Questions written into an answer between "<kavrit-ask>" tags.
namespace ChatQuestionMarker {
struct Split {
    QString visible;
    std::vector<ChatQuestion> questions;
    bool operator==(const Split &) const = default;
};
std::optional<Split> split(const QString &text);
std::vector<ChatQuestion> parseBlock(const QString &block);
// One "question → choice" line per pair, then the typed text.
QString answerMessage(const std::vector<std::pair<QString, QString>> &answers, const std::optional<QString> &freeform);
} // namespace ChatQuestionMarker

} // namespace kavrit
