// Block steps: the commit of a block's work, its zone, build and test gates, the cross review
// and the merge into the integration branch; and the lessons pass at a run's end.

#include "app/orchestrator/RevozevService.h"

namespace kavrit {

RevozevService::Task RevozevService::verify(QString, Project, QUuid, QString)
{
    co_return;
}

RevozevService::Task RevozevService::merge(QString, Project, QUuid)
{
    co_return;
}

void RevozevService::distillLessons(const Project &, const QUuid &) {}

} // namespace kavrit
