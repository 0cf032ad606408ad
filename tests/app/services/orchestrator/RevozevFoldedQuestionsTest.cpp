#include "tests/app/services/orchestrator/RevozevServiceFixture.h"
#include "tests/app/services/orchestrator/TerminalWorkers.h"

#include "app/base/LoginEnv.h"
#include "app/platform/terminal/TerminalView.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "app/views/window/WindowServices.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"
#include "tests/support/UserPointer.h"

#include <QLayout>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>

namespace kavrit::test {
namespace {

const QString integration = QStringLiteral("kavrit/revozev-feature");

// Calls `act` once, on the turn after `widget` (a card) moves or hides.
class AtItsMove final : public QObject {
public:
    AtItsMove(QWidget *widget, std::function<void()> act) : m_act(std::move(act)) { widget->installEventFilter(this); }
    bool clicked() const { return m_done; }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Hide) && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_act();
                m_done = true;
            });
        }
        return false;
    }

private:
    std::function<void()> m_act;
    bool m_queued = false;
    bool m_done = false;
};

// Terminal workers on the run's board, each a stand-in for claude that shows one dialog as the
// CLIs draw it at the size of its terminal: whole from "tall" rows, as a short pane cuts it
// below ("small-<block>" and "whole-<block>" name the recorded screens, claude at work while
// there are none), drawn again at each new size, its title idle over a dialog as claude's is. It waits for "go" first, so the test can hand
// the dialogs out once it knows which panes are short. Every byte its dialog gets goes to
// "keys-<block>", and after a Return it is at work again; what it gets at work (its prompt) goes
// to "typed-<block>".
class RevozevFoldedQuestionsTest : public RevozevServiceTest, protected TerminalWorkers {
protected:
    void SetUp() override
    {
        RevozevServiceTest::SetUp();
        repo.git({QStringLiteral("branch"), integration});
        QSettings().clear();
        LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
        const QString terminalBin = env.path(QStringLiteral("terminal-bin"));
        QDir().mkpath(stand());
        putFirstOnPath(terminalBin, QByteArray("#!/bin/sh\n"
                                               "screens='" KAVRIT_FIXTURES_DIR "/screens'\n"
                                               "d='" + stand().toUtf8() + "'\n"
                                               "b=$(basename \"$PWD\"); b=${b##*--}\n"
                                               "stty -echo -icanon min 0 time 1\n"
                                               "draw() { printf '\\033[2J\\033[999;1H\\n'; sed 's/$/\\r/' \"$screens/$1\"; }\n"
                                               "while [ ! -f \"$d/go\" ]; do sleep 0.1; done\n"
                                               "shown=\n"
                                               "while :; do\n"
                                               "  size=$(stty size); rows=${size%% *}\n"
                                               "  if [ \"$rows\" -lt \"$(cat \"$d/tall\")\" ]; then want=$(cat \"$d/small-$b\" 2>/dev/null); else want=$(cat \"$d/whole-$b\" 2>/dev/null); fi\n"
                                               "  asks=1; if [ -z \"$want\" ] || [ -f \"$d/answered-$b\" ]; then want=claude-busy-retrying.txt; asks=; fi\n"
                                               "  if [ -n \"$asks\" ]; then title='\xe2\x9c\xb3'; else title='\xe2\xa0\x82'; fi\n"
                                               "  [ \"$want $size\" = \"$shown\" ] || { printf '\\033]0;%s Claude Code\\007' \"$title\"; draw \"$want\"; shown=\"$want $size\"; }\n"
                                               "  c=$(dd bs=4096 count=1 2>/dev/null | od -An -v -tx1 | xargs)\n"
                                               "  [ -n \"$c\" ] || continue\n"
                                               "  [ -n \"$asks\" ] || { printf '%s ' \"$c\" >> \"$d/typed-$b\"; continue; }\n"
                                               "  printf '%s ' \"$c\" >> \"$d/keys-$b\"\n"
                                               "  case \" $c \" in *' 0d '*|*' 0a '*) touch \"$d/answered-$b\";; esac\n"
                                               "done\n"));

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
    SessionController *workerOf(const QString &blockID) const
    {
        const auto id = m_service->workerSession(blockID, runID);
        return id ? store->session(*id) : nullptr;
    }
    // Its stand-in got its prompt, pasted, and the Return after it.
    bool promptTaken(const char *id) const
    {
        const QByteArray typed = readFile(stand() + QStringLiteral("/typed-") + QLatin1String(id));
        const qsizetype end = typed.indexOf("1b 5b 32 30 31 7e");
        return end >= 0 && typed.indexOf("0a", end) > end;
    }
    // The window of 1600 x 1000 on the run's tab of the surface it opens, over the service; the
    // stand-ins draw their dialogs whole from 16 rows.
    std::unique_ptr<MainWindow> thousandPixelWindow(QUuid &surface)
    {
        RevozevService &s = service();
        s.setWorkspace(workspace.get());
        setConfig([](RevozevConfig &config) { config.stallSeconds = 600; });
        surface = store->openRevozev(p.id);
        WindowServices services;
        services.revozev = &s;
        auto window = std::make_unique<MainWindow>(store.get(), services);
        window->resize(1600, 1000);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        writeFile(stand() + QStringLiteral("/tall"), "16");
        return window;
    }
    // Block `id` shows `whole` in a terminal of the tall rows at least, `small` in fewer.
    void shows(const QString &id, const char *small, const char *whole)
    {
        writeFile(stand() + QStringLiteral("/small-") + id, small);
        writeFile(stand() + QStringLiteral("/whole-") + id, whole);
    }

    GitRepo repo;
    Project p;
};

RevozevRunState runningRun(const RevozevPlan &plan)
{
    RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.adopt(plan);
    run.phase = RevozevRunPhase::running;
    run.integrationBranch = integration;
    for (RevozevBlockState &block : run.blocks)
        block.assignment = WorkerAssignment{QStringLiteral("claude"), std::nullopt};
    run.promoteReady();
    return run;
}

} // namespace

