#pragma once

#include "app/views/window/panes/AgentControls.h"
#include "core/shell/SessionModels.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;

namespace kavrit {

class AgentConfigService;
class AgentConfigService;
class IconButton;
class InlineErrorStrip;
class ActivitySheet;
class TraceLoader;

// Opens the activity sheet of a session over `parent`: it follows the session's title, status
// and transcript and closes with the session. Deletes itself when closed.
ActivitySheet *openActivitySheet(SessionController &session, TraceLoader *loader, QWidget *parent);

// The model switcher of the footer: the short model name; its menu sends /model.
class ModelMenu : public FooterMenuButton {
    Q_OBJECT
public:
    ModelMenu(SessionController &session, QWidget *parent = nullptr);
    // The label (already resolved) and the models offered.
    void setModels(const QString &label, const QStringList &models);
    QString text() const;
    std::vector<Row> rows() const override;
    void choose(const QString &value) override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SessionController> m_session;
    QString m_label;
    QStringList m_models;
};

// "Resuming at 14:05" while a usage-limited agent waits for its window to reset.
class ResumePill : public QWidget {
    Q_OBJECT
public:
    explicit ResumePill(QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The bar under an agent session's pane: model, effort, permission mode, context gauge, the
// resume time and the activity button, with the session's transient notice above it. A click
// on the bar itself focuses the pane. Hidden for sessions with nothing to show.
class PaneFooter : public QWidget {
    Q_OBJECT
public:
    // `config` resolves model names and lists the models; none leaves them as the session has them.
    PaneFooter(SessionController &session, AgentConfigService *config, QWidget *parent = nullptr);
    ~PaneFooter() override;

    // The model label: the resolved model name, else a built-in agent's name, else none.
    static std::optional<QString> modelLabel(const std::optional<QString> &resolvedModel, SessionKind kind);
    static bool showsEffort(SessionKind kind, const std::optional<QString> &effortLevel);
    static bool showsPermission(SessionKind kind, const std::optional<QString> &permissionMode);
    static bool isShown(const std::optional<QString> &label, bool showsEffort, SessionKind kind);
    // The model the menu marks: the label without a trailing "[1m]".
    static QString currentModel(const QString &label);
    static QString resumeTimeText(const QDateTime &at, const QLocale &locale);
    // Share of the usable context in use, 0 to 1.
    static double contextFraction(qint64 used, qint64 usableLimit);

    void setAgentConfig(AgentConfigService *config);
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    void refresh();

    QWidget *bar() const { return m_bar; }
    InlineErrorStrip *noticeStrip() const { return m_notice; }
    ModelMenu *modelMenu() const { return m_model; }
    EffortControl *effortControl() const { return m_effort; }
    PermissionControl *permissionControl() const { return m_permission; }
    FooterContextGauge *contextGauge() const { return m_gauge; }
    ResumePill *resumePill() const { return m_resume; }
    IconButton *activityButton() const { return m_activity; }
    bool isShowingActivity() const;
    void showActivity();

Q_SIGNALS:
    // A click on the bar itself: the pane wants the focus.
    void focusWanted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<SessionController> m_session;
    QPointer<AgentConfigService> m_config;
    bool m_focused = false;
    InlineErrorStrip *m_notice;
    QWidget *m_bar;
    ModelMenu *m_model;
    EffortControl *m_effort;
    PermissionControl *m_permission;
    FooterContextGauge *m_gauge;
    ResumePill *m_resume;
    IconButton *m_activity;
    QPointer<ActivitySheet> m_sheet;
};

} // namespace kavrit
