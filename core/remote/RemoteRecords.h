#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

// What crosses the remote-control connection as JSON: the sessions with their state, the
// quota windows, one session's feed, and the commands a paired phone may send.
namespace kavrit {

struct RemoteSession {
    enum class Kind { claude, codex, gemini, shell, service };
    enum class Status { ready, working, waiting, idle, done, failed };

    QString id;
    QString title;
    QString project;
    QString projectID;
    qint64 projectTint = 0;
    Kind kind = Kind::shell;
    Status status = Status::ready;
    bool needsAttention = false;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> permissionMode;
    QStringList models;
    QStringList efforts;
    QStringList permissionModes;
    std::optional<double> contextPercent;
    QDateTime lastActivity;
    std::optional<QString> question;

    bool operator==(const RemoteSession &) const = default;
};

struct RemoteQuota {
    QString id;
    QString label;
    double percent = 0;
    std::optional<QDateTime> resetsAt;

    bool operator==(const RemoteQuota &) const = default;
};

struct RemoteSnapshot {
    qint64 revision = 0;
    QDateTime generatedAt;
    std::vector<RemoteSession> sessions;
    std::vector<RemoteQuota> quotas;

    // The sessions in attention order: attention first, then waiting, then the most recent
    // activity, equal times by id. `sessions` keeps the builder's order.
    std::vector<RemoteSession> prioritized() const;

    bool operator==(const RemoteSnapshot &) const = default;
};

struct RemoteFeedEntry {
    enum class Role { user, assistant, tool, error, notice };

    QString id;
    Role role = Role::notice;
    QString text;
    std::optional<QString> tool;
    std::optional<QString> target;
    std::optional<QDateTime> at;

    bool operator==(const RemoteFeedEntry &) const = default;
};

struct RemoteFeed {
    QString session;
    qint64 revision = 0;
    std::vector<RemoteFeedEntry> entries;
    QStringList screen;

    bool operator==(const RemoteFeed &) const = default;
};

struct RemoteCommand {
    enum class Case { approve, deny, prompt, interrupt, setModel, setEffort, setPermissionMode };

    Case kind = Case::approve;
    QString sessionID;
    QString argument;   // the prompt's text, or the setting's value; empty otherwise

    static RemoteCommand approve(const QString &session) { return {Case::approve, session, {}}; }
    static RemoteCommand deny(const QString &session) { return {Case::deny, session, {}}; }
    static RemoteCommand prompt(const QString &session, const QString &text) { return {Case::prompt, session, text}; }
    static RemoteCommand interrupt(const QString &session) { return {Case::interrupt, session, {}}; }
    static RemoteCommand setModel(const QString &session, const QString &v) { return {Case::setModel, session, v}; }
    static RemoteCommand setEffort(const QString &session, const QString &v) { return {Case::setEffort, session, v}; }
    static RemoteCommand setPermissionMode(const QString &session, const QString &v)
    {
        return {Case::setPermissionMode, session, v};
    }

    // The wire action: "approve", "deny", "prompt", "interrupt", "model", "effort", "permission".
    QString action() const;
    // The value of the three setting cases; none for the others (a prompt's text is not one).
    std::optional<QString> value() const;

    bool operator==(const RemoteCommand &) const = default;
};

// What the router recognised in a request; never encoded.
struct RemoteRequest {
    struct Events { qint64 since = 0; bool operator==(const Events &) const = default; };
    struct Feed { QString session; bool raw = false; bool operator==(const Feed &) const = default; };
    struct Page { bool operator==(const Page &) const = default; };
    struct Snapshot { bool operator==(const Snapshot &) const = default; };
    std::variant<RemoteCommand, Events, Feed, Page, Snapshot> value;
    bool operator==(const RemoteRequest &) const = default;
};

namespace RemoteRecords {
QString toRaw(RemoteSession::Kind kind);
QString toRaw(RemoteSession::Status status);
QString toRaw(RemoteFeedEntry::Role role);
std::optional<RemoteSession::Kind> kindFromRaw(const QString &raw);
std::optional<RemoteSession::Status> statusFromRaw(const QString &raw);
std::optional<RemoteFeedEntry::Role> roleFromRaw(const QString &raw);

// Dates on the wire: ISO 8601 UTC with whole seconds and "Z"; reading refuses fractions.
QString dateText(const QDateTime &date);
std::optional<QDateTime> dateFromText(const QString &text);
} // namespace RemoteRecords

namespace RemoteProtocol {
// 1 to 64 characters, each an ASCII letter or digit or one of - _ . [ ]
bool isSafeValue(const QString &value);
} // namespace RemoteProtocol

// JSON forms: keys are the field names, optionals only when present, enumerations as their
// raw texts. A record holding a number JSON cannot carry (NaN, infinity) does not encode.
std::optional<QJsonObject> toJson(const RemoteSession &session);
std::optional<QJsonObject> toJson(const RemoteQuota &quota);
std::optional<QJsonObject> toJson(const RemoteSnapshot &snapshot);
QJsonObject toJson(const RemoteFeedEntry &entry);
QJsonObject toJson(const RemoteFeed &feed);
QJsonObject toJson(const RemoteCommand &command);
// The compact bytes the server sends; none when the record does not encode.
std::optional<QByteArray> encodeSnapshot(const RemoteSnapshot &snapshot);
std::optional<QByteArray> encodeFeed(const RemoteFeed &feed);

// Reading back: none on a missing required key, a wrong type or an unknown raw value.
std::optional<RemoteSession> remoteSessionFromJson(const QJsonValue &value);
std::optional<RemoteQuota> remoteQuotaFromJson(const QJsonValue &value);
std::optional<RemoteSnapshot> remoteSnapshotFromJson(const QJsonValue &value);
std::optional<RemoteFeedEntry> remoteFeedEntryFromJson(const QJsonValue &value);
std::optional<RemoteFeed> remoteFeedFromJson(const QJsonValue &value);

// A command the phone sent, validated; on failure the key it failed on and why (for
// diagnostics only: the router answers every failure with the same 400).
struct RemoteCommandDecoding {
    std::optional<RemoteCommand> command;
    QString key;
    QString error;
};
RemoteCommandDecoding decodeRemoteCommand(const QByteArray &body);

} // namespace kavrit
