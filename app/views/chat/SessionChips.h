#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavrit {

class AgentConfigService;
class ChoiceChip;
class SessionController;

// The permission, sandbox and effort chips of a running chat session; each opens its choice
// popover and hands the choice back to the session (and the sandbox to the Codex settings).
class SessionChips : public QWidget {
    Q_OBJECT
public:
    SessionChips(AgentConfigService *config, QWidget *parent = nullptr);
    void setSession(SessionController *session);
    void refresh();

    ChoiceChip *permissionChip() const { return m_permission; }
    ChoiceChip *sandboxChip() const { return m_sandbox; }
    ChoiceChip *effortChip() const { return m_effort; }

private:
    QPointer<AgentConfigService> m_config;
    QPointer<SessionController> m_session;
    ChoiceChip *m_permission;
    ChoiceChip *m_sandbox;
    ChoiceChip *m_effort;
};

// A 42 by 4 point bar of the context used, with the percentage beside it.
class ContextGauge : public QWidget {
    Q_OBJECT
public:
    explicit ContextGauge(QWidget *parent = nullptr);
    void setValues(qint64 used, qint64 usableLimit, qint64 windowLimit, double fraction);
    double fraction() const { return m_fraction; }
    QString percentText() const;
    QColor tint() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};

// "Context" and the gauge, at the trailing edge; nothing while the use is unknown.
class ContextStrip : public QWidget {
    Q_OBJECT
public:
    explicit ContextStrip(QWidget *parent = nullptr);
    void setSession(SessionController *session);
    void refresh();
    ContextGauge *gauge() const { return m_gauge; }

private:
    QPointer<SessionController> m_session;
    ContextGauge *m_gauge;
};

} // namespace kavrit
