#pragma once

#include "app/views/kit/MomentFlag.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace kavrit {

class ToolsManager;

// Re-scan of the agent CLIs, with what it is doing beside it: a spinner and "Scanning…"
// while the login environment and the CLIs are read again, then "Up to date" for a moment.
class RescanButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int doneMs = 1800;

    RescanButton(ToolsManager &tools, const QFont &font, const QColor &colour, QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }
    // The note beside the button: empty, "Scanning…" or "Up to date".
    QString note() const;

private:
    void sync();

    ToolsManager &m_tools;
    QToolButton *m_button;
    QWidget *m_spinner;
    QLabel *m_note;
    MomentFlag m_done;
};

} // namespace kavrit
