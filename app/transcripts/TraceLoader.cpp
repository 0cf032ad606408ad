/*
 * Reads a transcript on a pool thread, merges in the calls of Claude sub-agents and delivers the
 * events on the GUI thread. load() hands out a ticket and loaded() carries the same one, so a
 * caller can match a result to its request.
 */
#include "app/transcripts/TraceLoader.h"

#include "app/transcripts/SubagentFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

namespace kavrit {

TraceLoader::TraceLoader(QObject *parent) : QObject(parent)
{
    // Lets the event list travel through queued connections as a signal argument.
    qRegisterMetaType<std::vector<ToolEvent>>();
}

QStringList TraceLoader::tailLines(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // A short file is read from its start. In a longer one the seek can land inside a line or a
    // UTF-8 character, so the first returned line may be a fragment.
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
    return ToolTrace::Provider::claude;
}

quint64 TraceLoader::load(const std::optional<QString> &transcript, ToolTrace::Provider provider)
{
    // Loads can finish out of order, since each runs as its own pool task. Without a transcript
    // the task still answers, with an empty list.
    const quint64 ticket = ++m_next;
    QPointer<TraceLoader> self(this);
    QThreadPool::globalInstance()->start([self, ticket, transcript, provider] {
        std::vector<ToolEvent> events;
        if (transcript) {
            events = ToolTrace::events(tailLines(*transcript, tailBytes), provider);
            // The calls of sub-agents that write their own transcripts join the activity.
            if (provider == ToolTrace::Provider::claude)
                for (ToolEvent &step : SubagentFiles::extraSteps(SubagentFiles::runs(*transcript), events))
                    events.push_back(std::move(step));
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
