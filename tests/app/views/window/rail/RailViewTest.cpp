/*
 * Builds a SidebarRail over the fixture's store, changes the store or clicks the rail, then reads
 * back its sections, rows, dialogs and signals. Changes run from store to rail: a test edits
 * sessions, surfaces or projects, in places emits the store's change signal by hand, and expects
 * the widgets to follow. User requests such as remove, move and rename run the other way, as rail
 * signals that test::record collects for counting. Many checks read the rows straight after the
 * signal, with no event loop between, so the rail has to take up such changes synchronously.
 * Heights, painting and tool probes are waited for instead.
 */
#include "app/base/L10n.h"
#include "app/views/kit/ProjectEditPopover.h"
#include "app/views/window/rail/SidebarRail.h"
#include "app/views/kit/QuotaRow.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/tools/ToolsManager.h"
#include "app/base/SessionText.h"
#include "tests/support/FakeTools.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"
#include "core/base/WorkspaceJson.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWindow>

namespace kavrit {
namespace {

class RailViewTest : public test::StoreFixture {
protected:
    // The language preference sits in a shared object that outlives a test. Several tests compare
    // English words, so one that switched to German, Japanese or French must put English back
    // here.
    void TearDown() override
    {
        L10n::shared().setPreference(QStringLiteral("en"));
        test::StoreFixture::TearDown();
    }

    // Finds a dialog button by role rather than by its text, which depends on the language. Gives
    // null when no button has the role or the one found is not a QPushButton. Callers click the
    // result unchecked, so the dialog must offer that role.
    QPushButton *button(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == role)
                return qobject_cast<QPushButton *>(b);
        return nullptr;
    }
};

TEST_F(RailViewTest, PaneRowsShowStatesFromTheirSessionsMostUrgentFirst)
{
    SidebarRail rail(*store);
    SessionController *working = liveSession();
    SessionController *waiting = liveSession();
    SessionController *failed = liveSession();
    working->setStatus(SessionStatus::working());
    waiting->setStatus(SessionStatus::waiting());
    failed->setStatus(SessionStatus::failed(2));
    const QUuid surface = store->ensureTerminalSurface(project.id).id;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    // Four leaves side by side, in tree order a, b, c, d. Pane b gets no session, which makes it
    // the neutral, wordless case.
    store->setActiveTree(PaneNode::split(QUuid::createUuid(), PaneAxis::horizontal,
                                         {PaneNode::leaf(a, working->id()), PaneNode::leaf(b),
                                          PaneNode::leaf(c, waiting->id()), PaneNode::leaf(d, failed->id())},
                                         {0.25, 0.25, 0.25, 0.25}),
                         project.id);
    emit store->surfacesChanged();

    const auto rows = rail.section(project.id)->surfaceRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->meta().id, surface);
    // The failed one outranks the waiting one for the surface's mark; both are attention.
    EXPECT_EQ(rows[0]->surfaceStatus(), SessionStatus::failed(2));
    // Order is by state first, then by place in the tree. Attention takes c (third leaf) and d
    // (fourth), working takes a, neutral takes b, so a, b, c, d becomes c, d, a, b. Waiting stays
    // ahead of failed here, although failed wins the surface's mark: both are the same pane state,
    // so only tree order separates them.
    std::vector<QUuid> order;
    std::vector<QString> words;
    for (RailPaneRow *row : rows[0]->paneRows()) {
        order.push_back(row->item().id);
        words.push_back(row->statusWord());
    }
    EXPECT_EQ(order, (std::vector<QUuid>{c, d, a, b}));
    EXPECT_EQ(words, (std::vector<QString>{"Needs you", "Failed", "Working", QString()}));
    EXPECT_EQ(rows[0]->paneRows()[3]->title(), "Empty pane");

    // A status change reorders the same row widgets rather than making new ones.
    RailPaneRow *first = rows[0]->paneRows()[2];
    // Pane a goes from working to completed, which still ranks below the two attention panes and
    // above the neutral one. It therefore stays at index 2, and the pointer comparison there tests
    // that its widget was kept.
    working->setStatus(SessionStatus::done());
    emit store->sessionsChanged();
    EXPECT_EQ(rows[0]->paneRows()[2], first);
    EXPECT_EQ(first->item().state, RailPaneState::completed);
    EXPECT_EQ(rail.section(project.id)->surfaceRows()[0], rows[0]);

