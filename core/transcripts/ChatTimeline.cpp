/*
 * Derives tab titles from prompts, weaves notices for model switches and notes into the chat rows
 * by time, and writes rows out as Markdown. `merge` takes its notice ids from `rowID`, and the
 * notices it makes are ordinary entries, so the export prints them like other notices.
 */
#include "core/transcripts/ChatTimeline.h"

#include "core/base/TabTitleClean.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/transcripts/TranscriptText.h"
#include "core/transcripts/TranscriptTitles.h"

#include <algorithm>
#include <charconv>

namespace kavrit {
namespace T = TranscriptText;
using TranscriptFeed::Entry;
using TranscriptFeed::Role;

std::optional<QString> ChatTabTitle::title(const QString &text, bool isFirst)
{
    // Unwrapped from the outside in: the request carried by a handoff may itself be an envelope,
    // so the handoff has to be opened first.
    QString request = text;
    if (const auto handoff = ConversationHandoff::unpack(request))
        request = handoff->currentRequest;
    if (const auto envelope = ChatPromptEnvelope::decodePayload(request))
        request = envelope->message;
    const auto cleaned = TabTitle::clean(request);
    if (!cleaned)
        return std::nullopt;
    if (cleaned->startsWith(u'/') || isFirst)
        return cleaned;
    if (T::characterCount(*cleaned) > 15)
        return cleaned;
    return std::nullopt;
}

// The id depends on the prefix and the time alone, so merging the same marks again gives the same
// ids.
QString ChatTimeline::rowID(const char *prefix, const QDateTime &at)
{
    const double seconds = static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    QString number = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole seconds get a decimal part: 1772366400 becomes "1772366400.0". `to_chars` picks the
    // exponent form when that is shorter, as in "2e+09" for 2000000000, and such a number stays as
    // it is.
    if (!number.contains(u'.') && !number.contains(u'e'))
        number += QStringLiteral(".0");
    return QString::fromLatin1(prefix) + number;
}

std::vector<Entry> ChatTimeline::merge(const std::vector<Entry> &archived, const std::vector<Entry> &current,
                                       const std::vector<ChatModelMark> &marks, const std::vector<ChatNote> &notes,
                                       const Label &label)
{
    std::vector<Entry> base = archived;
    base.insert(base.end(), current.begin(), current.end());
    if (marks.empty() && notes.empty())
        return base;
    std::vector<Entry> pending;
    // Without a label function the notice shows the mark's `to` text.
    for (const ChatModelMark &m : marks)
        pending.push_back({rowID("kavrit-model-", m.at), Role::notice, label ? label(m) : m.to, {}, {}, {}, m.at});
    for (const ChatNote &n : notes)
        pending.push_back({rowID("kavrit-note-", n.at), Role::notice, n.text, {}, {}, {}, n.at});
    // Every pending entry was given a time above, so reading `at` is valid here. At equal times
    // model marks stay ahead of notes, because they were added first.
    std::stable_sort(pending.begin(), pending.end(), [](const Entry &a, const Entry &b) { return *a.at < *b.at; });
    std::vector<Entry> out;
    out.reserve(base.size() + pending.size());
    size_t next = 0;
    for (const Entry &row : base) {
        // A row without a time pulls no notice in. With rows at 10, none and 20, a notice at 15
        // lands after the untimed row and before 20; a notice at exactly 20 also goes before that
        // row.
        if (row.at) {
            while (next < pending.size() && *pending[next].at <= *row.at)
                out.push_back(pending[next++]);
        }
        out.push_back(row);
    }
    // Notices later than the last timed row close the list.
    while (next < pending.size())
        out.push_back(pending[next++]);
    return out;
}

QString ChatTranscriptExport::markdown(const std::vector<Entry> &rows, const QString &userLabel,
                                       const QString &assistantLabel)
{
    QStringList blocks;
    for (const Entry &row : rows) {
        const QString text = T::trimmedWhite(row.text);
        if (text.isEmpty())
            continue;
        switch (row.role) {
        case Role::user: blocks.append(QStringLiteral("## ") + userLabel + QStringLiteral("\n\n") + text); break;
        case Role::assistant: blocks.append(QStringLiteral("## ") + assistantLabel + QStringLiteral("\n\n") + text); break;
        case Role::notice: blocks.append(u'_' + text + u'_'); break;
        // Tool calls, errors and thinking are left out of the export.
        case Role::tool:
        case Role::error:
        case Role::thinking: break;
        }
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace kavrit
