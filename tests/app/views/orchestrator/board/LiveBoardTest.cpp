#include "tests/support/StoreFixture.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/PaneView.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "tests/app/views/orchestrator/board/FakeBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace kavrit::test {
namespace {

using Kind = RevozevBlockPhase::Kind;

class LiveBoardTest : public StoreFixture {};

// A new run of the surface starts with empty panes: the last run's preview browser closes and
// its dev server ends, and nothing else of the project goes with them.
TEST_F(LiveBoardTest, ClearingTheRunsTreeClosesItsBrowserAndEndsItsServer)
{
    const QUuid runID = store->openRevozev(project.id);
    SessionController *server = store->startWorkerSession(SessionKind::service, project, QStringLiteral("sleep 30"),
                                                          QStringLiteral("Dev server"), project.path, runID);
    ASSERT_TRUE(server);
    const QUuid serverID = server->id();
    const auto browser = store->openBrowserTab(runID, QStringLiteral("http://localhost:5173"), project.id);
    ASSERT_TRUE(browser);
    const QUuid elsewhere = store->openSurface(SurfaceKind::diff, QStringLiteral("Diff"), std::nullopt, project, false);
    ASSERT_EQ(store->surfaceTrees().value(runID).contentIDs().size(), 2u);

    StoreRevozevWorkspace workspace(*store);
    workspace.clearTree(runID, project);
    EXPECT_TRUE(store->surfaceTrees().value(runID, PaneNode::leaf(QUuid())).contentIDs().empty());
    EXPECT_FALSE(store->session(serverID));
    QList<QUuid> surfaces;
    for (const SurfaceMeta &meta : store->surfaces(project.id))
        surfaces.append(meta.id);
    EXPECT_FALSE(surfaces.contains(*browser));
    EXPECT_TRUE(surfaces.contains(elsewhere));
    EXPECT_TRUE(surfaces.contains(runID));
}

// While blocks run the board is the wave strip over the run's own panes, where the workers'
// terminals are the sessions' own views; a worker waiting for the user says so on its row,
// and a row opens the block's tab once.
TEST_F(LiveBoardTest, TheLiveBoardShowsTheWorkersTerminals)
{
    RevozevService &service = ownServices.revozev;
    const QUuid runID = store->openRevozev(project.id);
    RevozevRunState run(QStringLiteral("Add passkeys"), QStringLiteral("main"), QDateTime::currentDateTimeUtc().addSecs(-130));
    RevozevPlan p = plan({block("schema"), block("api", {"schema"}), block("ui", {"schema"}), block("docs")});
    p.feature = QStringLiteral("Passkeys");
    run.adopt(p);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = QStringLiteral("kavrit/revozev-passkeys");
    run.pauseAfterFlight = true;
    run.blocks[0].phase = RevozevBlockPhase::of(Kind::done);
    run.blocks[3].phase = RevozevBlockPhase::of(Kind::working);
    run.blocks[3].startedAt = run.startedAt;
    run.blocks[3].assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    run.blocks[1].phase = RevozevBlockPhase::of(Kind::working);
    run.blocks[2].phase = RevozevBlockPhase::failed(QStringLiteral("tests failed"));
    service.insertRun(runID, run);
    // Two workers in terminals, as the service starts them: a fake agent CLI each.
    const QString agent = QStringLiteral("printf 'agent: reading the schema\\n'; sleep 30");
    SessionController *first = store->startWorkerSession(SessionKind::shell, project, agent, QStringLiteral("api"),
                                                         project.path, runID);
    SessionController *second = store->startWorkerSession(SessionKind::shell, project, agent, QStringLiteral("docs"),
                                                          project.path, runID);
    ASSERT_TRUE(first && second);

    StoreRevozevBoardHost host(*store, nullptr);
    QWidget window;
    window.resize(1600, 1000);
    window.setPalette(ThemePalette::windowPalette());
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new RevozevRunSurface(RevozevBoardContext{&service, &host, runID, project}, &window);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(view->liveBoard());
    EXPECT_FALSE(view->showsDetailColumn());
    EXPECT_EQ(view->liveBoard()->notices(), QStringList{QStringLiteral("pause")});
    RevozevWaveStrip *strip = view->liveBoard()->strip();
    ASSERT_EQ(strip->columnCount(), 2);
    EXPECT_EQ(strip->statusText(1), QStringLiteral("RUNNING"));
    EXPECT_EQ(strip->statusColor(1), ThemePalette::amber());
    EXPECT_EQ(strip->row(QStringLiteral("api"))->buttonSymbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(strip->row(QStringLiteral("ui"))->buttonSymbol(), QStringLiteral("arrow.clockwise"));
    EXPECT_EQ(strip->row(QStringLiteral("schema"))->buttonSymbol(), QString());

    auto *tree = qobject_cast<PaneTreeView *>(view->liveBoard()->paneTree());
    ASSERT_TRUE(tree);
    ASSERT_TRUE(waitUntil([&] { return tree->findChildren<PaneView *>().size() == 2; }));
    SessionTerminalView *terminal = first->terminalView();
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(tree->isAncestorOf(terminal));
    EXPECT_TRUE(waitUntil([&] { return terminal->matchSummary(QStringLiteral("agent: reading"), {}, 5).total >= 1; }));
    EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("revozev-live-board.png"))));

    // A refresh of the run keeps the same terminal widgets.
    run.blocks[1].lastAction = QStringLiteral("Edit src/api/routes.ts");
    service.insertRun(runID, run);
    view->refreshNow();
    EXPECT_EQ(first->terminalView(), terminal);
    EXPECT_TRUE(tree->isAncestorOf(terminal));

    const qsizetype tabs = store->surfaces(project.id).size();
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(strip->row(QStringLiteral("api")), Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(store->surfaces(project.id).size(), tabs + 1);
}

