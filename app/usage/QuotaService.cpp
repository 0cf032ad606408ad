/*
 * Keeps one window list per agent and drops the expired ones at reading time, against the current
 * UTC clock. Each setter replaces its list whole and signals even when nothing changed.
 */
#include "app/usage/QuotaService.h"

#include <QDateTime>

namespace kavrit {

std::vector<QuotaWindow> QuotaService::liveWindows() const
{
    return QuotaWindows::live(m_claude, m_codex, QDateTime::currentDateTimeUtc());
}

void QuotaService::setClaudeWindows(const std::vector<QuotaWindow> &windows)
{
    m_claude = windows;
    emit windowsChanged();
}

void QuotaService::setCodexWindows(const std::vector<QuotaWindow> &windows)
{
    m_codex = windows;
    emit windowsChanged();
}

} // namespace kavrit
