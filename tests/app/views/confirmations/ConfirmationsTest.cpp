// The palette and the three confirmation sheets on a real window, over a context that
// records their answers; the loss count on real git worktrees.
#include "app/views/confirmations/CommandPalette.h"
#include "app/views/confirmations/ConfirmKit.h"
#include "app/views/confirmations/ConfirmSheets.h"
#include "app/store/integration/StoreConfirmations.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/sessions/SessionController.h"
#include "tests/support/GitRepo.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QWindow>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kavrit {
namespace {

using test::waitUntil;

// The arguments fill the struct in its own order: commits, files, merged, base. Leaving merged out
// gives an empty optional, which is not the same as 0: with no commits and no files, 0 reads as a
// branch without commits, while an empty value reads as everything being in the base already.
WorkspaceIntegration::Loss loss(qint64 commits, qint64 files, std::optional<qint64> merged = std::nullopt,
                                const QString &base = {})
{
    return {commits, files, merged, base};
}

// What is left of a worktree whose folder went.
WorkspaceIntegration::Loss gone(qint64 commits, std::optional<qint64> merged, bool branchGone = false)
{
    // The file count is fixed at 0, since a folder that went leaves no uncommitted files to count,
    // and the base is fixed to main, which the expected sentences name.
    WorkspaceIntegration::Loss left{commits, 0, merged, QStringLiteral("main")};
    left.folderGone = true;
    left.branchGone = branchGone;
    return left;
}

// Answers the views as a test says and remembers what they did.
class RecordingContext : public ConfirmationContext {
public:
    // One list answers both the palette and the quit sheet. The pointers are borrowed: the
    // fixture's owned vector keeps the sessions alive, so clearing this list destroys nothing.
    QList<SessionController *> list;
    QHash<SessionController *, QString> projects;
    // The answers in the order they came, as plain strings. Tests compare the whole vector, so an
    // answer given twice or one too many fails as surely as a missing one.
    std::vector<QString> calls;
    // One phase and one resumable flag stand for whatever run is asked about, because the
    // overrides ignore the run's id. Both must be set before the sheet under test is built.
    std::optional<RevozevRunPhase> phase;
    bool resumable = false;
    std::vector<QuitPlanningRun> planning;
    QString unsaved;
    // Holds the callback of the latest countLoss call until a test runs it with a loss, or with an
    // empty optional for a count that failed.
    std::function<void(std::optional<WorkspaceIntegration::Loss>)> pendingCount;
    QStringList working;   // the sessions in the request's worktree

    QList<SessionController *> sessions() const override { return list; }
    QString projectName(const SessionController &s) const override
    {
        // The hash is keyed by non-const pointer, hence the cast; the session is only looked up,
        // not changed. A session without an entry gets an empty project name.
        return projects.value(const_cast<SessionController *>(&s));
    }
    void choose(SessionController *s) override { calls.push_back(QStringLiteral("choose ") + s->displayTitle()); }
    void closePalette() override { calls.push_back(QStringLiteral("closePalette")); }
    QList<SessionController *> liveSessionsForQuit() const override { return list; }
    std::vector<QuitPlanningRun> planningRunsForQuit() const override { return planning; }
    QString unsavedText() const override { return unsaved; }
    void answerQuit(bool quit) override { calls.push_back(quit ? QStringLiteral("quit") : QStringLiteral("stay")); }
    void cancelSessionClose() override { calls.push_back(QStringLiteral("keep session")); }
    void closeSession(SessionController *s, bool dontAskAgain) override
    {
        calls.push_back(QStringLiteral("close ") + s->displayTitle() + (dontAskAgain ? QStringLiteral(" for good") : QString()));
    }
    std::optional<RevozevRunPhase> runPhase(const QUuid &) const override { return phase; }
    bool runCanResume(const QUuid &) const override { return resumable; }
    void countLoss(const SurfaceCloseRequest &, QObject *,
                   std::function<void(std::optional<WorkspaceIntegration::Loss>)> done) override
    {
        // Storing the callback instead of running it lets a test look at the sheet before the
        // count is in. A later sheet overwrites it, and the receiver object is not watched here,
        // so a test runs the callback while the sheet that asked is still up.
        pendingCount = std::move(done);
    }
    QStringList sessionsWorkingIn(const QString &) const override { return working; }
    void answerSurfaceClose(CloseSurfaceAnswer answer) override
    {
        // The enum's value is the index, so the names must follow the order of CloseSurfaceAnswer:
        // 0 logs dismiss, 1 keep and 2 delete. An enumerator added there needs its name here too,
        // or the index runs past the array.
        static const char *const names[] = {"dismiss", "keep", "delete"};
        calls.push_back(QString::fromLatin1(names[int(answer)]));
    }
};

class ConfirmationsTest : public ::testing::Test {
protected:
    // Many expectations are literal English sentences, so the language is fixed before each test.
    // The setting sits in a shared object that outlives the fixture, which is why tests that
    // switch languages put English back at their end.
    void SetUp() override { L10n::shared().setPreference(QStringLiteral("en")); }

