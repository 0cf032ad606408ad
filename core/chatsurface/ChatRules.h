#pragma once

#include "core/chat/ChatMode.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrit::ChatRules {

// ---- composer

// The draft with its last "@" and what follows replaced by the mention and one blank; the
// draft unchanged when it has no "@".
QString insertMention(const QString &draft, const QString &mention);
// Appends the path unless it is already there; false when nothing changed.
bool addAttachment(QStringList &attachments, const QString &path);
// How many leading characters of a draft to colour as a slash command.
qsizetype commandHighlightLength(qsizetype textLength, qsizetype commandLength);

// The keys the composer takes before its text editor does.
enum class ComposerKey { up, down, ret, escape, pasteImage };
// Arrow up, arrow down, Return and Escape without Shift, Ctrl, Alt or Meta; the paste
// shortcut (Ctrl+V) alone. Anything else (Shift+Return, Ctrl+Shift+V, ...) passes through.
std::optional<ComposerKey> composerKey(int qtKey, Qt::KeyboardModifiers modifiers);

// ---- thread

// A notice code's text key and its argument: "context_compacted", "turn_aborted" and
// "turn_aborted: <reason>"; none for codes shown as they are.
struct NoticeText {
    QString key;
    std::optional<QString> argument;
    bool operator==(const NoticeText &) const = default;
};
std::optional<NoticeText> noticeText(const QString &code);

// The id -> item map of a list of items with an `id`, later items winning.
template <typename T>
QHash<QString, T> indexByID(const std::vector<T> &items)
{
    QHash<QString, T> out;
    out.reserve(qsizetype(items.size()));
    for (const T &item : items)
        out.insert(item.id, item);
    return out;
}

// At the end of a scrolled thread: within 48 points of it, or content that fits.
inline constexpr double scrollBottomBand = 48;
bool isAtBottom(double distanceToEnd, double contentHeight, double viewHeight);

// ---- question cards and model picker

using Picks = QHash<QString, QSet<QString>>;
// The question's picks after a click on an option (multiple choice toggles it; single choice
// selects it, or clears it when it was the pick). An empty set is stored, not removed.
QSet<QString> togglePick(Picks &picks, const QString &question, const QString &option, bool multiSelect);
// A card of exactly one single-choice question sends at once when the click left a pick and
// the free-form answer is empty (a blank counts as text).
bool submitsAtOnce(int questionCount, bool multiSelect, const QSet<QString> &picks, const QString &freeform);
// A model choice matches when its label, its model id or its provider contains the query,
// ignoring case; an empty query matches nothing.
bool modelChoiceMatches(const QString &label, const std::optional<QString> &model, const QString &provider,
                        const QString &query);

// ---- choice popover

// Indices of the titles that contain the query ignoring case; all of them for an empty query.
std::vector<int> filterTitles(const QStringList &titles, const QString &query);
int highlightDown(int highlighted, int count);
int highlightUp(int highlighted);
// The index Return chooses, or none when the highlight is outside the list.
std::optional<int> returnIndex(int highlighted, int count);

// ---- labels

struct LabelKeys {
    QString titleKey;   // empty: show the value itself
    QString bodyKey;    // empty: no description
    QString symbol;
    bool operator==(const LabelKeys &) const = default;
};
LabelKeys chatModeKeys(ChatMode mode);
LabelKeys effortKeys(const QString &level);
LabelKeys approvalKeys(const QString &mode);

enum class PermissionTint { warning, plan, primary };
PermissionTint permissionTint(const QString &mode);

// ---- attachment thumbnails

// QuickLook-style representation sets: icon 1, low-quality thumbnail 2, thumbnail 4.
inline constexpr quint64 iconRepresentation = 1;
inline constexpr quint64 previewRepresentations = 6;
inline constexpr quint64 allRepresentations = ~quint64(0);
inline constexpr qint64 thumbnailCacheCost = 48 * 1024 * 1024;
inline constexpr int thumbnailCacheCount = 32;
// "path|WxH|scale|set" with the sizes rounded up and the scale to the nearest whole number.
QString thumbnailKey(const QString &path, double width, double height, double scale, quint64 representations);
// Four bytes per device pixel of the requested size; a scale below 1 counts as 1.
qint64 thumbnailCost(double width, double height, double scale);

} // namespace kavrit::ChatRules
