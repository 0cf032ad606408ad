/*
 * Converts a tab descriptor, and a saved tab with its pane tree and focused pane, to JSON and
 * back. Reading is all or nothing: one malformed field or list element makes the whole result
 * empty, while an absent optional field takes its default. savedSurfaceFromJson builds on
 * surfaceMetaFromJson and the pane tree's reader, so a failure in either fails the saved tab.
 */
#include "core/workspace/SurfaceMeta.h"

#include "core/workspace/SavedSurface.h"
#include "core/base/WorkspaceJson.h"

#include <QJsonArray>

namespace kavrit {

namespace {

using WorkspaceJson::isAbsent;
using WorkspaceJson::readOptionalText;

// Fails only on a present value that is not a boolean, leaving out untouched. Nothing is
// converted: the number 1 or the text "true" fails.
bool readBool(const QJsonObject &object, QStringView key, bool fallback, bool &out)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) {
        out = fallback;
        return true;
    }
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

// An absent list succeeds and leaves out as it was, so callers pass an optional that is still
// empty. Items gather in a local vector and are stored once all have decoded; a bad third element
// therefore never leaves a list of two behind.
template <typename T, typename Decode>
bool readOptionalList(const QJsonObject &object, QStringView key, const Decode &decode,
                      std::optional<std::vector<T>> &out)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isArray())
        return false;
    std::vector<T> items;
    for (const QJsonValue &element : value.toArray()) {
        auto item = decode(element);
        if (!item)
            return false;
        items.push_back(std::move(*item));
    }
    out = std::move(items);
    return true;
}

// Keeps the order, which matters for lists stored oldest first. The element type selects the
// toJson overload.
template <typename T>
QJsonArray listToJson(const std::vector<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(toJson(item));
    return array;
}

} // namespace

QJsonObject toJson(const SurfaceMeta &meta)
{
    QJsonObject object;
    object.insert(u"id", WorkspaceJson::uuidText(meta.id));
    object.insert(u"kind", SurfaceKinds::toRaw(meta.kind));
    object.insert(u"title", meta.title);
    // Absent optionals write no key. An empty list is still written, as [], so it stays distinct
    // from an absent one after reading back.
    if (meta.payload)
        object.insert(u"payload", *meta.payload);
    object.insert(u"isPreview", meta.isPreview);
    object.insert(u"isAutoTitle", meta.isAutoTitle);
    if (meta.worktreePath)
        object.insert(u"worktreePath", *meta.worktreePath);
    if (meta.worktreeBranch)
        object.insert(u"worktreeBranch", *meta.worktreeBranch);
    if (meta.chatHistory)
        object.insert(u"chatHistory", listToJson(*meta.chatHistory));
    if (meta.chatModelMarks)
        object.insert(u"chatModelMarks", listToJson(*meta.chatModelMarks));
    if (meta.chatNotes)
        object.insert(u"chatNotes", listToJson(*meta.chatNotes));
    return object;
}

std::optional<SurfaceMeta> surfaceMetaFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();

    SurfaceMeta meta;
    const auto id = WorkspaceJson::uuidFromJson(object.value(u"id"));
    const QJsonValue kindValue = object.value(u"kind");
    // A kind that fromRaw does not know, even by case alone such as "Chat", fails the descriptor
    // instead of falling back to terminal.
    const auto kind = kindValue.isString() ? SurfaceKinds::fromRaw(kindValue.toString()) : std::nullopt;
    const QJsonValue titleValue = object.value(u"title");
    if (!id || !kind || !titleValue.isString())
        return std::nullopt;
    meta.id = *id;
    meta.kind = *kind;
    meta.title = titleValue.toString();

    // The chain stops at the first failure and leaves meta partly filled, which is why it is
    // returned only when every read succeeded. The two boolean fallbacks match the member defaults
    // of SurfaceMeta, so keep them in step.
    const bool ok = readOptionalText(object.value(u"payload"), meta.payload)
        && readBool(object, u"isPreview", false, meta.isPreview)
        && readBool(object, u"isAutoTitle", true, meta.isAutoTitle)
        && readOptionalText(object.value(u"worktreePath"), meta.worktreePath)
        && readOptionalText(object.value(u"worktreeBranch"), meta.worktreeBranch)
        && readOptionalList(object, u"chatHistory", chatHistorySegmentFromJson, meta.chatHistory)
        && readOptionalList(object, u"chatModelMarks", chatModelMarkFromJson, meta.chatModelMarks)
        && readOptionalList(object, u"chatNotes", chatNoteFromJson, meta.chatNotes);
    if (!ok)
        return std::nullopt;
    return meta;
}

QJsonObject toJson(const SavedSurface &surface)
{
    QJsonObject object;
    object.insert(u"meta", toJson(surface.meta));
    object.insert(u"node", toJson(surface.node));
    if (surface.focusedPane)
        object.insert(u"focusedPane", WorkspaceJson::uuidText(*surface.focusedPane));
    return object;
}

std::optional<SavedSurface> savedSurfaceFromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    auto meta = surfaceMetaFromJson(object.value(u"meta"));
    auto node = paneNodeFromJson(object.value(u"node"));
    if (!meta || !node)
        return std::nullopt;
    // The id is not compared with the leaves of node here; WorkspaceState::focusedLeaf ignores a
    // focus that is not a leaf.
    std::optional<QUuid> focused;
    if (!WorkspaceJson::readOptionalUuid(object.value(u"focusedPane"), focused))
        return std::nullopt;
    return SavedSurface{std::move(*meta), std::move(*node), focused};
}

} // namespace kavrit
