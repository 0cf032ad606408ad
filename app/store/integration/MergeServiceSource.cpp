/*
 * Forwards the merge readings and requests to the merge service without keeping a copy of any
 * state. The service is held through a QPointer, so once it is destroyed the readings become none
 * or false and the requests do nothing.
 */
#include "app/store/integration/MergeServiceSource.h"

#include "app/services/worktrees/MergeService.h"

namespace kavrit {

MergeServiceSource::MergeServiceSource(MergeService &service, QObject *parent)
    : MergeSource(parent), m_service(&service)
{
    // Signal to signal: listeners are told only that something changed and read the values again
    // through the getters.
    connect(&service, &MergeService::changed, this, &MergeSource::changed);
}

std::optional<MergeSnapshot> MergeServiceSource::snapshot() const
{
    return m_service ? m_service->snapshot() : std::nullopt;
}

bool MergeServiceSource::busy() const { return m_service && m_service->busy(); }

std::optional<QString> MergeServiceSource::failure() const
{
    return m_service ? m_service->failure() : std::nullopt;
}

std::optional<QString> MergeServiceSource::mergedInto() const
{
    return m_service ? m_service->mergedInto() : std::nullopt;
}

bool MergeServiceSource::conflicted() const { return m_service && m_service->conflicted(); }

void MergeServiceSource::load(const QString &path)
{
    if (m_service)
        m_service->load(path);
}

void MergeServiceSource::merge(const QString &path)
{
    if (m_service)
        m_service->merge(path);
}

void MergeServiceSource::abortMerge(const QString &path)
{
    if (m_service)
        m_service->abortMerge(path);
}

} // namespace kavrit
