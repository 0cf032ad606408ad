#pragma once

#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QTimer;
class QVBoxLayout;
class QWindow;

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
    // How long a card stands still, drawn anew or moved, before a click on its answer counts, a
    // moment a person sees: one that just came under the pointer is not what the user aimed at.
    // Its answers are off until then.
    static constexpr int settleMs = 1000;
    // Whether the answers of a card take a click now: it has stood still for `settleMs`.
    bool ready(int card) const;

Q_SIGNALS:
    // The user asked to see a worker's terminal from its card.
    void terminalAsked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // A card on the board and what it was made of.
    struct Drawn {
        RevozevCard *card = nullptr;
        RevozevQuestionCard group;
        bool room = false;
        Shown shown;
        QRect where;            // in the window, as it was last seen
        QElapsedTimer settled;  // since it was drawn there
        bool ready = false;     // its answers take clicks
        bool padded = false;    // drawn anew in a taller place, whose height it keeps
    };
    // Draws the cards of `m_incoming`, keeping those that show what they showed where they
    // are (all made anew when `anew`, as for another language). A card stays in its place,
    // drawn again there when its worker's screen changed; one that comes goes after those
    // shown. While the pointer is on the cards (`hold`) nothing shown moves: one that goes
    // leaves its room, one drawn anew keeps its place's height or, taller, leaves the place as
    // a room and goes under the others.
    void rebuild(bool anew = false, bool hold = true);
    // Whether the cursor is on the cards, as the window shows them under it.
    bool pointerOnCards() const;
    bool onCards(const QWidget *under) const;
    // Rooms of cards gone, or places of cards drawn anew, held while the pointer is on the cards.
    bool holdsRooms() const;
    // Closes the rooms held, together, once the pointer is off the cards.
    void closeRoomsLater();
    // Hears the window's pointer moves while rooms are held.
    void watchPointer();
    Drawn draw(const RevozevQuestionCard &group, bool room);
    bool roomFor(const RevozevQuestionCard &group) const;
    QList<bool> roomShown() const;
    void clicked(RevozevCard *card, int option);
    // Notes the cards that stand elsewhere in the window than they did; a layout's passing
    // moves within one pass, never drawn, do not count. A card that moved takes no click until
    // it has stood still again.
    void noteMoves();
    void noteMovesLater();
    // Turns on the answers of the cards that have stood still long enough, and waits for the next.
    void readyCards();
    void setReady(Drawn &drawn, bool ready);

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    QList<RevozevQuestionCard> m_incoming; // as the service published them
    QList<RevozevQuestionCard> m_groups;   // as the cards show them, top to bottom
    QList<QUuid> m_withRoom;
    QVBoxLayout *m_column;
    QList<Drawn> m_drawn;                  // top to bottom
    QList<QWidget *> m_gaps;               // the room of cards gone, held while the pointer is on the cards
    QTimer *m_ready;
    QPointer<RevozevCard> m_pressed;       // the card whose answer took the press
    QPointer<QWindow> m_window;            // whose moves say when the pointer leaves the cards
    bool m_noting = false;
    bool m_closing = false;
};

} // namespace kavrit
