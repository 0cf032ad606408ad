#include "tests/app/services/orchestrator/RevozevServiceFixture.h"
#include "tests/app/services/orchestrator/TerminalWorkers.h"

#include "app/base/LoginEnv.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"
#include "app/store/integration/StoreRevozevWorkspace.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "app/views/window/StoreRevozevBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/Screenshots.h"

#include <QSet>
#include <QSettings>
#include <QTest>

namespace kavrit::test {
namespace {

const QString integration = QStringLiteral("kavrit/revozev-feature");

// Three terminal workers on the run's board, each a stand-in for claude that shows one
// first-run dialog as the CLIs draw it at the size of its terminal: whole from "tall" rows, as
// a short pane cuts it below ("small-<block>" and "whole-<block>" name the recorded screens),
// drawn again at each new size. It waits for "go" first, so the test can hand the dialogs out
// once it knows which panes are short.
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
                                               "stty -echo -icanon\n"
                                               "draw() { printf '\\033[2J\\033[999;1H\\n'; sed 's/$/\\r/' \"$screens/$1\"; }\n"
                                               "while [ ! -f \"$d/go\" ]; do sleep 0.1; done\n"
                                               "shown=\n"
                                               "while :; do\n"
                                               "  size=$(stty size); rows=${size%% *}\n"
                                               "  if [ \"$rows\" -lt \"$(cat \"$d/tall\")\" ]; then want=$(cat \"$d/small-$b\"); else want=$(cat \"$d/whole-$b\"); fi\n"
                                               "  [ \"$want $size\" = \"$shown\" ] || { draw \"$want\"; shown=\"$want $size\"; }\n"
                                               "  sleep 0.2\n"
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

} // namespace kavrit::test
