#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QDateTime>

class QGridLayout;

namespace kavrit {
class ElidedLabel;
}
class QHBoxLayout;
class QLabel;

namespace kavrit {

// At the final gate and after the merge: the outcome, its figures, and Preview or
// "Retry all failed tasks".
class RevozevCompletionCard : public RevozevCard {
    Q_OBJECT
public:
    RevozevCompletionCard(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run, const QDateTime &now);
    QString headlineText() const;
    // The failed and the unreviewed blocks by name; empty when every block converged.
    QString outcomeText() const;
    QString statsText() const;
    QString hintText() const;    // empty when hidden
    QString actionTitle() const; // empty when no button
    // Opens the integration worktree's own server, else starts the dev command there and opens
    // it once found, else says why it cannot.
    void preview();
    void retryFailed();
    QString previewNoteText() const; // empty when hidden

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void openStartedPreview();
    void showPreviewNote(const QString &text);
    void placeActions();

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    RevozevSymbol *m_seal;
    QLabel *m_headline;
    QLabel *m_allDone;
    QLabel *m_outcome;
    QLabel *m_stats;
    QLabel *m_hint;
    QLabel *m_previewNote;
    // The worktree whose dev server Preview started and waits for.
    QString m_previewStarting;
    RevozevTextButton *m_preview;
    RevozevTextButton *m_retry;
    QWidget *m_actions;
    QHBoxLayout *m_topRow;
    QHBoxLayout *m_actionRow;
};

// A failed or abandoned run: what became of the work and what it cost.
class RevozevEpilogueBanner : public RevozevCard {
    Q_OBJECT
public:
    explicit RevozevEpilogueBanner(QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    QString headlineText() const;
    QString costText() const;  // empty when hidden

private:
    QLabel *m_headline;
    QLabel *m_cost;
};

// An interrupted run: how far it got, and Abandon (asked first).
class RevozevResumeBanner : public RevozevCard {
    Q_OBJECT
public:
    RevozevResumeBanner(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    QString bodyText() const;
    RevozevTextButton *abandonButton() const { return m_abandon; }
    void abandon();

private:
    RevozevBoardContext m_context;
    QLabel *m_body;
    RevozevTextButton *m_abandon;
    bool m_abandoning = false;
};

// The blocks merged into the integration branch, in the order they finished.
class RevozevIntegrationLane : public QWidget {
    Q_OBJECT
public:
    explicit RevozevIntegrationLane(QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    QStringList items() const;
    bool isShown() const { return m_shown; }

private:
    ElidedLabel *m_label;
    RevozevChipFlow *m_chips;
    bool m_shown = false;
};

// The plan's critical chain as chips joined by chevrons, with what it means.
class RevozevCriticalPathCard : public RevozevCard {
    Q_OBJECT
public:
    explicit RevozevCriticalPathCard(QWidget *parent = nullptr);
    void set(const QList<RevozevBlock> &chain, qsizetype total);
    QString countText() const;
    QString sentenceText() const;

private:
    QLabel *m_count;
    QLabel *m_sentence;
    QWidget *m_chain;
    QList<QString> m_ids;
};

// How well the graph served the run: tiles and one insight. Hidden without a measured block.
class RevozevRunReport : public RevozevCard {
    Q_OBJECT
public:
    explicit RevozevRunReport(QWidget *parent = nullptr);
    // False when it has nothing to say and stays hidden.
    bool setRun(const RevozevRunState &run);
    QList<QStringList> tileTexts() const;  // value, label, help
    QString insightText() const;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTiles();
    QGridLayout *m_grid;
    QList<RevozevStatTile *> m_tiles;
    int m_shownTiles = 0;
    int m_placedColumns = -1;
    int m_placedTiles = -1;
    RevozevSymbol *m_insightSymbol;
    QLabel *m_insight;
};

} // namespace kavrit
