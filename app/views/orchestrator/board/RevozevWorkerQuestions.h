#pragma once

#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardContext.h"
#include "core/orchestrator/RevozevRunState.h"

#include <QWidget>

class QVBoxLayout;

namespace kavrit {

class RevozevCard;

// The questions the run's agent CLIs ask in their terminals, one card per question in the
// CLI's words, with its answers as buttons and a way to the terminal. An answer chosen here
// goes to every worker asking the same, and to any that asks it later in the run.
class RevozevWorkerQuestions : public QWidget {
    Q_OBJECT
public:
    RevozevWorkerQuestions(const RevozevBoardContext &context, QWidget *parent = nullptr);
    void setRun(const RevozevRunState &run);

    // What the cards show, for tests: per card its question, its answers and its blocks.
    struct Shown {
        QString question;
        QStringList answers;
        QStringList blocks;
    };
    QList<Shown> shown() const { return m_shown; }
    // Presses the answer of a card, as a click does.
    void answer(int card, int option);

private:
    struct Group {
        sessions::CliQuestion question;
        QList<RevozevService::WorkerQuestion> workers;
    };
    void rebuild();

    RevozevBoardContext m_context;
    RevozevRunState m_run;
    QList<Group> m_groups;
    QList<Shown> m_shown;
    QVBoxLayout *m_column;
    QList<RevozevCard *> m_cards;
};

} // namespace kavrit
