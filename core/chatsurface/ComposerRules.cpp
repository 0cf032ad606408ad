/*
 * Turns the composer's draft, attachment list and file tree into the values a view shows and the
 * text that is sent, keeping no state between calls. While the user types, mentionQuery() or
 * commandQuery() cuts a fragment out of the draft, mentionPaths() or commandCandidates() lists the
 * matches for it, and insertingMention() writes a chosen path back. outgoingText() wraps the
 * trimmed draft together with its files. A queued prompt goes the other way through restore(), and
 * rewrapped() later puts the new text back inside the hand-off and briefing of the restored one.
 * The warning functions turn a ComposerWarning into a tone and a localised key with arguments.
 */
#include "core/chatsurface/ComposerRules.h"

#include "core/chat/ChatMode.h"
#include "core/cost/AgentCost.h"
#include "core/git/GitText.h"
#include "core/transcripts/ConversationHandoff.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace kavrit::ComposerRules {
namespace {

// Counts what a reader sees as characters, so a letter with a combining accent counts once however
// many QChars it takes. The finder starts at 0 and each step lands on the end of one cluster, so
// the number of steps is the count.
qsizetype graphemes(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isBlankOrBreak(QChar c) { return c.isSpace(); }

void flattenFiles(const QList<FileNode> &nodes, QList<FileNode> &out)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory)
            flattenFiles(node.children, out);
        else
            out.append(node);
    }
}

} // namespace