    // Collapsing leaves no pane rows in the list, so row pointers taken earlier should not be used
    // after this.
    rows[0]->setPanesExpanded(false);
    EXPECT_TRUE(rows[0]->paneRows().empty());
}

// A chat in a pane of a worktree's workspace tab is marked with the branch as the tab is; one
// on the project folder is not.
TEST_F(RailViewTest, AnEmbeddedChatOfAWorktreeCarriesItsBranchMark)
{
    SidebarRail rail(*store);
    rail.resize(320, 700);
    store->setPaneArea(QSizeF(2400, 1200));
    store->openChatInPane(SessionKind::claude, std::nullopt, "On main", std::nullopt, project);
    const QString branch = QStringLiteral("kavrit/split-parser");
    store->openChatInPane(SessionKind::claude, std::nullopt, "On the branch",
                          AppStore::Worktree{projectFolder(QStringLiteral("wt")), branch}, project);
    rail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rail));

    // The accent only the branch mark uses in a pane row.
    const auto markPixels = [](RailPaneRow *row) {
        // Renders the row into an image and counts pixels of a bright yellow-green; each true
        // comparison adds 1. A pixel of (180, 230, 60) counts, while white (255, 255, 255) fails
        // on its blue. A theme change that gives another part of the row such a colour would break
        // the zero expected for the unmarked row.
        const QImage image = row->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 170 && c.green() > 220 && c.blue() < 90;
            }
        return count;
    };
    // Keyed by title so the test need not know which surface or position a chat landed in. The two
    // titles must differ, as a later insert would replace an earlier one.
    QHash<QString, RailPaneRow *> byTitle;
    for (RailSurfaceRow *row : rail.section(project.id)->surfaceRows())
        for (RailPaneRow *pane : row->paneRows())
            byTitle.insert(pane->title(), pane);
    // Must come before the lookups below: operator[] on a missing title would insert a null row
    // pointer, and the next call would go through it.
    ASSERT_TRUE(byTitle.contains("On main") && byTitle.contains("On the branch"));
    EXPECT_EQ(byTitle["On the branch"]->branch(), branch);
    EXPECT_TRUE(byTitle["On the branch"]->toolTip().contains(branch));
    EXPECT_GT(markPixels(byTitle["On the branch"]), 0);
    EXPECT_EQ(byTitle["On main"]->branch(), std::nullopt);
    EXPECT_EQ(markPixels(byTitle["On main"]), 0);
}

