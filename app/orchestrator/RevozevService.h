#pragma once

#include "core/shell/SessionModels.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavrit {

// The orchestrator service: the run of each orchestrator surface, keyed by that surface's
// id, and the composer drafts of those surfaces.
class RevozevService : public QObject {
    Q_OBJECT
public:
    explicit RevozevService(QObject *parent = nullptr) : QObject(parent) {}

    const QHash<QUuid, RevozevRunState> &runs() const { return m_runs; }
    std::optional<RevozevRunState> run(const QUuid &surfaceID) const;
    // Records a run under the id of its orchestrator surface.
    void insertRun(const QUuid &surfaceID, const RevozevRunState &run);

    // Ends a run that is still open (marks it cancelled), then forgets it. Unknown ids do
    // nothing. The store calls this on a later turn of the event loop and does not wait.
    void remove(const Project &project, const QUuid &runID);

    // The composer draft of an orchestrator surface; an empty text removes it.
    void setDraft(const QString &text, const QUuid &surfaceID);
    QString draft(const QUuid &surfaceID) const { return m_drafts.value(surfaceID); }

Q_SIGNALS:
    void runsChanged();

private:
    QHash<QUuid, RevozevRunState> m_runs;
    QHash<QUuid, QString> m_drafts;
};

} // namespace kavrit
