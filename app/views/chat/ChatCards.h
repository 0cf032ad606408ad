#pragma once

#include "core/chat/ChatPlan.h"
#include "core/chat/ChatQuestion.h"
#include "core/chatsurface/ChatRules.h"
#include "core/shell/SessionModels.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kavrit {

class SessionController;
class PlanActions;

namespace ChatSurfaceKit {
class PillButton;
}

// Where a plan or a question came from: the agent's waiting tool request, or markers in an
// assistant message (answered with a new prompt).
enum class ChatCardSource { tool, message };

// A plan the agent proposes, with View plan, Revise (feedback sent back), Build and Build as
// a team. The plan is a draft kept through `plans` under a key of the session and the request
// or entry id; every decision records its outcome there once it reached the agent.
class ChatPlanCard : public QFrame {
    Q_OBJECT
public:
    ChatPlanCard(PlanActions *plans, SessionController *session, const Project &project, const QString &approvalID,
                 const ChatPlan &plan, ChatCardSource source, bool actionable, QWidget *parent = nullptr);

    const QString &approvalID() const { return m_approvalID; }
    QString key() const;
    bool actionable() const { return m_actionable; }
    void setActionable(bool actionable);
    bool revising() const { return m_revising; }
    void setRevising(bool revising);

    // Stores the draft unless one is there under the key, and writes its archive.
    void registerPlan();
    void approve();
    void handToTeam();
    void sendFeedback();
    void viewPlan();

    QLineEdit *feedbackField() const { return m_feedback; }
    QAbstractButton *reviseButton() const;
    QAbstractButton *buildButton() const;
    QAbstractButton *sendButton() const;
    QLabel *summaryLabel() const { return m_summary; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateBar();

    QPointer<PlanActions> m_plans;
    QPointer<SessionController> m_session;
    Project m_project;
    QString m_approvalID;
    ChatPlan m_plan;
    ChatCardSource m_source;
    bool m_actionable;
    bool m_revising = false;
    QLabel *m_summary = nullptr;
    QLineEdit *m_feedback = nullptr;
    QAbstractButton *m_cancel = nullptr;
    ChatSurfaceKit::PillButton *m_send = nullptr;
    ChatSurfaceKit::PillButton *m_revise = nullptr;
    QToolButton *m_build = nullptr;
};

// Questions the agent asks, each with its options; one click answers a lone single-choice
// question, otherwise Answer sends the picks and the free-form text.
class ChatQuestionCard : public QFrame {
    Q_OBJECT
public:
    ChatQuestionCard(SessionController *session, const QString &approvalID, std::vector<ChatQuestion> questions,
                     ChatCardSource source, bool actionable, QWidget *parent = nullptr);

    const QString &approvalID() const { return m_approvalID; }
    bool actionable() const { return m_actionable; }
    void setActionable(bool actionable);
    bool hasAnswer() const;
    const ChatRules::Picks &picks() const { return m_picks; }

    void toggle(const QString &question, const QString &option);
    // True when the answer reached the agent.
    bool submit();
    void skip();

    QAbstractButton *optionButton(const QString &question, const QString &option) const;
    QLineEdit *freeformField() const { return m_freeform; }
    QAbstractButton *answerButton() const;
    bool answerShown() const;

Q_SIGNALS:

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateOptions();
    void updateBar();

    QPointer<SessionController> m_session;
    QString m_approvalID;
    std::vector<ChatQuestion> m_questions;
    ChatCardSource m_source;
    bool m_actionable;
    ChatRules::Picks m_picks;
    QHash<QString, QAbstractButton *> m_options;   // "question\noption"
    QWidget *m_bar = nullptr;
    QLineEdit *m_freeform = nullptr;
    ChatSurfaceKit::PillButton *m_answer = nullptr;
};

// A Claude chat in a folder claude was not told to trust says so once: the folder's own
// settings are off, and claude's own question asks whether to trust it. `trust` records the
// yes and answers why it could not, shown on the card; "Not now" puts the question by.
class ChatTrustCard : public QFrame {
    Q_OBJECT
public:
    ChatTrustCard(SessionController *session, std::function<std::optional<QString>()> trust, QWidget *parent = nullptr);

    QAbstractButton *yesButton() const { return m_yes; }
    QAbstractButton *notNowButton() const { return m_notNow; }
    QLabel *failureLabel() const { return m_failure; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SessionController> m_session;
    std::function<std::optional<QString>()> m_trust;
    QAbstractButton *m_yes = nullptr;
    QAbstractButton *m_notNow = nullptr;
    QLabel *m_failure = nullptr;
};

} // namespace kavrit
