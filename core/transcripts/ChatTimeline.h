#pragma once

#include "core/chat/ChatModelMark.h"
#include "core/chat/ChatNote.h"
#include "core/transcripts/TranscriptFeed.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kavrit {

namespace ChatTabTitle {
// A title from a sent prompt: always for the first prompt or a slash command, else only when
// longer than 15 characters.
std::optional<QString> title(const QString &text, bool isFirst);
} // namespace ChatTabTitle

namespace ChatTimeline {
using Label = std::function<QString(const ChatModelMark &)>;
// Archived then current rows, with a notice for each model switch and note placed by time.
std::vector<TranscriptFeed::Entry> merge(const std::vector<TranscriptFeed::Entry> &archived,
                                         const std::vector<TranscriptFeed::Entry> &current,
                                         const std::vector<ChatModelMark> &marks, const std::vector<ChatNote> &notes,
                                         const Label &label);
// "kavrit-model-" or "kavrit-note-" and the time in seconds as the shortest exact decimal.
QString rowID(const char *prefix, const QDateTime &at);
} // namespace ChatTimeline

namespace ChatTranscriptExport {
QString markdown(const std::vector<TranscriptFeed::Entry> &rows, const QString &userLabel, const QString &assistantLabel);
} // namespace ChatTranscriptExport


} // namespace kavrit
