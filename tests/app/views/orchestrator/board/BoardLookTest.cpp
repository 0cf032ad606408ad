#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "tests/app/views/orchestrator/board/FakeBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace kavrit::test {
namespace {

using Action = RevozevBoard::HeaderAction;
using Kind = RevozevBlockPhase::Kind;

// The board's buttons paint their titles: one given less than its title needs, or lying
// past a container's edge, shows it cut.
QStringList paintedButtonFaults(QWidget *root)
{
    QStringList faults;
    const auto check = [&](QWidget *button, const QString &title) {
        if (!button->isVisibleTo(root) || title.isEmpty())
            return;
        if (button->width() < button->sizeHint().width())
            faults << QStringLiteral("\"%1\" gets %2 of the %3 points it needs")
                          .arg(title)
                          .arg(button->width())
                          .arg(button->sizeHint().width());
        for (QWidget *up = button->parentWidget(); up && up != root; up = up->parentWidget()) {
            // A scroll area's viewport hides what lies past its edge by design; its content
            // is checked against itself.
            const auto *area = qobject_cast<const QScrollArea *>(up->parentWidget());
            if (area && area->viewport() == up) {
                if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                    && area->widget()->width() > up->width())
                    faults << QStringLiteral("\"%1\" lies in a board wider than its view").arg(title);
                break;
            }
            if (!up->rect().contains(QRect(button->mapTo(up, QPoint(0, 0)), button->size())))
                faults << QStringLiteral("\"%1\" is cut by %2").arg(title, QString::fromLatin1(up->metaObject()->className()));
        }
    };
    for (auto *button : root->findChildren<RevozevTextButton *>())
        check(button, button->title());
    for (auto *button : root->findChildren<RevozevPrimaryButton *>())
        check(button, button->title());
    return faults;
}

class BoardLookTest : public RevozevServiceTest {
protected:
    void TearDown() override
    {
        window.reset();
        L10n::shared().setPreference(QStringLiteral("en"));
        RevozevServiceTest::TearDown();
    }

    RevozevRunSurface *surface(RevozevService &s, const Project &p, QSize size)
    {
        window = std::make_unique<QWidget>();
        window->setPalette(ThemePalette::windowPalette());
        window->setAutoFillBackground(true);
        window->setFixedSize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new RevozevRunSurface(RevozevBoardContext{&s, &host, runID, p}, window.get());
        layout->addWidget(view);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return view;
    }

    FakeBoardHost host;
    std::unique_ptr<QWidget> window;
};

// The final gate, with a failed block and with every block converged, in the centre of a
// 1280-point window beside the rail and in a narrower one: in English, German and Japanese
// every button's title is whole, and no text of the header or the completion card is cut or
// lies on another.
TEST_F(BoardLookTest, TheFinalGatesButtonsFitInEveryLanguage)
{
    GitRepo repo;
    RevozevService &s = service();
    RevozevPlan p = plan({block("schema"), block("api", {"schema"}), block("ui", {"schema"}), block("docs")});
    p.feature = QStringLiteral("Sign-in with passkeys");
    RevozevRunState converged(QStringLiteral("Add passkey sign-in."), QStringLiteral("main"),
                              QDateTime::currentDateTimeUtc().addSecs(-900));
    converged.adopt(p);
    converged.phase = RevozevRunPhase::finalGate;
    converged.integrationBranch = QStringLiteral("kavrit/revozev-sign-in-with-passkeys");
    for (RevozevBlockState &state : converged.blocks) {
        state.phase = RevozevBlockPhase::of(Kind::done);
        state.reviewDelivered = true;
        state.startedAt = converged.startedAt;
        state.endedAt = converged.startedAt.addSecs(300);
        state.costUSD = 1.25;
        state.tokens = 250'000;
    }
    RevozevRunState failed = converged;
    failed.blocks[1].phase = RevozevBlockPhase::failed(QStringLiteral("error: tests failed in src/api"));
    failed.blocks[1].endedAt = failed.startedAt.addSecs(100);

    const std::pair<const char *, const RevozevRunState *> runs[] = {{"failed", &failed}, {"converged", &converged}};
    for (const auto &[name, run] : runs) {
        s.insertRun(runID, *run);
        const QList<Action> actions = run == &failed
            ? QList<Action>{Action::retryFailed, Action::abandon, Action::viewDiff, Action::mergeAnyway}
            : QList<Action>{Action::viewDiff, Action::merge};
        for (const QSize size : {QSize(1032, 800), QSize(760, 800)})
            for (const char *language : {"en", "de", "ja"}) {
                const QString shot = QStringLiteral("revozev-final-gate-%1-%2-%3")
                                         .arg(QLatin1String(name), QLatin1String(language))
                                         .arg(size.width());
                SCOPED_TRACE(shot.toStdString());
                L10n::shared().setPreference(QString::fromLatin1(language));
                RevozevRunSurface *view = surface(s, project(repo), size);
                ASSERT_EQ(view->header()->shownActions(), actions);
                ASSERT_TRUE(view->completionCard()->isVisible());
                QApplication::processEvents();
                window->grab().save(screenshotPath(shot + QStringLiteral(".png")));
                QStringList faults = paintedButtonFaults(window.get());
                faults << LayoutCheck(view->header()).faults() << LayoutCheck(view->completionCard()).faults();
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                window.reset();
            }
    }
}


