#pragma once

#include "core/chat/ChatHistorySegment.h"
#include "core/shell/SessionModels.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// One session that was running when the workspace was saved: enough to start it again.
struct RestorableSession {
    std::optional<QUuid> sessionID;
    SessionKind kind = SessionKind::shell;
    QString title;
    std::optional<QString> command;
    std::optional<qint64> tintIndex;
    double fontSize = 13;
    std::optional<qint64> visibleSlot;
    std::optional<QUuid> customAgentID;
    std::optional<QString> workingDirectory;
    // It talked to its agent through a chat surface: it comes back as a chat, never as a
    // terminal running the resume command, even when no chat surface names it any more.
    bool chat = false;
    // The terminal tab whose tree `visibleSlot` counts in. Files written before it was kept
    // lack it: the slot then counts in the project's terminal tab, as it did.
    std::optional<QUuid> visibleSurface = std::nullopt;
    // A chat whose last turn failed: the CLI's words, so it comes back failed and says why.
    std::optional<QString> failure = std::nullopt;

    bool operator==(const RestorableSession &) const = default;
};

// "kind", "title" and "fontSize" required; the others only when present ("chat" only when
// true). Strict: an unknown
// kind or a value of the wrong type fails the entry.
QJsonObject toJson(const RestorableSession &session);
std::optional<RestorableSession> restorableSessionFromJson(const QJsonValue &json);

// How a saved session starts again.
struct RestoreLaunch {
    SessionKind kind = SessionKind::shell;
    std::optional<QString> command;
    QString title;
    QString folder;

    bool operator==(const RestoreLaunch &) const = default;
};

// A preset still there (its command given) makes a custom session running the preset's
// command; a custom session whose preset is gone runs its saved command as a service. The
// saved folder when it still exists, else the project's. The saved title, else the preset's.
RestoreLaunch restoreLaunch(const RestorableSession &saved, const std::optional<QString> &presetCommand,
                            const QString &presetName, const QString &projectPath, bool savedFolderExists);

// A chat surface's history with one more segment for a transcript (provider = the kind's raw
// value, at = now), keeping the newest 12; none when the history lists that transcript already.
std::optional<std::vector<ChatHistorySegment>>
addingHistorySegment(const std::optional<std::vector<ChatHistorySegment>> &history, const QString &transcriptPath,
                     SessionKind kind);

} // namespace kavrit
