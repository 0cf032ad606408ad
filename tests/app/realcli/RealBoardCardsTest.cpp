#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/services/tools/AgentFolderTrust.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/WindowServices.h"
#include "core/git/Worktree.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/app/realcli/RealRunSupport.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/GitRepo.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/ToolStates.h"
#include "tests/support/UserPointer.h"

#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

// The run board in a window of 1600 x 1000 over the pinned CLIs in terminals, from a profile
// where claude never ran: every question each worker's CLI asks before its input box is a card
// whose answers are in view, folded or whole, and a click on one answers it.
namespace kavrit::test {
namespace {

const QString kKey = QStringLiteral("sk-ant-api03-standin-key-0000000000");
const QString kIntegration = QStringLiteral("kavrit/revozev-cards");

class RealBoardCards : public RealRunTest {
protected:
    void SetUp() override
    {
        RealRunTest::SetUp();
        repo.write(QStringLiteral("README.md"), "cards\n");
        commitWithIntegration(QStringLiteral("Start"), kIntegration);
    }
    void TearDown() override
    {
        // The window goes before the run it shows, the CLIs' environment after their terminals.
        window.reset();
        service.reset();
        if (store)
            for (SessionController *session : store->sessions())
                store->closeSession(session);
        workspace.reset();
        store.reset();
        offline.reset();
        RealRunTest::TearDown();
    }

    // The CLIs as a new user has them: claude never ran (a key in the environment, its services
    // stood in for), codex signed in; the model the stand-in on this machine.
    void offlineCLIs()
    {
        user.codexLoggedIn(model.url());
        LoginEnv::setShellForTesting(QStringLiteral("/bin/sh"));
        offline = std::make_unique<OfflineEnvironment>(standin.environment(user.environment(model.url()))
                                                       << QStringLiteral("ANTHROPIC_API_KEY=") + kKey
                                                       << QStringLiteral("IS_SANDBOX=1"));
    }

    // The orchestrator over the CLIs, each trusting folders as it does in this home.
    RevozevService &makeService(const QStringList &installed)
    {
        trust = cliTrustIn(home);
        service = realCliService(home, installed, processEnvironment(),
                                 [this](const QString &id, const QString &folder) { return trust->trustsLater(id, folder); });
        RevozevConfig config = service->config();
        config.stallSeconds = 600;
        service->setConfig(config);
        return *service;
    }

