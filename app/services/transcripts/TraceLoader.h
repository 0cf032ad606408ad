#pragma once

#include "core/transcripts/ToolTrace.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(std::vector<kavrit::ToolEvent>)

namespace kavrit {

class SubagentReader;

// Reads the tool calls of an agent transcript's tail off the GUI thread.
class TraceLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 tailBytes = 2000000;

    explicit TraceLoader(QObject *parent = nullptr);
    ~TraceLoader() override;

    // Starts a load and answers its ticket; `loaded` carries the same ticket. Without a path
    // the result is an empty list. Loads are not serialised: each delivers when it finishes.
    quint64 load(const std::optional<QString> &transcript, ToolTrace::Provider provider);

    // The last `maxBytes` of a file as lines: invalid UTF-8 replaced, the first line of a cut
    // tail usually a fragment. Empty when the file cannot be read.
    static QStringList tailLines(const QString &path, qint64 maxBytes);
    // The reader for a session of this kind ("codex", "gemini"; every other kind reads as Claude).
    static ToolTrace::Provider providerForKind(const QString &sessionKindRaw);

Q_SIGNALS:
    void loaded(quint64 ticket, const std::vector<kavrit::ToolEvent> &events);

private:
    quint64 m_next = 0;
    // Shared with the loads still running; it keeps what it read, so a reload reads only
    // the sub-agent transcripts that grew.
    std::shared_ptr<SubagentReader> m_subagents;
};

} // namespace kavrit
