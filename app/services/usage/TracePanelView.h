#pragma once

#include "app/services/usage/TracePanel.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavrit {

// A summary badge: the symbol and the text in the tint on a capsule of the tint at 12 %.
class TraceBadge : public QWidget {
    Q_OBJECT
public:
    explicit TraceBadge(TraceBadgeSpec spec, QWidget *parent = nullptr);
    const TraceBadgeSpec &spec() const { return m_spec; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TraceBadgeSpec m_spec;
};

// One call of the timeline, drawn in one pass: icon, name, target, sub-agent mark, duration
// and status dot. The target shows its full text as tooltip, the rest of the row the error.
class TraceRow : public QWidget {
    Q_OBJECT
public:
    // `waiting`: the call waits for the user's answer; `live`: the session's turn still runs
    // (ToolTrace::status).
    TraceRow(ToolEvent event, bool flagged, bool waiting = false, bool live = true, QWidget *parent = nullptr);

    const ToolEvent &event() const { return m_event; }
    bool flagged() const { return m_flagged; }
    ToolStatus status() const { return m_status; }
    QString iconSymbol() const;
    QColor iconColor() const;
    QColor targetColor() const;
    QColor dotColor() const;
    // Transparent unless flagged.
    QColor background() const;
    QString durationText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Layout {
        QRectF icon, name, target, sidechain, duration, dot;
    };
    Layout layout() const;

    ToolEvent m_event;
    bool m_flagged;
    ToolStatus m_status;
};

// The trace read-out: summary with badges, the alert block, the files touched and the
// timeline; only "No tool call yet" when there was no call.
class TracePanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int badgesPerRow = 4;

    explicit TracePanelView(TracePanel panel, QWidget *parent = nullptr);
    const TracePanel &model() const { return m_panel; }

private:
    void build();
    QWidget *summaryBlock();
    QWidget *alertBlock();
    QWidget *filesBlock();
    QWidget *timelineBlock();

    TracePanel m_panel;
    QVBoxLayout *m_stack;
};

} // namespace kavrit