// A worker waits for the user from the moment its CLI asks, never reads as at work: its row
// says so with the question its card shows (a screen the program cannot read among them, its
// status not waiting), or, while no card has it yet (its status waits, its dialog not yet read
// whole), that it waits.
TEST_F(LiveBoardTest, AWorkerWaitingForTheUserSaysSoOnItsRow)
{
    RevozevService &service = ownServices.revozev;
    RevozevRunState run(QStringLiteral("Add passkeys"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("api")}));
    RevozevBlockState &state = run.blocks[0];
    state.phase = RevozevBlockPhase::of(Kind::working);
    state.assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    const QString working = service.label(*state.assignment);
    const QString asks = QStringLiteral("Trust this folder?");
    const struct {
        bool waiting;
        QString question;
        QString leftTask;
        QString row;
    } cases[] = {
        {false, {}, {}, working},
        {true, {}, {}, L("remote.page.needsYou")},
        {true, asks, {}, L10n::format(L("revozev.block.asks"), {asks})},
        {false, asks, {}, L10n::format(L("revozev.block.asks"), {asks})},
        {true, {}, QStringLiteral("Agent command center"),
         L10n::format(L("revozev.block.leftTask"), {QStringLiteral("Agent command center")})},
    };
    RevozevStripRow row(RevozevBoardContext{&service, nullptr, QUuid::createUuid(), project});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        row.set(state.block, &state, RevozevRunPhase::running, c.waiting, c.question, c.leftTask);
        EXPECT_EQ(row.secondLine().toStdString(), c.row.toStdString());
    }
}

