/*
 * Turns the remote-control records into JSON for the other device and reads commands back from it.
 * Snapshots and feeds are built from the inside out, each contained record going through its own
 * toJson overload. Enumerations travel as fixed words from the toRaw functions, and the command
 * parser matches against those same words, so each spelling is kept in one place. Nothing here
 * holds state.
 */
#include "core/servers/RemoteModels.h"

#include <QJsonArray>

namespace kavrit {
namespace {

// Converting to UTC first makes the text end in "Z" whatever zone the date carries: 14:00 at UTC+2
// comes out as 12:00:00.000Z. An invalid date gives an empty string.
QString isoText(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// Leaves the key out when there is no value, so a reader can tell "not known" from an empty text,
// which is still written as "".
void putOptional(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// An empty list becomes [], so the keys filled through this are present in every object.
QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

namespace RemoteModels {

// These words are part of the format the other device reads, so renaming an enumerator must not
// change them. The return after the switch is reached only by a value outside the enumeration and
// gives a null string.
QString toRaw(RemoteSession::Kind kind)
{
    switch (kind) {
    case RemoteSession::Kind::claude: return QStringLiteral("claude");
    case RemoteSession::Kind::codex: return QStringLiteral("codex");
    case RemoteSession::Kind::gemini: return QStringLiteral("gemini");
    case RemoteSession::Kind::shell: return QStringLiteral("shell");
    case RemoteSession::Kind::service: return QStringLiteral("service");
    }
    return {};
}

QString toRaw(RemoteSession::Status status)
{
    switch (status) {
    case RemoteSession::Status::ready: return QStringLiteral("ready");
    case RemoteSession::Status::working: return QStringLiteral("working");
    case RemoteSession::Status::waiting: return QStringLiteral("waiting");
    case RemoteSession::Status::idle: return QStringLiteral("idle");
    case RemoteSession::Status::done: return QStringLiteral("done");
    case RemoteSession::Status::failed: return QStringLiteral("failed");
    }
    return {};
}

QString toRaw(RemoteFeedEntry::Role role)
{
    switch (role) {
    case RemoteFeedEntry::Role::user: return QStringLiteral("user");
    case RemoteFeedEntry::Role::assistant: return QStringLiteral("assistant");
    case RemoteFeedEntry::Role::tool: return QStringLiteral("tool");
    case RemoteFeedEntry::Role::error: return QStringLiteral("error");
    case RemoteFeedEntry::Role::notice: return QStringLiteral("notice");
    }
    return {};
}

QString toRaw(RemoteCommand::Case command)
{
    switch (command) {
    case RemoteCommand::Case::approve: return QStringLiteral("approve");
    case RemoteCommand::Case::deny: return QStringLiteral("deny");
    case RemoteCommand::Case::prompt: return QStringLiteral("prompt");
    case RemoteCommand::Case::interrupt: return QStringLiteral("interrupt");
    case RemoteCommand::Case::setModel: return QStringLiteral("setModel");
    case RemoteCommand::Case::setEffort: return QStringLiteral("setEffort");
    case RemoteCommand::Case::setPermissionMode: return QStringLiteral("setPermissionMode");
    }
    return {};
}

// Compares with the output of toRaw, letter case included: "setModel" is found, "setmodel" is not.
// An empty text matches nothing, since each listed case has a word.
std::optional<RemoteCommand::Case> commandFromRaw(const QString &raw)
{
    using C = RemoteCommand::Case;
    // A new command has to be added to this list as well as to toRaw; otherwise it could be
    // written but not read.
    for (C c : {C::approve, C::deny, C::prompt, C::interrupt, C::setModel, C::setEffort, C::setPermissionMode})
        if (toRaw(c) == raw)
            return c;
    return std::nullopt;
}

} // namespace RemoteModels

QJsonObject toJson(const RemoteSession &s)
{
    QJsonObject o{{QStringLiteral("id"), s.id},
                  {QStringLiteral("title"), s.title},
                  {QStringLiteral("project"), s.project},
                  {QStringLiteral("projectID"), s.projectID},
                  {QStringLiteral("projectTint"), s.projectTint},
                  {QStringLiteral("kind"), RemoteModels::toRaw(s.kind)},
                  {QStringLiteral("status"), RemoteModels::toRaw(s.status)},
                  {QStringLiteral("needsAttention"), s.needsAttention},
                  {QStringLiteral("models"), strings(s.models)},
                  {QStringLiteral("efforts"), strings(s.efforts)},
                  {QStringLiteral("permissionModes"), strings(s.permissionModes)},
                  {QStringLiteral("lastActivity"), isoText(s.lastActivity)}};
    // The current choices are optional, unlike the lists of possible choices above, which are
    // written even when empty.
    putOptional(o, "model", s.model);
    putOptional(o, "effort", s.effort);
    putOptional(o, "permissionMode", s.permissionMode);
    putOptional(o, "question", s.question);
    // A known 0 percent is written; only an unknown value drops the key.
    if (s.contextPercent)
        o.insert(QStringLiteral("contextPercent"), *s.contextPercent);
    return o;
}

QJsonObject toJson(const RemoteQuota &q)
{
    QJsonObject o{{QStringLiteral("id"), q.id}, {QStringLiteral("label"), q.label},
                  {QStringLiteral("percent"), q.percent}};
    // Without a reset time the key is absent rather than an empty date.
    if (q.resetsAt)
        o.insert(QStringLiteral("resetsAt"), isoText(*q.resetsAt));
    return o;
}

QJsonObject toJson(const RemoteSnapshot &snapshot)
{
    // The arrays keep the order of the snapshot's vectors, so any sorting has to happen before
    // this call.
    QJsonArray sessions;
    for (const auto &s : snapshot.sessions)
        sessions.append(toJson(s));
    QJsonArray quotas;
    for (const auto &q : snapshot.quotas)
        quotas.append(toJson(q));
    return {{QStringLiteral("revision"), snapshot.revision},
            {QStringLiteral("generatedAt"), isoText(snapshot.generatedAt)},
            {QStringLiteral("sessions"), sessions},
            {QStringLiteral("quotas"), quotas}};
}

QJsonObject toJson(const RemoteFeedEntry &e)
{
    QJsonObject o{{QStringLiteral("id"), e.id}, {QStringLiteral("role"), RemoteModels::toRaw(e.role)},
                  {QStringLiteral("text"), e.text}};
    putOptional(o, "tool", e.tool);
    putOptional(o, "target", e.target);
    if (e.at)
        o.insert(QStringLiteral("at"), isoText(*e.at));
    return o;
}

// Carries both the entries and the lines of the screen; either may be an empty array, and the
// reader decides by that what there is to show.
QJsonObject toJson(const RemoteFeed &feed)
{
    QJsonArray entries;
    for (const auto &e : feed.entries)
        entries.append(toJson(e));
    return {{QStringLiteral("session"), feed.session},
            {QStringLiteral("revision"), feed.revision},
            {QStringLiteral("entries"), entries},
            {QStringLiteral("screen"), strings(feed.screen)}};
}

QJsonObject toJson(const RemoteCommand &command)
{
    QJsonObject o{{QStringLiteral("command"), RemoteModels::toRaw(command.value)},
                  {QStringLiteral("session"), command.sessionID}};
    // Commands such as approve and interrupt carry no text, so their objects hold just the command
    // and the session.
    if (!command.text.isEmpty())
        o.insert(QStringLiteral("text"), command.text);
    return o;
}

// Checks the shape only: whether the session exists or the text names a usable model is left to
// the caller. Unknown keys are ignored.
std::optional<RemoteCommand> remoteCommandFromJson(const QJsonObject &object)
{
    // A missing or non-string command reads as an empty text here, which commandFromRaw turns into
    // none.
    const auto value = RemoteModels::commandFromRaw(object.value(QLatin1String("command")).toString());
    const QJsonValue session = object.value(QLatin1String("session"));
    if (!value || !session.isString())
        return std::nullopt;
    RemoteCommand command{*value, session.toString(), {}};
    // The cases that mean nothing without a text; a new command with an argument belongs here too,
    // or its text would be dropped.
    const bool needsText = *value == RemoteCommand::Case::prompt || *value == RemoteCommand::Case::setModel
                           || *value == RemoteCommand::Case::setEffort
                           || *value == RemoteCommand::Case::setPermissionMode;
    if (needsText) {
        const QJsonValue text = object.value(QLatin1String("text"));
        // Only the type is tested: "text": "" is accepted, while a number or a missing key rejects
        // the whole command. For approve, deny and interrupt a text that was sent is not read, so
        // it stays empty.
        if (!text.isString())
            return std::nullopt;
        command.text = text.toString();
    }
    return command;
}

} // namespace kavrit