int editorHeight(const QString &draft)
{
    qint64 total = 0;
    for (const QString &line : draft.split(u'\n')) {
        // An empty line still takes a row. The division rounds up: 76 characters fill one row, 77
        // take two.
        const qint64 characters = std::max<qint64>(graphemes(line), 1);
        total += std::max<qint64>((characters + charactersPerRow - 1) / charactersPerRow, 1);
    }
    total = std::max<qint64>(total, 1);
    // One row gives 26 and is raised to 36, three rows give 62, and six give 116, which is cut to
    // 112.
    return int(std::clamp<qint64>(total * 18 + 8, 36, 112));
}

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrBreak(text.at(start)))
        ++start;
    while (end > start && isBlankOrBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool hasContent(const QString &draft, const QStringList &attachments)
{
    return !attachments.isEmpty() || !trimmed(draft).isEmpty();
}

std::optional<QString> mentionQuery(const QString &text)
{
    // Only the last "@" is looked at. "see @src" gives "src", "a@b" gives none because the sign
    // stands inside a word, and a lone "@" gives an empty query, which is not the same as none.
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    if (at > 0 && !text.at(at - 1).isSpace())
        return std::nullopt;
    const QString fragment = text.mid(at + 1);
    if (fragment.contains(u' ') || fragment.contains(u'\n'))
        return std::nullopt;
    return fragment;
}

QList<FileNode> mentionCandidates(const QList<FileNode> &roots, const QString &query)
{
    QList<FileNode> files;
    flattenFiles(FileTree::filter(roots, query), files);
    if (files.size() > maxMentions)
        files.resize(maxMentions);
    return files;
}

namespace {
// A folder is stored before its children, so its index is known when they are added and is always
// greater than its parent's; the upward walk in mentionPaths() therefore ends. Parents are indices
// and not pointers because the vector may move its entries as it grows.
void indexNodes(const QList<FileNode> &nodes, int parent, MentionIndex &index)
{
    for (const FileNode &node : nodes) {
        MentionIndex::Entry entry{node.path, GitText::folded(node.name), parent};
        if (node.isDirectory) {
            index.folders.push_back(std::move(entry));
            indexNodes(node.children, int(index.folders.size()) - 1, index);
        } else {
            index.files.push_back(std::move(entry));
        }
    }
}
} // namespace

MentionIndex mentionIndex(const QList<FileNode> &roots)
{
    MentionIndex index;
    indexNodes(roots, -1, index);
    return index;
}

QStringList mentionPaths(const MentionIndex &index, const QString &query)
{
    const QString needle = GitText::folded(query);
    QStringList out;
    // One answer per folder, shared by the files below it: -1 is not known yet, 0 is no match, 1
    // means the folder or one above it matches.
    std::vector<signed char> folderMatch(index.folders.size(), -1);
    const auto folderHolds = [&](int folder) {
        // Walk up until a folder whose answer is known, then fill in the way back down.
        std::vector<int> path;
        bool found = false;
        for (int f = folder; f >= 0; f = index.folders[size_t(f)].parent) {
            if (folderMatch[size_t(f)] >= 0) {
                found = folderMatch[size_t(f)] == 1;
                break;
            }
            if (index.folders[size_t(f)].foldedName.contains(needle)) {
                found = true;
                path.push_back(f);
                break;
            }
            path.push_back(f);
        }
        // The folders passed on the way share the answer, since a match above holds for what lies
        // below. For a file in src/net and the query "src", net does not match but src does, so
        // both are marked 1 and the next file in net is settled at the first step.
        for (int f : path)
            folderMatch[size_t(f)] = found ? 1 : 0;
        return found;
    };
    for (const MentionIndex::Entry &file : index.files) {
        // The file's own name is tested before its folders, so the walk up runs only when the name
        // does not match.
        if (needle.isEmpty() || file.foldedName.contains(needle) || (file.parent >= 0 && folderHolds(file.parent)))
            out.append(file.path);
        if (out.size() == maxMentions)
            break;
    }
    return out;
}

QString insertingMention(const QString &draft, const QString &path)
{
    const qsizetype at = draft.lastIndexOf(u'@');
    if (at < 0)
        return draft;
    // The "@" goes too: "see @ma" with the path "src/main.cpp" becomes "see src/main.cpp ". The
    // same last "@" is used as in mentionQuery(), so the replaced part is the fragment that was
    // searched for.
    return draft.left(at) + path + u' ';
}

std::optional<QString> commandQuery(const QString &text, const QStringList &available)
{
    if (!text.startsWith(u'/') || available.isEmpty())
        return std::nullopt;
    // A lone "/" gives an empty query, for which commandCandidates() offers the first commands in
    // their given order.
    const QString fragment = text.mid(1);
    if (fragment.contains(u' ') || fragment.contains(u'\n'))
        return std::nullopt;
    return fragment;
}

QStringList commandCandidates(const QStringList &available, const QString &query)
{
    QStringList out;
    if (query.isEmpty()) {
        out = available;
    } else {
        const QString q = query.toLower();
        QStringList containing;
        for (const QString &command : available) {
            const QString lower = command.toLower();
            if (lower.startsWith(q))
                out.append(command);
            else if (lower.contains(q))
                containing.append(command);
        }
        // Appended before the list is cut, so prefix matches push the others out. "re" over
        // review, compare, resume gives review, resume, compare.
        out += containing;
    }
    if (out.size() > maxCommands)
        out.resize(maxCommands);
    return out;
}

qsizetype commandLength(const QString &draft, const QStringList &available)
{
    if (!draft.startsWith(u'/'))
        return 0;
    qsizetype end = 1;
    while (end < draft.size() && draft.at(end) != u' ' && draft.at(end) != u'\n')
        ++end;
    const QString word = draft.mid(1, end - 1);
    if (!available.contains(word))
        return 0;
    // Counted in graphemes, not QChars, plus one for the slash: "/plan now" gives 5 when "plan" is
    // available.
    return graphemes(word) + 1;
}

std::optional<int> movedSelection(int selection, int step, int count)
{
    if (count <= 0)
        return std::nullopt;
    // In C++ the remainder of a negative number is negative, so count is added before the second
    // remainder: one step up from 0 in a list of 5 gives -1, then 4.
    return ((selection + step) % count + count) % count;
}

QString folderWithSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

std::vector<ChatPromptEnvelope::Attachment> envelopeAttachments(const QStringList &paths, const QString &projectFolder)
{
    // The closing slash keeps a sibling folder apart: with "/a/b/" the file "/a/bc/x" does not
    // count as inside "/a/b".
    const QString folder = folderWithSlash(projectFolder);
    std::vector<ChatPromptEnvelope::Attachment> out;
    out.reserve(size_t(paths.size()));
    for (const QString &path : paths) {
        const QString shown = path.startsWith(folder) ? path.mid(folder.size()) : path;
        const qsizetype slash = path.lastIndexOf(u'/');
        out.push_back({slash < 0 ? path : path.mid(slash + 1), shown});
    }
    return out;
}

QString outgoingText(const QString &draft, const QStringList &attachments, const QString &projectFolder)
{
    const QString text = trimmed(draft);
    if (attachments.isEmpty())
        return text;
    return ChatPromptEnvelope::wrap(text, envelopeAttachments(attachments, projectFolder));
}

QString visibleRequest(const QString &text)
{
    return ConversationHandoff::visibleRequest(ChatModeBriefing::stripped(text));
}

// Unwraps from the outside in: first the briefing, then the hand-off, then the envelope with the
// files. Each step works on what the one before it left, so the order must stay the reverse of the
// wrapping. Without an envelope the attachment list stays empty.
Restored restore(const QString &queuedText, const QString &projectFolder)
{
    Restored r;
    r.original = queuedText;
    const QString unbriefed = ChatModeBriefing::stripped(queuedText);
    r.visibleText = ConversationHandoff::visibleRequest(unbriefed);
    const auto handoff = ConversationHandoff::unpack(unbriefed);
    r.carriesWrappers = ChatModeBriefing::mode(queuedText).has_value() || handoff.has_value();
    const QString inner = handoff ? handoff->currentRequest : unbriefed;
    if (const auto envelope = ChatPromptEnvelope::unpack(inner)) {
        const QString folder = folderWithSlash(projectFolder);
        for (const auto &a : envelope->attachments) {
            // Reverses the shortening done by envelopeAttachments(), so projectFolder must be the
            // folder the prompt was wrapped with. A path listed twice is taken once.
            const QString path = a.path.startsWith(u'/') ? a.path : folder + a.path;
            if (!r.attachments.contains(path))
                r.attachments.append(path);
        }
    }
    return r;
}

// Builds from the inside out: the hand-off's old messages around the new request, then the
// briefing around both.
QString rewrapped(const Restored &restored, const QString &outgoing)
{
    if (!restored.carriesWrappers)
        return outgoing;
    const QString &original = restored.original;
    const QString unbriefed = ChatModeBriefing::stripped(original);
    QString inner = outgoing;
    if (const auto handoff = ConversationHandoff::unpack(unbriefed))
        inner = ConversationHandoff::wrap(handoff->messages, outgoing);
    // Equal sizes mean that stripping removed nothing, so there was no briefing to put back. It is
    // also left off when carries() turns the new text down.
    if (unbriefed.size() == original.size() || !ChatModeBriefing::carries(outgoing))
        return inner;
    // The briefing block is kept word for word: everything before the request it wrapped.
    const QLatin1String closeTag("</kavrit-mode>");
    // The cut falls after the first closing tag, so one that the request itself quotes further on
    // is not reached.
    return original.left(original.indexOf(closeTag) + closeTag.size()) + u'\n' + inner;
}

QString appendingRestored(const QString &draft, const QString &visible)
{
    return draft.isEmpty() ? visible : draft + u'\n' + visible;
}

std::optional<WarningTone> warningTone(const ComposerWarning &warning)
{
    switch (warning.kind) {
    case ComposerWarning::Kind::quotaExhausted:
    case ComposerWarning::Kind::quotaCritical: return WarningTone::red;
    case ComposerWarning::Kind::quotaWarning:
    case ComposerWarning::Kind::costCeiling:
    case ComposerWarning::Kind::agentNotConnected: return WarningTone::amber;
    case ComposerWarning::Kind::none: break;
    }
    return std::nullopt;
}

int roundedPercent(double percent) { return int(std::round(percent)); }

std::optional<qint64> secondsToReset(const std::optional<QDateTime> &resetsAt, const QDateTime &now)
{
    if (!resetsAt || !resetsAt->isValid() || *resetsAt <= now)
        return std::nullopt;
    // With 20 seconds left the answer is 60, which keeps resetText() from showing zero minutes.
    return std::max<qint64>(now.secsTo(*resetsAt), 60);
}

QString resetText(qint64 seconds, const QLocale &locale)
{
    struct Units {
        const char *day;
        const char *hour;
        const char *minute;
        bool spaced;
    };
    Units units{"d", "h", "m", false};
    switch (locale.language()) {
    case QLocale::French: units = {"j", "h", "min", true}; break;
    case QLocale::Spanish:
    case QLocale::Portuguese: units = {"d", "h", "min", true}; break;
    case QLocale::German: units = {"T.", "Std.", "Min.", true}; break;
    case QLocale::Japanese: units = {"日", "時間", "分", false}; break;
    case QLocale::Chinese: units = {"天", "小时", "分钟", false}; break;
    default: break;
    }
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds % 86400) / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const auto part = [&](qint64 value, const char *unit) {
        return locale.toString(value) + (units.spaced ? QStringLiteral(" ") : QString()) + QString::fromUtf8(unit);
    };
    QStringList parts;
    // From one day on the minutes are dropped: 93,900 seconds is 1 day, 2 hours and 5 minutes and
    // reads "1d 2h" in English. Below a day a zero part is left out, so 3,600 reads "1h", but
    // minutes stay when there are no hours, so the text is never empty.
    if (seconds >= 86400) {
        parts << part(days, units.day);
        if (hours > 0)
            parts << part(hours, units.hour);
    } else {
        const qint64 allHours = seconds / 3600;
        if (allHours > 0)
            parts << part(allHours, units.hour);
        if (minutes > 0 || allHours == 0)
            parts << part(minutes, units.minute);
    }
    return parts.join(u' ');
}

