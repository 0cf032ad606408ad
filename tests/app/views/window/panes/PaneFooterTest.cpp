/*
 * Checks the footer under a session's pane, first its rules and then its widgets. The
 * AgentControlRules tests call static functions that turn raw values into texts, colours and
 * visibility. The PaneFooterTest tests build a real PaneFooter on a SessionController: values set
 * on the session must appear in the footer's controls, and a choice made in a control must come
 * back as the session's value. The footer does not move the focus itself but emits focusWanted,
 * which the fixture passes on to the store. Menus opened by real clicks are answered by
 * MenuDriver, which has to exist before the click.
 */
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/window/panes/AgentControls.h"
#include "app/views/window/panes/PaneFooter.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/transcripts/ActivitySheet.h"
#include "app/services/transcripts/TraceLoader.h"
#include "core/workspace/PaneNode.h"
#include "tests/support/StoreFixture.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace kavrit;
using namespace kavrit::test;

namespace {

using Row = FooterMenuButton::Row;

TEST(AgentControlRules, TokenCountsPercentagesAndColours)
{
    // Thousands are cut, not rounded: 999 reads "0k" and 999999 reads "999k", never "1000k". From
    // one million on, the text changes to millions with one decimal.
    const std::pair<qint64, const char *> tokens[] = {
        {0, "0k"}, {999, "0k"}, {12345, "12k"}, {999999, "999k"}, {1000000, "1.0M"}, {1500000, "1.5M"}, {2000000, "2.0M"},
    };
    for (const auto &[n, text] : tokens)
        EXPECT_EQ(FooterContextGauge::tokenText(n), QLatin1String(text)) << n;

    struct Fill {
        double fraction;
        const char *percent;
        QColor colour;
    };
    // Percentages are cut too, so 0.5999 stays "59%" and 0.999 never claims "99%" is full. 0.29 is
    // the delicate row: in double arithmetic 0.29 * 100 is slightly below 29, so a bare cast to
    // int would show "28%". The colour is already the warning one at exactly 0.6 and the danger
    // one at 0.85.
    const Fill fills[] = {
        {0, "0%", ThemePalette::success()},      {0.29, "29%", ThemePalette::success()},
        {0.5999, "59%", ThemePalette::success()}, {0.6, "60%", ThemePalette::warning()},
        {0.85, "85%", ThemePalette::danger()},    {0.999, "99%", ThemePalette::danger()},
    };
    for (const Fill &f : fills) {
        EXPECT_EQ(FooterContextGauge::percentText(f.fraction), QLatin1String(f.percent)) << f.fraction;
        EXPECT_EQ(FooterContextGauge::color(f.fraction), f.colour) << f.fraction;
    }
    EXPECT_EQ(FooterContextGauge::help(0, 0, 0), QStringLiteral("Context: 0k / 0k before auto-compact (window 0k)"));
    // An unknown limit of 0 must give 0 and not a division by zero. Above the limit the fraction
    // stops at 1: 300000 / 160000 would be 1.875.
    EXPECT_EQ(PaneFooter::contextFraction(0, 0), 0);
    EXPECT_EQ(PaneFooter::contextFraction(80000, 160000), 0.5);
    EXPECT_EQ(PaneFooter::contextFraction(300000, 160000), 1);
}

TEST(AgentControlRules, EffortLevelsAndPermissionModes)
{
    const QStringList five = {"low", "medium", "high", "xhigh", "max"};
    EXPECT_EQ(EffortControl::levelIndex(QStringLiteral("medium"), five), 1);
    // A level that is not in the list reads as index 2, in the list of five as in the first four,
    // so an unknown name still gives a valid index.
    EXPECT_EQ(EffortControl::levelIndex(QStringLiteral("turbo"), five), 2);
    EXPECT_EQ(EffortControl::levelIndex(QStringLiteral("turbo"), five.mid(0, 4)), 2);
    EXPECT_DOUBLE_EQ(EffortControl::barHeight(5), 12.0);

    struct Mode {
        const char *mode;
        const char *label;
        const char *symbol;
        QColor tint;
    };
    // The last row is a mode nobody knows: it keeps its raw name as the label and takes the shield
    // and tint of the default mode. The default mode itself is labelled "manual".
    const Mode modes[] = {
        {"default", "manual", "shield", ThemePalette::textSecondary()},
        {"acceptEdits", "edits", "pencil", ThemePalette::gold()},
        {"plan", "plan", "map", ThemePalette::accent()},
        {"bypassPermissions", "bypass", "bolt.shield", ThemePalette::warning()},
        {"auto", "auto", "sparkles", ThemePalette::textSecondary()},
        {"dontAsk", "don't ask", "shield.slash", ThemePalette::warning()},
        {"yolo", "yolo", "shield", ThemePalette::textSecondary()},
    };
    for (const Mode &m : modes) {
        const QString mode = QString::fromLatin1(m.mode);
        // The parentheses around the braced value are needed: the preprocessor would otherwise
        // take the comma inside the braces as a separator of macro arguments.
        EXPECT_EQ(PermissionControl::presentation(mode),
                  (PermissionControl::Presentation{QString::fromLatin1(m.label), QString::fromLatin1(m.symbol)}))
            << m.mode;
        EXPECT_EQ(PermissionControl::tint(mode), m.tint) << m.mode;
    }
    // Fewer modes are offered than can be presented: "auto" and "dontAsk" have labels but no row
    // in either list, and bypass appears only when the flag is set.
    EXPECT_EQ(PermissionControl::offeredModes(false), (QStringList{"default", "acceptEdits", "plan"}));
    EXPECT_EQ(PermissionControl::offeredModes(true), (QStringList{"default", "acceptEdits", "plan", "bypassPermissions"}));
}

TEST(AgentControlRules, WhatTheFooterShowsByKind)
{
    const std::optional<QString> none;
    const std::optional<QString> some = QStringLiteral("x");
    struct Case {
        SessionKind kind;
        std::optional<QString> model;
        bool label, effort, permission, shown;
    };
    // Claude, Codex and Gemini have a label even without a model, as they fall back to the name of
    // their kind. A custom session has one here because its row passes a model; shell and service
    // rows have none and so show no footer.
    const Case cases[] = {
        {SessionKind::claude, none, true, true, true, true},
        {SessionKind::codex, none, true, true, false, true},
        {SessionKind::gemini, none, true, false, false, true},
        {SessionKind::shell, none, false, false, false, false},
        {SessionKind::custom, some, true, false, false, true},
        {SessionKind::service, none, false, false, false, false},
    };
    for (const Case &c : cases) {
        const auto label = PaneFooter::modelLabel(c.model, c.kind);
        EXPECT_EQ(label.has_value(), c.label) << SessionKinds::toRaw(c.kind).toStdString();
        // Effort needs both a kind that supports it and a value; the next line repeats the call
        // without a value and expects false for each kind.
        EXPECT_EQ(PaneFooter::showsEffort(c.kind, some), c.effort);
        EXPECT_FALSE(PaneFooter::showsEffort(c.kind, none));
        EXPECT_EQ(PaneFooter::showsPermission(c.kind, some), c.permission);
        // The effort argument is false here, so the expected visibility has to come from the label
        // and the kind alone.
        EXPECT_EQ(PaneFooter::isShown(label, PaneFooter::showsEffort(c.kind, none), c.kind), c.shown);
    }
    EXPECT_EQ(PaneFooter::modelLabel(none, SessionKind::claude), SessionKinds::displayName(SessionKind::claude));
    // Only the "[1m]" suffix is dropped; an id without it passes through unchanged.
    EXPECT_EQ(PaneFooter::currentModel(QStringLiteral("claude-opus-4-1[1m]")), QStringLiteral("claude-opus-4-1"));
    EXPECT_EQ(PaneFooter::currentModel(QStringLiteral("gpt-5")), QStringLiteral("gpt-5"));

    const QDateTime at(QDate(2026, 3, 4), QTime(14, 5), Qt::LocalTime);
    EXPECT_EQ(PaneFooter::resumeTimeText(at, QLocale(QStringLiteral("de_DE"))), QStringLiteral("14:05"));
    const QString english = PaneFooter::resumeTimeText(at, QLocale(QStringLiteral("en_US")));
    // Only the two ends are compared, because the space before "PM" can be an ordinary or a
    // no-break one depending on the locale data.
    EXPECT_TRUE(english.startsWith(QStringLiteral("2:05")) && english.endsWith(QStringLiteral("PM"))) << english.toStdString();
}

// Watches for a menu to open; then picks its first row with the keys, or closes it.
class MenuDriver : public QObject {
public:
    // Filtering on the application object catches menus that do not exist yet when the driver is
    // made. The driver must stay alive until the click has been handled, since its destructor
    // takes the filter away again.
    explicit MenuDriver(bool choose) : m_choose(choose) { qApp->installEventFilter(this); }
    ~MenuDriver() override { qApp->removeEventFilter(this); }
    bool opened = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        // Only the first menu shown is answered. A driver that has done its work can therefore
        // stay in scope while later menus open.
        if (menu && event->type() == QEvent::Show && !opened) {
            opened = true;
            const bool choose = m_choose;
            // The keys are queued because the menu is still in the middle of being shown at this
            // point. With the menu as context object the call is dropped if the menu is destroyed
            // first, and the copied flag keeps the lambda independent of the driver.
            QMetaObject::invokeMethod(
                menu,
                [menu, choose] {
                    if (!choose) {
                        menu->close();
                        return;
                    }
                    QTest::keyClick(menu, Qt::Key_Down);
                    QTest::keyClick(menu, Qt::Key_Return);
                },
                Qt::QueuedConnection);
        }
        // The event is never swallowed, so the menu goes on opening as usual.
        return false;
    }

private:
    bool m_choose;
};

