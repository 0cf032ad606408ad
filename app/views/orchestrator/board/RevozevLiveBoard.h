#pragma once

#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QHash>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kavrit {

// One block's row of the wave strip: glyph, title, waiting notice or worker, Stop or Retry.
class RevozevStripRow : public RevozevCard {
    Q_OBJECT
public:
    RevozevStripRow(const RevozevBoardContext &context, QWidget *parent = nullptr);
    // `question`: what its agent's CLI asks, in its words, when it waits on a question of its own;
    // `leftTask`: the screen of its own the CLI left the block's task for. `run`: its run's phase,
    // which says whether a failed block may be retried.
    void set(const RevozevBlock &block, const RevozevBlockState *state, RevozevRunPhase run, bool waitingForUser,
             const QString &question = QString(), const QString &leftTask = QString());
    QString secondLine() const;  // empty when none
    QString buttonSymbol() const; // empty when no button
    void act();

Q_SIGNALS:
    void openRequested(const QString &blockID, const QString &title);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    RevozevBoardContext m_context;
    RevozevBlock m_block;
    std::optional<RevozevBlockPhase> m_phase;
    bool m_retryable = false;
    RevozevPhaseGlyph *m_glyph;
    QLabel *m_title;
    QLabel *m_second;
    QString m_secondText;  // whole, as the label shows it cut
    class RevozevStripButton *m_button;
};

// The waves of an executing run side by side, each a column of compact block rows.
class RevozevWaveStrip : public QWidget {
    Q_OBJECT
public:
    RevozevWaveStrip(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    int columnCount() const { return int(m_columns.size()); }
    QString statusText(int column) const;
    QColor statusColor(int column) const;
    RevozevStripRow *row(const QString &blockID) const;

private:
    struct Column {
        RevozevCard *frame = nullptr;
        QLabel *step = nullptr;
        QLabel *status = nullptr;
        QVBoxLayout *rows = nullptr;
        QHash<QString, RevozevStripRow *> byID;
    };
    bool waitingForUser(const QString &blockID) const;
    QHash<QString, QString> questions() const; // per block, what its worker asks
    QString leftTask(const QString &blockID) const;

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    QScrollArea *m_scroll;
    QHBoxLayout *m_row;
    QList<Column> m_columns;
};

// While blocks execute: the wave strip, the contract, pause and quota notices, and the
// run's own panes with the workers' terminals.
class RevozevLiveBoard : public QWidget {
    Q_OBJECT
public:
    RevozevLiveBoard(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    RevozevWaveStrip *strip() const { return m_strip; }
    class RevozevWorkerQuestions *questions() const { return m_questions; }
    QWidget *paneTree() const { return m_panes; }
    // Which notices show, in order: "trust", "questions", "contracts", "pause", "quota".
    QStringList notices() const;
    class RevozevTrustCard *trust() const { return m_trust; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Tells the cards which asking workers have the run's panes' room.
    void showRoom();
    // How tall the cards may stand before they scroll, and how much of the panes shows.
    void boundCards();
    void boundLater();

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    RevozevWaveStrip *m_strip;
    class RevozevWorkerQuestions *m_questions;
    class RevozevTrustCard *m_trust;
    QWidget *m_trustHolder;
    QScrollArea *m_questionScroll;
    QVBoxLayout *m_cardsBox;  // the cards in the scroll, with their margins
    QWidget *m_contracts;
    QWidget *m_pause;
    QWidget *m_quota;
    QWidget *m_panes;
    class RevozevPanesHolder *m_holder;
    QWidget *m_fold;
    QLabel *m_foldText;
    class RevozevTextButton *m_foldButton;
    bool m_terminalsWhole = false;  // the user's, until no card shows
    bool m_bounding = false;
    QList<QUuid> m_asking;  // the workers asking, in block order
};

} // namespace kavrit
