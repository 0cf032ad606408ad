/*
 * Renders the run surface in a real window at fixed sizes and collects layout faults as readable
 * strings, so a single failure lists everything that is cut or overlaps. Each test builds a run
 * state by hand, inserts it into the service under the fixture's run id, sets the language where
 * it matters, and only then builds the surface that shows it. Button titles are measured by a
 * helper that compares widths with size hints, while header, completion card, task cards and
 * question cards go through LayoutCheck. The window is shared fixture state: it owns the surface
 * under test, so pointers into it last only until it is reset. Screenshots are saved before the
 * checks on faults, so a failing layout can be looked at.
 */
#include "tests/app/services/orchestrator/RevozevServiceFixture.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/orchestrator/board/RevozevBoardKit.h"
#include "app/views/orchestrator/board/RevozevLiveBoard.h"
#include "app/views/orchestrator/board/RevozevRunCards.h"
#include "app/views/orchestrator/board/RevozevRunHeader.h"
#include "app/views/orchestrator/board/RevozevRunSurface.h"
#include "app/views/orchestrator/board/RevozevTaskCard.h"
#include "app/views/orchestrator/board/RevozevWorkerQuestions.h"
#include "core/workspace/ShellLayout.h"
#include "tests/app/views/orchestrator/board/FakeBoardHost.h"
#include "tests/core/orchestrator/PlanFixtures.h"
#include "tests/core/sessions/ScreenFixtures.h"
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
        // Visibility is asked relative to root, so a button that some parent between it and root
        // hides is skipped too. Buttons without a title have nothing to cut.
        if (!button->isVisibleTo(root) || title.isEmpty())
            return;
        // The size hint serves as the width the title needs: a button 80 wide with a hint of 95 is
        // reported as getting 80 of 95.
        if (button->width() < button->sizeHint().width())
            faults << QStringLiteral("\"%1\" gets %2 of the %3 points it needs")
                          .arg(title)
                          .arg(button->width())
                          .arg(button->sizeHint().width());
        // A button can have its full width and still be clipped by a parent, so each ancestor
        // below root is tested. Root itself is not compared.
        for (QWidget *up = button->parentWidget(); up && up != root; up = up->parentWidget()) {
            // A scroll area's viewport hides what lies past its edge by design; its content
            // is checked against itself.
            const auto *area = qobject_cast<const QScrollArea *>(up->parentWidget());
            if (area && area->viewport() == up) {
                // With the horizontal bar switched off, content wider than the viewport can't be
                // scrolled to, so that counts as a fault. With a bar allowed it does not.
                if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                    && area->widget()->width() > up->width())
                    faults << QStringLiteral("\"%1\" lies in a board wider than its view").arg(title);
                // The walk ends at the viewport: beyond it the button's position depends on how
                // far the area is scrolled, so comparing it with outer containers would report
                // buttons that are merely scrolled away.
                break;
            }
            // mapTo moves the button's top-left corner into the ancestor's coordinates, which is
            // what makes it comparable with that ancestor's own rect, whose origin is 0,0.
            if (!up->rect().contains(QRect(button->mapTo(up, QPoint(0, 0)), button->size())))
                faults << QStringLiteral("\"%1\" is cut by %2").arg(title, QString::fromLatin1(up->metaObject()->className()));
        }
    };
    // The two button classes are searched one after the other, and both searches go through all
    // descendants. A further class that paints its own title needs its own loop here to be
    // covered.
    for (auto *button : root->findChildren<RevozevTextButton *>())
        check(button, button->title());
    for (auto *button : root->findChildren<RevozevPrimaryButton *>())
        check(button, button->title());
    return faults;
}

// Adds a window and a fake board host to the service fixture. At most one surface is kept at a
// time, and a test that loops over sizes or languages builds a fresh one for each pass.
class BoardLookTest : public RevozevServiceTest {
protected:
    // The window goes first because its surface was given pointers to the service and the host,
    // and the base class tears down after that. The language is process-wide state, so it is put
    // back to English even when an ASSERT has left a test early.
    void TearDown() override
    {
        window.reset();
        L10n::shared().setPreference(QStringLiteral("en"));
        RevozevServiceTest::TearDown();
    }

    // Builds the surface for the fixture's run id, shows it and waits until it is exposed. The run
    // must already be in the service. The returned pointer belongs to the window, so it dangles
    // after window.reset() or the next call.
    RevozevRunSurface *surface(RevozevService &s, const Project &p, QSize size)
    {
        window = std::make_unique<QWidget>();
        window->setPalette(ThemePalette::windowPalette());
        window->setAutoFillBackground(true);
        // A fixed size keeps the layout from widening the window to suit its content; otherwise
        // text that is too long would stretch the window instead of being cut.
        window->setFixedSize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new RevozevRunSurface(RevozevBoardContext{&s, &host, runID, p}, window.get());
        layout->addWidget(view);
        window->show();
        // An EXPECT, since googletest's ASSERT macros return without a value and can't be used in
        // a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return view;
    }

