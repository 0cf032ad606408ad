#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the remote-control server shows another device: the sessions with their state, the
// quota windows, one session's feed, and the commands it may send.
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

    Case value = Case::approve;
    QString sessionID;
    QString text;   // the prompt, or the value to switch to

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

    bool operator==(const RemoteCommand &) const = default;
};

namespace RemoteModels {
QString toRaw(RemoteSession::Kind kind);
QString toRaw(RemoteSession::Status status);
QString toRaw(RemoteFeedEntry::Role role);
QString toRaw(RemoteCommand::Case command);
std::optional<RemoteCommand::Case> commandFromRaw(const QString &raw);
} // namespace RemoteModels

// JSON forms: keys are the field names, optionals only when present, dates ISO 8601 UTC with
// milliseconds, enumerations as their raw texts.
QJsonObject toJson(const RemoteSession &session);
QJsonObject toJson(const RemoteQuota &quota);
QJsonObject toJson(const RemoteSnapshot &snapshot);
QJsonObject toJson(const RemoteFeedEntry &entry);
QJsonObject toJson(const RemoteFeed &feed);
QJsonObject toJson(const RemoteCommand &command);
// {"command": raw, "session": id, "text"?: ...}; none on an unknown command or a missing field.
std::optional<RemoteCommand> remoteCommandFromJson(const QJsonObject &object);

} // namespace kavrit