// A chat row says what it does, in every language: its word beside a name that fits, else on a
// line under it. A status word never cuts a name ("Claude… Fehlgeschlagen"), and a chat that
// works while its title is long (retrying) still says so.
TEST_F(RailViewTest, AChatRowSaysWhatItDoesAndItsWordNeverHidesItsName)
{
    SidebarRail rail(*store);
    rail.resize(248, 700);
    // The chat surface is opened without a payload and tied to its session afterwards, by storing
    // the session's id as text.
    const QUuid surface = store->openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
    SessionController *chat = liveSession();
    store->setSurfacePayload(WorkspaceJson::uuidText(chat->id()), surface, project.id);
    rail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rail));
    // Looks the row up anew in each round, so the test does not depend on the row widget surviving
    // storeChanged. Null means the surface has no row, which the caller asserts against.
    const auto rowOf = [&]() -> RailSurfaceRow * {
        for (RailSurfaceRow *row : rail.section(project.id)->surfaceRows())
            if (row->meta().id == surface)
                return row;
        return nullptr;
    };
    // The rail's width is fixed at 248, so the place depends on title and word together. In German
    // "Claude Code" keeps the idle word beside it but sends the longer failed word below, while
    // the long titles push even the working word below.
    const struct {
        const char *language;
        const char *title;
        SessionStatus status;
        RailWordPlace place;
    } cases[] = {
        {"en", "Claude Code", SessionStatus::ready(), RailWordPlace::beside},
        {"en", "Add a notes page to the shop please", SessionStatus::working(), RailWordPlace::below},
        {"de", "Claude Code", SessionStatus::failed(1), RailWordPlace::below},
        {"de", "Claude Code", SessionStatus::idle(), RailWordPlace::beside},
        {"de", "Bitte eine Notizseite anlegen", SessionStatus::working(), RailWordPlace::below},
        {"ja", "Claude Code", SessionStatus::waiting(), RailWordPlace::beside},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.title);
        // The language is set before the row refreshes and before statusWord is called for the
        // expected value, so both sides are in the same language.
        L10n::shared().setPreference(QString::fromLatin1(c.language));
        chat->setUserTitle(QString::fromUtf8(c.title));
        chat->setStatus(c.status);
        emit store->storeChanged();
        RailSurfaceRow *row = rowOf();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->statusWord(), statusWord(c.status));
        EXPECT_EQ(row->wordPlace(), c.place);
        // The word's place is readable at once, but the height is waited for, since the layout may
        // settle only once events run. Only the below case takes the two-line height.
        EXPECT_TRUE(test::waitUntil([&] {
            return row->height() == (c.place == RailWordPlace::below ? kRailTwoLineRowHeight : kRailRowHeight);
        })) << row->height();
        // Saves a picture of the German failed row for a person to look at; the test's result does
        // not depend on it.
        if (c.status == SessionStatus::failed(1))
            rail.grab().save(test::screenshotPath(QStringLiteral("rail-chat-failed-de.png")));
    }
}

TEST_F(RailViewTest, SessionsNoPaneShowsListUnderBackgroundUntilShownAgain)
{
    SidebarRail rail(*store);
    store->setPaneArea(QSizeF(2400, 1200));
    SessionController *shell = terminalSession();
    SessionController *chat = liveSession();
    const QUuid tab = store->openSurface(SurfaceKind::chat, "Chat", WorkspaceJson::uuidText(chat->id()), project, false);
    ProjectSection *section = rail.section(project.id);
    // Both sessions are on show at this point, the shell in a pane and the chat through its tab,
    // so neither belongs in the background list.
    EXPECT_TRUE(section->sessionRows().empty());

    // A chat tab's mark is its session's, as a pane's is.
    chat->setStatus(SessionStatus::failed(1));
    emit store->sessionsChanged();
    RailSurfaceRow *chatRow = nullptr;
    for (RailSurfaceRow *row : section->surfaceRows())
        if (row->meta().id == tab)
            chatRow = row;
    ASSERT_NE(chatRow, nullptr);
    EXPECT_EQ(chatRow->surfaceStatus(), SessionStatus::failed(1));
    // It has no pane rows, so it says the word a pane row would, not only a dot.
    EXPECT_EQ(chatRow->statusWord(), "Failed");
    chat->setStatus(SessionStatus::working());
    emit store->sessionsChanged();
    EXPECT_EQ(chatRow->statusWord(), "Working");
    // Back to failed, because the background row further down is expected to say "Failed" for this
    // same session.
    chat->setStatus(SessionStatus::failed(1));
    emit store->sessionsChanged();

    // Out of its pane, and its chat closed: both run on, listed in the background.
    store->closeSurface(tab, project);
    // hideFromPane takes a pane's id, not a session's, so the leaf holding the shell is looked up
    // first.
    const auto shellLeaf = store->activeTree(project.id).leafID(shell->id());
    ASSERT_TRUE(shellLeaf.has_value());
    store->hideFromPane(*shellLeaf, project.id);
    // A copy of the list. Showing the shell takes it out of the section, yet index 1 here still
    // names the chat's row for the second showInPane.
    auto rows = section->sessionRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->session(), shell);
    EXPECT_EQ(rows[1]->session(), chat);
    EXPECT_EQ(rows[1]->statusWord(), "Failed");

    // Shown again: the shell in a pane, the chat through a chat pane.
    rows[0]->showInPane();
    rows[1]->showInPane();
    EXPECT_TRUE(store->activeTree(project.id).leafID(shell->id()));
    EXPECT_TRUE(section->sessionRows().empty());

    // Its own close asks first while "confirmSessionClose" is on, else closes at once.
    store->activateSurface(store->ensureTerminalSurface(project.id).id, project);
    const auto shownLeaf = store->activeTree(project.id).leafID(shell->id());
    ASSERT_TRUE(shownLeaf.has_value());
    store->hideFromPane(*shownLeaf, project.id);
    // The shell is the only background row now, so front() is its row. With the setting on,
    // requestClose only marks the session as pending.
    QSettings().setValue("confirmSessionClose", true);
    section->sessionRows().front()->requestClose();
    EXPECT_EQ(store->sessionPendingClose(), shell);
    // Dropping the pending mark leaves the session alive and still listed, so front() is valid
    // again for the second request.
    store->setSessionPendingClose(nullptr);
    QSettings().setValue("confirmSessionClose", false);
    section->sessionRows().front()->requestClose();
    EXPECT_FALSE(store->session(shell->id()));
    EXPECT_TRUE(section->sessionRows().empty());
    // QSettings values persist beyond this test, so the key is removed to let later tests start
    // from the default.
    QSettings().remove("confirmSessionClose");
}