    // Declared before the window, so it is destroyed after it and outlives the surface that points
    // to it.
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
    // The order matters, as the test later reaches blocks by index: schema is 0, api 1, ui 2 and
    // docs 3. The second argument names the blocks a block depends on.
    RevozevPlan p = plan({block("schema"), block("api", {"schema"}), block("ui", {"schema"}), block("docs")});
    p.feature = QStringLiteral("Sign-in with passkeys");
    RevozevRunState converged(QStringLiteral("Add passkey sign-in."), QStringLiteral("main"),
                              QDateTime::currentDateTimeUtc().addSecs(-900));
    // The constructor gets no plan, so the blocks come from adopting one. This has to happen
    // before the loop that fills them in.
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
    // Copied after the loop, so both runs share times, cost and tokens, and differ in the api
    // block alone: it failed, and ended after 100 seconds instead of 300.
    RevozevRunState failed = converged;
    failed.blocks[1].phase = RevozevBlockPhase::failed(QStringLiteral("error: tests failed in src/api"));
    failed.blocks[1].endedAt = failed.startedAt.addSecs(100);

    const std::pair<const char *, const RevozevRunState *> runs[] = {{"failed", &failed}, {"converged", &converged}};
    for (const auto &[name, run] : runs) {
        s.insertRun(runID, *run);
        // The lists are compared as a whole, so the order of the header's buttons is checked as
        // well as which ones are shown. A failed block swaps the plain merge for mergeAnyway and
        // adds retryFailed and abandon.
        const QList<Action> actions = run == &failed
            ? QList<Action>{Action::retryFailed, Action::abandon, Action::viewDiff, Action::mergeAnyway}
            : QList<Action>{Action::viewDiff, Action::merge};
        // Two widths and three languages give six surfaces per run, twelve in all. The trace
        // carries the name of the screenshot, so a failure points to its picture.
        for (const QSize size : {QSize(1032, 800), QSize(760, 800)})
            for (const char *language : {"en", "de", "ja"}) {
                const QString shot = QStringLiteral("revozev-final-gate-%1-%2-%3")
                                         .arg(QLatin1String(name), QLatin1String(language))
                                         .arg(size.width());
                SCOPED_TRACE(shot.toStdString());
                // Set before the surface is built, so its widgets are created and measured in this
                // language from the start.
                L10n::shared().setPreference(QString::fromLatin1(language));
                RevozevRunSurface *view = surface(s, project(repo), size);
                ASSERT_EQ(view->header()->shownActions(), actions);
                ASSERT_TRUE(view->completionCard()->isVisible());
                // Lets pending layout and paint events run, so the picture and the measurements
                // below see the settled geometry.
                QApplication::processEvents();
                window->grab().save(screenshotPath(shot + QStringLiteral(".png")));
                // Covers the buttons of the entire window, while LayoutCheck is run on the header
                // and the completion card only.
                QStringList faults = paintedButtonFaults(window.get());
                faults << LayoutCheck(view->header()).faults() << LayoutCheck(view->completionCard()).faults();
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                // Destroys the surface before the next one is made. Without this the old window
                // would still be alive while the new one is created and shown, as surface()
                // replaces it by assignment.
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
    // Matched to the blocks by index, so it needs one entry per block in the plan: schema is done,
    // api reviewing, ui awaiting its merge and docs done. A fifth block would read past the end of
    // this array.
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
    // Together the blocks cover four review rows: schema delivered without rejection, api still
    // under review, ui delivered and rejected, docs not delivered but with a note giving the
    // reason.
    run.blocks[0].reviewDelivered = true;
    run.blocks[0].reviewRejected = false;
    run.blocks[2].reviewDelivered = true;
    run.blocks[2].reviewRejected = true;
    run.blocks[3].reviewDelivered = false;
    run.blocks[3].reviewNote = QStringLiteral("no verdict");
    // Taken once the review fields are set, so the gate run keeps them. Only api and ui change:
    // both become done, api's review counts as delivered, and ui stays rejected.
    RevozevRunState atGate = run;
    atGate.phase = RevozevRunPhase::finalGate;
    atGate.blocks[1].phase = RevozevBlockPhase::of(Kind::done);
    atGate.blocks[1].reviewDelivered = true;
    atGate.blocks[2].phase = RevozevBlockPhase::of(Kind::done);
    const std::pair<const char *, const RevozevRunState *> runs[] = {{"interrupted", &run}, {"gate", &atGate}};
    for (const auto &[name, shown] : runs)
    for (const QSize size : {QSize(1032, 800), QSize(760, 800)})
        for (const char *language : {"en", "de", "ja"}) {
            // Inserted again on each pass, so every surface starts from the same state whatever
            // the one before it did.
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
            // Guards the loop below: with no cards found there would be no faults either, and the
            // test would pass without having checked anything.
            ASSERT_EQ(cards.size(), 4);
            QStringList faults;
            for (RevozevTaskCard *card : cards)
                faults << LayoutCheck(card).faults();
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            window.reset();
        }
}

// The question cards of claude's theme picker (seven answers), of its commit approval whose
// "don't ask again" answer names a long worktree, of a folder trust shared by two workers in
// such worktrees, and of gemini's key field filled from the environment, on the live board at
// its narrowest (the window's centre at its least) and wider: every answer shows in its card,
// the long one cut with its whole text in its tooltip, none on another, and "No" whole; the
// paths wrap inside the card, whose answers stay on it; the key shows masked, gemini's own
// submit and its way back its answers.
TEST_F(BoardLookTest, EveryAnswerOfACardIsWithinReachAtEveryBoardWidth)
{
    GitRepo repo;
    RevozevService &s = service();
    RevozevRunState run(QStringLiteral("Add div and mod."), QStringLiteral("main"), QDateTime::currentDateTimeUtc());
    run.integrationBranch = QStringLiteral("kavrit/revozev-add-div-and-mod");

    const QString worktrees = QStringLiteral("/home/walker/calc-project/.kavrit-worktrees/kavrit-revozev-add-div-and-mod");
    // Takes the rows by value, so replacing a path leaves the caller's list alone. A screen that
    // can't be read reports its rows and yields an empty question, and the asserts on kind and
    // options further down then stop the test.
    const auto read = [](QStringList rows, const QString &from, const QString &to) {
        rows.replaceInStrings(from, to);
        const auto question = sessions::CliQuestions::read(rows);
        EXPECT_TRUE(question) << rows.join(u'\n').toStdString();
        return question.value_or(sessions::CliQuestion());
    };
    const sessions::CliQuestion theme = read(screenRows(QStringLiteral("claude-theme.txt")), {}, {});
    // Puts the long worktree path where the recorded screen has a short one, which makes the
    // second answer too long for a narrow card. The assert on that option confirms the path really
    // got there.
    const sessions::CliQuestion commit = read(screenRows(QStringLiteral("claude-permission-bash.txt")),
                                              QStringLiteral("/home/user/proj"), worktrees + QStringLiteral("/commit"));
    const sessions::CliQuestion key = read(screenRows(QStringLiteral("gemini-api-key-env-99x22.txt")), {}, {});
    const QString secret = QStringLiteral("AIzaSy-standin-gemini-key-000000000");
    ASSERT_EQ(key.kind, sessions::CliQuestion::Kind::notice);
    ASSERT_EQ(key.options, QStringList({QStringLiteral("Submit"), QStringLiteral("Cancel")}));
    ASSERT_EQ(theme.options.size(), 7);
    ASSERT_EQ(commit.options.size(), 3);
    ASSERT_TRUE(commit.options.value(1).contains(worktrees));
    const QList<RevozevWorkerQuestion> asking{
        {QStringLiteral("theme"), QUuid::createUuid(), theme, std::nullopt},
        {QStringLiteral("commit"), QUuid::createUuid(), commit, std::nullopt},
        {QStringLiteral("a"), QUuid::createUuid(),
         read(screenRows(QStringLiteral("claude-trust-folder.txt")), QStringLiteral("/tmp/h8proj"), worktrees + QStringLiteral("/a")),
         std::nullopt},
        {QStringLiteral("b"), QUuid::createUuid(),
         read(screenRows(QStringLiteral("claude-trust-folder.txt")), QStringLiteral("/tmp/h8proj"), worktrees + QStringLiteral("/b")),
         std::nullopt},
        {QStringLiteral("key"), QUuid::createUuid(), key, std::nullopt},
    };
    // The block ids repeat the first field of each question, so every question belongs to a block
    // of this run.
    run.adopt(plan({block("theme"), block("commit"), block("a"), block("b"), block("key")}));
    run.phase = RevozevRunPhase::running;
    s.insertRun(runID, run);
    const QList<RevozevQuestionCard> cards = RevozevQuestionCards::cards(asking, {});
    // Five questions make four cards, because the trust questions of a and b share one. The
    // indexes used below follow from this: 0 is theme, 1 commit, 2 the shared trust card and 3 the
    // key.
    ASSERT_EQ(cards.size(), 4);

    // The cast gives both entries the type int, which the braced list needs for its element type
    // to be deduced.
    for (const int width : {int(ShellLayout::centerMin), 1200}) {
        SCOPED_TRACE(width);
        RevozevRunSurface *view = surface(s, project(repo), QSize(width, 900));
        ASSERT_TRUE(view->liveBoard());
        RevozevWorkerQuestions *questions = view->liveBoard()->questions();
        // The cards are handed to the widget directly, so no worker has to run and ask.
        questions->showCards(cards);
        QApplication::processEvents();
        window->grab().save(screenshotPath(QStringLiteral("revozev-question-cards-%1.png").arg(width)));
        // Grabbing the widget itself renders its full height, including cards that lie below the
        // visible part of the scrolled board in the first picture.
        questions->grab().save(screenshotPath(QStringLiteral("revozev-question-cards-%1-whole.png").arg(width)));

        const QList<RevozevCard *> shown = questions->findChildren<RevozevCard *>(QStringLiteral("workerQuestion"));
        // The loop pairs shown[i] with cards[i], so the counts have to agree before anything is
        // indexed.
        ASSERT_EQ(shown.size(), 4);
        QStringList faults;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            RevozevCard *card = shown[i];
            const QRect onBoard(card->mapTo(window.get(), QPoint(0, 0)), card->size());
            // QRect::right() is the last pixel inside the rect, so a card that fills a board 1200
            // wide ends at 1199 and passes, while 1200 is already one pixel over.
            if (onBoard.right() >= width)
                faults << QStringLiteral("card %1 passes the board's edge: %2 of %3").arg(i).arg(onBoard.right()).arg(width);
            QStringList titles;
            QList<QRect> places;
            for (auto *button : card->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer"))) {
                // The accessible name is collected for the comparison with the question's options,
                // so an answer cut on screen must still give its full text there.
                titles << button->accessibleName();
                const QRect place(button->mapTo(card, QPoint(0, 0)), button->size());
                if (!button->isVisibleTo(window.get()) || !card->rect().contains(place))
                    faults << QStringLiteral("\"%1\" lies outside its card").arg(button->title());
                // Each answer is compared with those placed before it, so every pair is tested
                // once. Answers that merely touch do not intersect: one ending at pixel 99 and the
                // next starting at 100 are fine.
                for (const QRect &other : std::as_const(places))
                    if (other.intersects(place))
                        faults << QStringLiteral("\"%1\" lies on another answer").arg(button->title());
                places << place;
                // Cut only with its whole text to read in its tooltip.
                if (button->width() < button->sizeHint().width() && button->toolTip() != button->title())
                    faults << QStringLiteral("\"%1\" is cut without its tooltip").arg(button->title());
                // Stricter than the check above: for a title starting with "No", a tooltip does
                // not make up for being cut.
                if (button->title().startsWith(QStringLiteral("No")) && button->width() < button->sizeHint().width())
                    faults << QStringLiteral("\"%1\" is cut").arg(button->title());
            }
            // The first worker's options stand for the card, also where two workers share it. The
            // comparison covers order as well as text.
            const QStringList expected = cards[i].workers.first().question.options;
            if (titles != expected)
                faults << QStringLiteral("card %1 offers %2, not %3").arg(i).arg(titles.join(u'|'), expected.join(u'|'));
            faults << LayoutCheck(card).faults();
        }
        // The long answer is cut at the narrowest board only.
        auto *long_ = shown[1]->findChildren<RevozevTextButton *>(QStringLiteral("questionAnswer")).value(1);
        // value(1) gives a null pointer when the card has fewer than two answers, so this fails
        // cleanly instead of reading out of range.
        ASSERT_TRUE(long_);
        // The 1000 only tells the two widths of the loop apart: at the board's minimum the answer
        // must be cut, at 1200 it must not be, so a card that cuts it needlessly fails as well.
        EXPECT_EQ(long_->width() < long_->sizeHint().width(), width < 1000);
        EXPECT_EQ(long_->accessibleName(), commit.options.value(1));
        // Each worker's folder once on the shared card.
        const auto *detail = shown[2]->findChild<QLabel *>(QStringLiteral("questionDetail"));
        ASSERT_TRUE(detail);
        // The shared parent path is counted, and it occurs once in a's folder and once in b's. One
        // would mean a folder is missing, three that one is repeated.
        EXPECT_EQ(detail->text().count(worktrees), 2) << detail->text().toStdString();
        // The first eight characters are left out of the search, so a masked key may still show
        // its beginning; the rest must not appear in any label of the card.
        for (const QLabel *text : shown[3]->findChildren<QLabel *>())
            EXPECT_FALSE(text->text().contains(secret.mid(8))) << text->text().toStdString();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        // Ends this width's surface. The cards are plain values held outside the loop, so the next
        // width shows the same ones.
        window.reset();
    }
}

} // namespace
} // namespace kavrit::test
