#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace kavrit {

enum class ToolCategory { read, edit, write, execute, search, web, task, todo, other };

namespace ToolCategories {
const std::array<ToolCategory, 9> &allCases();
QString toRaw(ToolCategory category);
std::optional<ToolCategory> fromRaw(const QString &raw);
} // namespace ToolCategories

// Why a call did not run to its own end: the user said no to it; the CLI refused it by itself
// (a rule of its settings, its permission mode, a hook); or it was stopped before or while it
// ran (its session closed, the program quit, the user stopped the turn).
enum class ToolHalt { none, denied, refused, stopped };

// Where a call stands, as every view of it reads it: a chat's rows and summaries, a
// sub-agent's block, the trace panel. `unknown`: no record of the call was read, so nothing
// says whether it ran.
enum class ToolStatus { running, waiting, denied, refused, failed, stopped, unknown, completed };

// One tool call of an agent, from any of the three CLIs.
struct ToolEvent {
    QString id;
    QString name;
    ToolCategory category = ToolCategory::other;
    std::optional<QString> target;
    std::optional<double> timestamp;
    bool isSidechain = false;
    std::optional<bool> succeeded;
    std::optional<double> durationSeconds;
    std::optional<QString> error;
    std::optional<QString> inputDetail;
    std::optional<QString> outputDetail;
    bool isAsync = false;
    // Set when its result says it did not run to its end: then it did not fail either.
    ToolHalt halt = ToolHalt::none;

    bool isRunning() const { return !succeeded.has_value(); }
    bool failed() const { return succeeded.has_value() && !*succeeded && halt == ToolHalt::none; }
    bool operator==(const ToolEvent &) const = default;
};

// A sub-agent run with the tool calls that belong to it.
struct AgentRun {
    QString taskID;
    std::optional<QString> subagentType;
    std::optional<QString> description;
    QStringList stepIDs;
    std::vector<ToolEvent> steps;
    std::optional<QString> note;
    std::optional<QString> agentID;
    std::optional<QString> parentAgentID;
    int depth = 0;

    bool operator==(const AgentRun &) const = default;
};

struct FileTouch {
    QString path;
    int edits = 0;
    std::optional<double> firstAt;
    std::optional<double> lastAt;

    bool wasModified() const { return edits > 0; }
    bool operator==(const FileTouch &) const = default;
};

struct ToolFrequency {
    QString name;
    int count = 0;
    bool operator==(const ToolFrequency &) const = default;
};

struct TraceSummary {
    QMap<ToolCategory, int> countsByCategory;
    int total = 0;
    int distinctFiles = 0;
    int subagents = 0;
    int sidechainEvents = 0;
    // Each call counted once, as a chat's rows show it (ToolTrace::status): denied by the user,
    // refused by the CLI, waiting for the user's answer, stopped, running, failed.
    int denied = 0;
    int refused = 0;
    int waiting = 0;
    int stopped = 0;
    int failures = 0;
    int running = 0;
    std::vector<ToolFrequency> topTools;

    int count(ToolCategory category) const { return countsByCategory.value(category, 0); }
    bool operator==(const TraceSummary &) const = default;
};

