#pragma once

#include "app/services/orchestrator/RevozevProject.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "core/orchestrator/RevozevRunState.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace kavrit {

class RevozevModelPickerChip;
class RevozevTextButton;

// The plan gate's card: a critique that did not run, saying why, with a critic to pick for a
// new try; two plans that were not judged, saying why; in a Careful run with codex workers,
// that codex runs commands in its sandbox unasked, and which of the repository's own rules let
// it run commands unasked beyond it (read each time the card shows); the planner's design
// decisions and plan, each collapsible; and the feedback that sends the plan back for a revision.
class RevozevPlanReview : public RevozevCard {
    Q_OBJECT
public:
    RevozevPlanReview(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    void setArtifacts(const RevozevPlanningArtifacts &artifacts);
    // Why the critique did not run, as shown; empty while hidden.
    QString critiqueText() const;
    RevozevTextButton *critiqueAgainButton() const { return m_critiqueAgain; }
    RevozevModelPickerChip *reviewerChip() const { return m_reviewer; }
    // Why two competing plans were not judged, as shown; empty while hidden.
    QString judgementText() const;
    // What Careful leaves unasked, as shown; empty while hidden.
    QString carefulText() const;

    void setExpanded(int section, bool expanded);  // 0 decisions, 1 plan
    bool isExpanded(int section) const;
    QString sectionText(int section) const;
    QPlainTextEdit *feedbackField() const { return m_feedback; }
    RevozevTextButton *reviseButton() const { return m_revise; }
    void revise();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Section {
        QWidget *header = nullptr;
        RevozevSymbol *chevron = nullptr;
        QLabel *title = nullptr;
        QScrollArea *body = nullptr;
        QLabel *text = nullptr;
        bool expanded = false;
    };
    QWidget *makeSection(Section &section, const QString &symbol);
    void refreshButton();
    void fitFeedback();

    static QHBoxLayout *warningLine(QWidget *owner, QLabel *&text);
    QWidget *makeCritique();
    // A warning's line in a box of its own, hidden until it has words.
    QWidget *warningBox(const QString &name, QLabel *&text);
    void showCareful();
    void readUnasked();
    void critiqueAgain();
    // The chip shows this try's pick, else the settings' reviewer.
    void showCritic();

    RevozevBoardContext m_context;
    QWidget *m_critique = nullptr;
    QLabel *m_critiqueText = nullptr;
    RevozevModelPickerChip *m_reviewer = nullptr;
    RevozevTextButton *m_critiqueAgain = nullptr;
    bool m_critiquing = false;
    std::optional<RevozevService::CriticChoice> m_critic;
    std::optional<WorkerAssignment> m_plannerAssignment;
    QWidget *m_judgement = nullptr;
    QLabel *m_judgementText = nullptr;
    QWidget *m_careful = nullptr;
    QLabel *m_carefulText = nullptr;
    bool m_codexWorks = false;
    bool m_geminiWorks = false;
    // The commit the run's worktrees start from, whose files the warning reads.
    QString m_baseBranch;
    QList<UnaskedCommands> m_unasked;
    Section m_sections[2];
    QPlainTextEdit *m_feedback;
    RevozevTextButton *m_revise;
    bool m_revising = false;
};

} // namespace kavrit
