/*
 * Decides small questions of the chat's composer, thread, pickers and thumbnails from plain
 * values. Nothing here keeps state between calls: the attachment list and the picks belong to the
 * caller and are changed in place, while the other functions just return an answer. The list
 * helpers work on positions: filterTitles gives the rows, the highlight steps move within their
 * count, and returnIndex checks the result before it is used.
 */
#include "core/chatsurface/ChatRules.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace kavrit::ChatRules {

QString insertMention(const QString &draft, const QString &mention)
{
    // Walk back by whole characters so an "@" inside a cluster is never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, draft);
    finder.toEnd();
    qsizetype end = draft.size();
    while (finder.toPreviousBoundary() >= 0) {
        // The cluster between the two boundaries must be exactly "@", so one joined with a
        // combining mark is passed over. In "hi @bo" the walk passes "o" and "b", stops at 3 and
        // keeps "hi ".
        const qsizetype start = finder.position();
        if (QStringView(draft).mid(start, end - start) == u"@")
            return draft.left(start) + mention + u' ';
        end = start;
    }
    return draft;
}

bool addAttachment(QStringList &attachments, const QString &path)
{
    if (attachments.contains(path))
        return false;
    attachments.append(path);
    return true;
}

qsizetype commandHighlightLength(qsizetype textLength, qsizetype commandLength)
{
    // A length below 1 means no command. The minimum keeps the range inside the draft: 3
    // characters typed of an 8-character command colour 3.
    return commandLength < 1 ? 0 : std::min(textLength, commandLength);
}

std::optional<ComposerKey> composerKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Other flags, such as the keypad one that some platforms set on arrow keys, are dropped here;
    // otherwise those arrows would fail the comparison with NoModifier.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (relevant == Qt::NoModifier) {
        switch (qtKey) {
        case Qt::Key_Up: return ComposerKey::up;
        case Qt::Key_Down: return ComposerKey::down;
        case Qt::Key_Return: return ComposerKey::ret;
        case Qt::Key_Escape: return ComposerKey::escape;
        default: return std::nullopt;
        }
    }
    if (relevant == Qt::ControlModifier && qtKey == Qt::Key_V)
        return ComposerKey::pasteImage;
    return std::nullopt;
}

std::optional<NoticeText> noticeText(const QString &code)
{
    static const QString abortedPrefix = QStringLiteral("turn_aborted: ");
    if (code == QLatin1String("context_compacted"))
        return NoticeText{QStringLiteral("shell.chat.notice.compacted"), std::nullopt};
    // "interrupted" is codex's reason for any stop: the notice says it already.
    if (code == QLatin1String("turn_aborted") || code == QLatin1String("turn_aborted: interrupted"))
        return NoticeText{QStringLiteral("shell.chat.notice.aborted"), std::nullopt};
    if (code.startsWith(abortedPrefix))
        return NoticeText{QStringLiteral("shell.chat.notice.abortedReason"), code.mid(abortedPrefix.size())};
    return std::nullopt;
}

bool isAtBottom(double distanceToEnd, double contentHeight, double viewHeight)
{
    // The extra 1 absorbs fractional layout sizes: content of 600.5 in a view of 600 counts as
    // fitting, whatever the distance says.
    return distanceToEnd <= scrollBottomBand || contentHeight <= viewHeight + 1;
}

QSet<QString> togglePick(Picks &picks, const QString &question, const QString &option, bool multiSelect)
{
    // This is a copy, empty for a question not seen before, so the change takes effect only
    // through the insert at the end.
    QSet<QString> set = picks.value(question);
    if (multiSelect) {
        // remove() reports whether the option was there, so one lookup both clears a pick and
        // tells when to add it.
        if (!set.remove(option))
            set.insert(option);
    } else {
        // Building a new set drops the earlier pick, which keeps a single-choice question at one
        // option or none.
        set = set.contains(option) ? QSet<QString>() : QSet<QString>{option};
    }
    picks.insert(question, set);
    return set;
}

bool submitsAtOnce(int questionCount, bool multiSelect, const QSet<QString> &picks, const QString &freeform)
{
    return questionCount == 1 && !multiSelect && !picks.isEmpty() && freeform.isEmpty();
}

bool modelChoiceMatches(const QString &label, const std::optional<QString> &model, const QString &provider,
                        const QString &query)
{
    if (query.isEmpty())
        return false;
    return label.contains(query, Qt::CaseInsensitive) || (model && model->contains(query, Qt::CaseInsensitive))
           || provider.contains(query, Qt::CaseInsensitive);
}