    // Makes a session and registers it with the context. Sessions stand in the context's list in
    // the order of these calls, and the expected orders in the tests build on that.
    SessionController *add(const QString &title, SessionKind kind, const SessionStatus &status,
                           const QString &project = QString(), bool attention = false)
    {
        SessionLaunch launch;
        launch.projectID = QUuid::createUuid();
        launch.kind = kind;
        // The vector holds owning pointers, so the raw pointer handed out stays valid when the
        // vector grows and its elements move.
        owned.push_back(std::make_unique<SessionController>(launch));
        SessionController *s = owned.back().get();
        s->setUserTitle(title);
        s->setStatus(status);
        if (attention)
            s->setNeedsAttention(true);
        context.list.append(s);
        context.projects.insert(s, project);
        return s;
    }

    QStringList titles(const QList<SessionController *> &list) const
    {
        QStringList out;
        for (const SessionController *s : list)
            out << s->displayTitle();
        return out;
    }

    // Shown on screen, laid out, saved for a look under the build folder's "screenshots".
    void shoot(QWidget &widget, const QString &name)
    {
        widget.show();
        // A widget can count as visible before its window is on screen, so the wait also asks for
        // an exposed window before the picture is taken. A failed ASSERT in this helper leaves
        // only the helper: the calling test is marked failed but runs on.
        ASSERT_TRUE(waitUntil([&] { return widget.isVisible() && widget.windowHandle() && widget.windowHandle()->isExposed(); }));
        const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        ASSERT_TRUE(widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Members are destroyed from last to first, so the context with its borrowed pointers goes
    // before the sessions, and the sessions go while the temporary home is still there. Reordering
    // these three changes that.
    test::TempHome env;
    std::vector<std::unique_ptr<SessionController>> owned;
    RecordingContext context;
};

TEST_F(ConfirmationsTest, PaletteListsAttentionFirstAndMatchesTitleProjectOrKind)
{
    // The two sessions that need attention are added second and fourth, so the expected order
    // cannot come from the input order alone: refactor and docs move to the front, then api server
    // and tests follow, each pair in the order it was added.
    add(QStringLiteral("api server"), SessionKind::shell, SessionStatus::working(), QStringLiteral("shop"));
    add(QStringLiteral("refactor"), SessionKind::claude, SessionStatus::waiting(), QStringLiteral("shop"), true);
    add(QStringLiteral("tests"), SessionKind::codex, SessionStatus::idle(), QString());
    add(QStringLiteral("docs"), SessionKind::gemini, SessionStatus::failed(1), QStringLiteral("site"), true);
    const auto project = [&](const SessionController &s) { return context.projectName(s); };

    // The hits come from different fields: CLAUDE matches refactor by its kind, SHOP matches two
    // sessions by their project, and codex finds the session titled tests by its kind. Upper case
    // matches lower case, and a single space is searched for as it stands instead of being trimmed
    // to an empty query.
    const struct {
        const char *query;
        QStringList expected;
    } cases[] = {
        {"", {"refactor", "docs", "api server", "tests"}},
        {" ", {"refactor", "api server"}},   // "Claude Code" and "api server" hold a space
        {"CLAUDE", {"refactor"}},
        {"SHOP", {"refactor", "api server"}},
        {"codex", {"tests"}},
        {"zzz", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(titles(CommandPalette::results(context.list, QString::fromLatin1(c.query), project)), c.expected)
            << c.query;

    CommandPalette palette(context);
    shoot(palette, QStringLiteral("command-palette"));
    // The field takes the keyboard once shown (the window's own focus; no window manager here
    // makes the test window active).
    ASSERT_TRUE(waitUntil([&] { return palette.focusWidget() == palette.field(); }));
    // The keys go to the field, not the window, so the test does not depend on which window is
    // active.
    QTest::keyClicks(palette.field(), QStringLiteral("zzz"));
    QTest::keyClick(palette.field(), Qt::Key_Return);
    EXPECT_TRUE(context.calls.empty()) << "Return with no results does nothing";
    // Setting the text replaces the zzz typed before. The letter s is not in the title refactor
    // but is in its project shop, so it matches and, needing attention, comes first. Asking for
    // value(0) gives an empty string on an empty list, so a missing result fails the comparison
    // instead of reading out of range.
    palette.field()->setText(QStringLiteral("s"));
    ASSERT_EQ(titles(palette.shown()).value(0), QStringLiteral("refactor"));
    QTest::keyClick(palette.field(), Qt::Key_Return);
    // The context only records the choice and closes nothing, so the palette is still there to
    // take Escape. The two entries also show that choosing does not ask for a close by itself.
    QTest::keyClick(palette.field(), Qt::Key_Escape);
    EXPECT_EQ(context.calls, (std::vector<QString>{"choose refactor", "closePalette"}));
}

TEST_F(ConfirmationsTest, QuitSheetCountsWhatIsStoppedListsWorkingFirstAndOnlyTheButtonQuits)
{
    // The second sentence depends on both counts: none working leaves it out, one of one says "It
    // is", one of several says "One of them is", and more than one gives the number.
    const struct {
        std::vector<SessionStatus> statuses;
        QString subtitle;
    } cases[] = {
        {{SessionStatus::idle()}, "1 active session will be stopped."},
        {{SessionStatus::idle(), SessionStatus::working()}, "2 active sessions will be stopped. One of them is still working."},
        {{SessionStatus::working(), SessionStatus::working(), SessionStatus::working()},
         "3 active sessions will be stopped. 3 are still working."},
        {{SessionStatus::working()}, "1 active session will be stopped. It is still working."},
    };
    for (const auto &c : cases) {
        // Only the context's list is emptied; the sessions stay in owned, which keeps growing from
        // case to case. The titles count from the list's size, so they start at s0 again in each
        // case.
        context.list.clear();
        for (const SessionStatus &status : c.statuses)
            add(QStringLiteral("s%1").arg(context.list.size()), SessionKind::shell, status);
        EXPECT_EQ(QuitConfirmSheet::subtitle(context.list), c.subtitle);
    }
    // The first case put one session into owned, so indexes 1 and 2 are the second case's idle s0
    // and working s1. They are passed idle first, and the working one must come out in front.
    EXPECT_EQ(titles(QuitConfirmSheet::ordered({owned[1].get(), owned[2].get()})), (QStringList{"s1", "s0"}));

    QWidget window;
    window.resize(600, 500);
    window.show();
    context.list.clear();
    add(QStringLiteral("refactor"), SessionKind::claude, SessionStatus::waiting(), QStringLiteral("shop"));
    add(QStringLiteral("api server"), SessionKind::shell, SessionStatus::working(), QStringLiteral("shop"));
    add(QStringLiteral("tests"), SessionKind::codex, SessionStatus::idle());
    {
        // The window is the sheet's parent and the sheet also deletes itself once answered, so the
        // guarded pointer is what tells whether it is gone.
        auto *sheet = new QuitConfirmSheet(context, &window);
        QPointer<QuitConfirmSheet> alive(sheet);
        shoot(*sheet, QStringLiteral("quit-sheet"));
        EXPECT_EQ(sheet->subtitleText(), QStringLiteral("3 active sessions will be stopped. One of them is still working."));
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_EQ(context.calls, std::vector<QString>{"stay"}) << "Return cancels";
        // The deletion does not have to happen inside the key press, so the wait lets the event
        // loop run until the guarded pointer is null.
        ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
    }
    auto *sheet = new QuitConfirmSheet(context, &window);
    sheet->show();
    // The calls are not cleared between these sheets, so every expectation repeats the earlier
    // answers and a late second answer from a closed sheet would show up.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(context.calls, (std::vector<QString>{"stay", "stay"}));
    sheet = new QuitConfirmSheet(context, &window);
    sheet->show();
    // The button is found by object name, so renaming it in the sheet breaks this lookup. Were the
    // closing after the press to answer as well, a stay would follow the quit in the list below.
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("quitConfirm")), Qt::LeftButton);
    sheet = nullptr;
    EXPECT_EQ(context.calls, (std::vector<QString>{"stay", "stay", "quit"})) << "the quit is answered once";

    // Nothing running, but files that could not be saved: the sheet says what is lost.
    context.list.clear();
    // Set before the sheet is built, with no sessions left in the list. The subtitle must then be
    // empty rather than speak of 0 sessions, and the button must name the loss in its own title.
    context.unsaved = QStringLiteral("Kavrit cannot save state.json: the disk is full.");
    sheet = new QuitConfirmSheet(context, &window);
    shoot(*sheet, QStringLiteral("quit-sheet-unsaved"));
    EXPECT_EQ(sheet->unsavedText(), context.unsaved + u' ' + L("quit.unsavedLost"));
    EXPECT_TRUE(sheet->subtitleText().isEmpty());
    auto *quit = sheet->findChild<CapsuleButton *>(QStringLiteral("quitConfirm"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->title(), L("quit.withoutSaving"));
    QTest::mouseClick(quit, Qt::LeftButton);
    // Only the last entry is compared, since the three answers from the sheets above are still in
    // the list.
    EXPECT_EQ(context.calls.back(), QStringLiteral("quit"));
}

// A run that plans is named on the quit sheet, sessions or not, with what becomes of its plan:
// a first planning gives its brief back, a revision the plan it started from. Return keeps it.
TEST_F(ConfirmationsTest, TheQuitSheetNamesAPlanningRunAndSaysItsDraftIsNotKept)
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    // The flag in the third place picks the sentence: false gives the planning line, true the
    // revising line. The sheet joins the lines with a newline in the order the context returns the
    // runs.
    context.planning = {{QStringLiteral("Add passkey sign-in"), QStringLiteral("shop"), false},
                        {QStringLiteral("Dark mode"), QStringLiteral("web"), true}};
    const QString lines = L10n::format(L("quit.planning"), {QStringLiteral("Add passkey sign-in"), QStringLiteral("shop")})
        + u'\n' + L10n::format(L("quit.revising"), {QStringLiteral("Dark mode"), QStringLiteral("web")});
    auto *sheet = new QuitConfirmSheet(context, &window);
    QPointer<QuitConfirmSheet> alive(sheet);
    shoot(*sheet, QStringLiteral("quit-sheet-planning"));
    EXPECT_EQ(sheet->planningText(), lines);
    // No session was added yet, so the planning text has to carry the sheet without a subtitle.
    EXPECT_TRUE(sheet->subtitleText().isEmpty());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(context.calls, std::vector<QString>{"stay"});
    ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));

