#pragma once

#include "core/chat/ChatPromptEnvelope.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

// A conversation rebuilt from the transcript an agent CLI writes, as chat rows.
namespace kavrit::TranscriptFeed {

enum class Provider { claude, codex, gemini };

QString toRaw(Provider provider);
std::optional<Provider> providerFromRaw(const QString &raw);   // exact

inline constexpr int maxTextLength = 24000;
inline constexpr int maxThinkingLength = 4000;

using Attachment = ChatPromptEnvelope::Attachment;

struct Entry {
    enum class Role { user, assistant, tool, error, notice, thinking };

    QString id;
    Role role = Role::notice;
    QString text;
    std::optional<QString> tool;
    std::optional<QString> target;
    std::vector<Attachment> attachments;
    std::optional<QDateTime> at;

    bool operator==(const Entry &) const = default;
};
using Role = Entry::Role;

QString roleToRaw(Role role);
std::optional<Role> roleFromRaw(const QString &raw);

// {"id", "role", "text", "tool"?, "target"?, "attachments", "at"?}; "at" as ISO 8601 UTC with
// milliseconds.
QJsonObject toJson(const Entry &entry);
std::optional<Entry> entryFromJson(const QJsonValue &json);

// At most `limit` entries of the conversation, oldest first (the newest ones when there are
// more). Only lines whose first character is "{" are read.
std::vector<Entry> entries(const QStringList &lines, Provider provider, int limit);

// The working state of one read.
struct FeedState {
    int limit = 0;
    std::vector<Entry> entries;
    QHash<QString, qsizetype> indexByID;   // id -> absolute position
    qsizetype dropped = 0;
    int counter = 0;
    int cap = 0;

    explicit FeedState(int limit);
};

void append(Entry entry, FeedState &state);
void upsert(Entry entry, FeedState &state);
void markFailed(const QString &id, const std::optional<QString> &text, FeedState &state);
QString makeID(const std::optional<QString> &base, int part, FeedState &state);

struct LineWindow {
    QStringView head;
    QStringView tail;
};
LineWindow lineWindow(QStringView line);
bool windowContains(const LineWindow &window, QLatin1StringView needle);

std::optional<QDateTime> timestamp(const std::optional<QJsonValue> &value);
std::optional<QString> clean(QStringView text);
std::optional<QString> firstTarget(const std::optional<QJsonObject> &input, const std::vector<QLatin1StringView> &keys);
bool expandHandoff(const QString &text, const std::optional<QString> &id, int part,
                   const std::optional<QDateTime> &at, FeedState &state);

void readClaudeLine(const QString &line, FeedState &state);
void readCodexLine(const QString &line, FeedState &state);
void readGeminiLine(const QString &line, FeedState &state);

std::optional<QString> commandEcho(QStringView text);

// Rows grouped for the thread: runs of tool calls collapse, sub-agent calls stand apart.
struct ThreadItem {
    enum class Kind { entry, activity, agent };
    Kind kind = Kind::entry;
    QString groupID;                 // activity: id of its first entry
    std::vector<Entry> entries;      // one for entry and agent, the run for activity

    QString id() const;
    bool operator==(const ThreadItem &) const = default;
};

std::vector<ThreadItem> threadItems(const std::vector<Entry> &entries);
bool isAgentCall(const Entry &entry);

} // namespace kavrit::TranscriptFeed
