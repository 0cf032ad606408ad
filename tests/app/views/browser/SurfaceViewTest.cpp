/*
 * Drives three pieces of the browser interface as real widgets: the surface with its address field
 * and page, the box that asks before a user's tab changes hands, and the favourites list. Surface
 * tests share a fixture whose fake host records what the view reports back, while the prompt and
 * popover tests build their own objects. Agent requests go over HTTP to a started bridge, so the
 * bridge needs its workspace and a successful start before the first one. Pages, requests and
 * screenshots finish later than the call that began them, hence the polling with waitUntil.
 */
#include "tests/app/services/browser/BridgeSupport.h"

#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserLibraryService.h"
#include "app/views/browser/BrowserAdoptionPrompt.h"
#include "app/views/browser/BrowserFavoritesPopover.h"
#include "app/views/browser/BrowserSurfaceView.h"
#include "core/browser/BrowserAgent.h"
#include "app/base/L10n.h"
#include "app/views/kit/KitBlocks.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// Runs while the program's globals are initialised, before any test can start the engine, which
// reads these variables at startup. Chromium flags already set by the caller are kept; the sandbox
// variable is overwritten either way.
const bool engineEnvironment = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    return true;
}();

class FakeHost : public BrowserSurfaceHost {
public:
    QHash<QUuid, QString> payloads;
    QStringList titles;
    QList<LocalServer> found;
    QStringList sent;
    QString projectPath() const override { return QStringLiteral("/w/app"); }
    // A surface that was never stored gives nullopt, which differs from one stored with an empty
    // string.
    std::optional<QString> payload(const QUuid &s) const override
    {
        return payloads.contains(s) ? std::optional<QString>(payloads.value(s)) : std::nullopt;
    }
    void setPayload(const QUuid &s, const QString &p) override { payloads[s] = p; }
    // The surface id is dropped, so titles pile up in one list in call order and its size counts
    // the renames.
    void renameSurface(const QUuid &, const QString &t) override { titles << t; }
    QList<LocalServer> servers() const override { return found; }
    bool sendToAgent(const QString &line) override
    {
        sent << line;
        return true;
    }
};

// What a browser surface is made with, in a home of its own.
class SurfaceViewTest : public ::testing::Test {
protected:
    SurfaceViewTest() { (void)engineEnvironment; }

    TempHome home;
    // Declaration order matters from here on: the store points to the factory and the bridge is
    // built on the store, so each is made after what it uses and destroyed before it.
    BrowserEngineFactory factory;
    BrowserWebStore webs{&factory};
    BrowserBridge bridge{webs};
    BrowserLibraryService library{home.path(QStringLiteral("data")), home.home()};
    FakeHost host;
};

} // namespace