    // Beside a session; the line goes once its run has a plan at the gate.
    add(QStringLiteral("refactor"), SessionKind::claude, SessionStatus::working(), QStringLiteral("shop"));
    sheet = new QuitConfirmSheet(context, &window);
    shoot(*sheet, QStringLiteral("quit-sheet-planning-session"));
    EXPECT_EQ(sheet->planningText(), lines);
    EXPECT_FALSE(sheet->subtitleText().isEmpty());
    // Emptying the vector alone changes nothing on the sheet; it asks again when the signal
    // arrives. The text is checked straight after the emit without running the event loop, so the
    // sheet must update within the signal itself.
    context.planning.clear();
    Q_EMIT context.runsChanged();
    EXPECT_TRUE(sheet->planningText().isEmpty());
    sheet->reject();
}

// The list is rebuilt while the sheet shows (a chat that retries changes the sessions): its
// rows keep their room, as when the sheet opened.
TEST_F(ConfirmationsTest, QuitSheetKeepsItsRowsWhenTheSessionsChangeWhileItShows)
{
    QWidget window;
    window.resize(600, 500);
    window.show();
    add(QStringLiteral("refactor"), SessionKind::claude, SessionStatus::working(), QStringLiteral("shop"));
    add(QStringLiteral("api server"), SessionKind::shell, SessionStatus::working(), QStringLiteral("shop"));
    auto *sheet = new QuitConfirmSheet(context, &window);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto *scroll = sheet->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const int opened = scroll->height();
    // Guards the comparison below: a list that had collapsed from the start would otherwise keep
    // its height and pass.
    ASSERT_GT(opened, 20);
    // The sessions themselves stay the same, so a difference after the signal can only come from
    // the rebuild. Events are then processed so that the layout has settled before the height is
    // read.
    Q_EMIT context.sessionsChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->height(), opened);
    const QList<QWidget *> rows = sheet->findChildren<QWidget *>(QStringLiteral("quitRow"));
    // Two sessions must give exactly two rows: rows left behind by the rebuild would raise the
    // number. Visibility is checked as well, because a Qt widget added to a parent that is already
    // shown stays hidden until it is shown itself.
    EXPECT_EQ(rows.size(), 2);
    for (QWidget *row : rows)
        EXPECT_TRUE(row->isVisible());
    sheet->reject();
}