// Three workers whose CLIs ask their first-run questions in panes split three ways, the two
// stacked ones too short for the dialogs: claude's theme (its list left out, its preview under
// its words), claude's trust (its pointer's answer alone) and codex's trust. One of the short
// ones gets the run's panes; the others fold, and their CLIs draw their dialogs whole in the
// terminal that is not drawn, so each card reads with every answer, as in the room. No card or
// row ever reads the theme's preview or the trust's last lines as its question, and each row
// waits for the user with its question.
TEST_F(RevozevFoldedQuestionsTest, AFoldedWorkersCardReadsAsItWouldWithItsTerminalShown)
{
    RevozevService &s = service();
    s.setWorkspace(workspace.get());
    setConfig([](RevozevConfig &config) { config.stallSeconds = 600; });
    store->setPaneArea(QSizeF(1000, 560));
    m_service->insertRun(runID, runningRun(plan({block("a"), block("b"), block("c")})));
    m_service->tick(p, runID);
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
    board.setPalette(ThemePalette::windowPalette());
    board.setAutoFillBackground(true);
    board.resize(1000, 900);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    const QStringList blocks{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const auto terminal = [&](const QString &id) {
        SessionController *worker = workerOf(id);
        return worker ? worker->terminalView() : nullptr;
    };
    const auto shown = [&] {
        QStringList ids;
        for (const QString &id : blocks)
            if (terminal(id) && terminal(id)->isVisible())
                ids << id;
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] {
        board.setRun(*s.run(runID));
        return shown().size() == 3;
    }, 30000)) << shown().join(u',').toStdString();
    // The two stacked panes are the short ones; which workers they hold depends on the order
    // the workers started in.
    QStringList stacked = blocks;
    std::sort(stacked.begin(), stacked.end(), [&](const QString &x, const QString &y) {
        return terminal(x)->screenRows() < terminal(y)->screenRows();
    });
    const QString tall = stacked.takeLast();
    constexpr int tallRows = 16;
    ASSERT_LT(terminal(stacked.last())->screenRows(), tallRows);
    writeFile(stand() + QStringLiteral("/tall"), QByteArray::number(tallRows));
    shows(stacked.first(), "claude-theme-48x9.txt", "claude-theme-narrow.txt");
    shows(stacked.last(), "claude-trust-folder-48x9.txt", "claude-trust-folder-48x22.txt");
    shows(tall, "codex-trust-folder-48x7.txt", "codex-trust-folder-48x22.txt");
    writeFile(stand() + QStringLiteral("/go"), "");

    using Card = RevozevWorkerQuestions::Shown;
    const auto cardOf = [&](const QString &id) -> std::optional<Card> {
        for (const Card &card : board.questions()->shown())
            if (card.blocks.contains(QStringLiteral("Title ") + id))
                return card;
        return std::nullopt;
    };
    const QHash<QString, qsizetype> answers{{stacked.first(), 7}, {stacked.last(), 2}, {tall, 2}};
    const QString waits = L10n::format(L("revozev.block.asks"), {QString()});
    QSet<QString> misread;
    QSet<QString> rowsWithout;
    const auto look = [&] {
        board.setRun(*s.run(runID));
        for (const QString &id : blocks) {
            const auto card = cardOf(id);
            const QString row = board.strip()->row(id)->secondLine();
            // The preview under claude's themes, and the last lines of its trust short of rows.
            for (const QString &words : {card ? card->question : QString(), row})
                if (words.contains(QStringLiteral("console.log")) || words.contains(QStringLiteral("Learn more")))
                    misread.insert(id + QStringLiteral(": ") + words);
            if (card && !row.startsWith(waits))
                rowsWithout.insert(id + QStringLiteral(": ") + row);
        }
        QStringList folded;
        for (const QString &id : blocks)
            if (const auto card = cardOf(id); card && card->answers.size() == answers.value(id) && !shown().contains(id))
                folded << id;
        return shown().size() == 1 && folded.size() == 2
            && cardOf(shown().first())->answers.size() == answers.value(shown().first());
    };
    const auto describe = [&] {
        QStringList lines{QStringLiteral("shown ") + shown().join(u',') + QStringLiteral(" tall ") + tall};
        for (const QString &id : blocks)
            lines << QStringLiteral("%1: %2 rows, row \"%3\"").arg(id).arg(terminal(id)->screenRows()).arg(board.strip()->row(id)->secondLine());
        for (const Card &card : board.questions()->shown())
            lines << card.blocks.join(u',') + QStringLiteral(": ") + card.question + QStringLiteral(" [") + card.answers.join(u'|')
                    + QStringLiteral("] ") + card.note;
        return lines.join(u'\n').toStdString();
    };
    ASSERT_TRUE(waitUntil(look, 60000)) << describe();
    // The one with the room is one of the short ones, which asked first for it.
    EXPECT_TRUE(stacked.contains(shown().first())) << describe();
    // The cards as laid out once the last read drew them.
    QCoreApplication::sendPostedEvents();
    board.grab().save(screenshotPath(QStringLiteral("revozev-folded-questions.png")));
    EXPECT_TRUE(misread.isEmpty()) << QStringList(misread.values()).join(u'\n').toStdString();
    EXPECT_TRUE(rowsWithout.isEmpty()) << QStringList(rowsWithout.values()).join(u'\n').toStdString();
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// A card does not move under the user: the card of an earlier block that comes while a later
// block's card shows goes under it, which stays where it was; a click on an answer counts only
// once its card has stood still for a second, and one before that goes to no card; a card that
// goes leaves its room while the pointer is on the cards, so the one under it does not move
// up under the pointer until the pointer leaves.
TEST_F(RevozevFoldedQuestionsTest, ACardStaysWhereTheUserReadsItAndAClickAnswersOnlyIt)
{
    RevozevService &s = service();
    s.setWorkspace(workspace.get());
    setConfig([](RevozevConfig &config) { config.stallSeconds = 600; });
    m_service->insertRun(runID, runningRun(plan({block("a"), block("b")})));
    m_service->tick(p, runID);
    StoreRevozevBoardHost host(*store, nullptr);
    RevozevLiveBoard board(RevozevBoardContext{&s, &host, runID, p});
    board.setPalette(ThemePalette::windowPalette());
    board.setAutoFillBackground(true);
    board.resize(1200, 1000);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    writeFile(stand() + QStringLiteral("/tall"), "0");
    shows(QStringLiteral("b"), "claude-permission-bash.txt", "claude-permission-bash.txt");
    writeFile(stand() + QStringLiteral("/go"), "");
    RevozevWorkerQuestions *questions = board.questions();
    const auto shownBlocks = [&] {
        QStringList blocks;
        for (const RevozevWorkerQuestions::Shown &card : questions->shown())
            blocks << card.blocks;
        return blocks;
    };
    const auto keys = [&](const char *id) { return readFile(stand() + QStringLiteral("/keys-") + QLatin1String(id)); };
    const auto pollBoard = [&] {
        board.setRun(*s.run(runID));
        return shownBlocks();
    };
    // Block b asks first; its card is the only one.
    ASSERT_TRUE(waitUntil([&] {
        return pollBoard() == QStringList{QStringLiteral("Title b")} && questions->shown().first().answers.size() == 3;
    }, 30000)) << shownBlocks().join(u',').toStdString();
    QCoreApplication::sendPostedEvents();
    // The first answer ("Yes") of the card at `index` from the top.
    const auto yesOf = [&](int index) -> QWidget * {
        QList<RevozevCard *> shown;
        for (int i = 0; i < questions->layout()->count(); ++i)
            if (auto *card = qobject_cast<RevozevCard *>(questions->layout()->itemAt(i)->widget()))
                shown << card;
        RevozevCard *card = shown.value(index);
        return card ? card->findChildren<QWidget *>(QStringLiteral("questionAnswer")).value(0) : nullptr;
    };
    // A user clicks where an answer is on the screen, on whatever stands there by then.
    const auto clickAt = [&](const QPoint &at) { ASSERT_TRUE(UserPointer::clickAt(&board, at)); };
    const auto centre = [&](const QWidget *answer) { return answer->mapTo(&board, answer->rect().center()); };
    QWidget *bYes = yesOf(0);
    ASSERT_TRUE(bYes);
    const QPoint bAt = centre(bYes);
    // Just drawn, its answers off: a click on its "Yes" answers nothing.
    EXPECT_FALSE(bYes->isEnabled());
    clickAt(bAt);

    // Block a asks now, its prompt taken: its card goes under b's, which stays where it was.
    ASSERT_TRUE(waitUntil([&] { return promptTaken("a"); }, 30000));
    shows(QStringLiteral("a"), "claude-approval-npm-login-80x24.txt", "claude-approval-npm-login-80x24.txt");
    ASSERT_TRUE(waitUntil([&] { return pollBoard().size() == 2 && questions->shown().last().answers.size() == 4; }, 30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shownBlocks(), QStringList({QStringLiteral("Title b"), QStringLiteral("Title a")}));
    EXPECT_EQ(yesOf(0), bYes) << "b's card was drawn anew";
    EXPECT_EQ(centre(bYes), bAt);
    QWidget *aYes = yesOf(1);
    ASSERT_TRUE(aYes);

    // Once b's card stood still for a second, a click where its "Yes" stood answers b, and b alone.
    ASSERT_TRUE(waitUntil([&] { return bYes->isEnabled(); }));
    clickAt(bAt);
    ASSERT_TRUE(waitUntil([&] { return !keys("b").isEmpty() || !keys("a").isEmpty(); }, 30000));
    EXPECT_EQ(keys("b"), QByteArray("0a ")) << "a click before the card stood still went through";
    EXPECT_TRUE(keys("a").isEmpty());

    // b's card goes with b's answer; the pointer is still on the cards, so a's stays put.
    const QPoint aAt = centre(aYes);
    ASSERT_TRUE(waitUntil([&] { return pollBoard() == QStringList{QStringLiteral("Title a")}; }, 30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(centre(aYes), aAt);
    ASSERT_TRUE(waitUntil([&] { return aYes->isEnabled(); }));
    // Off the cards, the room closes up: a's card moves up, and a click on it at once answers
    // nothing. The panes grow into the room, and a's terminal with them: its CLI may draw its
    // screen again, and its card with it.
    const auto aYesNow = [&] { return yesOf(0); };
    // The click "at once" is queued by the card's own move (or its going, drawn anew), so it
    // lands right after it however long the machine takes to lay the board out and draw it.
    QWidget *aCard = aYes;
    while (aCard && aCard->objectName() != QLatin1String("workerQuestion"))
        aCard = aCard->parentWidget();
    ASSERT_TRUE(aCard);
    AtItsMove atMove(aCard, [&] {
        if (QWidget *now = aYesNow())
            clickAt(centre(now));
    });
    ASSERT_TRUE(UserPointer::moveTo(&board, QPoint(board.width() / 2, board.height() - 10)));
    ASSERT_TRUE(waitUntil([&] { return atMove.clicked() && aYesNow() && centre(aYesNow()).y() < aAt.y(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return aYesNow() && aYesNow()->isEnabled(); }, 30000));
    clickAt(centre(aYesNow()));
    ASSERT_TRUE(waitUntil([&] { return !keys("a").isEmpty(); }, 30000));
    EXPECT_EQ(keys("a"), QByteArray("0a "));
    EXPECT_EQ(keys("b"), QByteArray("0a "));
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// An approval whose answer its CLI keeps beyond the worker says where on its card, before the
// click, and on that answer: claude's "don't ask again" in the settings of the checkout the
// worktree belongs to, codex's command prefix in its rules, gemini's "for all future sessions"
// in its policies; any other answer goes to that worker alone.
TEST_F(RevozevFoldedQuestionsTest, AnAnswerItsCliKeepsSaysWhereOnItsCard)
{
    RevozevService &s = service({QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")});
    s.setWorkspace(workspace.get());
    setConfig([](RevozevConfig &config) { config.stallSeconds = 600; });
    for (const char *cli : {"codex", "gemini"})
        QFile::link(env.path(QStringLiteral("terminal-bin/claude")), env.path(QStringLiteral("terminal-bin/")) + QLatin1String(cli));
    RevozevRunState run = runningRun(plan({block("a"), block("b"), block("c")}));
    run.block(QStringLiteral("b"))->assignment = WorkerAssignment{QStringLiteral("codex"), std::nullopt};
    run.block(QStringLiteral("c"))->assignment = WorkerAssignment{QStringLiteral("gemini"), std::nullopt};
    writeFile(stand() + QStringLiteral("/tall"), "0");
    shows(QStringLiteral("a"), "claude-permission-bash.txt", "claude-permission-bash.txt");
    shows(QStringLiteral("b"), "codex-approval-npm-login-80x24.txt", "codex-approval-npm-login-80x24.txt");
    shows(QStringLiteral("c"), "gemini-approval-always-120x40.txt", "gemini-approval-always-120x40.txt");
    writeFile(stand() + QStringLiteral("/go"), "");
    m_service->insertRun(runID, run);
    m_service->tick(p, runID);
    RevozevWorkerQuestions questions(RevozevBoardContext{&s, nullptr, runID, p});
    using Shown = RevozevWorkerQuestions::Shown;
    const auto cardOf = [&](const QString &id) -> std::optional<Shown> {
        for (const Shown &card : questions.shown())
            if (card.blocks == QStringList{QStringLiteral("Title ") + id})
                return card;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] {
        questions.setRun(*s.run(runID));
        return questions.shown().size() == 3 && cardOf(QStringLiteral("a")) && cardOf(QStringLiteral("c"))
            && cardOf(QStringLiteral("c"))->answers.size() == 4;
    }, 30000));
    const QString home = QDir::homePath();
    const struct {
        const char *block;
        const char *cli;
        int kept;
        QString file;
    } cases[] = {
        {"a", "Claude Code", 1, repo.path() + QStringLiteral("/.claude/settings.local.json")},
        {"b", "Codex", 1, home + QStringLiteral("/.codex/rules/default.rules")},
        {"c", "Gemini CLI", 2, home + QStringLiteral("/.gemini/policies/auto-saved.toml")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.block);
        const Shown card = *cardOf(QString::fromLatin1(c.block));
        EXPECT_TRUE(card.scope.contains(c.file)) << card.scope.toStdString();
        EXPECT_TRUE(card.scope.contains(QLatin1String(c.cli))) << card.scope.toStdString();
        EXPECT_TRUE(card.scope.endsWith(L("revozev.question.otherAnswersThisAgent"))) << card.scope.toStdString();
        EXPECT_FALSE(card.scope.contains(L("revozev.question.thisAgent")));
        // On the answer itself too, and on it alone.
        int drawn = 0;
        for (auto *shown : questions.findChildren<RevozevCard *>(QStringLiteral("workerQuestion"))) {
            if (shown->findChild<QLabel *>(QStringLiteral("questionScope"))->text() != card.scope)
                continue;
            ++drawn;
            const auto answers = shown->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer"));
            for (qsizetype i = 0; i < answers.size(); ++i)
                EXPECT_EQ(answers[i]->toolTip().contains(c.file), i == c.kept) << answers[i]->title().toStdString();
        }
        EXPECT_EQ(drawn, 1);
    }
    // claude's checkout is named as the one its sessions take it in: the user's own.
    EXPECT_TRUE(cardOf(QStringLiteral("a"))->scope.contains(QStringLiteral(" in ") + repo.path() + QStringLiteral(" or ")));
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// A worker given the run's panes alone keeps every row the board has for them while cards come
// and go: the cards fold the panes' top away rather than shorten them, so its CLI has the rows to
// draw its dialog whole (claude lists its themes only with the rows for all of them) and is not
// resized, to draw itself again, by a card that comes or goes under the one it asks, nor by a
// double click on the fold button.
TEST_F(RevozevFoldedQuestionsTest, AWorkerGivenThePanesKeepsEveryRowOfTheBoardWhileCardsComeAndGo)
{
    QUuid surface;
    const std::unique_ptr<MainWindow> window = thousandPixelWindow(surface);
    ASSERT_TRUE(window);
    writeFile(stand() + QStringLiteral("/go"), "");
    m_service->insertRun(surface, runningRun(plan({block("a"), block("b"), block("c")})));
    m_service->tick(p, surface);
    const QStringList blocks{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const auto terminal = [&](const QString &id) {
        const auto session = m_service->workerSession(id, surface);
        return session ? store->session(*session)->terminalView() : nullptr;
    };
    RevozevLiveBoard *board = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        board = window->findChild<RevozevLiveBoard *>();
        return board && promptTaken("a") && promptTaken("b") && promptTaken("c");
    }, 30000));
    QCoreApplication::sendPostedEvents();
    // Nobody asks: the panes' height, every row of the board below the strip.
    const int whole = board->paneTree()->height();
    // One of the two stacked panes, short of rows for a dialog, asks first; which workers they
    // hold depends on the order the workers started in.
    QStringList byRows = blocks;
    std::sort(byRows.begin(), byRows.end(), [&](const QString &x, const QString &y) {
        return terminal(x)->screenRows() < terminal(y)->screenRows();
    });
    const QString first = byRows.first();
    const QString second = byRows.last();
    ASSERT_LT(terminal(first)->screenRows(), StoreRevozevBoardHost::dialogRows);
    const auto describe = [&] {
        QStringList lines;
        for (const QString &id : blocks)
            lines << QStringLiteral("%1 %2x%3 %4").arg(id).arg(terminal(id)->screenColumns()).arg(terminal(id)->screenRows())
                         .arg(terminal(id)->isVisible() ? QStringLiteral("shown") : QStringLiteral("folded"));
        for (const auto &card : board->questions()->shown())
            lines << card.blocks.join(u',') + QStringLiteral(": ") + card.question + QStringLiteral(" [")
                    + card.answers.join(u'|') + QStringLiteral("] ") + card.note;
        return lines.join(u'\n').toStdString();
    };
    const auto cardsReady = [&](qsizetype count) {
        const auto answers = board->questions()->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer"));
        return board->questions()->shown().size() == count && !answers.isEmpty()
            && std::all_of(answers.begin(), answers.end(), [](const QWidget *answer) { return answer->isEnabled(); });
    };
    shows(first, "claude-approval-npm-login-48x11.txt", "claude-approval-npm-login-80x24.txt");
    ASSERT_TRUE(waitUntil([&] {
        return cardsReady(1) && terminal(first)->isVisible() && !terminal(second)->isVisible();
    }, 30000)) << describe();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(board->paneTree()->height(), whole);
    const int rows = terminal(first)->screenRows();
    int resized = 0;
    QObject::connect(terminal(first), &platform::TerminalView::sizeChanged, window.get(), [&resized] { ++resized; });

    // Another asks too, and its card comes under the first's; then it is answered and goes.
    shows(second, "claude-approval-commit-48x11.txt", "claude-permission-bash.txt");
    ASSERT_TRUE(waitUntil([&] { return cardsReady(2); }, 30000)) << describe();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(board->paneTree()->height(), whole);
    writeFile(stand() + QStringLiteral("/answered-") + second, "");
    ASSERT_TRUE(waitUntil([&] { return cardsReady(1); }, 30000)) << describe();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(terminal(first)->screenRows(), rows);
    EXPECT_EQ(resized, 0);
    // A double click on "Show the terminals whole" shows and folds them again at once: the
    // terminal asking is not shrunk and grown back under its CLI, which garbles its dialog then.
    auto *fold = board->findChild<RevozevTextButton *>(QStringLiteral("liveFoldButton"));
    ASSERT_TRUE(fold && fold->isVisible());
    // The two clicks in one go, on the button wherever the bar stands after the first.
    ASSERT_TRUE(UserPointer::moveTo(fold));
    QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
    QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
    EXPECT_EQ(fold->title(), L("revozev.live.showTerminals"));
    // One click shows them whole: that resizes it, once.
    ASSERT_TRUE(UserPointer::clickOn(fold));
    ASSERT_TRUE(waitUntil([&] { return resized > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(resized, 1);
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

// One, two and three careful workers ask claude's approvals at once in a window 1000 pixels
// high, whose run's panes split three ways give each too few rows for its dialog: every answer
// of every card lies in the window, in the part of the cards' area that shows, without
// scrolling, and each CLI keeps the rows its dialog needs; with the terminals whole, the cards'
// scroll reaches every answer.
TEST_F(RevozevFoldedQuestionsTest, EveryCardsAnswersAreInViewInAWindowAThousandPixelsHigh)
{
    QUuid surface;
    const std::unique_ptr<MainWindow> window = thousandPixelWindow(surface);
    ASSERT_TRUE(window);
    const std::pair<const char *, const char *> approvals[] = {
        {"claude-approval-npm-login-48x11.txt", "claude-approval-npm-login-80x24.txt"},
        {"claude-approval-commit-48x11.txt", "claude-permission-bash.txt"},
        {"claude-approval-test-login-48x11.txt", "claude-approval-test-login-80x24.txt"},
    };
    const QStringList blocks{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (int asking = 1; asking <= 3; ++asking) {
        SCOPED_TRACE(asking);
        // A worker that was at work asks once it took its prompt, as a CLI does.
        if (asking > 1) {
            ASSERT_TRUE(waitUntil([&] { return promptTaken(qPrintable(blocks[asking - 1])); }, 30000));
        }
        for (int i = 0; i < 3; ++i)
            if (i < asking)
                shows(blocks[i], approvals[i].first, approvals[i].second);
        if (asking == 1) {
            writeFile(stand() + QStringLiteral("/go"), "");
            m_service->insertRun(surface, runningRun(plan({block("a"), block("b"), block("c")})));
            m_service->tick(p, surface);
        }
        RevozevLiveBoard *board = nullptr;
        const auto answers = [&] { return board->questions()->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer")); };
        // Every card with all its answers, on: each CLI drew its dialog whole, in the rows it needs.
        ASSERT_TRUE(waitUntil([&] {
            board = window->findChild<RevozevLiveBoard *>();
            if (!board || board->questions()->shown().size() != asking || answers().size() < 3 * asking)
                return false;
            const auto all = answers();
            return std::all_of(all.begin(), all.end(), [](const QWidget *answer) { return answer->isEnabled(); });
        }, 60000)) << (board ? board->questions()->shown().size() : -1) << " cards";
        QCoreApplication::sendPostedEvents();
        window->grab().save(screenshotPath(QStringLiteral("revozev-cards-window-1000-%1.png").arg(asking)));
        auto *scroll = board->findChild<QScrollArea *>(QStringLiteral("liveQuestions"));
        ASSERT_TRUE(scroll);
        const QRect seen(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
        QStringList faults;
        for (RevozevTextButton *answer : answers()) {
            const QRect at(answer->mapTo(window.get(), QPoint()), answer->size());
            if (!seen.contains(at) || !window->rect().contains(at))
                faults << QStringLiteral("\"%1\" at %2,%3 lies outside the cards shown, %4,%5 %6x%7")
                              .arg(answer->title())
                              .arg(at.x())
                              .arg(at.y())
                              .arg(seen.x())
                              .arg(seen.y())
                              .arg(seen.width())
                              .arg(seen.height());
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        // With the terminals whole the cards scroll in their bound: each answer comes into
        // view there.
        auto *fold = board->findChild<RevozevTextButton *>(QStringLiteral("liveFoldButton"));
        ASSERT_TRUE(fold && fold->isVisible());
        ASSERT_TRUE(UserPointer::clickOn(fold));
        ASSERT_TRUE(waitUntil([&] { return fold->title() == L("revozev.live.showCards"); }));
        QCoreApplication::sendPostedEvents();
        window->grab().save(screenshotPath(QStringLiteral("revozev-cards-window-1000-%1-whole.png").arg(asking)));
        QStringList unreached;
        for (RevozevTextButton *answer : answers()) {
            scroll->ensureWidgetVisible(answer, 0, 0);
            QCoreApplication::sendPostedEvents();
            const QRect view(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
            if (!view.contains(QRect(answer->mapTo(window.get(), QPoint()), answer->size())))
                unreached << answer->title();
        }
        EXPECT_TRUE(unreached.isEmpty()) << unreached.join(u'\n').toStdString();
        ASSERT_TRUE(UserPointer::clickOn(fold));
        ASSERT_TRUE(waitUntil([&] { return fold->title() == L("revozev.live.showTerminals"); }));
    }
    for (SessionController *session : store->sessions())
        store->closeSession(session);
}

} // namespace kavrit::test