// The cards of a run cut short in its cross reviews and of one at its final gate, beside the
// rail and in a narrower window: in English, German and Japanese the review row of every card
// shows its words whole.
TEST_F(BoardLookTest, TheCrossReviewRowsFitInEveryLanguage)
{
    GitRepo repo;
    RevozevService &s = service({QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")});
    RevozevPlan p = plan({block("schema"), block("api", {"schema"}), block("ui", {"schema"}), block("docs")});
    p.feature = QStringLiteral("Sign-in with passkeys");
    RevozevRunState run(QStringLiteral("Add passkey sign-in."), QStringLiteral("main"),
                        QDateTime::currentDateTimeUtc().addSecs(-900));
    run.adopt(p);
    run.phase = RevozevRunPhase::interrupted;
    run.integrationBranch = QStringLiteral("kavrit/revozev-sign-in-with-passkeys");
    const Kind phases[] = {Kind::done, Kind::reviewing, Kind::awaitingMerge, Kind::done};
    for (qsizetype i = 0; i < run.blocks.size(); ++i) {
        RevozevBlockState &state = run.blocks[i];
        state.phase = RevozevBlockPhase::of(phases[i]);
        state.assignment = WorkerAssignment{QStringLiteral("claude"), QStringLiteral("claude-sonnet-4-5")};
        state.reviewer = WorkerAssignment{QStringLiteral("gemini"), QStringLiteral("gemini-2.5-pro")};
        state.startedAt = run.startedAt;
        state.costUSD = 0.42;
        state.tokens = 120'000;
    }
    run.blocks[0].reviewDelivered = true;
    run.blocks[0].reviewRejected = false;
    run.blocks[2].reviewDelivered = true;
    run.blocks[2].reviewRejected = true;
    run.blocks[3].reviewDelivered = false;
    run.blocks[3].reviewNote = QStringLiteral("no verdict");
    RevozevRunState atGate = run;
    atGate.phase = RevozevRunPhase::finalGate;
    atGate.blocks[1].phase = RevozevBlockPhase::of(Kind::done);
    atGate.blocks[1].reviewDelivered = true;
    atGate.blocks[2].phase = RevozevBlockPhase::of(Kind::done);
    const std::pair<const char *, const RevozevRunState *> runs[] = {{"interrupted", &run}, {"gate", &atGate}};
    for (const auto &[name, shown] : runs)
    for (const QSize size : {QSize(1032, 800), QSize(760, 800)})
        for (const char *language : {"en", "de", "ja"}) {
            s.insertRun(runID, *shown);
            const QString shot = QStringLiteral("revozev-review-rows-%1-%2-%3")
                                     .arg(QLatin1String(name), QLatin1String(language))
                                     .arg(size.width());
            SCOPED_TRACE(shot.toStdString());
            L10n::shared().setPreference(QString::fromLatin1(language));
            surface(s, project(repo), size);
            QApplication::processEvents();
            window->grab().save(screenshotPath(shot + QStringLiteral(".png")));
            const QList<RevozevTaskCard *> cards = window->findChildren<RevozevTaskCard *>();
            ASSERT_EQ(cards.size(), 4);
            QStringList faults;
            for (RevozevTaskCard *card : cards)
                faults << LayoutCheck(card).faults();
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            window.reset();
        }
}

} // namespace
} // namespace kavrit::test