// A long title gives way at its end; the status words and the buttons stay whole, in German
// as in English. A failed chat's error, however long, goes under its name, cut to the row and
// whole in its tip: the name stays, and the list never grows wider than the sheet.
TEST_F(ConfirmationsTest, QuitSheetRowsKeepTheirStatusWhole)
{
    // Wide enough that the window does not limit the sheet: the width allowed further down is less
    // than this window's 900.
    QWidget window;
    window.resize(900, 600);
    window.show();
    add(QStringLiteral("Refactor the whole session restore so that every pane comes back where it was"), SessionKind::claude,
        SessionStatus::idle(), QStringLiteral("a-project-with-a-long-name"));
    add(QStringLiteral("api server"), SessionKind::shell, SessionStatus::working(), QStringLiteral("shop"));
    // Built by hand because add() has no way to mark the launch as a chat. The session therefore
    // has to be put into owned, the list and the projects here, as add() does.
    SessionLaunch chatLaunch;
    chatLaunch.projectID = QUuid::createUuid();
    chatLaunch.kind = SessionKind::claude;
    chatLaunch.chat = true;
    owned.push_back(std::make_unique<SessionController>(chatLaunch));
    SessionController *failed = owned.back().get();
    failed->setUserTitle(QStringLiteral("Fix login"));
    const QString error = QStringLiteral("API Error: 529 {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\","
                                         "\"message\":\"Overloaded\"}} after 10 retries; the request id was "
                                         "req_011CUaQ7yV6tXfBq9sMZkW3e and the model was claude-opus");
    // Gives the session its error text and its failed status in one go. The status is asserted
    // right after, since the checks on the reason line mean nothing for a session that has not
    // failed.
    failed->restoreFailure(error);
    ASSERT_EQ(failed->status().value, SessionStatus::Case::failed);
    context.list.append(failed);
    context.projects.insert(failed, QStringLiteral("shop"));
    for (const char *language : {"en", "de"}) {
        // The language is switched before the sheet is built, so its texts are made in that
        // language from the start. The expected labels are looked up later in the same pass and
        // follow it.
        L10n::shared().setPreference(QString::fromLatin1(language));
        auto *sheet = new QuitConfirmSheet(context, &window);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        const test::LayoutCheck check(sheet);
        EXPECT_TRUE(check.faults().isEmpty()) << language << ": " << check.faults().join(u'\n').toStdString();
        QStringList shown;
        for (const auto &text : check.texts())
            shown << text.text;
        // The list's contains() compares whole entries, so a status word that had been shortened
        // would not match its full label.
        EXPECT_TRUE(shown.contains(statusLabel(SessionStatus::idle()))) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Fix login"))) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(statusLabel(failed->status()))) << shown.join(u'|').toStdString();
        // The reason is said under the name, cut to the row: never beside it, in the name's place.
        QStringList reasons;
        // Hidden reason labels are left out, so exactly one must remain: the failed chat's. Only
        // its beginning is compared, since the row may cut the rest.
        for (const QLabel *reason : sheet->findChildren<QLabel *>(QStringLiteral("quitRowReason")))
            if (reason->isVisible())
                reasons << reason->text();
        ASSERT_EQ(reasons.size(), 1) << reasons.join(u'|').toStdString();
        EXPECT_TRUE(reasons.first().startsWith(QStringLiteral("API Error"))) << reasons.first().toStdString();
        for (const QLabel *status : sheet->findChildren<QLabel *>(QStringLiteral("quitRowStatus")))
            EXPECT_FALSE(status->text().contains(QStringLiteral("API Error"))) << status->text().toStdString();
        const auto *scroll = sheet->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        // A scroll range of 0 means the content is no wider than the list's view, so the long
        // title and the long error were shortened instead of widening the rows.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the list does not scroll sideways";
        // The sum is 560 + 36 + 12 = 608 pixels, an upper limit that holds for both languages.
        EXPECT_LE(sheet->width(), 560 + 2 * 18 + 2 * 6);
        bool tipped = false;
        // The tip is the one place where the full error can be read, so the whole string is
        // searched for here and not just its start.
        for (const QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("quitRow")))
            tipped = tipped || row->toolTip().contains(error);
        EXPECT_TRUE(tipped) << "the whole error is the row's tip";
        shoot(*sheet, QStringLiteral("quit-sheet-%1").arg(QLatin1String(language)));
        sheet->reject();
    }
    L10n::shared().setPreference(QStringLiteral("en"));
}