// Makes a session and a footer on it, both owned by the test and not by the store. The footer
// holds on to the session given to it, so tests declare the session first and the footer after it;
// locals are destroyed in reverse order and the footer goes first.
class PaneFooterTest : public StoreFixture {
protected:
    // A session of the kind without a child: the footer reads only what it publishes.
    std::unique_ptr<SessionController> session(SessionKind kind)
    {
        SessionLaunch launch;
        launch.projectID = project.id;
        launch.kind = kind;
        launch.chat = true;
        launch.workingDirectory = project.path;
        return std::make_unique<SessionController>(launch);
    }

    std::unique_ptr<PaneFooter> footer(SessionController &s)
    {
        auto f = std::make_unique<PaneFooter>(s, nullptr);
        // Stands in for the pane around the footer: a request for focus goes to leafID. The store
        // is the context object, so the connection ends with it.
        QObject::connect(f.get(), &PaneFooter::focusWanted, store.get(), [this] { store->focusPane(leafID, project.id); });
        f->resize(700, 60);
        return f;
    }

    static std::vector<bool> checks(const std::vector<Row> &rows)
    {
        std::vector<bool> result;
        for (const Row &r : rows)
            result.push_back(r.checked);
        return result;
    }

    // The leaf the footer's focus requests name. A test that checks the focus has to put this leaf
    // into the active tree itself.
    const QUuid leafID = QUuid::createUuid();
};

