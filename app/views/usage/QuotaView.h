#pragma once

#include "app/views/kit/Pressable.h"
#include "app/services/usage/QuotaService.h"
#include "core/shell/SessionModels.h"
#include "core/tools/AgentTools.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace kavrit {

class HoverFade;
class ToolsManager;
class ToolsPageContext;

// One usage window: its name, the percent used in the gauge's colour, the bar with the 75 and
// 90 marks, and when it resets.
class QuotaGaugeRow : public QWidget {
    Q_OBJECT
public:
    explicit QuotaGaugeRow(const QuotaWindow &window, std::function<QDateTime()> clock = {}, QWidget *parent = nullptr);

    bool expired() const;
    double fillFraction() const;
    QColor gaugeColor() const;
    QString percentText() const;
    // "Resets in 4h 10m · 17:00"; empty when there is no reset to come.
    QString resetLine() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QDateTime now() const;
    QuotaWindow m_window;
    std::function<QDateTime()> m_clock;
};

// A tinted one-line notice with an optional control at its end.
class StatusNote : public QWidget {
    Q_OBJECT
public:
    StatusNote(const QString &icon, const QColor &tint, const QString &text, QWidget *trailing = nullptr,
               QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QColor m_tint;
    QLabel *m_text;
};

// The capsule that leaves the pages and signs an agent CLI in.
class ConnectButton : public Pressable {
    Q_OBJECT
public:
    explicit ConnectButton(const AgentTool &tool, QWidget *parent = nullptr);
    const AgentTool &tool() const { return m_tool; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentTool m_tool;
    HoverFade *m_hover;
};

// The round button that asks for a fresh reading.
class RefreshButton : public Pressable {
    Q_OBJECT
public:
    explicit RefreshButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HoverFade *m_hover;
};

// The quota page: the Claude and Codex cards of the signed-in agents, or the empty state with
// the two connect buttons. It keeps the quota service refreshing while it is shown.
class QuotaView : public QWidget {
    Q_OBJECT
public:
    // `close` is the header's close button.
    QuotaView(QuotaService &quota, ToolsManager &tools, ToolsPageContext *context, QWidget *close,
              QWidget *parent = nullptr);

    // The providers named in the subtitle: those with a card, or both when none has one.
    QString connectedProviderNames() const;
    static QLocale locale();

Q_SIGNALS:
    // The alert note's button: the notification settings.
    void settingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    QWidget *claudeCard();
    QWidget *codexCard();
    QWidget *alertNote();
    QWidget *emptyState();
    QWidget *loadingRow();
    void connectTool(const AgentTool &tool);

    QuotaService &m_quota;
    ToolsManager &m_tools;
    ToolsPageContext *m_context;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_progress;
    RefreshButton *m_refresh;
    QVBoxLayout *m_cards;
    QWidget *m_cardsHolder = nullptr;
    QTimer *m_beat;
};

} // namespace kavrit