// Closing ends the process and its context: Return keeps the session, as Escape does; only
// the sheet's buttons close it.
TEST_F(ConfirmationsTest, CloseSessionSheetKeepsTheSessionOnReturnAndEscapeAndCanStopAsking)
{
    // One session serves all four sheets, because the context only writes down that it was closed.
    // Each answer needs a new sheet, as a sheet is finished once it has answered.
    SessionController *s = add(QStringLiteral("refactor"), SessionKind::claude, SessionStatus::working(), QStringLiteral("shop"));
    QWidget window;
    window.resize(600, 500);
    window.show();

    auto *sheet = new CloseSessionSheet(context, *s, &window);
    shoot(*sheet, QStringLiteral("close-session-sheet"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet = new CloseSessionSheet(context, *s, &window);
    sheet->show();
    QTest::keyClick(sheet, Qt::Key_Return);
    sheet = new CloseSessionSheet(context, *s, &window);
    sheet->show();
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeConfirm")), Qt::LeftButton);
    sheet = new CloseSessionSheet(context, *s, &window);
    sheet->show();
    // This button closes the session too, and differs from the plain one only in passing true for
    // dontAskAgain, which the context logs as "for good".
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeDontAsk")), Qt::LeftButton);
    EXPECT_EQ(context.calls,
              (std::vector<QString>{"keep session", "keep session", "close refactor", "close refactor for good"}));
    EXPECT_EQ(CloseSessionSheet::warning(SessionStatus::working()), L("kill.warningWorking"));
    EXPECT_EQ(CloseSessionSheet::warning(SessionStatus::idle()), L("kill.warningIdle"));
}

// One question per close: the sheet says what deleting loses and what it ends, and its delete
// button deletes.
TEST_F(ConfirmationsTest, CloseTabSheetSaysWhatIsLostAndWhatEndsReportsAFailedCountAndDeletesOnThePress)
{
    // Unsaved work outranks merged work: loss(1, 0, 2) speaks of the 1 commit that would go and
    // leaves out the 2 that are merged. Only with no commits and no files does the merged value
    // choose the sentence: 0 for an empty branch, 2 for a merged one, none for a branch whose
    // content is in main.
    const struct {
        std::optional<WorkspaceIntegration::Loss> loss;
        QString text;
    } cases[] = {
        {loss(0, 0, 0, "main"),
         "The branch fix has no commits and no changes: nothing will be lost."},
        {loss(0, 0, 2, "main"),
         "The branch fix is merged into main (2 commits): nothing will be lost."},
        {loss(0, 0, std::nullopt, "main"), "Everything on the branch fix is already in main: nothing will be lost."},
        {loss(1, 0, 2), "1 commit will be lost with the branch fix."},
        {loss(0, 3), "3 uncommitted files will be lost with the branch fix."},
        {loss(2, 1),
         "2 commits \u00B7 1 uncommitted file will be lost with the branch fix."},
        {std::nullopt, "Could not count what the branch fix holds: deleting it may lose work."},
        // Removed outside Kavrit: said first, then what the branch held.
        {gone(1, 0),
         "Its folder is not there any more: it was moved or deleted outside Kavrit. 1 commit will be lost with the branch fix."},
        {gone(0, 2),
         "Its folder is not there any more: it was moved or deleted outside Kavrit. The branch fix is merged into main (2 commits): nothing will be lost."},
        {gone(0, std::nullopt, true),
         "Its folder is not there any more: it was moved or deleted outside Kavrit. Its branch fix is gone too: throwing it away tidies up git’s list and closes its tabs."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CloseSurfaceSheet::lossText(c.loss, true, QStringLiteral("fix")), c.text);
    // The second argument tells a count still under way from one that failed. Both come with an
    // empty loss, but false gives the counting text while true, in the table above, gives the
    // warning about lost work.
    EXPECT_EQ(CloseSurfaceSheet::lossText(std::nullopt, false, QStringLiteral("fix")), L("workspace.close.counting"));

    QWidget window;
    window.resize(700, 500);
    window.show();
    // The branch name in the last field is what makes the request isolated, so this sheet offers
    // to delete and asks the context for a count.
    const SurfaceCloseRequest isolated{QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("fix-login"),
                                       SurfaceKind::terminal, QStringLiteral("/wt/fix"), QStringLiteral("fix-login")};
    context.working = {QStringLiteral("zsh"), QStringLiteral("Claude Code")};
    auto *sheet = new CloseSurfaceSheet(context, isolated, &window);
    sheet->show();
    EXPECT_FALSE(sheet->deleteEnabled()) << "nothing to delete before the count is in";
    // The press goes to the button while it is disabled and must leave no answer behind, so the
    // count cannot be skipped by being quick.
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeSurfaceDelete")), Qt::LeftButton);
    EXPECT_TRUE(context.calls.empty());
    ASSERT_TRUE(context.pendingCount);
    // Delivers the count the sheet asked for. The button and the body text are checked directly
    // afterwards, so both must change within this call.
    context.pendingCount(loss(2, 1));
    EXPECT_TRUE(sheet->deleteEnabled());
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("2 commits \u00B7 1 uncommitted file will be lost with the branch fix-login."));
    auto *ends = sheet->findChild<QLabel *>(QStringLiteral("closeSurfaceEnds"));
    ASSERT_NE(ends, nullptr) << "the question names what ends";
    EXPECT_EQ(ends->text(), QStringLiteral("Deleting it ends what works in it: zsh and Claude Code."));
    shoot(*sheet, QStringLiteral("close-tab-sheet"));
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("closeSurfaceDelete")), Qt::LeftButton);
    EXPECT_EQ(context.calls, std::vector<QString>{"delete"}) << "one question per close";

    // A count that failed is an error, and Return keeps the branch. Nothing works in the
    // worktree: nothing is said to end.
    context.calls.clear();
    // Cleared before the next sheet is built, so its label about what ends must not exist at all,
    // rather than be there with an empty text.
    context.working.clear();
    sheet = new CloseSurfaceSheet(context, isolated, &window);
    sheet->show();
    // An empty optional is a failed count. Deleting becomes possible all the same, as the body now
    // warns that the loss is unknown, but Return answers keep and so never deletes here.
    context.pendingCount(std::nullopt);
    EXPECT_EQ(sheet->bodyText(), L10n::format(L("workspace.close.countFailed"), {QStringLiteral("fix-login")}));
    EXPECT_TRUE(sheet->deleteEnabled());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("closeSurfaceEnds")), nullptr);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(context.calls, std::vector<QString>{"keep"});

    // A worktree without a branch is a plain tab. An orchestrator tab says one thing, what
    // becomes of its run: its agents end with it, so never that sessions keep running. Return
    // keeps a run that is not over, as Escape does, and one that Resume would bring back; a
    // finished one's board closes on it.
    const struct {
        RevozevRunPhase phase;
        const char *key;
        // The answer Return must give: dismiss leaves the tab open, keep closes it without
        // deleting anything.
        const char *onReturn;
        // Left out, it is false; only the last two rows set it. The cancelled phase is listed
        // twice because this flag alone changes its text from board to resumable and its Return
        // from keep to dismiss.
        bool resumable = false;
    } runs[] = {
        {RevozevRunPhase::planning, "revozev.close.planning", "dismiss"},
        {RevozevRunPhase::running, "revozev.close.warning", "dismiss"},
        {RevozevRunPhase::merging, "revozev.close.warning", "dismiss"},
        {RevozevRunPhase::planGate, "revozev.close.plan", "dismiss"},
        {RevozevRunPhase::finalGate, "revozev.close.abandon", "dismiss"},
        {RevozevRunPhase::interrupted, "revozev.close.abandon", "dismiss"},
        {RevozevRunPhase::done, "revozev.close.board", "keep"},
        {RevozevRunPhase::cancelled, "revozev.close.board", "keep"},
        {RevozevRunPhase::cancelled, "revozev.close.resumable", "dismiss", true},
        {RevozevRunPhase::failed, "revozev.close.resumable", "dismiss", true},
    };
    // The names bind to the struct's fields by position, so a field added or moved there has to be
    // followed here.
    for (const auto &[phase, key, onReturn, resumable] : runs) {
        SCOPED_TRACE(key);
        context.calls.clear();
        context.phase = phase;
        context.resumable = resumable;
        // The request has a worktree path but no branch, and that alone must make the sheet a
        // plain one with a close button.
        sheet = new CloseSurfaceSheet(context,
                                      {QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Revozev"),
                                       SurfaceKind::revozev, QStringLiteral("/wt/x"), std::nullopt},
                                      &window);
        sheet->show();
        EXPECT_FALSE(sheet->isolated());
        EXPECT_EQ(sheet->bodyText(), L(key));
        EXPECT_NE(sheet->findChild<QWidget *>(QStringLiteral("closeSurfaceClose")), nullptr);
        // Every label is checked, not just the body, so the general closing text cannot appear
        // beside the one about the run.
        for (QLabel *l : sheet->findChildren<QLabel *>())
            EXPECT_NE(l->text(), L("shell.tab.closeConfirmBody"));
        if (phase == RevozevRunPhase::running)
            shoot(*sheet, QStringLiteral("close-tab-sheet-run"));
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_EQ(context.calls, std::vector<QString>{QString::fromLatin1(onReturn)});
    }
    // An isolated one says it under the worktree's count.
    context.phase = RevozevRunPhase::running;
    context.resumable = false;
    sheet = new CloseSurfaceSheet(context,
                                  {QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Revozev"), SurfaceKind::revozev,
                                   QStringLiteral("/wt/x"), QStringLiteral("x")},
                                  &window);
    ASSERT_TRUE(sheet->isolated());
    // Here the body belongs to the worktree's count, so the run's warning has a label of its own.
    // It must be there at once: the count is never delivered to this sheet.
    auto *run = sheet->findChild<QLabel *>(QStringLiteral("closeSurfaceRun"));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), L("revozev.close.warning"));
    sheet->reject();
}

