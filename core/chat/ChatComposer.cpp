/*
 * Picks the single warning for the composer out of the quota windows, the connection state and the
 * money spent. warning() tests its cases in order of priority and returns at the first match,
 * after relevantWindow() has narrowed the windows down to one. Nothing is stored, and the current
 * time comes in as an argument, so equal inputs give equal results.
 */
#include "core/chat/ChatComposer.h"

namespace kavrit::ChatComposer {
namespace {

// The strict comparison keeps the earlier of two equally busy windows. An empty list gives
// nullopt, and the winner is copied out, so the result does not depend on the caller's vector.
std::optional<QuotaWindow> busiest(const std::vector<const QuotaWindow *> &windows)
{
    const QuotaWindow *best = nullptr;
    for (const QuotaWindow *w : windows)
        if (!best || w->percent > best->percent)
            best = w;
    return best ? std::optional<QuotaWindow>(*best) : std::nullopt;
}

} // namespace

std::optional<QuotaWindow> relevantWindow(const std::vector<QuotaWindow> &windows,
                                          const std::optional<QuotaWindow::Provider> &provider,
                                          const std::optional<QString> &model, const QDateTime &now)
{
    if (!provider)
        return std::nullopt;
    std::vector<const QuotaWindow *> running;
    // A window without a reset time counts as running; one that resets exactly at now is already
    // over.
    for (const QuotaWindow &w : windows)
        if (w.provider == *provider && (!w.resetsAt || *w.resetsAt > now))
            running.push_back(&w);
    if (model && !model->isEmpty()) {
        const QString wanted = model->toLower();
        std::vector<const QuotaWindow *> matching;
        for (const QuotaWindow *w : running) {
            if (!w->modelName)
                continue;
            const QString name = w->modelName->toLower();
            // Containment is tested both ways, so "opus" finds a window named "Opus 4", and "opus
            // 4" finds one named "Opus".
            if (name.contains(wanted) || wanted.contains(name))
                matching.push_back(w);
        }
        // Only when no running window names the model does the choice fall back to all running
        // windows of the provider.
        if (!matching.empty())
            return busiest(matching);
    }
    return busiest(running);
}

ComposerWarning warning(const std::vector<QuotaWindow> &windows, const std::optional<QuotaWindow::Provider> &provider,
                        const std::optional<QString> &model, bool connected, double spent,
                        const std::optional<double> &ceiling, const QDateTime &now)
{
    using K = ComposerWarning::Kind;
    if (!connected)
        return {K::agentNotConnected, std::nullopt, 0, 0};
    const auto window = relevantWindow(windows, provider, model, now);
    if (window && window->percent >= 100.0)
        return {K::quotaExhausted, window, 0, 0};
    if (window && window->percent >= criticalThreshold)
        return {K::quotaCritical, window, 0, 0};
    // The order decides when several cases hold: with 5 spent of a ceiling of 5, a window at 80
    // percent gives costCeiling, but one at 92 gives quotaCritical. A ceiling of zero or less
    // counts as no ceiling.
    if (ceiling && *ceiling > 0.0 && spent >= *ceiling)
        return {K::costCeiling, std::nullopt, spent, *ceiling};
    if (window && window->percent >= warningThreshold)
        return {K::quotaWarning, window, 0, 0};
    return {};
}

} // namespace kavrit::ChatComposer