namespace ToolTrace {

enum class Provider { claude, codex, gemini };

inline constexpr int maxEvents = 4000;
inline constexpr int detailLimit = 6000;

using Index = QHash<QString, qsizetype>;

ToolCategory category(QStringView name);
// A call as it starts: its id, name, category from the name, target and time.
ToolEvent startedEvent(const QString &id, const QString &name, const std::optional<QString> &target,
                       std::optional<double> timestamp);

std::optional<QString> claudeInputDetail(const QString &name, const std::optional<QJsonObject> &input);
std::optional<QString> editDiff(const QJsonArray &edits);
QString capLines(const QStringList &lines, int maxLines);
std::optional<QString> prettyJSON(const std::optional<QJsonValue> &value);

// The tool calls of a transcript, in the order first seen, at most maxEvents.
std::vector<ToolEvent> events(const QStringList &lines, Provider provider);

void readClaudeLine(const QString &line, std::vector<ToolEvent> &events, Index &index);
void readCodexLine(const QString &line, std::vector<ToolEvent> &events, Index &index);
void readGeminiLine(const QString &line, std::vector<ToolEvent> &events, Index &index);

// The input and argument keys that name what a call acts on, in priority order.
const std::vector<QLatin1StringView> &claudeTargetKeys();
const std::vector<QLatin1StringView> &codexArgumentKeys();
const std::vector<QLatin1StringView> &geminiTargetKeys();

void append(ToolEvent event, std::vector<ToolEvent> &events, Index &index);
// A result for the call with this id: its outcome and output, and the duration when the
// result is not earlier than the call.
void settle(std::vector<ToolEvent> &events, const Index &index, const QString &id, bool succeeded,
            const std::optional<QString> &error, const std::optional<QString> &output, std::optional<double> at);
void upsert(ToolEvent event, std::vector<ToolEvent> &events, Index &index);

std::optional<double> lineTimestamp(QStringView line);
std::optional<QString> firstTarget(const std::optional<QJsonObject> &input, const std::vector<QLatin1StringView> &keys);
std::optional<QString> outputText(const std::optional<QJsonValue> &value);
std::optional<QString> blockText(const QJsonObject &block);
std::optional<QString> claudeErrorText(const std::optional<QJsonValue> &content);
// The text between <tag> and the next </tag>; none when missing, empty or over 128 characters.
std::optional<QString> tagValue(QStringView tag, QStringView text);
// The first of the keys that has a raw string value in the text decides: that value on one
// line of 300 characters, none when it is empty.
std::optional<QString> rawTarget(QStringView text, const std::vector<QLatin1StringView> &keys);
// The string after "key":" in raw JSON text, at most `limit` characters ("…" when reached).
std::optional<QString> jsonStringValue(QStringView key, QStringView text, qsizetype limit);

// Codex rollouts.
std::optional<QString> codexTarget(const QJsonObject &record, const QString &name);
std::optional<QString> patchTarget(QStringView text);
std::optional<QString> codexOutputText(const std::optional<QJsonValue> &value);
std::pair<bool, std::optional<QString>> codexOutcome(const std::optional<QJsonValue> &value);
// The exit code reported by "exited with code N" in a plain-text output header, if any.
std::optional<qint64> plainExitCode(QStringView header);

// Gemini session files.
std::optional<double> geminiTimestamp(const std::optional<QJsonValue> &value);
std::optional<QString> geminiErrorText(const std::optional<QJsonValue> &result);

// Sub-agent runs of a Claude transcript, matched through the side-chain parent links.
std::vector<AgentRun> claudeAgentRuns(const QStringList &lines);

// Analyses.
std::vector<FileTouch> filesTouched(const std::vector<ToolEvent> &events, const std::optional<QString> &root);
QString normalize(const QString &path, const std::optional<QString> &root);
std::vector<ToolEvent> sensitiveTouches(const std::vector<ToolEvent> &events);
bool isSensitivePath(const QString &path);
bool isDestructiveCommand(const QString &command);
// The one rule of where a call stands. `live`: its turn still runs, so a call without its
// result runs; `waiting`: the session holds a request for the user's answer to it. A call
// its turn left without a result was stopped; one not read (none) is unknown, never done.
ToolStatus status(const ToolEvent *event, bool live, bool waiting);
// `awaiting`: the calls (by id) that wait for the user's answer; `live` as for status.
TraceSummary summarize(const std::vector<ToolEvent> &events, int topCount, const QSet<QString> &awaiting = {},
                       bool live = true);
std::vector<ToolEvent> recent(const std::vector<ToolEvent> &events, int limit);

} // namespace ToolTrace
} // namespace kavrit