// The close sheet of a merged workspace's tab, whole in every language: what it says of the
// branch and where its kept branch goes, named as the window names it.
TEST_F(ConfirmationsTest, TheCloseSheetOfAMergedWorkspaceFitsItsTextsInEveryLanguage)
{
    QWidget window;
    window.resize(700, 500);
    window.show();
    // A long title and a long branch name put the most strain on line breaks and button widths,
    // also in the longer translations.
    const SurfaceCloseRequest request{QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Fix the login form on mobile"),
                                      SurfaceKind::terminal, QStringLiteral("/wt/fix"),
                                      QStringLiteral("kavrit/fix-the-login-form-on-mobile")};
    for (const char *language : {"en", "de", "ja"}) {
        SCOPED_TRACE(language);
        L10n::shared().setPreference(QString::fromLatin1(language));
        auto *sheet = new CloseSurfaceSheet(context, request, &window);
        // Makes close() at the end of the pass delete the sheet, so finished sheets do not pile up
        // under the window from one language to the next.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        // No commits or files to lose and 1 commit merged into main, which selects the merged
        // text. It arrives after show(), so the sheet has to fit lines it did not have when it was
        // first sized.
        context.pendingCount(loss(0, 0, 1, "main"));
        EXPECT_EQ(sheet->bodyText(), L10n::format(L("workspace.close.merged"),
                                                  {request.worktreeBranch.value(), QStringLiteral("main"),
                                                   L10n::plural(QStringLiteral("workspace.merge.commits"), 1)}));
        bool named = false;
        // The label need only contain the worktrees title in the current language, since it stands
        // inside a longer sentence.
        for (QLabel *l : sheet->findChildren<QLabel *>())
            named = named || l->text().contains(L("worktrees.title"));
        EXPECT_TRUE(named);
        // The count came after the sheet was sized: it grows to the lines it now has.
        ASSERT_TRUE(waitUntil([&] { return sheet->height() >= sheet->layout()->totalHeightForWidth(sheet->width()); }));
        // The capsules draw their own titles: each has the width its title asks for.
        for (const char *button : {"closeSurfaceDelete", "closeSurfaceKeep"}) {
            const QWidget *capsule = sheet->findChild<QWidget *>(QString::fromLatin1(button));
            EXPECT_GE(capsule->width(), capsule->sizeHint().width()) << button;
        }
        shoot(*sheet, QStringLiteral("close-tab-sheet-merged-%1").arg(QString::fromLatin1(language)));
        // Runs after the wait for the height, as a sheet still growing could be reported for texts
        // that are cut only for a moment.
        const test::LayoutCheck layout(sheet);
        EXPECT_TRUE(layout.faults().isEmpty()) << layout.faults().join(u'\n').toStdString();
        sheet->close();
    }
    L10n::shared().setPreference(QStringLiteral("en"));
}