TEST_F(PaneFooterTest, AClaudeSessionShowsItsSettingsAndChangesThemThroughTheSession)
{
    auto s = session(SessionKind::claude);
    auto f = footer(*s);
    EXPECT_FALSE(f->isHidden());
    EXPECT_TRUE(f->noticeStrip()->isHidden());
    // No model reported yet: the agent's name, and nothing marked.
    EXPECT_FALSE(f->modelMenu()->isHidden());
    const QString name = SessionKinds::displayName(SessionKind::claude);
    EXPECT_EQ(f->modelMenu()->text(), name);
    // The current value passed here is the agent's display name and not a model id, so it matches
    // no row.
    f->modelMenu()->setModels(name, {QStringLiteral("claude-opus-4-1")});
    EXPECT_EQ(checks(f->modelMenu()->rows()), std::vector<bool>{false});
    // A Claude session starts with the agent's own settings: effort "high" unless configured,
    // permission mode "default".
    EXPECT_FALSE(f->effortControl()->isHidden());
    EXPECT_EQ(s->effortLevel(), QStringLiteral("high"));
    EXPECT_FALSE(f->permissionControl()->isHidden());
    EXPECT_EQ(s->permissionMode(), QStringLiteral("default"));
    EXPECT_FALSE(f->contextGauge()->isHidden());
    EXPECT_TRUE(f->resumePill()->isHidden());
    EXPECT_TRUE(f->activityButton()->isHidden());

    // The one-million marker is dropped from the label; the row of the bare id is marked.
    s->setModel(QStringLiteral("claude-opus-4-1[1m]"));
    f->modelMenu()->setModels(QStringLiteral("claude-opus-4-1[1m]"),
                              {QStringLiteral("claude-sonnet-4-5"), QStringLiteral("claude-opus-4-1")});
    EXPECT_EQ(f->modelMenu()->text(), QStringLiteral("opus 4.1"));
    EXPECT_EQ(checks(f->modelMenu()->rows()), (std::vector<bool>{false, true}));
    f->modelMenu()->choose(QStringLiteral("claude-sonnet-4-5"));
    EXPECT_EQ(s->modelName(), QStringLiteral("claude-sonnet-4-5"));

    s->setEffort(QStringLiteral("medium"));
    EffortControl *effort = f->effortControl();
    ASSERT_FALSE(effort->isHidden());
    EXPECT_EQ(effort->levels().size(), 5);
    std::vector<QColor> bars;
    for (int i = 0; i < 5; ++i)
        bars.push_back(effort->barColor(i));
    // "medium" is index 1 of the five levels, so bars 0 and 1 are filled and the other three show
    // the track.
    EXPECT_EQ(bars, (std::vector<QColor>{ThemePalette::gold(), ThemePalette::gold(), ThemePalette::track(),
                                         ThemePalette::track(), ThemePalette::track()}));
    EXPECT_EQ(effort->toolTip(), QStringLiteral("Effort: medium. Sends /effort to the session"));
    effort->choose(QStringLiteral("medium"));   // the current level again still reaches the session
    effort->choose(QStringLiteral("max"));
    EXPECT_EQ(s->effortLevel(), QStringLiteral("max"));
    EXPECT_EQ(checks(effort->rows()), (std::vector<bool>{false, false, false, false, true}));

    // A mode the agent reports but the menu does not offer: shown, nothing marked.
    s->setPermissionMode(QStringLiteral("auto"));
    PermissionControl *permission = f->permissionControl();
    ASSERT_FALSE(permission->isHidden());
    EXPECT_EQ(permission->toolTip(), QStringLiteral("Permissions: auto. Toggled via Shift+Tab in the session"));
    EXPECT_EQ(checks(permission->rows()), (std::vector<bool>{false, false, false}));
    // Adds bypass as the fourth row; before this call the menu has three. The size is asserted
    // below before back() is used, since back() on an empty list is undefined.
    s->setBypassInCycle(true);
    permission->choose(QStringLiteral("bypassPermissions"));
    EXPECT_EQ(s->permissionMode(), QStringLiteral("bypassPermissions"));
    ASSERT_EQ(permission->rows().size(), 4u);
    EXPECT_EQ(permission->rows().back(), (Row{QStringLiteral("bypass"), QStringLiteral("bypassPermissions"), true}));

    // Context: Claude may use 80 % of its window.
    s->setContextUsage(96000, 200000);
    EXPECT_EQ(f->contextGauge()->percent(), QStringLiteral("60%"));
    EXPECT_EQ(f->contextGauge()->toolTip(), QStringLiteral("Context: 96k / 160k before auto-compact (window 200k)"));

    // The notice strip shows while the session holds a notice.
    s->showNotice(L("pane.draftBusy"));
    EXPECT_FALSE(f->noticeStrip()->isHidden());
    s->bindTranscript(env.path(QStringLiteral("t.jsonl")));
    // The activity button was hidden at the start; it has to show once a transcript is bound and
    // its growth reported.
    s->reportTranscriptGrowth();
    EXPECT_FALSE(f->activityButton()->isHidden());

    // An ended session keeps its footer and last values; the menus no longer open.
    s->setStatus(SessionStatus::failed(1));
    EXPECT_FALSE(f->isHidden());
    EXPECT_FALSE(f->modelMenu()->isEnabled());
    // These are the pointers taken before the session ended, so the footer must keep its control
    // widgets through a status change and only disable them.
    EXPECT_FALSE(effort->isEnabled());
    EXPECT_FALSE(permission->isEnabled());
    EXPECT_EQ(effort->current(), QStringLiteral("max"));
    EXPECT_TRUE(f->activityButton()->isEnabled());
}