TEST_F(RailViewTest, SectionsAreKeptPerProjectAndFollowTheStoreOrder)
{
    SidebarRail rail(*store);
    ProjectSection *firstSection = rail.section(project.id);
    ASSERT_NE(firstSection, nullptr);
    // The rail is not shown here, and isVisible() is false for children of an unshown window.
    // isHidden() tells whether the label itself was hidden, so it works without a window.
    EXPECT_FALSE(firstSection->emptyLabel()->isHidden());
    const Project other = store->addProject(projectFolder("other"));
    emit store->projectsChanged();
    ASSERT_EQ(rail.sections().size(), 2u);
    EXPECT_EQ(rail.sections()[0], firstSection);
    EXPECT_EQ(rail.sections()[1]->project().id, other.id);
    // A project without tab surfaces says "Nothing open"; with one it lists it.
    store->openSurface(SurfaceKind::browser, "Web", std::nullopt, project, false);
    EXPECT_TRUE(firstSection->emptyLabel()->isHidden());
    EXPECT_EQ(firstSection->surfaceRows().size(), 1u);
}

TEST_F(RailViewTest, ChevronCollapsesOneOrWithAltOrCtrlEveryProject)
{
    SidebarRail rail(*store);
    const Project other = store->addProject(projectFolder("other"));
    emit store->projectsChanged();
    ProjectSection *section = rail.section(project.id);
    // A plain click touches only this project, leaving one of the two collapsed. That mixed state
    // is what the loop starts from.
    section->chevronClicked(Qt::NoModifier);
    EXPECT_TRUE(store->collapsedProjects().contains(project.id));
    EXPECT_FALSE(store->collapsedProjects().contains(other.id));
    // The collapsed count goes 1, 2, 0 and back to 1 in a round. The plain click at the end
    // restores the mixed state, so the Alt round starts just as the Ctrl round did.
    for (auto modifier : {Qt::ControlModifier, Qt::AltModifier}) {
        section->chevronClicked(modifier);   // not all collapsed: collapse all
        EXPECT_EQ(store->collapsedProjects().size(), 2);
        section->chevronClicked(modifier);   // all collapsed: expand all
        EXPECT_TRUE(store->collapsedProjects().isEmpty());
        section->chevronClicked(Qt::NoModifier);
    }
}

