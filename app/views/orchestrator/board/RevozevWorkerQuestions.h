#pragma once

#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "core/orchestrator/RevozevRunState.h"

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
    };
    QList<Shown> shown() const { return m_shown; }
    // Presses the answer of a card, as a click does (a prompt's card: types it again).
    void answer(int card, int option);

private:
    void rebuild();

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    QList<RevozevQuestionCard> m_groups;
    QList<Shown> m_shown;
    QVBoxLayout *m_column;
    QList<RevozevCard *> m_cards;
};

} // namespace kavrit