    // A running run of the blocks, each with its CLI.
    RevozevRunState runOf(const QList<std::pair<const char *, const char *>> &blocks) const
    {
        QList<RevozevBlock> list;
        for (const auto &[id, cli] : blocks) {
            RevozevBlock b = block(id, {}, RevozevTier::standard, {"src"});
            b.prompt = QStringLiteral("Create these files with exactly this content, then commit.\n<<<FILE src/%1.txt\n%1\nFILE>>>")
                           .arg(QLatin1String(id));
            list.append(b);
        }
        RevozevRunState run(QStringLiteral("Build it"), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
        run.adopt(plan(list));
        run.phase = RevozevRunPhase::running;
        run.integrationBranch = kIntegration;
        for (const auto &[id, cli] : blocks)
            run.block(QLatin1String(id))->assignment = WorkerAssignment{QLatin1String(cli), std::nullopt};
        run.promoteReady();
        return run;
    }

    HttpsStandin standin{QDir::homePath() + QStringLiteral("/https-standin")};
    std::unique_ptr<OfflineEnvironment> offline;
    std::unique_ptr<AgentFolderTrust> trust;
    std::unique_ptr<MainWindow> window;
};

// The cards top to bottom, each with its answers.
QList<std::pair<RevozevCard *, QList<RevozevTextButton *>>> cardsOf(RevozevWorkerQuestions *questions)
{
    QList<std::pair<RevozevCard *, QList<RevozevTextButton *>>> list;
    for (int i = 0; i < questions->layout()->count(); ++i)
        if (auto *card = qobject_cast<RevozevCard *>(questions->layout()->itemAt(i)->widget()))
            list.append({card, card->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer"))});
    return list;
}

// The answer a user new to the CLIs takes: trust, the key, the bypass mode, the first theme.
int chosen(const QStringList &answers)
{
    for (const char *words : {"Yes, I trust", "Yes, I accept", "Trust and continue", "Yes"})
        for (qsizetype i = 0; i < answers.size(); ++i)
            if (answers.at(i).startsWith(QLatin1String(words)))
                return int(i);
    return 0;
}

// Two claude workers and a codex one, in terminals, on the board of a window 1600 x 1000: claude
// never ran for this user, so each claude asks its theme, its key, its security notes, its trust
// in the repository and its bypass mode; codex asks its trust. Every card's answers lie in view
// with the terminals folded under the cards, and within reach of the cards' scroll with the
// terminals whole; the user answers each card as it comes, by a click, and each claude question
// once for both claude workers; then every worker takes its prompt. A click twice on "Show the
// terminals whole" leaves every CLI's dialog as it was drawn.
TEST_F(RealBoardCards, EveryFirstRunQuestionOfTwoClaudesAndACodexIsAnsweredOnTheBoardOnce)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    offlineCLIs();
    RevozevService &s = makeService({QStringLiteral("claude"), QStringLiteral("codex")});
    store = makeStore();
    workspace = std::make_unique<StoreRevozevWorkspace>(*store);
    s.setWorkspace(workspace.get());
    const Project p = store->addProject(repo.path());
    const QUuid surface = store->openRevozev(p.id);
    WindowServices services;
    services.revozev = &s;
    window = std::make_unique<MainWindow>(store.get(), services);
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    s.insertRun(surface, runOf({{"a", "claude"}, {"b", "claude"}, {"c", "codex"}}));
    s.tick(p, surface);

    using Topic = sessions::CliQuestion::Topic;
    QStringList log;
    QStringList faults;
    QSet<QString> seen;
    QHash<Topic, int> claudeClicks;
    const auto sessionOf = [&](const char *id) {
        const auto session = s.workerSession(QLatin1String(id), surface);
        return session ? store->session(*session) : nullptr;
    };
    const auto describe = [&](RevozevLiveBoard *board) {
        QStringList lines;
        for (const auto &card : board->questions()->shown())
            lines << card.blocks.join(u',') + QStringLiteral(": ") + card.headline + QStringLiteral(" | ") + card.question
                         + QStringLiteral(" [") + card.answers.join(u'|') + QStringLiteral("] ") + card.note;
        return lines.join(u'\n');
    };
    const auto atWork = [&] {
        for (const char *id : {"a", "b", "c"}) {
            SessionController *session = sessionOf(id);
            if (!session || session->isPromptQueued() || session->undeliveredPrompt())
                return false;
        }
        return true;
    };
    // Every answer of every card lies in the part of the cards' area that shows, and in the
    // window; with the terminals whole, once the cards are scrolled to it.
    const auto outOfView = [&](RevozevLiveBoard *board, bool scrolled) {
        auto *scroll = board->findChild<QScrollArea *>(QStringLiteral("liveQuestions"));
        QStringList out;
        for (const auto &[card, answers] : cardsOf(board->questions()))
            for (RevozevTextButton *answer : answers) {
                if (scrolled) {
                    scroll->ensureWidgetVisible(answer, 0, 0);
                    QCoreApplication::sendPostedEvents();
                }
                const QRect view(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
                const QRect at(answer->mapTo(window.get(), QPoint()), answer->size());
                if (!view.contains(at) || !window->rect().contains(at))
                    out << answer->title();
            }
        return out;
    };
    // The cards stood still for a second: their answers take clicks.
    const auto settled = [&](RevozevLiveBoard *board) {
        const auto cards = cardsOf(board->questions());
        return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [](const auto &card) {
            return std::all_of(card.second.begin(), card.second.end(), [](const QWidget *answer) { return answer->isEnabled(); });
        });
    };
    // The first and the worst of each count of cards, as seen, with the terminals folded and whole.
    QSet<qsizetype> looked;
    const auto lookWhole = [&](RevozevLiveBoard *board, const QString &now) {
        const qsizetype count = cardsOf(board->questions()).size();
        if (looked.contains(count))
            return;
        looked.insert(count);
        window->grab().save(screenshotPath(QStringLiteral("real-board-cards-%1-folded.png").arg(count)));
        auto *fold = board->findChild<RevozevTextButton *>(QStringLiteral("liveFoldButton"));
        if (!fold || !fold->isVisibleTo(window.get()))
            return;
        // Clicked twice by a hand in a hurry, on the button wherever the bar stands after the
        // first: the terminals whole and folded again at once.
        UserPointer::moveTo(fold);
        QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
        QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
        QTest::mouseClick(fold, Qt::LeftButton, {}, fold->rect().center());
        // As a user looks: the terminals drawn at their new size first.
        waitUntil([&] { return settled(board) && fold->title() == L("revozev.live.showCards"); }, 10000);
        window->grab().save(screenshotPath(QStringLiteral("real-board-cards-%1-whole.png").arg(count)));
        // The terminals take the room the cards leave them: right under the bar that folds them.
        auto *holder = board->findChild<QWidget *>(QStringLiteral("livePanesHolder"));
        auto *bar = board->findChild<QWidget *>(QStringLiteral("liveFold"));
        if (holder->y() - (bar->y() + bar->height()) > 12)
            faults << QStringLiteral("terminals whole, %1 px left empty over them").arg(holder->y() - bar->y() - bar->height());
        auto *scroll = board->findChild<QScrollArea *>(QStringLiteral("liveQuestions"));
        if (bar->mapTo(board, QPoint()).y() - (scroll->y() + scroll->height()) > 24)
            faults << QStringLiteral("terminals whole, %1 px left empty under the cards")
                          .arg(bar->mapTo(board, QPoint()).y() - scroll->y() - scroll->height());
        if (const QStringList out = outOfView(board, true); !out.isEmpty())
            faults << QStringLiteral("terminals whole, out of reach: ") + out.join(u',') + u'\n' + now;
        UserPointer::clickOn(fold);
    };
    const bool done = waitUntil([&] {
        const QPointer<RevozevLiveBoard> board = window->findChild<RevozevLiveBoard *>();
        if (!board || !settled(board))
            return atWork();
        QCoreApplication::sendPostedEvents();
        const QString now = describe(board);
        if (!seen.contains(now)) {
            seen.insert(now);
            log << QStringLiteral("--- ") + now;
            if (const QStringList out = outOfView(board, false); !out.isEmpty())
                faults << QStringLiteral("folded, out of view: ") + out.join(u',') + u'\n' + now;
            lookWhole(board, now);
            return false;
        }
        // The first card with answers, as the user reads them top to bottom.
        const auto cards = cardsOf(board->questions());
        const auto shown = board->questions()->shown();
        for (qsizetype i = 0; i < cards.size() && i < shown.size(); ++i) {
            QStringList labels;
            for (RevozevTextButton *answer : cards[i].second)
                labels << answer->title();
            RevozevTextButton *answer = cards[i].second.value(chosen(labels));
            if (!answer)
                continue;
            // What a click on it answers, for claude's workers.
            for (const RevozevService::WorkerQuestion &asking : s.workerQuestions(surface))
                if (shown[i].blocks.value(0) == QStringLiteral("Title ") + asking.blockID) {
                    if (asking.blockID != QLatin1String("c"))
                        ++claudeClicks[asking.question.topic];
                    break;
                }
            log << QStringLiteral("click ") + answer->title();
            UserPointer::clickOn(answer);
            // The next state is the CLI's next screen, not this one still drawn; the user reads it
            // with the pointer off the cards, so the room of one gone closes up.
            waitUntil([&] { return !board || describe(board) != now; }, 5000);
            if (board)
                UserPointer::moveTo(board->strip());
            break;
        }
        return false;
    }, 100000);
    const auto said = [&] {
        QString all = log.join(u'\n');
        for (const char *id : {"a", "b", "c"})
            if (SessionController *session = sessionOf(id))
                all += QStringLiteral("\n%1:\n").arg(QLatin1String(id)) + session->screenLines(60).join(u'\n');
        return all.toStdString();
    };
    EXPECT_TRUE(done) << said();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    // Each of claude's questions answered once for both its workers, its trust in the repository
    // among them.
    for (const Topic topic : {Topic::theme, Topic::apiKey, Topic::securityNotes, Topic::trust, Topic::bypass})
        EXPECT_EQ(claudeClicks.value(topic), 1) << int(topic) << "\n" << said();
}

} // namespace
} // namespace kavrit::test