TEST_F(RailViewTest, RemoveProjectAsksOnlyWhileSessionsRun)
{
    SidebarRail rail(*store);
    auto removed = test::record(&rail, &SidebarRail::removeProjectRequested);
    ProjectSection *section = rail.section(project.id);

    // With no live session the request goes out at once and no dialog is made. The rail only emits
    // a signal and the store keeps the project, so the same section can be used for the later
    // requests.
    section->requestRemove();
    ASSERT_EQ(removed->size(), 1u);
    EXPECT_EQ(std::get<0>(removed->back()), project.id);
    EXPECT_EQ(section->pendingConfirmation(), nullptr);

    // Three sessions are made, but the one set to done does not count: the untouched one and the
    // working one give the 2 that the dialog names.
    liveSession();
    SessionController *second = liveSession();
    SessionController *ended = liveSession();
    ended->setStatus(SessionStatus::done());
    second->setStatus(SessionStatus::working());
    EXPECT_EQ(section->liveSessionCount(), 2);

    section->requestRemove();
    // requestRemove returns while its question is still open, which is why the test can read the
    // box and press its buttons from here.
    QMessageBox *box = section->pendingConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(removed->size(), 1u) << "nothing happens before the answer";
    EXPECT_TRUE(box->text() == "2 active sessions will be stopped.") << box->text().toStdString();
    button(box, QMessageBox::RejectRole)->click();
    EXPECT_EQ(removed->size(), 1u);

    // A refusal does not stick: asking again puts up a question again, and only the destructive
    // button adds the second signal.
    section->requestRemove();
    button(section->pendingConfirmation(), QMessageBox::DestructiveRole)->click();
    ASSERT_EQ(removed->size(), 2u);
    EXPECT_EQ(std::get<0>(removed->back()), project.id);
}

TEST_F(RailViewTest, OnlyOurProjectMarkersReorderProjects)
{
    SidebarRail rail(*store);
    const Project other = store->addProject(projectFolder("other"));
    emit store->projectsChanged();
    auto moves = test::record(&rail, &SidebarRail::moveProjectRequested);
    ProjectSection *target = rail.section(project.id);

    // Plain text, a bare id and a surface marker. The last two carry the id of a real project, so
    // it is the missing "project:" prefix that has to reject them.
    const QString foreign[] = {"hello", other.id.toString(QUuid::WithoutBraces),
                               "surface:" + other.id.toString(QUuid::WithoutBraces).toUpper()};
    // A drag is marked as under way, so these texts can only be refused for what they say. Below,
    // the case is turned round: the right text with no drag marked is refused too.
    store->setDraggingProjectID(other.id);
    for (const QString &text : foreign) {
        EXPECT_FALSE(target->acceptsDropText(text));
        EXPECT_FALSE(target->dropText(text));
    }
    store->setDraggingProjectID(std::nullopt);
    const QString ours = projectDragPayload(other.id);
    EXPECT_FALSE(target->dropText(ours)) << "no header drag of ours under way";
    EXPECT_TRUE(moves->empty());

    store->setDraggingProjectID(other.id);
    EXPECT_TRUE(target->acceptsDropText(ours));
    EXPECT_TRUE(target->dropText(ours));
    ASSERT_EQ(moves->size(), 1u);
    // The dragged project comes first in the tuple, then the project it was dropped on.
    EXPECT_EQ(*moves->begin(), std::make_tuple(other.id, project.id));
    EXPECT_FALSE(store->draggingProjectID()) << "a drop clears the drag marker";
}

TEST_F(RailViewTest, RenameCommitsTrimmedTextAndEscapeKeepsTheName)
{
    SidebarRail rail(*store);
    auto renames = test::record(&rail, &SidebarRail::renameProjectRequested);
    ProjectSection *section = rail.section(project.id);
    // Only the first case asks for a rename, with "  New name " trimmed to "New name". Blank text,
    // the unchanged name and a cancelled edit (commit false) ask for nothing.
    const struct {
        QString typed;
        bool commit;
        std::optional<QString> stored;
    } cases[] = {
        {"  New name ", true, "New name"},
        {"   ", true, std::nullopt},
        {project.name, true, std::nullopt},
        {"Other", false, std::nullopt},
    };
    for (const auto &c : cases) {
        // The recorder is shared by the rounds, so it is emptied first; otherwise the signal of
        // the first case would be counted in the later ones.
        renames->clear();
        section->beginRename();
        EXPECT_TRUE(section->isRenaming());
        // The field opens with the old name even after the round that committed "New name",
        // because a commit only emits a request and nothing here carries it out.
        EXPECT_EQ(section->renameField()->text(), project.name);
        section->renameField()->setText(c.typed);
        section->endRename(c.commit);
        EXPECT_FALSE(section->isRenaming());
        if (c.stored) {
            ASSERT_EQ(renames->size(), 1u);
            EXPECT_EQ(std::get<1>(renames->front()), *c.stored);
        } else {
            EXPECT_TRUE(renames->empty()) << c.typed.toStdString();
        }
    }
}