// The activity sheet of a chat reads a call the chat holds a request for as waiting for the
// user, as the chat's thread does, as running once the answer let its turn go on, and as
// stopped once the turn is over without its result.
TEST_F(PaneFooterTest, TheActivitySheetReadsAChatsAskedCallAsWaiting)
{
    auto s = session(SessionKind::claude);
    const QString transcript = project.path + QStringLiteral("/session.jsonl");
    // One JSON object per line, ended by a newline. The call has no result in the file, so its
    // state can only come from the session.
    ASSERT_TRUE(writeFile(transcript, R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_ask","name":"Bash","input":{"command":"touch x"}}]}})"
                                      "\n"));
    s->bindTranscript(transcript);
    // Carries the same "toolu_ask" id as the call in the transcript, which ties the request to
    // that call.
    s->addChatApproval({QStringLiteral("r1"), QStringLiteral("Bash"), QStringLiteral("touch x"), {}, std::nullopt,
                        QStringLiteral("toolu_ask")});
    TraceLoader loader;
    // The sheet may be deleted on its own once closed; QPointer then reads as null instead of
    // dangling.
    QPointer<ActivitySheet> sheet = openActivitySheet(*s, &loader, nullptr);
    // Gives an empty summary while there is no sheet or panel, so it can be polled before loading
    // is done.
    const auto summary = [&] { return sheet && sheet->panel() ? sheet->panel()->model().summary : TraceSummary{}; };
    ASSERT_TRUE(waitUntil([&] { return summary().total == 1; }));
    EXPECT_EQ(summary().waiting, 1);
    EXPECT_EQ(summary().running, 0);
    // The status changes first: without a request and with the session idle, the same call would
    // count as stopped, as the end of the test shows.
    s->setStatus(SessionStatus::working());
    s->clearApprovals();
    // Checked without waiting, so the sheet has to follow the session's changes within the calls
    // above.
    EXPECT_EQ(summary().waiting, 0);
    EXPECT_EQ(summary().running, 1);
    s->setStatus(SessionStatus::idle());
    EXPECT_EQ(summary().running, 0);
    EXPECT_EQ(summary().stopped, 1);
    // Closed while the session and the loader it was opened with still exist.
    sheet->close();
}