QString costText(double amount, const QLocale &locale)
{
    return AgentCost::format(amount, locale);
}

std::optional<WarningText> warningText(const ComposerWarning &warning, const QString &label, const QDateTime &now,
                                       const QLocale &interfaceLocale, const QLocale &systemLocale)
{
    // None when the warning has no window or its reset is not pending; the callers below then
    // choose the key without a reset time.
    const auto reset = [&]() -> std::optional<QString> {
        if (!warning.window)
            return std::nullopt;
        const auto seconds = secondsToReset(warning.window->resetsAt, now);
        if (!seconds)
            return std::nullopt;
        return resetText(*seconds, interfaceLocale);
    };
    const int percent = warning.window ? roundedPercent(warning.window->percent) : 0;
    switch (warning.kind) {
    case ComposerWarning::Kind::quotaExhausted:
        if (const auto r = reset())
            return WarningText{QStringLiteral("shell.chat.quota.exhaustedReset"), {label, *r}};
        return WarningText{QStringLiteral("shell.chat.quota.exhausted"), {label}};
    case ComposerWarning::Kind::quotaCritical:
        if (const auto r = reset())
            return WarningText{QStringLiteral("shell.chat.quota.criticalReset"), {label, percent, *r}};
        return WarningText{QStringLiteral("shell.chat.quota.critical"), {label, percent}};
    case ComposerWarning::Kind::quotaWarning:
        return WarningText{QStringLiteral("shell.chat.quota.warning"), {label, percent}};
    case ComposerWarning::Kind::costCeiling:
        // Amounts follow the system locale, while reset times follow the language of the
        // interface.
        return WarningText{QStringLiteral("shell.chat.cost.ceiling"),
                           {costText(warning.spent, systemLocale), costText(warning.ceiling, systemLocale)}};
    case ComposerWarning::Kind::agentNotConnected: return WarningText{QStringLiteral("shell.preset.needsAuth"), {}};
    case ComposerWarning::Kind::none: break;
    }
    return std::nullopt;
}

} // namespace kavrit::ComposerRules