TEST_F(RailViewTest, LanguageChangeRetranslatesTheSameWidgets)
{
    SidebarRail rail(*store);
    ProjectSection *section = rail.section(project.id);
    // Kept as a copy before the switch, since the same label is expected to hold the French text
    // afterwards.
    const QString english = section->emptyLabel()->text();
    L10n::shared().setPreference(QStringLiteral("fr"));
    EXPECT_EQ(rail.section(project.id), section);
    EXPECT_NE(section->emptyLabel()->text(), english);
    EXPECT_EQ(section->emptyLabel()->text(), L("shell.empty.noSurface.title"));
}

} // namespace
} // namespace kavrit

namespace kavrit {
namespace {

TEST_F(RailViewTest, NavigationRowsOpenOnePageAtATime)
{
    SidebarRail rail(*store);
    // Rows are addressed by position, so adding or moving a navigation row shifts these indexes.
    // The title check below catches that for the history row.
    RailActionRow *search = rail.actionRow(0), *servers = rail.actionRow(4), *history = rail.actionRow(6),
                  *cost = rail.actionRow(7);
    EXPECT_EQ(history->title(), "History");
    emit history->clicked();
    EXPECT_TRUE(store->showHistory());
    EXPECT_TRUE(history->isActive());
    // Clicking another row replaces the open page, and clicking the row of the open page closes
    // it. History then cost leaves cost; cost once more leaves no overlay.
    emit cost->clicked();
    EXPECT_FALSE(store->showHistory());
    EXPECT_TRUE(store->showCost());
    EXPECT_FALSE(history->isActive());
    emit cost->clicked();
    EXPECT_FALSE(store->isOverlayShown());
    emit search->clicked();
    emit search->clicked();
    EXPECT_TRUE(store->showPalette()) << "the search row only opens the palette";
    // A count of zero must not disable the row: the servers page still opens.
    rail.setServerCount(0);
    emit servers->clicked();
    EXPECT_TRUE(store->showServers());
}

// The rail's add button opens the folder chooser; the folder chosen becomes a project, and
// the one shown, as a project opened anywhere else does.
TEST_F(RailViewTest, AProjectAddedFromTheRailIsTheOneShown)
{
    SidebarRail rail(*store);
    store->select(project);
    const QString folder = QDir::homePath() + QStringLiteral("/added");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The add button has no accessor, so it is picked out by its tooltip, compared in the current
    // language.
    IconButton *add = nullptr;
    for (IconButton *button : rail.findChildren<IconButton *>())
        if (button->toolTip() == L("shell.rail.addProject"))
            add = button;
    ASSERT_NE(add, nullptr);
    bool chose = false;
    // The click below runs a modal dialog and does not return until that closes, so the timer has
    // to be started first. Its ticks run inside the dialog's own event loop.
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        // The cast gives null on ticks where no file dialog is the active modal widget, and those
        // ticks do nothing.
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->setDirectory(folder);
            dialog->selectFile(folder);
            // QFileDialog::accept is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
            chose = true;
        }
    });
    picker.start(20);
    emit add->clicked();
    picker.stop();
    ASSERT_TRUE(chose);
    ASSERT_EQ(store->projects().size(), 2);
    // Canonical paths are compared because the dialog may spell the folder differently, for
    // instance through a symbolic link.
    EXPECT_EQ(QFileInfo(store->projects().last().path).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(store->selectedProjectID(), store->projects().last().id);
}

TEST_F(RailViewTest, TheEditPopoverHandsItsRenameToTheOwner)
{
    SidebarRail rail(*store);
    rail.show();
    auto renames = test::record(&rail, &SidebarRail::renameProjectRequested);
    ProjectSection *section = rail.section(project.id);
    // Emitted in place of the user's action; the section passes itself along as the second
    // argument. The popover is then found among the rail's children.
    emit section->editProjectRequested(project.id, section);
    auto *popover = rail.findChild<ProjectEditPopover *>();
    ASSERT_NE(popover, nullptr);
    popover->nameField()->setText(QStringLiteral(" Renamed "));
    // Closing is what commits the edit: it yields one request, with " Renamed " trimmed to
    // "Renamed".
    popover->close();
    ASSERT_EQ(renames->size(), 1u);
    EXPECT_EQ(*renames->begin(), std::make_tuple(project.id, QStringLiteral("Renamed")));
}

