#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FlowLayout.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"

#include <QEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;
using Card = RevozevQuestionCard;

namespace {

// A screen read again with more of its answers (a list the pane cut, given the room since) is
// drawn anew: the card offers what the CLI shows.
bool sameAnswers(const Card &a, const Card &b)
{
    return std::equal(a.workers.cbegin(), a.workers.cend(), b.workers.cbegin(), b.workers.cend(),
                      [](const RevozevWorkerQuestion &x, const RevozevWorkerQuestion &y) {
                          return x.question.options == y.question.options;
                      });
}

// Whether a read of the same screens says more of them than the one drawn: the dialog's top,
// cut by a short pane at first, shows once its worker has the room.
bool saysMore(const Card &read, const Card &drawn)
{
    return read.text.size() + read.detail.size() > drawn.text.size() + drawn.detail.size();
}

} // namespace

RevozevWorkerQuestions::RevozevWorkerQuestions(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("workerQuestions"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    // Room to spare stays below the cards: a card keeps its place and size as others come and go.
    m_column->addStretch(1);
    hide();
    // The cards move with what holds them: the scroll they sit in.
    if (parent)
        parent->installEventFilter(this);
    // The cards' own texts follow the language; the CLIs' words stay as they are.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { rebuild(true); });
}

void RevozevWorkerQuestions::setRun(const RevozevRunState &run)
{
    m_run = run;
    QList<Card> cards;
    if (m_context.service)
        cards = RevozevQuestionCards::cards(m_context.service->workerQuestions(m_context.surfaceID),
                                            m_context.service->undeliveredPrompts(m_context.surfaceID));
    showCards(cards);
}

void RevozevWorkerQuestions::showCards(const QList<RevozevQuestionCard> &cards)
{
    if (cards == m_groups)
        return;
    m_groups = cards;
    rebuild();
}

void RevozevWorkerQuestions::setRoom(const QList<QUuid> &withRoom)
{
    const QList<bool> before = roomShown();
    m_withRoom = withRoom;
    if (roomShown() != before)
        rebuild();
}

bool RevozevWorkerQuestions::roomFor(const Card &group) const
{
    return group.kind == Card::Kind::cut && m_withRoom.contains(group.workers.first().sessionID);
}

QList<bool> RevozevWorkerQuestions::roomShown() const
{
    QList<bool> shown;
    for (const Card &group : m_groups)
        if (group.kind == Card::Kind::cut)
            shown.append(roomFor(group));
    return shown;
}

QList<RevozevWorkerQuestions::Shown> RevozevWorkerQuestions::shown() const
{
    QList<Shown> shown;
    for (const Drawn &drawn : m_drawn)
        shown.append(drawn.shown);
    return shown;
}

bool RevozevWorkerQuestions::eventFilter(QObject *watched, QEvent *event)
{
    // The cards move with what holds them (the scroll they sit in), and each with its own
    // layout; one drawn again may stand elsewhere, as when the board around it moved.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Paint)
        noteMovesLater();
    return QWidget::eventFilter(watched, event);
}

void RevozevWorkerQuestions::moveEvent(QMoveEvent *event)
{
    noteMovesLater();
    QWidget::moveEvent(event);
}

void RevozevWorkerQuestions::noteMovesLater()
{
    if (m_noting)
        return;
    m_noting = true;
    QTimer::singleShot(0, this, [this] { noteMoves(); });
}

void RevozevWorkerQuestions::noteMoves()
{
    m_noting = false;
    for (Drawn &drawn : m_drawn) {
        const QRect where(drawn.card->mapTo(window(), QPoint()), drawn.card->size());
        if (where != drawn.where) {
            drawn.where = where;
            drawn.settled.start();
        }
    }
}

void RevozevWorkerQuestions::clicked(RevozevCard *card, int option)
{
    noteMoves();
    for (qsizetype index = 0; index < m_drawn.size(); ++index)
        if (m_drawn.at(index).card == card) {
            if (m_drawn.at(index).settled.elapsed() >= settleMs)
                answer(int(index), option);
            return;
        }
}

void RevozevWorkerQuestions::rebuild(bool anew)
{
    // A card that shows what it showed stays as it is and where it is: one worker's new screen
    // does not make the others' cards anew under the user's pointer. The same screens read
    // otherwise by a redraw count as the same, and keep the words the user saw, unless the
    // new read says more of them.
    QList<Drawn> before = std::move(m_drawn);
    m_drawn.clear();
    for (qsizetype index = 0; index < m_groups.size(); ++index) {
        const Card &group = m_groups.at(index);
        const bool room = roomFor(group);
        auto kept = anew ? before.end() : std::find_if(before.begin(), before.end(), [&](const Drawn &d) {
            return d.card && d.room == room && d.group.sameScreens(group) && sameAnswers(d.group, group)
                && !saysMore(group, d.group);
        });
        if (kept != before.end()) {
            m_groups[index] = kept->group;
            m_drawn.append(std::move(*kept));
            kept->card = nullptr;
        } else {
            m_drawn.append(draw(group, room));
        }
        RevozevCard *card = m_drawn.last().card;
        if (m_column->indexOf(card) != index) {
            m_column->removeWidget(card);
            m_column->insertWidget(int(index), card);
        }
    }
    // A card may go while its own button's click runs (the answer changes what is asked).
    for (const Drawn &gone : std::as_const(before))
        if (gone.card) {
            m_column->removeWidget(gone.card);
            gone.card->hide();
            gone.card->deleteLater();
        }
    setVisible(!m_drawn.isEmpty());
    noteMovesLater();
}

RevozevWorkerQuestions::Drawn RevozevWorkerQuestions::draw(const Card &group, bool room)
{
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
    case Card::Kind::cut:
        shown.headline = count == 1 ? L("revozev.question.one") : L10n::format(L("revozev.question.many"), {count});
        break;
    }
    texts->addWidget(RevozevKit::label(shown.headline, 11, QFont::DemiBold, amber(), card));

    const bool asks = group.kind != Card::Kind::unreadable && group.kind != Card::Kind::prompt;
    shown.question = group.kind == Card::Kind::prompt ? L("revozev.question.promptBody") : group.text;
    auto *text = new RevozevWrapText(shown.question, asks ? 13 : 12, asks ? QFont::DemiBold : QFont::Normal,
                                     textPrimary(), false, card);
    text->setObjectName(QStringLiteral("questionText"));
    texts->addWidget(text);
    // The command, the file or the folder, in the CLI's words: a long path wraps inside
    // the card rather than widening it past the board.
    shown.detail = group.detail;
    if (!shown.detail.isEmpty()) {
        auto *detail = new RevozevWrapText(shown.detail, 11.5, QFont::Medium, textPrimary(), true, card);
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

    // The answers wrap onto more rows as the card narrows; one longer than a row is cut,
    // whole in its tooltip, so none pushes another (the CLI's "No" last) off the card.
    auto *answers = new FlowLayout(6);
    answers->setItemsFitTheRow(true);
    const auto addAnswer = [&](const QString &title, int option, bool current) {
        auto *button = new RevozevTextButton(title, RevozevTextButton::Style::bordered,
                                             current ? textPrimary() : textSecondary(), card);
        button->setObjectName(QStringLiteral("questionAnswer"));
        button->setElides(true);
        connect(button, &Pressable::clicked, this, [this, card, option] { clicked(card, option); });
        answers->addWidget(button);
        shown.answers.append(title);
    };
    switch (group.kind) {
    case Card::Kind::prompt: addAnswer(L("revozev.question.typeAgain"), 0, true); break;
    case Card::Kind::notice: {
        // Its keys in the CLI's words (gemini's filled key field: submit it, or go back),
        // else its one Return.
        const QStringList keys = group.workers.first().question.options;
        if (keys.isEmpty())
            addAnswer(L("revozev.question.continue"), 0, true);
        for (int option = 0; option < keys.size(); ++option)
            addAnswer(keys.at(option), option, option == 0);
        break;
    }
    case Card::Kind::menu: {
        const sessions::CliQuestion &question = group.workers.first().question;
        for (int option = 0; option < question.options.size(); ++option)
            addAnswer(question.options.at(option), option, option == question.selected);
        break;
    }
    case Card::Kind::unreadable:
    case Card::Kind::cut: break;
    }
    auto *terminal = new RevozevTextButton(L("revozev.question.terminal"), RevozevTextButton::Style::ghost, accent(),
                                           card, QStringLiteral("terminal"));
    terminal->setObjectName(QStringLiteral("questionTerminal"));
    terminal->setElides(true);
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

    // Its answers come once its terminal has the room for them; where even that is too
    // small, the user answers in the terminal, which the panes show.
    if (group.kind == Card::Kind::cut) {
        shown.note = L(room ? "revozev.question.cutNoRoom" : "revozev.question.cutWaits");
        QLabel *note = RevozevKit::label(shown.note, 11, QFont::Medium, textPrimary(), card);
        note->setObjectName(QStringLiteral("questionNote"));
        note->setWordWrap(true);
        texts->addWidget(note);
    }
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
    if (group.kind == Card::Kind::prompt || group.kind == Card::Kind::cut)
        shown.scope.clear();
    if (!shown.scope.isEmpty()) {
        QLabel *scope = RevozevKit::label(shown.scope, 10.5, QFont::Normal, textSecondary(), card);
        scope->setWordWrap(true);
        texts->addWidget(scope);
    }
    row->addLayout(texts, 1);
    card->installEventFilter(this);
    Drawn drawn;
    drawn.card = card;
    drawn.group = group;
    drawn.room = room;
    drawn.shown = shown;
    drawn.settled.start();
    return drawn;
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
    case Card::Kind::unreadable:
    case Card::Kind::cut: break;
    }
}

} // namespace kavrit
