#pragma once

#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

class QVBoxLayout;

namespace kavrit {

class RevozevCard;

// What the run's agent CLIs wait on in their terminals, one card each: a question in the
// CLI's words with what it asks about and its answers as buttons (a set-up question shared by
// every worker asking it, any other one per worker), a notice to continue, a screen the
// program cannot read ("Needs you"), or a prompt that could not be typed; each with a way to
// the terminal.
class RevozevWorkerQuestions : public QWidget {
    Q_OBJECT
public:
    RevozevWorkerQuestions(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);
    // The cards of these questions, as `setRun` makes them of what the run's workers ask.
    void showCards(const QList<RevozevQuestionCard> &cards);
    // The workers whose terminals have all the room the run's panes give: a cut approval's card
    // says whether its answers come once its turn for the room does, or do not fit at all.
    void setRoom(const QList<QUuid> &withRoom);

    // What the cards show, for tests: per card its headline, its question, what it asks
    // about, its answers, its blocks and what becomes of the answer.
    struct Shown {
        QString headline;
        QString question;
        QString detail;
        QStringList answers;
        QStringList blocks;
        QString scope;
        QString problem;   // why the last answer did not reach the CLI
        QString note;      // where a cut approval's answers are
    };
    QList<Shown> shown() const;
    // Presses the answer of a card, as a click does (a prompt's card: types it again).
    void answer(int card, int option);
    // How long a card stands still, drawn anew or moved, before a click on its answer counts:
    // one that just came under the pointer is not what the user aimed at.
    static constexpr int settleMs = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // A card on the board and what it was made of.
    struct Drawn {
        RevozevCard *card = nullptr;
        RevozevQuestionCard group;
        bool room = false;
        Shown shown;
        QRect where;            // in the window, as it was last seen
        QElapsedTimer settled;  // since it was drawn there
    };
    // Draws the cards of `m_groups`, keeping those that show what they showed where they are
    // (all made anew when `anew`, as for another language).
    void rebuild(bool anew = false);
    Drawn draw(const RevozevQuestionCard &group, bool room);
    bool roomFor(const RevozevQuestionCard &group) const;
    QList<bool> roomShown() const;
    void clicked(RevozevCard *card, int option);
    // Notes the cards that stand elsewhere in the window than they did; a layout's passing
    // moves within one pass, never drawn, do not count.
    void noteMoves();
    void noteMovesLater();

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    QList<RevozevQuestionCard> m_groups;
    QList<QUuid> m_withRoom;
    QVBoxLayout *m_column;
    QList<Drawn> m_drawn;
    bool m_noting = false;
};

} // namespace kavrit