// The counts the services feed repaint the one row that shows them, and nothing when they stay.
TEST_F(RailViewTest, ACountRepaintsItsRowAloneAndOnlyWhenItChanges)
{
    // Counts paint events per watched widget. The filter returns false so that the event still
    // reaches the widget; returning true would swallow the paint.
    class Paints : public QObject {
    public:
        QHash<QObject *, int> count;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count[watched];
            return false;
        }
    };
    SidebarRail rail(*store);
    rail.resize(260, 700);
    rail.show();
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    // The filters go in only after this wait, which keeps paints made before exposure out of the
    // counts.
    ASSERT_TRUE(test::waitUntil([&] { return rail.isVisible() && rail.windowHandle() && rail.windowHandle()->isExposed(); }));
    RailActionRow *servers = rail.actionRow(4), *search = rail.actionRow(0);
    Paints paints;
    const QList<QWidget *> watched = rail.findChildren<QWidget *>();
    for (QWidget *w : watched)
        w->installEventFilter(&paints);

    rail.setServerCount(3);
    ASSERT_TRUE(test::waitUntil([&] { return paints.count.value(servers) > 0; }));
    // Adds up the paints of all watched widgets but the servers and search rows. With servers at
    // 1, search at 1 and a section at 2 it gives 2. The search row is left out because the second
    // half repaints it on purpose.
    const auto others = [&] {
        int n = 0;
        for (auto it = paints.count.cbegin(); it != paints.count.cend(); ++it)
            n += it.key() == servers || it.key() == search ? 0 : it.value();
        return n;
    };
    EXPECT_EQ(others(), 0) << "another row or section repainted for the count";

    // The same count again: the next paint pass, made for another row, leaves the servers row.
    paints.count.clear();
    rail.setServerCount(3);
    rail.setActiveRunCount(0);
    // A paint that does not happen cannot be waited for. Asking for one on the search row gives
    // the test a pass to wait for, after which the servers row must still be at 0.
    search->update();
    ASSERT_TRUE(test::waitUntil([&] { return paints.count.value(search) > 0; }));
    EXPECT_EQ(paints.count.value(servers), 0);
    EXPECT_EQ(others(), 0);
}

// The quota row shows while Claude or Codex is signed in, and follows a sign-in made later.
TEST_F(RailViewTest, TheQuotaRowFollowsTheSignIns)
{
    test::FakeTools fake(env);
    fake.cli("claude", "2.1.358 (Claude Code)");
    ToolsManager tools(fake.options());
    // Declared after the tools manager, so it is destroyed first and does not outlive the manager
    // it is given below.
    SidebarRail rail(*store);
    EXPECT_FALSE(rail.quotaRow()->isHidden()) << "shown while no tools manager says otherwise";
    rail.setToolsManager(&tools);
    rail.show();
    tools.probeTools();
    // The probe runs asynchronously, so the test waits until it has ended and the tools have
    // settled. By then claude is installed but not signed in, which is what hides the row.
    ASSERT_TRUE(test::waitUntil([&] { return !tools.isProbing() && tools.tools().settled(); }, 15000));
    EXPECT_FALSE(tools.isConnected(SessionKind::claude));
    EXPECT_FALSE(rail.quotaRow()->isVisible());
    fake.signIn("claude");
    // The fake sign-in alone is not enough; the manager is told to read the sign-in states again.
    // The row is checked as soon as the manager reports the connection, so it has to follow
    // without a further wait.
    tools.refreshAuthStates();
    ASSERT_TRUE(test::waitUntil([&] { return tools.isConnected(SessionKind::claude); }));
    EXPECT_TRUE(rail.quotaRow()->isVisible());
}

} // namespace
} // namespace kavrit
