#pragma once

#include "core/shell/SessionModels.h"
#include "core/tools/AgentTools.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPainter;
class QRectF;
class QPlainTextEdit;
class QToolButton;

namespace kavrit {

// The "+" on a diff row's new half that opens (or closes) the comment composer under it;
// the diff view draws it and takes its clicks.
namespace DiffCommentTrigger {
void paint(QPainter &painter, const QRectF &square, bool active, bool pressed);
}

// A card under a diff row: a request about the line, the agent that takes it (installed and
// signed in) and whether its chat opens split or in a new tab.
class DiffCommentComposer : public QWidget {
    Q_OBJECT
public:
    DiffCommentComposer(std::optional<qint64> line, const AgentToolStates &tools, QWidget *parent = nullptr);

    void setToolStates(const AgentToolStates &tools);
    QList<SessionKind> availableAgents() const;
    bool canSubmit() const;
    SessionKind kind() const { return m_kind; }
    void setKind(SessionKind kind);
    bool split() const { return m_split; }
    void setSplit(bool split);
    QString draft() const;
    void setDraft(const QString &text);
    QString lineLabel() const;
    void submitIfReady();
    QPlainTextEdit *editor() const { return m_editor; }
    QToolButton *agentMenu() const { return m_agent; }
    QToolButton *commentButton() const { return m_comment; }

Q_SIGNALS:
    void cancelled();
    void submitted(const QString &text, kavrit::SessionKind kind, bool split);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::optional<qint64> m_line;
    AgentToolStates m_tools;
    SessionKind m_kind = SessionKind::claude;
    bool m_split = true;
    bool m_shown = false;
    QLabel *m_lineLabel;
    QLabel *m_placeholder;
    QPlainTextEdit *m_editor;
    QToolButton *m_agent;
    QToolButton *m_splitButton;
    QToolButton *m_tabButton;
    QToolButton *m_comment;
};

} // namespace kavrit
