#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FlowLayout.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>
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

// Whether two cards stand for the same place on the board: a worker's (one of them, for a
// card shared by several), or a block's prompt. A worker's new screen is drawn again there.
bool samePlace(const Card &a, const Card &b)
{
    if (a.kind == Card::Kind::prompt || b.kind == Card::Kind::prompt)
        return a.kind == b.kind && a.promptBlock == b.promptBlock;
    return std::any_of(a.workers.cbegin(), a.workers.cend(), [&](const RevozevWorkerQuestion &x) {
        return std::any_of(b.workers.cbegin(), b.workers.cend(),
                           [&](const RevozevWorkerQuestion &y) { return x.sessionID == y.sessionID; });
    });
}

// The cards' column lays each card out at the height its width needs, also while what holds it
// gives less: a box squeezes every item to fit, so a card that comes under those shown would
// shrink them (their answers moving under the pointer) until the board around grows a turn later.
// The cards past the bottom are cut off meanwhile, not the ones above them.
class CardColumn final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void setGeometry(const QRect &rect) override
    {
        QRect whole = rect;
        if (hasHeightForWidth())
            whole.setHeight(std::max(rect.height(), heightForWidth(rect.width())));
        QVBoxLayout::setGeometry(whole);
    }
};

// An option's words as a card quotes them: a long one cut at its end.
QString quoted(const QString &label)
{
    constexpr qsizetype most = 60;
    const QString words = label.simplified();
    return words.size() <= most ? words : words.left(most - 1).trimmed() + QChar(0x2026);
}

} // namespace

RevozevWorkerQuestions::RevozevWorkerQuestions(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("workerQuestions"));
    m_column = new CardColumn(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    // Room to spare stays below the cards: a card keeps its place and size as others come and go.
    m_column->addStretch(1);
    m_ready = new QTimer(this);
    m_ready->setSingleShot(true);
    connect(m_ready, &QTimer::timeout, this, &RevozevWorkerQuestions::readyCards);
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
    if (cards == m_incoming)
        return;
    m_incoming = cards;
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

bool RevozevWorkerQuestions::ready(int card) const { return card >= 0 && card < m_drawn.size() && m_drawn.at(card).ready; }

bool RevozevWorkerQuestions::eventFilter(QObject *watched, QEvent *event)
{
    // A press counts on a card that stood still where it stands now; else it goes to nothing,
    // the card under the pointer included. A double click's second press is one too.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && watched->objectName() == QLatin1String("questionAnswer")) {
        noteMoves();
        const auto *button = static_cast<QWidget *>(watched);
        const auto drawn = std::find_if(m_drawn.cbegin(), m_drawn.cend(), [&](const Drawn &d) { return d.card->isAncestorOf(button); });
        if (drawn == m_drawn.cend() || !drawn->ready)
            return true;
        m_pressed = drawn->card;
        return false;
    }
    if (watched == m_window) {
        if (event->type() == QEvent::Leave
            || (event->type() == QEvent::MouseMove && holdsRooms()
                && !onCards(window()->childAt(window()->mapFromGlobal(
                    static_cast<QMouseEvent *>(event)->globalPosition().toPoint())))))
            closeRoomsLater();
        return false;
    }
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

void RevozevWorkerQuestions::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    closeRoomsLater();
}

bool RevozevWorkerQuestions::onCards(const QWidget *under) const
{
    return under && (under == this || isAncestorOf(under));
}

bool RevozevWorkerQuestions::pointerOnCards() const
{
    // Where the cursor is, not what Qt's enter and leave say: Qt makes up a leave when a widget
    // under a still pointer hides (the answered card), and takes its place from the cursor then.
    if (!isVisible())
        return false;
    const QPoint at = QCursor::pos();
    // Another window over this one there has the pointer (a tooltip takes none); where the
    // display cannot say, the window's own rectangle does.
    const QWindow *over = QGuiApplication::topLevelAt(at);
    if (over && over != window()->windowHandle() && over->type() != Qt::ToolTip)
        return false;
    const QPoint local = window()->mapFromGlobal(at);
    return window()->rect().contains(local) && onCards(window()->childAt(local));
}

