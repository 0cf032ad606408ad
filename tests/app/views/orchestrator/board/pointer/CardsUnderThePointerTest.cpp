#include "tests/app/services/orchestrator/RevozevServiceFixture.h"
#include "tests/app/services/orchestrator/TerminalWorkers.h"

#include "app/base/LoginEnv.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"
#include "tests/support/UserPointer.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

// The board's question cards on the X display, under the X pointer: the cursor rests on the
// cards as a user's hand does while the CLIs take the answers and ask again.
namespace kavrit::test {
namespace {

const QString integration = QStringLiteral("kavrit/revozev-pointer");

// Terminal workers whose stand-in CLI shows, one after the other, the screens "asks-<block>"
// lists a line each (the CLIs' own screens, recorded in a pane of the board: the first of a line
// below 48 columns, the second from there), each until it takes a Return, then, after the moment
// a CLI takes to draw its next one (its screen cleared meanwhile, but with "at-once-<block>"),
// the next; then it is at work and takes its prompt ("typed-<block>"). What each screen got goes
// to "keys-<block>", a line per read: the screen's number and the bytes; "now-<block>" is the
// number of the screen drawn.
class CardsUnderThePointerTest : public RevozevServiceTest, protected TerminalWorkers {
protected:
    void SetUp() override
    {
        RevozevServiceTest::SetUp();
        repo.git({QStringLiteral("branch"), integration});
        QSettings().clear();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        QDir().mkpath(stand());
        putFirstOnPath(env.path(QStringLiteral("terminal-bin")),
                       QByteArray("#!/bin/sh\n"
                                  "screens='" KAVRIT_FIXTURES_DIR "/screens'\n"
                                  "d='" + stand().toUtf8() + "'\n"
                                  "b=$(basename \"$PWD\"); b=${b##*--}\n"
                                  "stty -echo -icanon min 0 time 1\n"
                                  "draw() { printf '\\033[2J\\033[999;1H\\n'; sed 's/$/\\r/' \"$screens/$1\"; }\n"
                                  "while [ ! -f \"$d/go\" ]; do sleep 0.1; done\n"
                                  "n=1; shown=\n"
                                  "while :; do\n"
                                  "  size=$(stty size); cols=${size##* }\n"
                                  "  set -- $(sed -n \"${n}p\" \"$d/asks-$b\")\n"
                                  "  asks=1; if [ $# -eq 0 ]; then want=claude-busy-retrying.txt; asks=; elif [ \"$cols\" -lt 48 ]; then want=$1; else want=${2:-$1}; fi\n"
                                  "  if [ -n \"$asks\" ]; then title='\xe2\x9c\xb3'; else title='\xe2\xa0\x82'; fi\n"
                                  "  [ \"$want $size\" = \"$shown\" ] || { printf '\\033]0;%s Claude Code\\007' \"$title\"; draw \"$want\"; shown=\"$want $size\"; echo $n > \"$d/now-$b\"; }\n"
                                  "  c=$(dd bs=4096 count=1 2>/dev/null | od -An -v -tx1 | xargs)\n"
                                  "  [ -n \"$c\" ] || continue\n"
                                  "  [ -n \"$asks\" ] || { printf '%s ' \"$c\" >> \"$d/typed-$b\"; continue; }\n"
                                  "  printf '%s %s\\n' $n \"$c\" >> \"$d/keys-$b\"\n"
                                  "  case \" $c \" in *' 0d '*|*' 0a '*)\n"
                                  "    if [ -f \"$d/at-once-$b\" ]; then sleep 0.2; else printf '\\033]0;\xe2\xa0\x82 Claude Code\\007\\033[2J'; sleep 0.5; fi\n"
                                  "    n=$((n + 1));; esac\n"
                                  "done\n"),
                       {"codex", "gemini"});
        p = openStore(env.path(QStringLiteral("state.json")), repo.path());
    }
    void TearDown() override
    {
        m_service.reset();
        closeWorkers();
        QSettings().clear();
        RevozevServiceTest::TearDown();
    }

    QString stand() const { return env.path(QStringLiteral("stand-in")); }
    void asks(const QString &block, const QStringList &screens)
    {
        writeFile(stand() + QStringLiteral("/asks-") + block, screens.join(u'\n').toUtf8() + '\n');
    }
    QStringList keys(const QString &block) const
    {
        return QString::fromUtf8(readFile(stand() + QStringLiteral("/keys-") + block)).split(u'\n', Qt::SkipEmptyParts);
    }
    bool atWork(const QString &block) const
    {
        return !readFile(stand() + QStringLiteral("/typed-") + block).isEmpty();
    }