std::vector<int> filterTitles(const QStringList &titles, const QString &query)
{
    std::vector<int> out;
    for (int i = 0; i < titles.size(); ++i) {
        if (query.isEmpty() || titles[i].contains(query, Qt::CaseInsensitive))
            out.push_back(i);
    }
    return out;
}

// Stops at the last row instead of wrapping: with 3 rows, 2 stays 2. With no rows the upper bound
// is 0, not -1, and returnIndex then refuses that 0 because it is not below the count.
int highlightDown(int highlighted, int count) { return std::min(highlighted + 1, std::max(0, count - 1)); }
int highlightUp(int highlighted) { return std::max(highlighted - 1, 0); }

std::optional<int> returnIndex(int highlighted, int count)
{
    if (highlighted < 0 || highlighted >= count)
        return std::nullopt;
    return highlighted;
}

LabelKeys chatModeKeys(ChatMode mode)
{
    const QString key = QStringLiteral("chat.mode.") + ChatModes::toRaw(mode);
    switch (mode) {
    case ChatMode::agent: return {key, key + QStringLiteral(".body"), QStringLiteral("infinity")};
    case ChatMode::plan: return {key, key + QStringLiteral(".body"), QStringLiteral("list.bullet.rectangle")};
    case ChatMode::debug: return {key, key + QStringLiteral(".body"), QStringLiteral("ant")};
    case ChatMode::multitask: return {key, key + QStringLiteral(".body"), QStringLiteral("circle.grid.2x2")};
    case ChatMode::ask: return {key, key + QStringLiteral(".body"), QStringLiteral("bubble.left")};
    }
    // Reached only by a value outside the listed modes; it gives empty keys and no symbol.
    return {};
}

LabelKeys effortKeys(const QString &level)
{
    // "ultra" shares the texts of "max". A level not in this table gets empty keys, which tells
    // the view to show the value itself.
    static const QHash<QString, QString> keys{{"off", "effort.off"},       {"low", "effort.low"},
                                              {"medium", "effort.medium"}, {"high", "effort.high"},
                                              {"xhigh", "effort.xhigh"},   {"max", "effort.max"},
                                              {"ultra", "effort.max"}};
    const QString key = keys.value(level);
    if (key.isEmpty())
        return {};
    return LabelKeys{key, key + QStringLiteral(".body"), QString()};
}

LabelKeys approvalKeys(const QString &mode)
{
    static const QHash<QString, std::pair<QString, QString>> table{
        {"default", {"approval.manual", "shield"}},
        {"acceptEdits", {"approval.edits", "pencil"}},
        {"plan", {"approval.plan", "map"}},
        {"bypassPermissions", {"approval.bypass", "bolt.shield"}},
        {"read-only", {"approval.readOnly", "eye"}},
        {"workspace-write", {"approval.workspace", "pencil"}},
        {"danger-full-access", {"approval.full", "bolt.shield"}},
    };
    const auto it = table.constFind(mode);
    // Unlike effortKeys, an unknown mode still gets a symbol, so its row shows the raw value
    // beside a shield.
    if (it == table.cend())
        return LabelKeys{QString(), QString(), QStringLiteral("shield")};
    return LabelKeys{it->first, it->first + QStringLiteral(".body"), it->second};
}

PermissionTint permissionTint(const QString &mode)
{
    // These modes are matched by exact, case-sensitive name; anything not listed here or below,
    // "acceptEdits" for example, gets the primary tint.
    if (mode == QLatin1String("bypassPermissions") || mode == QLatin1String("dontAsk")
        || mode == QLatin1String("danger-full-access"))
        return PermissionTint::warning;
    if (mode == QLatin1String("plan"))
        return PermissionTint::plan;
    return PermissionTint::primary;
}

QString thumbnailKey(const QString &path, double width, double height, double scale, quint64 representations)
{
    // Sizes that round up to the same whole numbers share a key: 99.2 by 50 at scale 2 with set 4
    // ends in "|100x50|2|4".
    return path + u'|' + QString::number(qint64(std::ceil(width))) + u'x' + QString::number(qint64(std::ceil(height)))
           + u'|' + QString::number(qint64(std::round(scale))) + u'|' + QString::number(representations);
}

qint64 thumbnailCost(double width, double height, double scale)
{
    const double s = std::max(1.0, scale);
    // The scale is squared because it applies to both sides, and the fraction is cut after
    // squaring: 1.5 gives 2.25, then 2, so 100 by 50 costs 100 * 50 * 2 * 4 = 40000.
    const qint64 factor = qint64(s * s);
    // The lower bound of 1 gives even an empty size some weight.
    return std::max<qint64>(1, qint64(std::ceil(width)) * qint64(std::ceil(height)) * factor * 4);
}

} // namespace kavrit::ChatRules