TEST_F(PaneFooterTest, OtherKindsShowOnlyWhatTheyHave)
{
    auto codex = session(SessionKind::codex);
    codex->setEffort(QStringLiteral("high"));
    // The mode is set on purpose: a Codex footer must leave the permission control hidden even
    // when the session has a value for it.
    codex->setPermissionMode(QStringLiteral("plan"));
    auto codexFooter = footer(*codex);
    EXPECT_FALSE(codexFooter->effortControl()->isHidden());
    EXPECT_EQ(codexFooter->effortControl()->levels().size(), 6);   // not in a catalogue: six bars
    EXPECT_TRUE(codexFooter->permissionControl()->isHidden());

    auto gemini = session(SessionKind::gemini);
    auto geminiFooter = footer(*gemini);
    EXPECT_TRUE(geminiFooter->effortControl()->isHidden());
    EXPECT_FALSE(geminiFooter->contextGauge()->isHidden());

    // A shell shows nothing, not even a notice.
    auto shell = session(SessionKind::shell);
    auto shellFooter = footer(*shell);
    shell->showNotice(QStringLiteral("busy"));
    EXPECT_TRUE(shellFooter->isHidden());

    // A custom agent that reports a model: its name, no rows, no gauge.
    auto custom = session(SessionKind::custom);
    auto customFooter = footer(*custom);
    // Without a model a custom session has no label, so the whole footer is hidden. Setting the
    // model must reveal the existing footer, without building a new one.
    EXPECT_TRUE(customFooter->isHidden());
    custom->setModel(QStringLiteral("local-llm"));
    EXPECT_FALSE(customFooter->isHidden());
    EXPECT_EQ(customFooter->modelMenu()->text(), QStringLiteral("local-llm"));
    EXPECT_TRUE(customFooter->modelMenu()->rows().empty());
    EXPECT_TRUE(customFooter->contextGauge()->isHidden());
    EXPECT_TRUE(customFooter->effortControl()->isHidden());
}