TEST_F(ConfirmationsTest, TheLossIsCountedOnTheWorktreeAndAFailureIsNoZero)
{
    test::GitRepo repo;
    // The worktree's folder lies in the temporary home instead of inside the repository, where it
    // would show up as an untracked folder.
    const QString folder = env.path(QStringLiteral("wt"));
    bool ok = false;
    repo.git({"worktree", "add", "-q", "-b", "topic", folder}, &ok);
    ASSERT_TRUE(ok);
    // A branch just made from main has nothing of its own, so merged is a real 0 and not an empty
    // value.
    EXPECT_EQ(StoreConfirmations::countLossBlocking(repo.path(), folder, QStringLiteral("topic")),
              (loss(0, 0, 0, "main")));
    ASSERT_TRUE(test::writeFile(folder + QStringLiteral("/a.txt"), "a"));
    repo.git({"-C", folder, "add", "a.txt"}, &ok);
    // Its result overwrites that of the add, yet covers it: git refuses a commit with nothing
    // staged.
    repo.git({"-C", folder, "commit", "-q", "-m", "a"}, &ok);
    ASSERT_TRUE(ok);
    // These two files are never added to git, so the expected count of 2 shows that untracked
    // files are part of the loss. The 1 is the commit of a.txt.
    ASSERT_TRUE(test::writeFile(folder + QStringLiteral("/b.txt"), "b"));
    ASSERT_TRUE(test::writeFile(folder + QStringLiteral("/c.txt"), "c"));
    EXPECT_EQ(StoreConfirmations::countLossBlocking(repo.path(), folder, QStringLiteral("topic")),
              (loss(1, 2, 0, "main")));
    // Merged into the base, the branch's commit is counted as safe there.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/b.txt")) && QFile::remove(folder + QStringLiteral("/c.txt")));
    // Without --no-ff git would only move main forward to topic's commit, and the two would be
    // equal, as for a new branch. With the merge commit the count is 1: topic's own commit, not
    // the merge.
    repo.git({"merge", "-q", "--no-ff", "-m", "merge topic", "topic"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(StoreConfirmations::countLossBlocking(repo.path(), folder, QStringLiteral("topic")),
              (loss(0, 0, 1, "main")));
    // A folder that is gone is counted in the repository, and says so; a branch git does not
    // know in a folder that is there cannot be counted.
    const auto left = StoreConfirmations::countLossBlocking(repo.path(), env.path(QStringLiteral("gone")), QStringLiteral("topic"));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->folderGone);
    EXPECT_FALSE(left->branchGone);
    EXPECT_EQ(left->commits, 0);
    EXPECT_EQ(left->merged, 1);
    // The result must be an empty optional. Zeros would make the sheet say that nothing will be
    // lost, although nothing could be counted.
    EXPECT_FALSE(StoreConfirmations::countLossBlocking(repo.path(), folder, QStringLiteral("nope")));
}

} // namespace
} // namespace kavrit
