/*
 * Follows background tasks by scanning transcript lines: a launch line adds its id to `open`, and
 * a notification line with a final status takes it out. Lines are judged one by one and nothing is
 * carried between calls, so each line has to arrive whole.
 */
#include "core/transcripts/AsyncTaskLedger.h"

#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptText.h"

namespace kavrit {

void AsyncTaskLedger::ingest(QStringView text)
{
    const QLatin1StringView launch("\"status\":\"async_launched\"");
    const QLatin1StringView idMarker("\"tool_use_id\":\"");
    for (QStringView line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.contains(launch)) {
            const qsizetype at = line.indexOf(idMarker);
            if (at < 0)
                continue;
            const qsizetype start = at + idMarker.size();
            const qsizetype end = line.indexOf(u'"', start);
            const QStringView id = end < 0 ? QStringView() : line.mid(start, end - start);
            // An id without its closing quote ends up empty and is skipped, as is one of 97
            // characters or more.
            if (id.isEmpty() || TranscriptText::characterCount(id) >= 97)
                continue;
            open.insert(id.toString());
        } else if (line.contains(QLatin1String("<task-notification>"))) {
            const auto id = ToolTrace::tagValue(u"tool-use-id", line);
            if (!id)
                continue;
            const auto status = ToolTrace::tagValue(u"status", line);
            // A notification with no status, or with "running", leaves the task open.
            if (status && *status != QLatin1String("running"))
                open.remove(*id);
        }
    }
}

} // namespace kavrit
