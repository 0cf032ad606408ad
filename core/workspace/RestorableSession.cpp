/*
 * Saves a session as JSON, reads it back and works out how to start it again; it also extends the
 * bounded list of chat transcripts. Optional fields are written only when set; on reading, absent
 * or null means unset, while a wrong type rejects the whole session. Launch data is chosen from
 * the saved session, an optional preset and the project folder.
 */
#include "core/workspace/RestorableSession.h"

#include "core/base/WorkspaceJson.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace {

// A JSON number that holds a whole number.
std::optional<qint64> integerFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Doubles hold whole numbers exactly up to 2^53, about 9.007e15, so the bound keeps the cast
    // exact and in range. 3.0 gives 3, while 3.5 gives none.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Absent or null is fine; any other value must be of the wanted type.
template <typename T, typename Read>
bool readOptional(const QJsonObject &object, const char *key, std::optional<T> &out, Read read)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Succeeds without touching out, so the field keeps its default.
    if (value.isUndefined() || value.isNull())
        return true;
    auto parsed = read(value);
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

std::optional<QString> stringFrom(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

constexpr std::size_t chatHistoryLimit = 12;

} // namespace

std::optional<std::vector<ChatHistorySegment>>
addingHistorySegment(const std::optional<std::vector<ChatHistorySegment>> &history, const QString &transcriptPath,
                     SessionKind kind)
{
    std::vector<ChatHistorySegment> segments = history.value_or(std::vector<ChatHistorySegment>{});
    // None tells the caller that the path is already listed, under whatever kind, and that there
    // is no new list to store.
    if (std::any_of(segments.begin(), segments.end(),
                    [&](const ChatHistorySegment &s) { return s.transcriptPath == transcriptPath; }))
        return std::nullopt;
    segments.push_back({transcriptPath, SessionKinds::toRaw(kind), QDateTime::currentDateTimeUtc()});
    // New segments go to the end, so the cut takes from the front: 13 segments lose the first one.
    // A path dropped this way can be added again later.
    if (segments.size() > chatHistoryLimit)
        segments.erase(segments.begin(), segments.end() - static_cast<std::ptrdiff_t>(chatHistoryLimit));
    return segments;
}

QJsonObject toJson(const RestorableSession &s)
{
    QJsonObject o;
    if (s.sessionID)
        o.insert(QStringLiteral("sessionID"), WorkspaceJson::uuidText(*s.sessionID));
    o.insert(QStringLiteral("kind"), SessionKinds::toRaw(s.kind));
    o.insert(QStringLiteral("title"), s.title);
    if (s.command)
        o.insert(QStringLiteral("command"), *s.command);
    if (s.tintIndex)
        o.insert(QStringLiteral("tintIndex"), static_cast<double>(*s.tintIndex));
    o.insert(QStringLiteral("fontSize"), s.fontSize);
    if (s.visibleSlot)
        o.insert(QStringLiteral("visibleSlot"), static_cast<double>(*s.visibleSlot));
    if (s.visibleSurface)
        o.insert(QStringLiteral("visibleSurface"), WorkspaceJson::uuidText(*s.visibleSurface));
    if (s.customAgentID)
        o.insert(QStringLiteral("customAgentID"), WorkspaceJson::uuidText(*s.customAgentID));
    if (s.workingDirectory)
        o.insert(QStringLiteral("workingDirectory"), *s.workingDirectory);
    // Written only when true; reading takes a missing key as false.
    if (s.chat)
        o.insert(QStringLiteral("chat"), true);
    if (s.failure)
        o.insert(QStringLiteral("failure"), *s.failure);
    return o;
}

std::optional<RestorableSession> restorableSessionFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    RestorableSession s;
    const auto kind = SessionKinds::fromRaw(o.value(QLatin1String("kind")).toString());
    const QJsonValue title = o.value(QLatin1String("title"));
    const QJsonValue fontSize = o.value(QLatin1String("fontSize"));
    // toString() makes an empty string of a kind that is no string, so the type is tested as well
    // as the name.
    if (!o.value(QLatin1String("kind")).isString() || !kind || !title.isString() || !fontSize.isDouble())
        return std::nullopt;
    s.kind = *kind;
    s.title = title.toString();
    s.fontSize = fontSize.toDouble();
    // Stops at the first field of a wrong type; the half-filled session is then dropped below. A
    // tintIndex of 2.5 rejects the session, a null one just stays unset.
    const bool ok = readOptional(o, "sessionID", s.sessionID, WorkspaceJson::uuidFromJson)
                    && readOptional(o, "command", s.command, stringFrom)
                    && readOptional(o, "tintIndex", s.tintIndex, integerFrom)
                    && readOptional(o, "visibleSlot", s.visibleSlot, integerFrom)
                    && readOptional(o, "visibleSurface", s.visibleSurface, WorkspaceJson::uuidFromJson)
                    && readOptional(o, "customAgentID", s.customAgentID, WorkspaceJson::uuidFromJson)
                    && readOptional(o, "workingDirectory", s.workingDirectory, stringFrom)
                    && readOptional(o, "failure", s.failure, stringFrom);
    // The field is a plain bool, so it is read through an optional first.
    std::optional<bool> chat;
    const auto boolFrom = [](const QJsonValue &v) { return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt; };
    if (!ok || !readOptional(o, "chat", chat, boolFrom))
        return std::nullopt;
    s.chat = chat.value_or(false);
    return s;
}

RestoreLaunch restoreLaunch(const RestorableSession &saved, const std::optional<QString> &presetCommand,
                            const QString &presetName, const QString &projectPath, bool savedFolderExists)
{
    RestoreLaunch launch;
    if (presetCommand) {
        launch.kind = SessionKind::custom;
        launch.command = presetCommand;
    } else {
        // Without a preset command, a saved custom session starts as a service with its saved
        // command; other kinds stay as they are.
        launch.kind = saved.kind == SessionKind::custom ? SessionKind::service : saved.kind;
        launch.command = saved.command;
    }
    // The preset's name stands in for an empty title only when there is a preset command;
    // otherwise the title stays empty.
    launch.title = !saved.title.isEmpty() ? saved.title : presetCommand ? presetName : QString();
    // The saved folder needs both a stored path and the caller's word that it exists; failing
    // either, the project folder is used.
    launch.folder = saved.workingDirectory && savedFolderExists ? *saved.workingDirectory : projectPath;
    return launch;
}

} // namespace kavrit
