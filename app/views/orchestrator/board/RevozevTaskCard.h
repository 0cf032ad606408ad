#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QDateTime>

class QLabel;

namespace kavrit {

class RevozevAssignmentPicker;

// The card of one block on the board: glyph, title and badges, timer or tier, summary,
// latest action, pipeline or stop reason, reviewer, worker, files, cost and Stop or Retry.
// A new state changes only what differs; the clock touches only the timer.
class RevozevTaskCard : public RevozevCard {
    Q_OBJECT
public:
    struct Marks {
        bool editable = false;
        bool critical = false;
        bool selected = false;
        QStringList dependencies;
        bool operator==(const Marks &) const = default;
    };

    RevozevTaskCard(const RevozevBoardContext &context, QWidget *parent = nullptr);

    void setState(const RevozevBlockState &state, const RevozevRunState &run, const Marks &marks, const QDateTime &now);
    void setNow(const QDateTime &now);
    const RevozevBlockState &state() const { return m_state; }

    // What the card shows, for tests.
    QString timingText() const;
    QString summaryText() const;
    QString reasonText() const;
    QString declinedText() const;  // empty while hidden
    QString leftOutText() const;   // empty while hidden
    QString verdictText() const;
    bool showsTrack() const;
    bool showsLatestAction() const;
    bool showsReplannedBadge() const;
    bool showsPickers() const;
    QString actionTitle() const;  // empty: no button
    RevozevTextButton *actionButton() const { return m_action; }
    // A block waiting after a "No": the titles of its choices, in order; empty while hidden.
    QStringList holdChoices() const;
    // Clicks the choice at `index` of holdChoices().
    void chooseHeld(int index);

Q_SIGNALS:
    void selectRequested(const QString &blockID);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshTiming();
    void refreshFrame();
    void act();
    bool live() const;
    // It, or the block that froze it, waits for the user after a "No" or was dropped.
    bool heldByUser() const;

    RevozevBoardContext m_context;
    RevozevBlockState m_state;
    RevozevRunPhase m_runPhase = RevozevRunPhase::planGate;
    bool m_reassignable = false;
    bool m_retryable = false;
    bool m_holdChoices = false;
    // A frozen block's cause waits for the user or was dropped, not failed.
    RevozevBlockState::Hold m_frozenBy = RevozevBlockState::Hold::none;
    Marks m_marks;
    QDateTime m_now;
    bool m_hovering = false;

    RevozevPhaseGlyph *m_glyph;
    QLabel *m_title;
    QLabel *m_replanned;
    QLabel *m_escalated;
    RevozevSymbol *m_critical;
    QLabel *m_timer;
    QLabel *m_tier;
    QLabel *m_summary;
    QWidget *m_latestRow;
    QLabel *m_latest;
    QLabel *m_declined = nullptr;
    QLabel *m_leftOut = nullptr;
    QLabel *m_reason;
    RevozevPipelineTrack *m_track;
    RevozevCard *m_reviewRow;
    RevozevSymbol *m_reviewEye;
    QLabel *m_reviewCaption;
    QLabel *m_reviewerLabel;
    RevozevAssignmentPicker *m_reviewerPicker;
    QLabel *m_verdict;
    RevozevSymbol *m_verdictMark;
    QLabel *m_workerLabel;
    RevozevAssignmentPicker *m_workerPicker;
    RevozevSymbol *m_dependencyMark;
    QLabel *m_files;
    QLabel *m_cost;
    RevozevTextButton *m_action;
    QWidget *m_holdRow;
    QList<RevozevTextButton *> m_holdButtons; // merge what it did, retry, drop
};

} // namespace kavrit
