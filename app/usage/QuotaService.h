#pragma once

#include "core/usage/QuotaWindow.h"

#include <QObject>

#include <vector>

namespace kavrit {

// The agents' rate-limit windows. The readers of the Claude and Codex usage feed them in; the
// remote snapshot and the quota page read the live ones.
class QuotaService : public QObject {
    Q_OBJECT
public:
    explicit QuotaService(QObject *parent = nullptr) : QObject(parent) {}

    // The Claude windows, then the Codex ones, without those already reset, highest use first.
    std::vector<QuotaWindow> liveWindows() const;

    const std::vector<QuotaWindow> &claudeWindows() const { return m_claude; }
    const std::vector<QuotaWindow> &codexWindows() const { return m_codex; }
    void setClaudeWindows(const std::vector<QuotaWindow> &windows);
    void setCodexWindows(const std::vector<QuotaWindow> &windows);

Q_SIGNALS:
    void windowsChanged();

private:
    std::vector<QuotaWindow> m_claude;
    std::vector<QuotaWindow> m_codex;
};

} // namespace kavrit
