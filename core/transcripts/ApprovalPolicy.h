#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace kavrit::ApprovalPolicy {

inline constexpr double staleAfter = 900.0;
inline constexpr int detailLimit = 180;
inline constexpr int actionLabelLimit = 42;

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

enum class Decision { approve, deny };
QString toRaw(Decision decision);
std::optional<Decision> decisionFromRaw(const QString &raw);

// The answer to a pending request.
struct Response {
    enum class Case { option, text, approve, deny };

    Case value = Case::approve;
    int option = 0;     // for option, zero-based
    QString text;       // for text

    static Response chooseOption(int index) { return {Case::option, index, {}}; }
    static Response reply(const QString &text) { return {Case::text, 0, text}; }
    static Response approve() { return {Case::approve, 0, {}}; }
    static Response deny() { return {Case::deny, 0, {}}; }

    bool operator==(const Response &other) const
    {
        if (value != other.value)
            return false;
        if (value == Case::option)
            return option == other.option;
        if (value == Case::text)
            return text == other.text;
        return true;
    }
};

// Return for approve, Escape for deny.
QString keystrokes(Decision decision);
// A digit 1-9 for options 0-8 (no Return), trimmed text and Return, Return, Escape; none when
// the response cannot be typed.
std::optional<QString> keystrokes(const Response &response);

// Whether a request emitted at `emittedAt` may still be answered from outside at `now`.
bool canAct(const QDateTime &emittedAt, const QDateTime &now, bool stillWaiting, bool alreadyAnswered);

Request summarize(const QString &toolName, const QString &detail);

// One line: line breaks and tabs made spaces, runs of spaces collapsed, cut at a word near the
// limit (in characters) with "…".
QString squeeze(QStringView text, int limit);
inline QString clean(QStringView text, int limit) { return squeeze(text, limit); }

} // namespace kavrit::ApprovalPolicy