// "Show its terminal" on a worker's card, and "Open in terminal" in a block's tab, show that
// worker's terminal in every layout of the run's panes: its only pane, the panes split between
// the workers, and while another asking worker has the panes alone, from the board and from
// another tab; a worker shown so keeps the room while the others ask as they did, then the
// panes are shared again.
TEST_F(LiveBoardTest, ShowItsTerminalShowsThatWorkersTerminalInEveryLayout)
{
    const QUuid runID = store->openRevozev(project.id);
    StoreRevozevBoardHost host(*store, nullptr);
    const auto worker = [&](const char *name) {
        SessionController *session = store->startWorkerSession(
            SessionKind::shell, project, QStringLiteral("printf 'worker %1\\n'; sleep 30").arg(QLatin1String(name)),
            QString::fromLatin1(name), project.path, runID);
        EXPECT_TRUE(session);
        return session;
    };
    SessionController *a = worker("a");
    ASSERT_TRUE(a);
    // Short panes: no worker shows the rows a dialog needs beside the others.
    std::unique_ptr<QWidget> panes(host.createPaneTree(project, runID, nullptr));
    panes->resize(1000, 300);
    panes->setPalette(ThemePalette::windowPalette());
    panes->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panes.get()));
    const auto shown = [&] {
        QStringList names;
        for (SessionController *session : store->sessions())
            if (session->terminalView() && session->terminalView()->isVisible())
                names << session->displayTitle();
        names.sort();
        return names.join(u',');
    };
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringLiteral("a"); })) << shown().toStdString();
    host.showSession(project, a->id(), QStringLiteral("a"));
    EXPECT_EQ(shown(), QStringLiteral("a"));

    SessionController *b = worker("b");
    SessionController *c = worker("c");
    ASSERT_TRUE(b && c);
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringLiteral("a,b,c"); })) << shown().toStdString();
    host.showSession(project, c->id(), QStringLiteral("c"));
    EXPECT_EQ(shown(), QStringLiteral("a,b,c"));

    // a asks and gets the panes: b's card shows b's terminal in its place.
    ASSERT_TRUE(waitUntil([&] { return a->terminalView()->screenRows() < StoreRevozevBoardHost::dialogRows; }));
    host.giveRoom(panes.get(), {a->id(), b->id()});
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringLiteral("a"); })) << shown().toStdString();
    RevozevWorkerQuestions cards(RevozevBoardContext{nullptr, &host, runID, project});
    RevozevQuestionCard card;
    card.kind = RevozevQuestionCard::Kind::unreadable;
    card.scope = RevozevQuestionCard::Scope::terminal;
    card.workers = {{QStringLiteral("b"), b->id(), {}, std::nullopt}};
    card.text = QStringLiteral("Enter Gemini API Key");
    cards.showCards({card});
    cards.resize(600, 200);
    cards.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cards));
    auto *terminal = cards.findChild<QWidget *>(QStringLiteral("questionTerminal"));
    ASSERT_TRUE(terminal);
    QTest::mouseClick(terminal, Qt::LeftButton, {}, terminal->rect().center());
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("b"); })) << shown().toStdString();
    // The workers ask as before: b keeps the room, while a still asks.
    host.giveRoom(panes.get(), {a->id(), b->id()});
    EXPECT_EQ(shown(), QStringLiteral("b"));

    // From another tab (a block's "Open in terminal"), the run's own hidden: the run's tab
    // comes up with c in its panes.
    RevozevRunState run(QStringLiteral("Add passkeys"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan({block("a"), block("b"), block("c")}));
    run.phase = RevozevRunPhase::running;
    ownServices.revozev.insertRun(runID, run);
    store->openSurface(SurfaceKind::diff, QStringLiteral("Diff"), std::nullopt, project, false);
    ASSERT_NE(store->activeSurface(project.id)->id, runID);
    panes->hide();
    host.showSession(project, c->id(), QStringLiteral("c"));
    EXPECT_EQ(store->activeSurface(project.id)->id, runID);
    EXPECT_EQ(store->surfaceTrees().value(runID).leafIDs().size(), 3u);
    panes->show();
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("c"); })) << shown().toStdString();

    // Nobody asks any more: in a moment the panes are shared again.
    host.giveRoom(panes.get(), {});
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("a,b,c"); })) << shown().toStdString();
    panes.reset();
}