bool RevozevWorkerQuestions::holdsRooms() const
{
    return !m_gaps.isEmpty()
        || std::any_of(m_drawn.cbegin(), m_drawn.cend(), [](const Drawn &drawn) { return drawn.padded; });
}

void RevozevWorkerQuestions::closeRoomsLater()
{
    // Later, outside the event that says the pointer went: the rooms close together, once it is
    // off the cards.
    if (m_closing || !holdsRooms())
        return;
    m_closing = true;
    QTimer::singleShot(0, this, [this] {
        m_closing = false;
        if (holdsRooms() && !pointerOnCards())
            rebuild(false, false);
    });
}

void RevozevWorkerQuestions::watchPointer()
{
    // The pointer may leave the cards for the rest of the window, or the window, without the cards
    // hearing of it (a leave Qt made up already took their hover): the window's moves tell.
    QWindow *shown = window()->windowHandle();
    if (shown == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = shown;
    if (m_window)
        m_window->installEventFilter(this);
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
            setReady(drawn, false);
        }
    }
    readyCards();
}

void RevozevWorkerQuestions::readyCards()
{
    qint64 next = -1;
    for (Drawn &drawn : m_drawn) {
        if (drawn.ready)
            continue;
        const qint64 left = settleMs - drawn.settled.elapsed();
        if (left <= 0)
            setReady(drawn, true);
        else if (next < 0 || left < next)
            next = left;
    }
    if (next >= 0)
        m_ready->start(int(next));
    else
        m_ready->stop();
}

void RevozevWorkerQuestions::setReady(Drawn &drawn, bool ready)
{
    if (drawn.ready == ready)
        return;
    drawn.ready = ready;
    // Shown off until then: the card says it is not ready for a click yet.
    for (auto *button : drawn.card->findChildren<QWidget *>(QStringLiteral("questionAnswer")))
        button->setEnabled(ready);
}

void RevozevWorkerQuestions::clicked(RevozevCard *card, int option)
{
    // Only the card that took the press: a release it does not hold answers nothing.
    const bool pressed = m_pressed == card;
    m_pressed.clear();
    if (!pressed)
        return;
    for (qsizetype index = 0; index < m_drawn.size(); ++index)
        if (m_drawn.at(index).card == card) {
            answer(int(index), option);
            return;
        }
}

