#pragma once

#include "core/chat/ChatHistorySegment.h"
#include "core/chat/ChatModelMark.h"
#include "core/chat/ChatNote.h"
#include "core/workspace/SurfaceKind.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavrit {

// The descriptor of one tab of a project. Equality compares every field; an absent list is
// not equal to an empty one.
struct SurfaceMeta {
    QUuid id;                                   // stable across launches
    SurfaceKind kind = SurfaceKind::terminal;
    QString title;                              // empty: the tab strip derives one
    std::optional<QString> payload;             // kind-specific; a file tab's path
    bool isPreview = false;                     // replaced in place by the next preview
    bool isAutoTitle = true;                    // automatic titles may still replace the title
    std::optional<QString> worktreePath;
    std::optional<QString> worktreeBranch;
    std::optional<std::vector<ChatHistorySegment>> chatHistory;   // oldest first
    std::optional<std::vector<ChatModelMark>> chatModelMarks;     // oldest first
    std::optional<std::vector<ChatNote>> chatNotes;

    bool operator==(const SurfaceMeta &) const = default;
};

// Keys are the field names; optional fields only when present. Reading: "id", "kind" and
// "title" are required; a missing "isPreview" is false, a missing "isAutoTitle" true; null
// reads as missing; a wrong value type fails the descriptor.
QJsonObject toJson(const SurfaceMeta &meta);
std::optional<SurfaceMeta> surfaceMetaFromJson(const QJsonValue &json);

} // namespace kavrit