TEST_F(PaneFooterTest, ResumeTimeFollowsTheAppLanguage)
{
    auto s = session(SessionKind::claude);
    auto f = footer(*s);
    const AppLanguage before = L10n::shared().language();
    L10n::shared().setPreference(QStringLiteral("de"));
    // Given in local time, so the expected 14:05 does not depend on the machine's time zone.
    s->setResumesAt(QDateTime(QDate(2026, 3, 4), QTime(14, 5), Qt::LocalTime));
    ASSERT_FALSE(f->resumePill()->isHidden());
    EXPECT_EQ(f->resumePill()->text(), QStringLiteral("Wird um 14:05 fortgesetzt"));
    // The language is shared by the whole process, so the earlier one is put back for the tests
    // that follow.
    L10n::shared().setPreference(AppLanguages::toRaw(before));
    s->setResumesAt(std::nullopt);
    EXPECT_TRUE(f->resumePill()->isHidden());
}

TEST_F(PaneFooterTest, ClicksOnTheBarFocusThePaneAndControlsKeepTheirs)
{
    store->select(project);
    store->addTerminalSurface(project.id);
    const QUuid other = QUuid::createUuid();
    // Both leaves are in the tree and the focus starts on the other one, so any request from the
    // footer shows as a move to leafID.
    store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                         {PaneNode::leaf(leafID), PaneNode::leaf(other)}, {0.5, 0.5}),
                         project.id);
    store->focusPane(other, project.id);
    auto s = session(SessionKind::claude);
    // A time ahead gives the resume pill something to show; it is one of the click targets at the
    // end.
    s->setResumesAt(QDateTime::currentDateTime().addSecs(600));
    s->bindTranscript(env.path(QStringLiteral("t.jsonl")));
    auto f = footer(*s);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));

    // The model menu takes its own click.
    {
        // The block ends this driver before the next clicks, and it is made first because the menu
        // opens inside the click.
        MenuDriver dismiss(false);
        QTest::mouseClick(f->modelMenu(), Qt::LeftButton);
    }
    EXPECT_EQ(store->focusedLeaf(project.id), other);
    QTest::mouseClick(f->activityButton(), Qt::LeftButton);
    EXPECT_TRUE(f->isShowingActivity());
    EXPECT_EQ(store->focusedLeaf(project.id), other);
    // activeModalWidget() is null when nothing is open, hence the assertion before it is used to
    // close the sheet.
    ASSERT_TRUE(QApplication::activeModalWidget());
    QApplication::activeModalWidget()->close();

    // The effort menu opens on a click; the level chosen with the keys goes to the session.
    s->setEffort(QStringLiteral("high"));
    MenuDriver chooseFirst(true);
    QTest::mouseClick(f->effortControl(), Qt::LeftButton);
    // Read straight after the click, with no events processed in between: the menu has to run its
    // own event loop inside the click, and that loop delivers the driver's queued keys.
    EXPECT_TRUE(chooseFirst.opened);
    EXPECT_EQ(s->effortLevel(), QStringLiteral("low"));
    EXPECT_EQ(store->focusedLeaf(project.id), other);

    // Once the session has ended its menus no longer open.
    s->setStatus(SessionStatus::done());
    MenuDriver dismiss(false);
    QTest::mouseClick(f->effortControl(), Qt::LeftButton);
    // Lets anything still queued run first, so a menu opening late would be noticed too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dismiss.opened);
    EXPECT_EQ(s->effortLevel(), QStringLiteral("low"));

    // The gauge, the resume pill and the bar itself focus the pane.
    for (QWidget *target : {static_cast<QWidget *>(f->contextGauge()), static_cast<QWidget *>(f->resumePill()),
                            f->bar()}) {
        // Moves the focus away before each click, so each target has to bring it back by itself.
        // The session has already ended here, and that must not stop them.
        store->focusPane(other, project.id);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, target->height() / 2));
        EXPECT_EQ(store->focusedLeaf(project.id), leafID) << target->metaObject()->className();
    }
}

} // namespace