void RevozevWorkerQuestions::rebuild(bool anew, bool hold)
{
    // A card that shows what it showed stays as it is and where it is: one worker's new screen
    // does not make the others' cards anew under the user's pointer. The same screens read
    // otherwise by a redraw count as the same, and keep the words the user saw, unless the new
    // read says more of them. A worker's new screen is drawn in its card's place; what comes
    // goes after what is shown, whatever its block. While the pointer is on the cards nothing
    // shown moves: a card that goes leaves its room, one drawn anew keeps its place's height
    // (one taller than its place leaves the place as a room and goes under the others), and
    // the rooms close together once the pointer is off the cards.
    hold = hold && pointerOnCards();
    QList<Drawn> before = std::move(m_drawn);
    m_drawn.clear();
    const QList<QWidget *> gapsBefore = std::move(m_gaps);
    m_gaps.clear();
    QList<bool> taken(m_incoming.size(), false);
    const auto keeps = [&](const Drawn &d, const Card &group) {
        return !anew && d.room == roomFor(group) && d.group.sameScreens(group) && sameAnswers(d.group, group)
            && !saysMore(group, d.group);
    };
    // Each card shown takes what it still shows, else what its worker shows now.
    QList<qsizetype> match(before.size(), -1);
    for (qsizetype b = 0; b < before.size(); ++b)
        for (qsizetype i = 0; i < m_incoming.size() && match[b] < 0; ++i)
            if (!taken[i] && keeps(before[b], m_incoming[i])) {
                match[b] = i;
                taken[i] = true;
            }
    QList<bool> kept(before.size(), false);
    for (qsizetype b = 0; b < before.size(); ++b) {
        kept[b] = match[b] >= 0;
        for (qsizetype i = 0; i < m_incoming.size() && match[b] < 0; ++i)
            if (!taken[i] && samePlace(before[b].group, m_incoming[i])) {
                match[b] = i;
                taken[i] = true;
            }
    }
    // The column top to bottom as it stood, and what of it stays a card.
    QList<QWidget *> stood;
    for (int item = 0; item < m_column->count(); ++item)
        if (QWidget *widget = m_column->itemAt(item)->widget())
            stood.append(widget);
    const auto beforeOf = [&](const QWidget *widget) {
        return std::find_if(before.begin(), before.end(), [&](const Drawn &d) { return d.card == widget; }) - before.begin();
    };
    const auto cardUnder = [&](qsizetype index) {
        for (qsizetype next = index + 1; next < stood.size(); ++next)
            if (const qsizetype b = beforeOf(stood.at(next)); b < before.size() && match[b] >= 0)
                return true;
        return false;
    };
    // Its room, where the card stood: those under it stand still.
    const auto roomOf = [&](const QWidget *card) {
        auto *gap = new QWidget(this);
        gap->setObjectName(QStringLiteral("questionGap"));
        gap->setFixedHeight(card->height());
        // Shown at once where the card stood, not a turn later as a layout shows a new child: the
        // board bounds the cards by the column's height right after this, and a room left out of
        // it would push the cards under it down for that turn. Under the pointer at once, too,
        // as the card it stands for hides.
        gap->setGeometry(card->geometry());
        gap->show();
        m_gaps.append(gap);
        return gap;
    };
    // Top to bottom: the cards and held rooms as they stood, then what comes.
    QList<QWidget *> order;
    QList<QWidget *> gone;
    QList<Drawn> under; // drawn anew taller than their place while it is held
    for (qsizetype index = 0; index < stood.size(); ++index) {
        QWidget *widget = stood.at(index);
        if (gapsBefore.contains(widget)) {
            if (hold) {
                m_gaps.append(widget);
                order.append(widget);
            } else {
                gone.append(widget);
            }
            continue;
        }
        const qsizetype b = beforeOf(widget);
        if (b == before.size())
            continue;
        Drawn &was = before[b];
        if (kept[b]) {
            if (!hold && was.padded) {
                was.card->setMinimumHeight(0);
                was.padded = false;
            }
            m_drawn.append(std::move(was));
            was.card = nullptr;
            order.append(m_drawn.last().card);
        } else if (match[b] >= 0) {
            const Card &group = m_incoming.at(match[b]);
            Drawn drawn = draw(group, roomFor(group));
            if (hold && cardUnder(index)) {
                const int place = was.card->height();
                drawn.card->ensurePolished();
                const int height = drawn.card->heightForWidth(was.card->width());
                if (height > place) {
                    order.append(roomOf(was.card));
                    under.append(std::move(drawn));
                    continue;
                }
                // A shorter one keeps its place's height until the pointer leaves.
                drawn.card->setMinimumHeight(place);
                drawn.padded = true;
            }
            m_drawn.append(std::move(drawn));
            order.append(m_drawn.last().card);
        } else if (hold) {
            order.append(roomOf(was.card));
        }
    }
    for (Drawn &drawn : under) {
        m_drawn.append(std::move(drawn));
        order.append(m_drawn.last().card);
    }
    for (qsizetype i = 0; i < m_incoming.size(); ++i)
        if (!taken[i]) {
            const Card &group = m_incoming.at(i);
            m_drawn.append(draw(group, roomFor(group)));
            order.append(m_drawn.last().card);
        }
    for (qsizetype index = 0; index < order.size(); ++index)
        if (m_column->indexOf(order.at(index)) != index) {
            m_column->removeWidget(order.at(index));
            m_column->insertWidget(int(index), order.at(index));
        }
    m_groups.clear();
    for (const Drawn &drawn : std::as_const(m_drawn))
        m_groups.append(drawn.group);
    // A card may go while its own button's click runs (the answer changes what is asked).
    for (const Drawn &was : std::as_const(before))
        if (was.card)
            gone.append(was.card);
    for (QWidget *widget : std::as_const(gone))
        retireView(widget, m_column);
    // Rooms alone stay while the pointer is on them: the last card answered leaves its room too.
    setVisible(!m_drawn.isEmpty() || !m_gaps.isEmpty());
    if (holdsRooms())
        watchPointer();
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
    QStringList keptSaid; // where the CLI keeps the answers it keeps beyond this worker
    auto *answers = new FlowLayout(6);
    answers->setItemsFitTheRow(true);
    const auto addAnswer = [&](const QString &title, int option, bool current) {
        auto *button = new RevozevTextButton(title, RevozevTextButton::Style::bordered,
                                             current ? textPrimary() : textSecondary(), card);
        button->setObjectName(QStringLiteral("questionAnswer"));
        button->setElides(true);
        // Off until the card has stood still where it is drawn.
        button->setEnabled(false);
        button->installEventFilter(this);
        connect(button, &Pressable::clicked, this, [this, card, option] { clicked(card, option); });
        answers->addWidget(button);
        shown.answers.append(title);
        return button;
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
        for (int option = 0; option < question.options.size(); ++option) {
            RevozevTextButton *button = addAnswer(question.options.at(option), option, option == question.selected);
            // An answer its CLI keeps beyond this worker says where, before it is clicked.
            const auto kept = m_context.service && group.scope == Card::Scope::thisWorker
                ? m_context.service->keptAnswer(m_context.surfaceID, group.workers.first(), option)
                : std::nullopt;
            if (!kept)
                continue;
            const QString said = kept->kept == RevozevAnswerKept::checkout
                ? L10n::format(L("revozev.question.keptInCheckout"),
                               {quoted(question.options.at(option)), kept->cli, kept->file, kept->checkout})
                : L10n::format(L("revozev.question.keptForUser"), {quoted(question.options.at(option)), kept->cli, kept->file});
            keptSaid.append(said);
            button->setNote(said);
        }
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
        Q_EMIT terminalAsked();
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
    case Card::Scope::thisWorker:
        shown.scope = keptSaid.isEmpty() ? L("revozev.question.thisAgent")
                                         : (keptSaid + QStringList{L("revozev.question.otherAnswersThisAgent")}).join(u' ');
        break;
    case Card::Scope::run: shown.scope = L(count == 1 ? "revozev.question.onlyThis" : "revozev.question.forRun"); break;
    }
    if (group.kind == Card::Kind::prompt || group.kind == Card::Kind::cut)
        shown.scope.clear();
    if (!shown.scope.isEmpty()) {
        // An answer kept beyond this worker is worth reading before the click; its file's path
        // wraps inside the card.
        QLabel *scope = nullptr;
        if (keptSaid.isEmpty()) {
            scope = RevozevKit::label(shown.scope, 10.5, QFont::Normal, textSecondary(), card);
            scope->setWordWrap(true);
        } else {
            scope = new RevozevWrapText(shown.scope, 11, QFont::Medium, amber(), false, card);
        }
        scope->setObjectName(QStringLiteral("questionScope"));
        texts->addWidget(scope);
    }
    // Height it is given beyond its own (its place's, held while the pointer is on the cards)
    // stays under its words.
    texts->addStretch(1);
    row->addLayout(texts, 1);
    card->installEventFilter(this);
    Drawn drawn;
    drawn.card = card;
    drawn.group = group;
    drawn.room = room;
    drawn.shown = shown;
    drawn.settled.start();
    noteMovesLater();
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
