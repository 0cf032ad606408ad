// Block execution: the scheduler step, launch, worker turns, terminal workers, re-planning,
// failures, statistics and escalation.

#include "app/orchestrator/RevozevService.h"

namespace kavrit {

void RevozevService::tick(const Project &, const QUuid &)
{
    saveRuns();
}

// The project, ids and strings are taken by value: a coroutine's frame keeps its own copy of such
// parameters, while a reference could dangle once the caller has gone on.
RevozevService::Task RevozevService::launch(QString, Project, QUuid)
{
    co_return;
}

revozev::Task<bool> RevozevService::workerTurn(WorkerCLI, std::optional<QString>, WorkerCLI::Autonomy, QString,
                                                QString, Project, QUuid, QString, bool,
                                                std::shared_ptr<WorkerOutcome>)
{
    // co_return is what makes this body a coroutine; the bool reaches the awaiting caller as the
    // result of the Task.
    co_return false;
}

RevozevService::Task RevozevService::failBlock(QString, Project, QUuid, QString)
{
    co_return;
}

void RevozevService::recordStats(const QString &, const QUuid &, bool) {}

void RevozevService::escalate(const QString &, const QUuid &) {}

// Both ids are passed on because a worker session is told apart by its block and its run together.
void RevozevService::closeWorkerSession(const QString &blockID, const QUuid &runID)
{
    endWorkerSession(blockID, runID);
}

} // namespace kavrit
