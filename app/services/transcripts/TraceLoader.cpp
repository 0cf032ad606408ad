/*
 * Loads the tool events of a transcript on a pool thread and delivers them through loaded() on the
 * GUI thread. load() hands back a ticket at once, and the same ticket comes with the result, so a
 * caller can match them when loads finish out of order.
 */
#include "app/services/transcripts/TraceLoader.h"

#include "app/services/transcripts/SubagentReader.h"
#include "core/transcripts/SubagentTrace.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

namespace kavrit {

TraceLoader::TraceLoader(QObject *parent) : QObject(parent), m_subagents(std::make_shared<SubagentReader>())
{
    qRegisterMetaType<std::vector<ToolEvent>>();
}

TraceLoader::~TraceLoader() = default;

QStringList TraceLoader::tailLines(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // Clamped so that a file shorter than maxBytes is read from its start; a longer one may begin
    // in the middle of a line.
    file.seek(std::max<qint64>(0, size - maxBytes));
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    return QString::fromUtf8(bytes).split(u'\n');
}

ToolTrace::Provider TraceLoader::providerForKind(const QString &kind)
{
    if (kind == QLatin1String("codex"))
        return ToolTrace::Provider::codex;
    if (kind == QLatin1String("gemini"))
        return ToolTrace::Provider::gemini;
    // Any other kind, the empty string included, is treated as claude.
    return ToolTrace::Provider::claude;
}

quint64 TraceLoader::load(const std::optional<QString> &transcript, ToolTrace::Provider provider)
{
    const quint64 ticket = ++m_next;
    QPointer<TraceLoader> self(this);
    // The job holds its own shared reference to the reader, so the reader outlives a loader
    // destroyed in the meantime. Without a transcript the job still reports, with no events.
    QThreadPool::globalInstance()->start([self, ticket, transcript, provider, subagents = m_subagents] {
        std::vector<ToolEvent> events;
        if (transcript) {
            events = ToolTrace::events(tailLines(*transcript, tailBytes), provider);
            // The calls of the sub-agents that the task calls started, read from their own
            // transcripts, join the activity.
            if (provider == ToolTrace::Provider::claude) {
                // Overlapping loads share this reader and wait for one another on its lock.
                const auto runs = subagents->runs(*transcript, SubagentTrace::taskIDs(events));
                for (ToolEvent &step : SubagentTrace::extraSteps(runs, events))
                    events.push_back(std::move(step));
            }
        }
        // Hop back through the application object: the loader may be gone by now, and only
        // the GUI thread may look at the guard.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ticket, events = std::move(events)] {
                if (self)
                    Q_EMIT self->loaded(ticket, events);
            },
            Qt::QueuedConnection);
    });
    return ticket;
}

} // namespace kavrit