TEST_F(SurfaceViewTest, OpensTypedAddressFollowsServersAndShowsThePage)
{
    const QUuid surface = QUuid::createUuid();

    BrowserSurfaceView view(surface, host, webs, library, bridge);
    view.setWindowTitle(QStringLiteral("browser surface under test"));
    view.resize(900, 560);
    view.show();
    EXPECT_EQ(view.addressText(), u"https://");
    EXPECT_FALSE(view.target());

    // A dev server of the project starts: the surface opens it.
    host.found = {{7, 5173, QStringLiteral("node"), QStringLiteral("node vite"), QStringLiteral("/w/app")}};
    view.serversChanged();
    EXPECT_EQ(host.payloads.value(surface), u"http://localhost:5173");
    EXPECT_EQ(host.titles, QStringList{"Vite"});
    host.found.clear();
    view.serversChanged();
    EXPECT_TRUE(view.isStopped());

    // Blank input opens nothing: the title count stays at the one left by the dev server.
    view.openAddress(QStringLiteral("   "));
    EXPECT_EQ(host.titles.size(), 1);
    const QString page = QUrl::fromLocalFile(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser/form.html")).toString();
    // Typed after the field's "https://", as a new tab's field stands.
    view.openAddress(QStringLiteral("https://") + page);
    EXPECT_EQ(view.addressText(), page);
    EXPECT_FALSE(view.isStopped());
    // The title is awaited first because isLoading() can also be false before a load has begun.
    // This wait also proves that the web view exists, which the next one relies on when it
    // dereferences it.
    ASSERT_TRUE(waitUntil([&] { return webs.existingWebView(surface) && webs.existingWebView(surface)->title() == u"Fixture form"; }));
    ASSERT_TRUE(waitUntil([&] { return !webs.existingWebView(surface)->isLoading(); }));

    // The agent drives the very page the user sees; on screen a native click lands.
    FakeWorkspace workspace;
    const QUuid project = QUuid::createUuid();
    workspace.projects[project] = {};
    // Ties the agent's tab to the surface already on screen, so the requests below act on this
    // view's page and not on another tab.
    workspace.nextTab = surface;
    bridge.setWorkspace(&workspace);
    ASSERT_TRUE(bridge.start());
    const auto call = [&](const QString &route, const QByteArray &body) {
        return sendRaw(bridge.port(), request(QStringLiteral("POST"), route + QStringLiteral("?p=") + BrowserAgent::uuidText(project),
                                              bridge.token(), bridge.port(), body));
    };
    EXPECT_TRUE(call(QStringLiteral("/click"), "{\"native\":true,\"selector\":\"#ok\"}").body().startsWith(u"clicked natively at ("));
    // The reply to the click does not prove that the page has handled it, so the checkbox is read
    // again with a new request until it is unchecked.
    ASSERT_TRUE(waitUntil([&] {
        return call(QStringLiteral("/eval"), "{\"js\":\"document.getElementById('ok').checked\"}").body() == u"false";
    }, 10000));
    EXPECT_TRUE(bridge.controlled().contains(surface));

    const QString out = qEnvironmentVariable("KAVRIT_SHOT_DIR");
    // Two shots in one second get names of their own, private files made new.
    view.takeScreenshot();
    view.takeScreenshot();
    // Screenshots arrive later, each as one line to the agent. That line is the bare file path,
    // which is why it can be loaded as an image below.
    ASSERT_TRUE(waitUntil([&] { return host.sent.size() == 2; }));
    EXPECT_TRUE(QImage(host.sent.first()).width() > 100);
    EXPECT_NE(host.sent[0], host.sent[1]);
    for (const QString &shot : host.sent) {
        EXPECT_TRUE(QFileInfo(shot).fileName().startsWith(u"kavrit-shot-")) << shot.toStdString();
        // Masks out all but the group and other read bits: mode 0600 leaves nothing and passes,
        // 0644 leaves both and fails.
        EXPECT_EQ(QFileInfo(shot).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QFile::remove(shot);
    }

    if (!out.isEmpty())
        view.grab().save(out + QStringLiteral("/surface-view.png"));
}

// Without a page the surface says that no server runs: whole, wide or short, and still once
// an address has been typed.
TEST_F(SurfaceViewTest, TheNoServerNoteFitsItsArea)
{
    BrowserSurfaceView view(QUuid::createUuid(), host, webs, library, bridge);
    // The note is created on show, so the loop looks it up only after the window is exposed.
    EXPECT_EQ(view.findChild<EmptyStateBlock *>(), nullptr) << "made before it shows";
    QLineEdit *address = view.findChild<QLineEdit *>();
    ASSERT_NE(address, nullptr);
    for (const QSize &size : {QSize(900, 560), QSize(360, 240)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto *note = view.findChild<EmptyStateBlock *>();
        ASSERT_NE(note, nullptr);
        for (const char *typed : {"", "local"}) {
            address->setFocus();
            QTest::keyClicks(address, QString::fromLatin1(typed));
            // Lets the view react to the typed text before the layout is measured.
            QApplication::processEvents();
            ASSERT_TRUE(note->isVisible());
            const test::LayoutCheck check(note);
            EXPECT_TRUE(check.faults().isEmpty()) << typed << ": " << check.faults().join(u'\n').toStdString();
            QStringList shown;
            for (const auto &text : check.texts())
                shown << text.text;
            EXPECT_TRUE(shown.contains(L("shell.browser.noServer.title"))) << shown.join(u'|').toStdString();
        }
    }
}

TEST(AdoptionPromptTest, TheUsersTabChangesHandsOnlyWhenTheUserAllows)
{
    BrowserWebStore webs;
    BrowserBridge bridge(webs);
    FakeWorkspace workspace;
    const QUuid project = QUuid::createUuid();
    const QUuid userTab = workspace.add(project);
    bridge.setWorkspace(&workspace);
    ASSERT_TRUE(bridge.start());
    QWidget window;
    BrowserAdoptionPrompt prompt(bridge, &window);
    bool allow = false;
    QObject::connect(&prompt, &BrowserAdoptionPrompt::asked, [&](quint64 id) {
        // Waits one turn of the event loop so that the handlers of the signal finish before the
        // box is looked up. The id is copied because the parameter is gone by then.
        QTimer::singleShot(0, [&, id] {
            QMessageBox *box = prompt.question(id);
            ASSERT_TRUE(box);
            for (QAbstractButton *b : box->buttons()) {
                // With allow true this clicks the button in the accept role; with allow false it
                // clicks those in other roles.
                if ((box->buttonRole(b) == QMessageBox::AcceptRole) == allow)
                    b->click();
            }
        });
    });
    const auto adopt = [&] {
        return sendRaw(bridge.port(), request(QStringLiteral("POST"), QStringLiteral("/adopt?p=") + BrowserAgent::uuidText(project),
                                              bridge.token(), bridge.port()));
    };
    EXPECT_EQ(adopt().body(), u"error: the user declined to hand over their tab, keep using your agent tab");
    EXPECT_TRUE(bridge.adoptedSurfaces().isEmpty());
    allow = true;
    // The same request succeeds once the answer changes, so an earlier refusal is not held against
    // the project.
    EXPECT_EQ(adopt().status(), u"200 OK");
    EXPECT_TRUE(bridge.adoptedSurfaces().contains(userTab));
}

TEST(FavoritesPopoverTest, ListsOwnFavouritesByFolderThenChromeAndOpensARow)
{
    TempHome home;
    // The profile lies under the temporary home handed to the library, and the bookmarks must be
    // there before the refresh reads them.
    const QString profile = home.home() + QStringLiteral("/.config/google-chrome/Default");
    QDir().mkpath(profile);
    QFile::copy(QStringLiteral(KAVRIT_FIXTURES_DIR "/browser/Bookmarks"), profile + QStringLiteral("/Bookmarks"));
    BrowserLibraryService library(home.path(QStringLiteral("data")), home.home());
    library.toggleFavorite(QStringLiteral("https://a.example"), QStringLiteral("Alpha page"));
    library.toggleFavorite(QStringLiteral("https://b.example"), QStringLiteral("Beta page"));
    // Takes the last favourite to be the one added last, so Beta moves into the folder and Alpha
    // stays at the top level.
    library.moveFavorite(library.favorites().last().id, QStringLiteral("Work"));
    library.refreshChromeIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !library.chromeLoading(); }));

    QWidget anchor;
    anchor.setWindowTitle(QStringLiteral("favourites under test"));
    anchor.resize(400, 40);
    anchor.show();
    auto *popover = new BrowserFavoritesPopover(library, &anchor);
    QString opened;
    QObject::connect(popover, &BrowserFavoritesPopover::openRequested, [&](const QString &url) { opened = url; });
    popover->popUp(&anchor);
    QTreeWidget *tree = popover->tree();
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(0);
    // Stops the test here if rows are missing, since the checks below index up to row 4.
    ASSERT_GE(top.size(), 6);
    EXPECT_TRUE(top[0].endsWith(u"Alpha page"));
    EXPECT_EQ(top[1], u"Work");
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(top[3], u"Chrome favorites");
    EXPECT_TRUE(top[4].endsWith(u"Top"));
    // A nested folder is one top-level row named by its path, not a child of its parent's row.
    EXPECT_TRUE(top.contains(QStringLiteral("Work \u203a Dev")));

    tree->expandAll();
    const QString out = qEnvironmentVariable("KAVRIT_SHOT_DIR");
    if (!out.isEmpty())
        popover->grab().save(out + QStringLiteral("/favourites.png"));
    // Emits the tree's signal in place of a mouse click. The address is checked without waiting,
    // so the popover has to pass it on within this call.
    emit tree->itemClicked(tree->topLevelItem(0), 0);
    EXPECT_EQ(opened, u"https://a.example");
}
