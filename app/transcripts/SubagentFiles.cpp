/*
 * Finds the transcripts that sub-agents write beside a session's main one and turns them into
 * runs, then picks out the steps the main transcript lacks. The two halves meet in the caller,
 * which passes the result of runs() and its own events to extraSteps().
 */
#include "app/transcripts/SubagentFiles.h"

#include "core/transcripts/SubagentTrace.h"
#include "core/transcripts/TranscriptTail.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace kavrit::SubagentFiles {

QString folder(const QString &transcriptPath)
{
    QString base = transcriptPath;
    // The suffix has six characters: "a/b.jsonl" gives "a/b/subagents". A path without it is used
    // whole.
    if (base.endsWith(QLatin1String(".jsonl")))
        base.chop(6);
    return base + QStringLiteral("/subagents");
}

std::vector<AgentRun> runs(const QString &transcriptPath)
{
    const QDir dir(folder(transcriptPath));
    std::vector<AgentRun> found;
    const QStringList names = dir.entryList({QStringLiteral("agent-*.jsonl")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const auto id = SubagentTrace::agentID(name);
        if (!id)
            continue;
        SubagentTrace::Meta meta;
        meta.agentID = *id;
        // The meta file is optional. When it cannot be opened or parsed, the run keeps a Meta that
        // holds just the id; at most 1 MiB of it is read.
        QFile metaFile(dir.filePath(QStringLiteral("agent-") + *id + QStringLiteral(".meta.json")));
        if (metaFile.open(QIODevice::ReadOnly)) {
            if (const auto read = SubagentTrace::meta(QString::fromUtf8(metaFile.read(1 << 20)), *id))
                meta = *read;
        }
        found.push_back(SubagentTrace::run(meta, TranscriptTail::readTailLines(dir.filePath(name), tailBytes)));
    }
    return found;
}

std::vector<ToolEvent> extraSteps(const std::vector<AgentRun> &runs, const std::vector<ToolEvent> &known)
{
    QSet<QString> seen;
    for (const ToolEvent &event : known)
        seen.insert(event.id);
    std::vector<ToolEvent> extra;
    for (const AgentRun &run : runs) {
        for (ToolEvent step : run.steps) {
            if (seen.contains(step.id))
                continue;
            // Recorded at once, so a step that appears in two runs is added once.
            seen.insert(step.id);
            step.isSidechain = true;
            extra.push_back(std::move(step));
        }
    }
    return extra;
}

} // namespace kavrit::SubagentFiles