    GitRepo repo;
    Project p;
    UserPointer::PutBack pointer;
};

RevozevRunState runOf(const RevozevPlan &plan, const QStringList &clis)
{
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    for (qsizetype i = 0; i < run.blocks.size(); ++i)
        run.blocks[i].assignment = WorkerAssignment{clis.value(i), std::nullopt};
    run.promoteReady();
    return run;
}

// claude, codex and gemini ask their first-run questions at once; the user answers the top
// card and leaves the pointer resting on the cards while that CLI takes the answer and asks its
// next, then moves to where the card under it stood and clicks. Nothing moves under the resting
// pointer, whatever goes, comes or is drawn anew meanwhile, so every click answers the card the
// user aimed at, and each screen takes exactly the one answer given on its card.
TEST_F(CardsUnderThePointerTest, EveryClickAnswersTheCardAimedAtWhileThePointerRestsOnTheCards)
{
    RevozevService &s = service({QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")});
    s.setWorkspace(workspace.get());
    setConfig([](RevozevConfig &config) { config.stallSeconds = 600; });
    // claude's first run, codex's sign-in and gemini's key field, then an approval of gemini's.
    const QHash<QString, QStringList> screens{
        {QStringLiteral("a"),
         {QStringLiteral("claude-theme-narrow.txt"), QStringLiteral("claude-security-notes-narrow.txt"),
          QStringLiteral("claude-bypass-warning-narrow.txt")}},
        {QStringLiteral("b"),
         {QStringLiteral("codex-trust-folder-48x22.txt"), QStringLiteral("codex-sign-in-other-48x15.txt"),
          QStringLiteral("codex-model-notice-48x15.txt")}},
        {QStringLiteral("c"),
         {QStringLiteral("gemini-api-key-env-40x10.txt gemini-api-key-env-48x22.txt"),
          QStringLiteral("gemini-approval-npm-login-40x10.txt gemini-approval-npm-login-48x11.txt")}},
    };
    for (auto it = screens.cbegin(); it != screens.cend(); ++it)
        asks(it.key(), it.value());
    // claude draws its next screen over the one answered; the others clear theirs first.
    writeFile(stand() + QStringLiteral("/at-once-a"), "");
    s.insertRun(runID, runOf(plan({block("a"), block("b"), block("c")}),
                             {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")}));
    s.tick(p, runID);
    // The terminals in a small font, as a user gives them: the board's panes split three ways
    // are wide enough then for the screens as the CLIs drew them 48 columns wide.
    QObject::connect(store.get(), &AppStore::sessionsChanged, store.get(), [this] {
        for (SessionController *session : store->sessions())
            session->setFontSize(9);
    });
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
    board.setPalette(ThemePalette::windowPalette());
    board.setAutoFillBackground(true);
    board.resize(1600, 960);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    // The pointer comes from outside the cards, over the run's strip, and stays in the window.
    ASSERT_TRUE(UserPointer::moveTo(board.strip()));
    writeFile(stand() + QStringLiteral("/go"), "");
    RevozevWorkerQuestions *questions = board.questions();

    // The cards top to bottom, each with its block and the answer its CLI's pointer is on.
    struct Card {
        QString block;
        QPointer<RevozevCard> card;
        QPointer<QWidget> answer;
        QRect at;        // the card on the screen
        QPoint answerAt; // the middle of its answer on the screen
    };
    const auto cards = [&] {
        QList<Card> list;
        QHash<QString, sessions::CliQuestion> asked;
        for (const RevozevService::WorkerQuestion &worker : s.workerQuestions(runID))
            asked.insert(worker.blockID, worker.question);
        const QList<RevozevWorkerQuestions::Shown> shown = questions->shown();
        qsizetype index = 0;
        for (int i = 0; i < questions->layout()->count(); ++i) {
            auto *card = qobject_cast<RevozevCard *>(questions->layout()->itemAt(i)->widget());
            if (!card)
                continue;
            Card c;
            c.card = card;
            c.at = QRect(card->mapToGlobal(QPoint()), card->size());
            if (index < shown.size() && shown[index].blocks.size() == 1)
                c.block = shown[index].blocks.first().mid(6);
            ++index;
            const sessions::CliQuestion question = asked.value(c.block);
            const QString current = question.options.value(std::max(0, question.selected));
            for (auto *answer : card->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer")))
                if (!c.answer && (answer->title() == current || question.options.isEmpty()))
                    c.answer = answer;
            if (c.answer)
                c.answerAt = c.answer->mapToGlobal(c.answer->rect().center());
            list.append(c);
        }
        return list;
    };
    // Where each card stood as the user saw it (at each click, and once a card takes clicks):
    // it stays there while the pointer rests on the cards, and what an answered card leaves is
    // its room: no other worker's card comes there. Looked at each time the test waits.
    struct Place {
        QPointer<RevozevCard> card;
        QString block;
        QRect at;
    };
    QList<Place> places;
    QStringList moved;
    bool resting = false;  // the pointer came onto the cards
    const auto seen = [&](const Card &card) {
        if (std::none_of(places.begin(), places.end(), [&](const Place &p) { return p.card == card.card; }))
            places.append({card.card, card.block, card.at});
    };
    const auto watch = [&](const QList<Card> &now) {
        for (const Card &card : now) {
            if (!resting)
                break;
            const auto place = std::find_if(places.begin(), places.end(), [&](const Place &p) { return p.card == card.card; });
            if (place != places.end()) {
                if (place->at != card.at)
                    moved << QStringLiteral("%1's card moved from %2 to %3").arg(card.block).arg(place->at.y()).arg(card.at.y());
                place->at = card.at;
                continue;
            }
            if (!card.answer || !card.answer->isEnabled())
                continue;
            for (const Place &other : std::as_const(places))
                if (other.block != card.block && other.at.intersects(card.at))
                    moved << QStringLiteral("%1's card came at %2, where %3's stood").arg(card.block).arg(card.at.y()).arg(other.block);
            seen(card);
        }
    };
    // The answer of a card lies in the part of the cards' area that shows.
    auto *scroll = board.findChild<QScrollArea *>(QStringLiteral("liveQuestions"));
    ASSERT_TRUE(scroll);
    const auto inView = [&](const Card &card) {
        const QRect view(scroll->viewport()->mapToGlobal(QPoint()), scroll->viewport()->size());
        return view.contains(card.answerAt);
    };
    // The cards stand one under the other from the top, no room left between them.
    const auto packed = [&] {
        int top = questions->mapToGlobal(QPoint()).y();
        for (const Card &card : cards()) {
            if (card.at.top() != top)
                return false;
            top = card.at.bottom() + 1 + questions->layout()->spacing();
        }
        return true;
    };
    // Every worker asking has its card, with the answer to give, taking clicks.
    const auto ready = [&] {
        board.setRun(*s.run(runID));
        QSet<QString> asking;
        for (const RevozevService::WorkerQuestion &worker : s.workerQuestions(runID))
            asking.insert(worker.blockID);
        const QList<Card> now = cards();
        watch(now);
        QSet<QString> drawn;
        for (const Card &card : now) {
            if (!card.answer || !card.answer->isEnabled())
                return false;
            drawn.insert(card.block);
        }
        return !now.isEmpty() && drawn == asking;
    };
    const auto describe = [&] {
        board.grab().save(screenshotPath(QStringLiteral("revozev-cards-under-the-pointer-fault.png")));
        QStringList lines;
        for (const RevozevWorkerQuestions::Shown &card : questions->shown())
            lines << card.blocks.join(u',') + QStringLiteral(": ") + card.question.left(60) + QStringLiteral(" [")
                    + card.answers.join(u'|') + u']';
        for (const char *block : {"a", "b", "c"}) {
            lines << QLatin1String(block) + QStringLiteral(" keys: ") + keys(QLatin1String(block)).join(QStringLiteral("; "));
            const auto id = s.workerSession(QLatin1String(block), runID);
            if (SessionController *session = id ? store->session(*id) : nullptr)
                lines << QStringLiteral("%1x%2").arg(session->terminalView()->screenColumns()).arg(session->terminalView()->screenRows())
                        << session->screenLines(30);
        }
        return lines.join(u'\n').toStdString();
    };
    const auto allAtWork = [&] { return atWork(QStringLiteral("a")) && atWork(QStringLiteral("b")) && atWork(QStringLiteral("c")); };
    // What each block's screens got: a Return on each, where the user clicked its card.
    QHash<QString, QStringList> given;
    for (const char *block : {"a", "b", "c"})
        given.insert(QLatin1String(block), {});
    const auto answer = [&](const Card &card) {
        given[card.block].append(QString::fromUtf8(readFile(stand() + QStringLiteral("/now-") + card.block)).trimmed());
    };
    const auto reached = [&] {
        for (auto it = given.cbegin(); it != given.cend(); ++it) {
            QStringList got;
            for (const QString &line : keys(it.key()))
                got << line.section(u' ', 0, 0) + (QStringList{QStringLiteral("0d"), QStringLiteral("0a")}.contains(line.section(u' ', 1))
                                                       ? QString()
                                                       : QStringLiteral(" and ") + line.section(u' ', 1));
            if (got != it.value())
                return false;
        }
        return true;
    };
    const auto keyCount = [&] {
        qsizetype count = 0;
        for (const char *block : {"a", "b", "c"})
            count += keys(QLatin1String(block)).size();
        return count;
    };

    // The user reads the cards, answers the top one and, resting on the cards meanwhile, the one
    // that stood under it when read, and so on down; at the last, the top one again; where the
    // next is out of view, the user leaves the cards and reads them again.
    ASSERT_TRUE(waitUntil(ready, 60000)) << describe();
    QList<Card> read = cards();
    Card aim = read.first();
    int clicks = 0;
    resting = true;
    while (true) {
        // Where the card aimed at stood when the user read it.
        ASSERT_TRUE(UserPointer::moveTo(&board, board.mapFromGlobal(aim.answerAt)));
        ASSERT_TRUE(waitUntil([&] { return UserPointer::under() && UserPointer::under()->isEnabled(); }, 10000)) << describe();
        EXPECT_EQ(UserPointer::under(), aim.answer.data()) << "the card of " << aim.block.toStdString() << " is elsewhere\n"
                                                           << describe();
        const qsizetype got = keyCount();
        answer(aim);
        for (const Card &card : cards())
            if (card.card->isVisible())
                seen(card);
        ASSERT_TRUE(UserPointer::click());
        ++clicks;
        ASSERT_TRUE(waitUntil([&] { return keyCount() > got; })) << describe();
        ASSERT_TRUE(reached()) << describe();
        // Resting there while that CLI takes the answer and asks its next: its card goes or is
        // drawn anew, and no card the user read moves.
        ASSERT_TRUE(waitUntil([&] {
            board.setRun(*s.run(runID));
            const QList<Card> now = cards();
            return (ready() || allAtWork()) && std::none_of(now.begin(), now.end(), [&](const Card &c) { return c.card == aim.card; });
        }, 30000)) << describe();
        const QList<Card> now = cards();
        if (allAtWork())
            break;
        // The next: the one under the card answered, where it stood when read.
        const auto shown = [&](const Card &card) {
            return std::any_of(now.begin(), now.end(), [&](const Card &c) { return c.card == card.card; });
        };
        const auto at = std::find_if(read.begin(), read.end(), [&](const Card &c) { return c.card == aim.card; });
        const auto below = std::find_if(at == read.end() ? read.end() : at + 1, read.end(), shown);
        aim = below == read.end() ? now.first() : *below;
        read = now;
        for (Card &card : read)
            if (card.card == aim.card)
                card = aim;
        if (inView(aim))
            continue;
        // The rooms the answered cards left push it out of view: off the cards, the rooms close
        // together, and the user reads the cards again from the top.
        ASSERT_TRUE(UserPointer::moveTo(board.strip()));
        resting = false;
        places.clear();
        ASSERT_TRUE(waitUntil([&] { return allAtWork() || (ready() && packed()); }, 30000)) << describe();
        if (allAtWork())
            break;
        read = cards();
        aim = read.first();
        resting = true;
    }
    board.grab().save(screenshotPath(QStringLiteral("revozev-cards-under-the-pointer.png")));
    EXPECT_TRUE(reached()) << describe();
    EXPECT_TRUE(moved.isEmpty()) << moved.join(u'\n').toStdString();
    // Each screen took the one click on its card.
    qsizetype asked = 0;
    for (const QStringList &list : screens)
        asked += list.size();
    EXPECT_EQ(clicks, asked);
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// An approval of block `block`'s worker (`id`) asking `question`, with `lines` lines of detail.
RevozevQuestionCard approval(const char *block, const char *id, const QString &question, int lines)
{
    RevozevQuestionCard card;
    card.kind = RevozevQuestionCard::Kind::menu;
    sessions::CliQuestion q;
    q.kind = sessions::CliQuestion::Kind::menu;
    q.topic = sessions::CliQuestion::Topic::action;
    q.title = QStringLiteral("Bash command");
    q.question = question;
    QStringList detail;
    for (int line = 1; line <= lines; ++line)
        detail << QStringLiteral("npm run step-%1").arg(line);
    q.detail = detail.join(u'\n');
    q.options = {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again"), QStringLiteral("No")};
    card.workers = {{QLatin1String(block), QUuid::fromString(QLatin1String(id)), q, std::nullopt}};
    card.text = q.text();
    card.detail = q.detail;
    return card;
}

// While the pointer rests on the cards, a worker's new screen drawn in its card's place moves no
// card under it: one shorter than the place keeps the place's height, one taller leaves the place
// as a room and goes under the others, as a card that comes does; a card that goes leaves its
// room. Off the cards, the rooms close together.
TEST(WorkerQuestionCardsUnderThePointer, ACardDrawnAnewMovesNoCardWhileThePointerIsOnTheCards)
{
    const char *a = "{00000000-0000-0000-0000-00000000000a}";
    const char *b = "{00000000-0000-0000-0000-00000000000b}";
    const char *c = "{00000000-0000-0000-0000-00000000000c}";
    const QString proceed = QStringLiteral("Do you want to proceed?");
    const UserPointer::PutBack pointer;
    QWidget holder;
    holder.setPalette(ThemePalette::windowPalette());
    holder.setAutoFillBackground(true);
    auto *box = new QVBoxLayout(&holder);
    auto *outside = new QLabel(QStringLiteral("Off the cards"));
    outside->setMinimumHeight(60);
    box->addWidget(outside);
    auto *cards = new RevozevWorkerQuestions(RevozevBoardContext{nullptr, nullptr, QUuid::createUuid(), {}});
    box->addWidget(cards);
    box->addStretch(1);
    cards->showCards({approval("a", a, proceed, 4), approval("b", b, proceed, 1), approval("c", c, proceed, 1)});
    holder.resize(700, 960);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    ASSERT_TRUE(UserPointer::moveTo(outside));
    // The cards top to bottom, as drawn on the screen.
    const auto drawn = [&] {
        QList<std::pair<QWidget *, QRect>> list;
        for (int i = 0; i < cards->layout()->count(); ++i)
            if (QWidget *card = cards->layout()->itemAt(i)->widget(); card && card->objectName() == QLatin1String("workerQuestion"))
                list.append({card, QRect(card->mapToGlobal(QPoint()), card->size())});
        return list;
    };
    const auto laidOut = [&](qsizetype count) {
        return waitUntil([&] {
            const auto now = drawn();
            return now.size() == count && std::all_of(now.begin(), now.end(), [](const auto &card) { return card.first->isVisible(); });
        });
    };
    ASSERT_TRUE(laidOut(3));
    QCoreApplication::sendPostedEvents();
    const auto before = drawn();
    QWidget *bCard = before.at(1).first;
    QWidget *cCard = before.at(2).first;
    // The user reads b's card, the pointer on its answer.
    ASSERT_TRUE(UserPointer::moveTo(bCard->findChild<QWidget *>(QStringLiteral("questionAnswer"))));
    const auto standStill = [&](const char *when) {
        QCoreApplication::sendPostedEvents();
        const auto now = drawn();
        for (const auto &[card, at] : before)
            for (const auto &[shown, there] : now)
                if (card == shown && (card == bCard || card == cCard)) {
                    EXPECT_EQ(there, at) << (card == bCard ? "b" : "c") << "'s card moved from " << at.y() << " to "
                                         << there.y() << ": " << when;
                }
    };

    // a's worker asks something shorter: drawn anew in its place, which keeps its height.
    cards->showCards({approval("a", a, QStringLiteral("Run it?"), 1), approval("b", b, proceed, 1), approval("c", c, proceed, 1)});
    ASSERT_TRUE(laidOut(3));
    standStill("a shorter card drawn anew over them");
    EXPECT_NE(drawn().at(0).first, before.at(0).first);
    EXPECT_EQ(drawn().at(0).second, before.at(0).second) << "its place's height: " << before.at(0).second.height();
    // Then something taller than its place: its place stays a room, and it goes under c.
    const RevozevQuestionCard aTall = approval("a", a, QStringLiteral("Run all of these?"), 8);
    cards->showCards({aTall, approval("b", b, proceed, 1), approval("c", c, proceed, 1)});
    ASSERT_TRUE(laidOut(3));
    standStill("a taller card drawn anew over them");
    EXPECT_EQ(drawn().at(0).first, bCard);
    EXPECT_EQ(drawn().at(1).first, cCard);
    EXPECT_GT(drawn().at(2).second.top(), before.at(2).second.bottom());
    // b's answered: its card goes and leaves its room, under the pointer.
    cards->showCards({aTall, approval("c", c, proceed, 1)});
    ASSERT_TRUE(laidOut(2));
    standStill("b's card gone");

    // Off the cards, the rooms close together: c's card at the top, a's right under it.
    ASSERT_TRUE(UserPointer::moveTo(outside));
    EXPECT_TRUE(waitUntil([&] {
        const auto now = drawn();
        return now.size() == 2 && now.at(0).first == cCard && now.at(0).second.top() == before.at(0).second.top()
            && now.at(1).second.top() == now.at(0).second.bottom() + 1 + cards->layout()->spacing();
    }));
}

} // namespace
} // namespace kavrit::test