// A card stays as it was drawn while only another changes; a list the pane cut, read again
// with more of its answers once its worker has the room, is offered whole.
TEST(WorkerQuestionCards, ACardIsDrawnAnewOnlyWhenWhatItOffersChanged)
{
    const auto theme = [](QStringList options) {
        RevozevQuestionCard card;
        card.kind = RevozevQuestionCard::Kind::menu;
        card.scope = RevozevQuestionCard::Scope::run;
        sessions::CliQuestion q;
        q.kind = sessions::CliQuestion::Kind::menu;
        q.topic = sessions::CliQuestion::Topic::theme;
        q.question = QStringLiteral("Choose the text style that looks best with your terminal");
        q.options = std::move(options);
        card.workers = {{QStringLiteral("a"), QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}")), q, std::nullopt}};
        card.text = q.question;
        return card;
    };
    RevozevQuestionCard other;
    other.kind = RevozevQuestionCard::Kind::prompt;
    other.promptBlock = QStringLiteral("b");
    // In a window never shown: wherever the display's pointer lies, no card it rests on holds its room.
    QWidget hidden;
    RevozevWorkerQuestions cards(RevozevBoardContext{nullptr, nullptr, QUuid::createUuid(), {}}, &hidden);
    const auto drawn = [&] { return cards.findChildren<QWidget *>(QStringLiteral("workerQuestion")); };
    const QStringList all = {QStringLiteral("Auto (match terminal)"), QStringLiteral("Dark mode"), QStringLiteral("Light mode")};
    cards.showCards({theme(all.mid(0, 1))});
    QWidget *first = drawn().value(0);
    ASSERT_TRUE(first);
    cards.showCards({theme(all.mid(0, 1)), other});
    EXPECT_EQ(drawn().value(0), first) << "a card was made anew under the pointer while another came";
    cards.showCards({theme(all), other});
    ASSERT_EQ(cards.shown().size(), 2);
    EXPECT_EQ(cards.shown().first().answers, all);

    // A short pane cut the dialog's top at first: the card says it whole once it shows whole,
    // and a passing redraw that reads less of it does not take those words back.
    auto cut = theme(all);
    cut.text = QStringLiteral("looks best with your terminal");
    const auto shownAlone = [&](const RevozevQuestionCard &card) {
        cards.showCards({card});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    cards.showCards({});
    shownAlone(cut);
    QWidget *cutCard = drawn().value(0);
    const RevozevQuestionCard whole = theme(all);
    shownAlone(whole);
    ASSERT_EQ(cards.shown().size(), 1);
    EXPECT_EQ(cards.shown().first().question, whole.text);
    EXPECT_NE(drawn().value(0), cutCard);
    QWidget *wholeCard = drawn().value(0);
    shownAlone(cut);
    EXPECT_EQ(cards.shown().first().question, whole.text);
    EXPECT_EQ(drawn().value(0), wholeCard);
}

// A card that comes under one shown leaves it as it stands, its answers where they were, also
// while what holds the cards has not grown for both yet (a scroll area the board bounds a turn
// later): the one that comes is cut off below, never the one read squeezed.
TEST(WorkerQuestionCards, ACardThatComesUnderAnotherLeavesItsHeightAndItsAnswersPlace)
{
    const auto approval = [](const char *block, const char *id) {
        RevozevQuestionCard card;
        card.kind = RevozevQuestionCard::Kind::menu;
        sessions::CliQuestion q;
        q.kind = sessions::CliQuestion::Kind::menu;
        q.topic = sessions::CliQuestion::Topic::action;
        q.title = QStringLiteral("Bash command");
        q.question = QStringLiteral("Do you want to proceed?");
        q.detail = QStringLiteral("git commit -m \"Add the file\"\nCommit the change");
        q.options = {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again"), QStringLiteral("No")};
        card.workers = {{QLatin1String(block), QUuid::fromString(QLatin1String(id)), q, std::nullopt}};
        card.text = q.text();
        card.detail = q.detail;
        return card;
    };
    const RevozevQuestionCard b = approval("b", "{00000000-0000-0000-0000-00000000000b}");
    const RevozevQuestionCard a = approval("a", "{00000000-0000-0000-0000-00000000000a}");
    QWidget holder;
    holder.setPalette(ThemePalette::windowPalette());
    auto *box = new QVBoxLayout(&holder);
    auto *cards = new RevozevWorkerQuestions(RevozevBoardContext{nullptr, nullptr, QUuid::createUuid(), {}});
    box->addWidget(cards);
    cards->showCards({b});
    holder.resize(700, 100);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    const auto drawn = [&] { return cards->findChildren<QWidget *>(QStringLiteral("workerQuestion")); };
    // The holder grows to the one card, as the board gives the cards their height.
    ASSERT_TRUE(waitUntil([&] {
        holder.resize(700, holder.sizeHint().height());
        return drawn().size() == 1 && drawn().first()->height() == drawn().first()->heightForWidth(drawn().first()->width());
    }));
    QWidget *read = drawn().first();
    QWidget *yes = read->findChild<QWidget *>(QStringLiteral("questionAnswer"));
    ASSERT_TRUE(yes);
    const QRect cardAt(read->mapTo(&holder, QPoint()), read->size());
    const QRect yesAt(yes->mapTo(&holder, QPoint()), yes->size());

    cards->showCards({b, a});
    ASSERT_TRUE(waitUntil([&] { return drawn().size() == 2 && drawn().last()->isVisible() && drawn().last()->y() > read->y(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QRect(read->mapTo(&holder, QPoint()), read->size()), cardAt);
    EXPECT_EQ(QRect(yes->mapTo(&holder, QPoint()), yes->size()), yesAt);
    // Grown to both, the first stands where it stood.
    holder.resize(700, holder.sizeHint().height());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QRect(yes->mapTo(&holder, QPoint()), yes->size()), yesAt);
    EXPECT_EQ(drawn().last()->height(), drawn().last()->heightForWidth(drawn().last()->width()));
}

// The cards keep their width when so many come that their area scrolls: its bar takes its room
// from the margin beside the cards, so cards that come under the others and bring the bar neither
// narrow nor rewrap those shown, whose answers stay where they were.
TEST(WorkerQuestionCards, TheCardsKeepTheirWidthWhenTheirAreaComesToScroll)
{
    const auto approval = [] {
        RevozevQuestionCard card;
        card.kind = RevozevQuestionCard::Kind::menu;
        sessions::CliQuestion q;
        q.kind = sessions::CliQuestion::Kind::menu;
        q.topic = sessions::CliQuestion::Topic::action;
        q.title = QStringLiteral("Bash command");
        q.question = QStringLiteral("Do you want to proceed?");
        q.detail = QStringLiteral("npm test -- --runInBand --reporters=default --coverage --watchAll=false");
        q.options = {QStringLiteral("Yes"), QStringLiteral("Yes, and don't ask again for npm test commands in this project"),
                     QStringLiteral("No")};
        card.workers = {{QStringLiteral("a"), QUuid::createUuid(), q, std::nullopt}};
        card.text = q.text();
        card.detail = q.detail;
        return card;
    };
    FakeBoardHost host;
    RevozevLiveBoard board(RevozevBoardContext{nullptr, &host, QUuid::createUuid(), {}});
    board.setPalette(ThemePalette::windowPalette());
    board.resize(900, 800);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    auto *scroll = board.findChild<QScrollArea *>(QStringLiteral("liveQuestions"));
    ASSERT_TRUE(scroll);
    const auto drawn = [&] {
        QList<QWidget *> cards;
        for (QWidget *card : board.questions()->findChildren<QWidget *>(QStringLiteral("workerQuestion")))
            if (card->isVisible())
                cards << card;
        return cards;
    };
    QList<RevozevQuestionCard> cards{approval()};
    board.questions()->showCards(cards);
    ASSERT_TRUE(waitUntil([&] { return drawn().size() == 1 && scroll->isVisible(); }));
    QCoreApplication::sendPostedEvents();
    QWidget *first = drawn().first();
    const QRect at(first->mapTo(&board, QPoint()), first->size());
    const auto answers = first->findChildren<QWidget *>(QStringLiteral("questionAnswer"));
    QList<QRect> answersAt;
    for (const QWidget *answer : answers)
        answersAt << QRect(answer->mapTo(&board, QPoint()), answer->size());
    ASSERT_FALSE(scroll->verticalScrollBar()->isVisible());

    for (int i = 0; i < 12; ++i)
        cards << approval();
    board.questions()->showCards(cards);
    ASSERT_TRUE(waitUntil([&] { return drawn().size() == cards.size() && scroll->verticalScrollBar()->isVisible(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QRect(first->mapTo(&board, QPoint()), first->size()), at);
    for (qsizetype i = 0; i < answers.size(); ++i)
        EXPECT_EQ(QRect(answers[i]->mapTo(&board, QPoint()), answers[i]->size()), answersAt[i]);
}

} // namespace
} // namespace kavrit::test
