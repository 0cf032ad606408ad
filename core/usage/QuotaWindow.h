#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavrit {

// One rate-limit window of an agent's plan, as the usage service reads it.
struct QuotaWindow {
    enum class Provider { claude, codex };
    enum class Kind { session, weekly, weeklyOpus, weeklySonnet, weeklyModel };

    Provider provider = Provider::claude;
    Kind kind = Kind::session;
    double percent = 0;                 // used, in percent as the source says; may pass 100
    std::optional<QDateTime> resetsAt;
    std::optional<QString> modelName;

    // provider "." kind, and "." model name when there is one: "claude.weekly".
    QString id() const;

    bool operator==(const QuotaWindow &) const = default;
};

namespace QuotaWindows {
QString toRaw(QuotaWindow::Provider provider);
QString toRaw(QuotaWindow::Kind kind);

// The Claude windows followed by the Codex ones, without those whose reset time has passed
// (windows without one, or resetting right now, stay), sorted by percent used, highest first; ties keep that order.
std::vector<QuotaWindow> live(const std::vector<QuotaWindow> &claude, const std::vector<QuotaWindow> &codex,
                              const QDateTime &now);
} // namespace QuotaWindows

} // namespace kavrit
