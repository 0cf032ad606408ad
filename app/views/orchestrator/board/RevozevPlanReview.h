#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "core/orchestrator/RevozevRunState.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace kavrit {

class RevozevTextButton;

// The plan gate's card: the planner's design decisions and plan, each collapsible, and the
// feedback that sends the plan back for a revision.
class RevozevPlanReview : public RevozevCard {
    Q_OBJECT
public:
    RevozevPlanReview(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setArtifacts(const RevozevPlanningArtifacts &artifacts);

    void setExpanded(int section, bool expanded);  // 0 decisions, 1 plan
    bool isExpanded(int section) const;
    QString sectionText(int section) const;
    QPlainTextEdit *feedbackField() const { return m_feedback; }
    RevozevTextButton *reviseButton() const { return m_revise; }
    void revise();

protected:
    void changeEvent(QEvent *event) override;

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

    RevozevBoardContext m_context;
    Section m_sections[2];
    QPlainTextEdit *m_feedback;
    RevozevTextButton *m_revise;
    bool m_revising = false;
};

} // namespace kavrit
