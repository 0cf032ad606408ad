#pragma once

#include "core/transcripts/ApprovalPolicy.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

enum class AgentPhase { running, awaitingApproval, turnEnded };

// The live state of a terminal agent as its transcript tells it.
struct TranscriptReading {
    std::optional<QString> model;
    std::optional<qint64> contextUsed;
    std::optional<qint64> contextWindow;
    bool didClearContext = false;
    std::optional<QString> permissionMode;
    std::optional<AgentPhase> phase;
    std::optional<QString> sessionTitle;
    std::optional<QString> pendingToolName;
    std::optional<QString> pendingToolTarget;
    std::optional<ApprovalPolicy::Request> pendingRequest;

    bool operator==(const TranscriptReading &) const = default;
};

inline constexpr const char *contextClearTag = "<command-name>/clear</command-name>";

namespace ClaudeTranscript {

// Lines of a transcript tail, oldest first; the first may be cut short.
std::optional<TranscriptReading> parse(const QStringList &lines);
bool isClearSuccessor(const QStringList &headLines);

struct PendingTool {
    QString name;
    QString target;
    ApprovalPolicy::Request request;
};
AgentPhase phase(const QJsonValue &assistantContent);
std::optional<PendingTool> pendingTool(const QJsonArray &content);
bool isClearCommand(const QJsonValue &message);

} // namespace ClaudeTranscript

namespace CodexTranscript {

std::optional<TranscriptReading> parse(const QStringList &lines);
bool belongsToProject(const QStringList &headLines, const QString &projectPath);
// Whether the interactive CLI wrote the rollout: not the program's own chat engine (its
// client name is the rollout's originator) nor a headless "codex exec" run. A rollout that
// names no originator counts as written interactively.
bool writtenInteractively(const QStringList &headLines);
// The string value of a key found by scanning raw JSON text; works on cut-off lines.
std::optional<QString> rawStringValue(QStringView key, QStringView text);
std::optional<QJsonValue> findValue(QLatin1StringView key, const QJsonObject &object, int depth = 0);

} // namespace CodexTranscript

} // namespace kavrit
