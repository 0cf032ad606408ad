#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;
using Card = RevozevQuestionCard;

RevozevWorkerQuestions::RevozevWorkerQuestions(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("workerQuestions"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    hide();
    // The cards' own texts follow the language; the CLIs' words stay as they are.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { rebuild(); });
}

void RevozevWorkerQuestions::setRun(const RevozevRunState &run)
{
    m_run = run;
    QList<Card> cards;
    if (m_context.service)
        cards = RevozevQuestionCards::cards(m_context.service->workerQuestions(m_context.surfaceID),
                                            m_context.service->undeliveredPrompts(m_context.surfaceID));
    if (cards == m_groups)
        return;
    // The same screens, read otherwise by a redraw: the cards stay as the user saw them, so a
    // click on one is not lost to a card made again under it.
    const bool same = cards.size() == m_groups.size()
        && std::equal(cards.cbegin(), cards.cend(), m_groups.cbegin(),
                      [](const Card &a, const Card &b) { return a.sameScreens(b); });
    if (same && !m_cards.isEmpty())
        return;
    m_groups = cards;
    rebuild();
}

void RevozevWorkerQuestions::rebuild()
{
    // A card may go while its own button's click runs (the answer changes what is asked).
    for (RevozevCard *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    m_shown.clear();
    for (qsizetype index = 0; index < m_groups.size(); ++index) {
        const Card &group = m_groups.at(index);
        const qsizetype count = std::max<qsizetype>(1, group.workers.size());

        auto *card = new RevozevCard(this, 8);
        card->setObjectName(QStringLiteral("workerQuestion"));
        card->setFill(withOpacity(amber(), 0.1));
        card->setStroke(withOpacity(amber(), 0.4));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(new RevozevSymbol(QStringLiteral("hand.raised.fill"), 12, amber(), card), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);

        Shown shown;
        switch (group.kind) {
        case Card::Kind::prompt: shown.headline = L("revozev.question.promptUndelivered"); break;
        // The word the rail gives the session: the program cannot read what it shows.
        case Card::Kind::unreadable: shown.headline = L("sidebar.paneStatus.waiting"); break;
        case Card::Kind::menu:
        case Card::Kind::notice:
            shown.headline = count == 1 ? L("revozev.question.one") : L10n::format(L("revozev.question.many"), {count});
            break;
        }
        texts->addWidget(RevozevKit::label(shown.headline, 11, QFont::DemiBold, amber(), card));

        const bool asks = group.kind == Card::Kind::menu || group.kind == Card::Kind::notice;
        shown.question = group.kind == Card::Kind::prompt ? L("revozev.question.promptBody") : group.text;
        QLabel *text = RevozevKit::label(shown.question, asks ? 13 : 12, asks ? QFont::DemiBold : QFont::Normal,
                                         textPrimary(), card);
        text->setObjectName(QStringLiteral("questionText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(text);
        // The command, the file or the folder, in the CLI's words.
        shown.detail = group.detail;
        if (!shown.detail.isEmpty()) {
            QLabel *detail = RevozevKit::machineText(shown.detail, 11.5, textPrimary(), card);
            detail->setObjectName(QStringLiteral("questionDetail"));
            texts->addWidget(detail);
        }

        QStringList ids;
        if (group.kind == Card::Kind::prompt)
            ids.append(group.promptBlock);
        for (const RevozevService::WorkerQuestion &worker : group.workers)
            ids.append(worker.blockID);
        for (const QString &id : std::as_const(ids))
            if (const RevozevBlockState *block = m_run.block(id))
                shown.blocks.append(block->block.title);
        QLabel *names = RevozevKit::label(shown.blocks.join(QStringLiteral(" \u00B7 ")), 10.5, QFont::Medium,
                                          textSecondary(), card);
        names->setWordWrap(true);
        texts->addWidget(names);

        auto *answers = new QHBoxLayout;
        answers->setSpacing(6);
        const auto addAnswer = [&](const QString &title, int option, bool current) {
            auto *button = new RevozevTextButton(title, RevozevTextButton::Style::bordered,
                                                 current ? textPrimary() : textSecondary(), card);
            button->setObjectName(QStringLiteral("questionAnswer"));
            connect(button, &Pressable::clicked, this, [this, index, option] { answer(int(index), option); });
            answers->addWidget(button);
            shown.answers.append(title);
        };
        switch (group.kind) {
        case Card::Kind::prompt: addAnswer(L("revozev.question.typeAgain"), 0, true); break;
        case Card::Kind::notice: addAnswer(L("revozev.question.continue"), 0, true); break;
        case Card::Kind::menu: {
            const sessions::CliQuestion &question = group.workers.first().question;
            for (int option = 0; option < question.options.size(); ++option)
                addAnswer(question.options.at(option), option, option == question.selected);
            break;
        }
        case Card::Kind::unreadable: break;
        }
        answers->addStretch(1);
        auto *terminal = new RevozevTextButton(L("revozev.question.terminal"), RevozevTextButton::Style::ghost, accent(),
                                               card, QStringLiteral("terminal"));
        terminal->setObjectName(QStringLiteral("questionTerminal"));
        std::optional<QUuid> session;
        if (!group.workers.isEmpty())
            session = group.workers.first().sessionID;
        else if (m_context.service)
            session = m_context.service->workerSession(group.promptBlock, m_context.surfaceID);
        const QString title = shown.blocks.value(0);
        connect(terminal, &Pressable::clicked, this, [this, session, title] {
            if (m_context.host && session)
                m_context.host->showSession(m_context.project, *session, title);
        });
        answers->addWidget(terminal);
        texts->addLayout(answers);

        // Why the last answer did not reach the CLI, under the answers.
        if (group.problem) {
            switch (*group.problem) {
            case sessions::CliAnswerProblem::screenChanged: shown.problem = L("revozev.question.problem.screenChanged"); break;
            case sessions::CliAnswerProblem::sessionEnded: shown.problem = L("revozev.question.problem.sessionEnded"); break;
            case sessions::CliAnswerProblem::pointerStuck: shown.problem = L("revozev.question.problem.pointerStuck"); break;
            case sessions::CliAnswerProblem::answering: shown.problem = L("revozev.question.problem.answering"); break;
            }
            QLabel *problem = RevozevKit::label(shown.problem, 11, QFont::Medium, red(), card);
            problem->setObjectName(QStringLiteral("questionProblem"));
            problem->setWordWrap(true);
            texts->addWidget(problem);
        }
        // Only a set-up question's answer goes further than the worker that asks it.
        switch (group.scope) {
        case Card::Scope::terminal: shown.scope = L("revozev.question.inTerminal"); break;
        case Card::Scope::thisWorker: shown.scope = L("revozev.question.thisAgent"); break;
        case Card::Scope::run: shown.scope = L(count == 1 ? "revozev.question.onlyThis" : "revozev.question.forRun"); break;
        }
        if (group.kind == Card::Kind::prompt)
            shown.scope.clear();
        if (!shown.scope.isEmpty()) {
            QLabel *scope = RevozevKit::label(shown.scope, 10.5, QFont::Normal, textSecondary(), card);
            scope->setWordWrap(true);
            texts->addWidget(scope);
        }
        row->addLayout(texts, 1);
        m_column->addWidget(card);
        m_cards.append(card);
        m_shown.append(shown);
    }
    setVisible(!m_cards.isEmpty());
}

void RevozevWorkerQuestions::answer(int card, int option)
{
    if (!m_context.service || card < 0 || card >= m_groups.size())
        return;
    // A copy: answering republishes the questions, and the cards with them.
    const Card group = m_groups.at(card);
    switch (group.kind) {
    case Card::Kind::prompt: m_context.service->typePromptAgain(m_context.surfaceID, group.promptBlock); break;
    case Card::Kind::menu:
    case Card::Kind::notice: {
        const RevozevService::WorkerQuestion first = group.workers.first();
        m_context.service->answerWorkerQuestion(m_context.surfaceID, first.sessionID, first.question, option);
        break;
    }
    case Card::Kind::unreadable: break;
    }
}

} // namespace kavrit
