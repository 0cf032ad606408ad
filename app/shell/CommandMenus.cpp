/*
 * Builds the menu bar's menus once, from the constructor, then keeps them in step with the store,
 * the updater and the language. Each menu and item is recorded with a function that yields its
 * title, so a language change sets new texts on the same objects. Store signals, the updater's
 * signal and the opening of a top-level menu lead to refresh, which sets enabled states and the
 * titles that depend on state. Handlers look at the guarded pointers when they run, so an item
 * whose store, delegate or updater is gone does nothing.
 */
#include "app/shell/CommandMenus.h"

#include "app/services/chrome/SurfaceTitles.h"
#include "app/store/diagnostics/UpdaterService.h"
#include "app/services/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/store/AppStore.h"
#include "core/workspace/PaneNode.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kavrit {
namespace {

// The File menu is the system's own on other desktops; here its title comes with us.
QString fileMenuTitle()
{
    switch (L10n::shared().language()) {
    case AppLanguage::en: return QStringLiteral("&File");
    case AppLanguage::fr: return QStringLiteral("&Fichier");
    case AppLanguage::es: return QStringLiteral("&Archivo");
    case AppLanguage::pt: return QStringLiteral("&Arquivo");
    // The Latin letter in parentheses is the mnemonic here, as the title itself has no letter to
    // press with Alt.
    case AppLanguage::zhHans: return QStringLiteral("文件(&F)");
    case AppLanguage::ja: return QStringLiteral("ファイル(&F)");
    case AppLanguage::de: return QStringLiteral("&Datei");
    }
    // Reached only for a language value that no case lists; the title is then the English one.
    return QStringLiteral("&File");
}

// Menu titles are plain text, not mnemonics.
QString plain(const QString &text)
{
    // Qt takes a single "&" in a menu text as a mnemonic mark and "&&" as a literal ampersand, so
    // "A & B" becomes "A && B" and shows as written. Apply it once per text: a second pass would
    // show two ampersands.
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

// A title looked up again at each language change.
std::function<QString()> titled(const char *key)
{
    // Keeps the pointer, not a copy of the text, so the key must outlive the menus; string
    // literals do.
    return [key] { return L(key); };
}

} // namespace

CommandMenus::CommandMenus(QMenuBar *bar, AppStore *store, AppDelegate *delegate, UpdaterService *updater,
                           QObject *parent)
    : QObject(parent), m_bar(bar), m_store(store), m_delegate(delegate), m_updater(updater)
{
    // The updater is optional; without one its menu item stays disabled.
    if (m_updater)
        connect(m_updater, &UpdaterService::canCheckForUpdatesChanged, this, &CommandMenus::refresh);
    connect(&L10n::shared(), &L10n::languageChanged, this, &CommandMenus::retranslate);
    if (m_store) {
        // The braced list deduces a single pointer type, so a signal added here needs the same
        // signature as the others.
        for (auto signal : {&AppStore::selectionChanged, &AppStore::projectsChanged,
                            &AppStore::surfacesChanged, &AppStore::shellChanged,
                            &AppStore::sheetsChanged, &AppStore::sessionsChanged})
            connect(m_store, signal, this, &CommandMenus::refresh);
    }
    build();
}

CommandMenus::~CommandMenus() = default;

// Null for a name that was never added, which is why refresh tests each result before using it.
QAction *CommandMenus::action(const QString &name) const { return m_actions.value(name); }

QAction *CommandMenus::add(QMenu *menu, const QString &name, Title title, std::function<void()> run)
{
    // The title is called here, before it is moved into the list two lines down; after the move it
    // would be empty.
    QAction *a = menu->addAction(plain(title()));
    a->setObjectName(name);
    m_actionTitles.append({a, std::move(title)});
    // The name doubles as the key into the shortcut table, so renaming an item without its row
    // there loses its keys.
    a->setShortcuts(Shortcuts::keys(name));
    // Shortcuts work wherever the focus is in the window, terminals included.
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    // Names must be unique: a second item with the same name would replace the first in this
    // lookup, and refresh would no longer reach the first.
    m_actions.insert(name, a);
    return a;
}

QMenu *CommandMenus::addMenu(QMenu *parent, const QString &name, Title title)
{
    // A title on the bar is used as it comes, so its "&" makes a mnemonic ("&File" opens with
    // Alt+F); a submenu's title goes through plain. A top-level title that must not have a
    // mnemonic calls plain itself, as "Terminal View" does.
    QMenu *menu = parent ? parent->addMenu(plain(title())) : m_bar->addMenu(title());
    menu->setObjectName(name);
    // Only top-level menus are listed, so build connects the opening of these and not of submenus.
    if (!parent)
        m_menus.append(menu);
    m_menuTitles.append({menu, std::move(title)});
    return menu;
}

void CommandMenus::retranslate()
{
    // The same menus and actions keep their shortcuts, connections and places.
    for (const auto &[menu, title] : std::as_const(m_menuTitles)) {
        // Makes the same choice as addMenu: a menu whose parent is the bar keeps its mnemonic, a
        // submenu has its ampersands doubled.
        if (menu)
            menu->setTitle(menu->parent() == m_bar.data() ? title() : plain(title()));
    }
    for (const auto &[action, title] : std::as_const(m_actionTitles)) {
        if (action)
            action->setText(plain(title()));
    }
    // Must come last. The loops write the titles recorded at creation, so with the rail hidden its
    // item now reads "hide"; refresh puts the "show" title back.
    refresh();
}

void CommandMenus::build()
{
    // Without a bar no item is made, and refresh then returns at once because the action table is
    // empty.
    if (!m_bar)
        return;

    // A project in the result proves that the store existed at that moment, so handlers that test
    // the result use m_store without a test of their own. They capture this lambda by value, since
    // it is local to build.
    const auto project = [this]() { return m_store ? m_store->selectedProject() : std::nullopt; };

    // Application menu.
    QMenu *app = addMenu(nullptr, QStringLiteral("menu.app"), [] { return QStringLiteral("&Kavrit"); });
    add(app, QStringLiteral("action.settings"), titled("menu.settings"),
        [this] { if (m_store) m_store->setShowSettings(true); });
    add(app, QStringLiteral("action.checkUpdates"), titled("menu.checkUpdates"),
        [this] { if (m_updater) m_updater->checkForUpdates(); });
    add(app, QStringLiteral("action.tour"), titled("menu.tour"),
        [this] { if (m_store) m_store->setShowWelcome(true); });
    app->addSeparator();
    // The call is queued so that the menu finishes handling the click before requestQuit runs,
    // which may show a confirmation or end the event loop. Qt drops the queued call if the
    // delegate is destroyed first.
    QAction *quit = add(app, QStringLiteral("action.quit"), titled("menubar.quit"),
                        [this] {
                            if (m_delegate)
                                QMetaObject::invokeMethod(m_delegate, &AppDelegate::requestQuit,
                                                          Qt::QueuedConnection);
                        });
    quit->setMenuRole(QAction::QuitRole);

    // File menu.
    QMenu *file = addMenu(nullptr, QStringLiteral("menu.file"), &fileMenuTitle);
    add(file, QStringLiteral("action.newSession"), titled("common.newSession"),
        [this] { if (m_store) m_store->setShowLauncher(true); });
    add(file, QStringLiteral("action.newWorkspace"), titled("workspace.new.menu"),
        [this] {
            // Tested again although refresh disables the item without a project, since the enabled
            // state is only as recent as the last refresh.
            if (m_store && m_store->selectedProject())
                m_store->requestNewWorkspace(std::nullopt, std::nullopt, false);
        });
    add(file, QStringLiteral("action.terminal"), titled("shell.tab.terminal"),
        [this, project] {
            if (const auto p = project())
                m_store->newTerminalSurface(*p);
        });
    add(file, QStringLiteral("action.chat"), titled("shell.tab.chat"),
        [this, project] {
            if (const auto p = project())
                m_store->openSurface(SurfaceKind::chat, defaultTitle(SurfaceKind::chat), std::nullopt, *p, false);
        });
    add(file, QStringLiteral("action.browser"), titled("shell.tab.browser"),
        [this, project] {
            if (const auto p = project())
                m_store->openSurface(SurfaceKind::browser, defaultTitle(SurfaceKind::browser), std::nullopt, *p,
                                     false);
        });
    add(file, QStringLiteral("action.revozev"), titled("menu.revozev"),
        [this, project] {
            if (const auto p = project())
                m_store->openRevozev(p->id);
        });
    // A toggle: choosing the item or pressing its keys again closes the palette.
    add(file, QStringLiteral("action.goToSession"), titled("menu.goToSession"),
        [this] { if (m_store) m_store->setShowPalette(!m_store->showPalette()); });
    add(file, QStringLiteral("action.findInTerminal"), titled("search.menu"),
        [this] { if (m_store) m_store->toggleTerminalSearch(); });
    file->addSeparator();
    add(file, QStringLiteral("action.close"), titled("shell.tab.close"),
        [this] { if (m_store) m_store->closeCurrent(); });

    // Terminal View.
    QMenu *view = addMenu(nullptr, QStringLiteral("menu.terminalView"), [] { return plain(L("menu.terminalView")); });
    // The "hide" titles of the rail and the panel are starting texts; refresh picks between "hide"
    // and "show" from the store's state.
    add(view, QStringLiteral("action.toggleRail"), titled("shell.rail.hide"),
        [this] { if (m_store) m_store->toggleRail(); });
    add(view, QStringLiteral("action.togglePanel"), titled("shell.panel.hide"),
        [this] { if (m_store) m_store->togglePanel(); });
    view->addSeparator();
    add(view, QStringLiteral("action.zoomIn"), titled("menu.zoomIn"), [this] { zoom(+1); });
    add(view, QStringLiteral("action.zoomOut"), titled("menu.zoomOut"), [this] { zoom(-1); });
    add(view, QStringLiteral("action.zoomReset"), titled("menu.zoomReset"),
        [this] { zoom(0); });
    view->addSeparator();
    // One row per layout: the end of the item's name, the key of its title, and the function that
    // builds the panes, held as a pointer and not called here.
    struct Layout {
        const char *name;
        const char *key;
        PaneNode (*make)();
    };
    const Layout layouts[] = {
        {"single", "menu.layout.single", &PaneNode::single},
        {"twoColumns", "menu.layout.twoColumns", &PaneNode::twoColumns},
        {"twoRows", "menu.layout.twoRows", &PaneNode::twoRows},
        {"onePlusTwo", "menu.layout.onePlusTwo", &PaneNode::onePlusTwo},
        {"grid", "menu.layout.grid", &PaneNode::grid},
    };
    for (const Layout &l : layouts) {
        // Copied because the table is gone once build returns; the handler keeps the function
        // pointer itself. The row "grid" gives the item "action.layout.grid".
        auto make = l.make;
        add(view, QStringLiteral("action.layout.") + QLatin1String(l.name), titled(l.key),
            [this, project, make] {
                // Built when chosen, so "1 pane" gets a fresh leaf id each time.
                if (const auto p = project())
                    m_store->applyLayout(make(), p->id);
            });
    }
    view->addSeparator();
    add(view, QStringLiteral("action.pane.previous"), titled("shell.pane.previous"),
        [this] { if (m_store) m_store->focusNeighbourPane(-1); });
    add(view, QStringLiteral("action.pane.next"), titled("shell.pane.next"),
        [this] { if (m_store) m_store->focusNeighbourPane(+1); });
    add(view, QStringLiteral("action.findInFiles"), titled("shell.files.searchMenu"),
        [this] { if (m_store) m_store->revealFileSearch(); });
    view->addSeparator();
    add(view, QStringLiteral("action.tab.previous"), titled("shell.tab.previous"),
        [this] { if (m_store) m_store->selectNeighbourTab(-1); });
    add(view, QStringLiteral("action.tab.next"), titled("shell.tab.next"),
        [this] { if (m_store) m_store->selectNeighbourTab(+1); });
    QMenu *surfaces = addMenu(view, QStringLiteral("menu.surfaces"), titled("shell.tab.surfaces"));
    // Numbers start at 1 and go to selectTab as they are: n = 3 makes "action.surface.3", which
    // calls selectTab(3). Both lambdas copy n, since they run long after the loop.
    for (int n = 1; n <= 9; ++n) {
        add(surfaces, QStringLiteral("action.surface.%1").arg(n),
            [n] { return L10n::format(L("shell.tab.select"), {n}); },
            [this, n] { if (m_store) m_store->selectTab(n); });
    }

    // Comes after the last addMenu call, so that every top-level menu is in the list. Refreshing
    // on opening also catches changes that none of the connected signals announced.
    for (QMenu *menu : std::as_const(m_menus))
        connect(menu, &QMenu::aboutToShow, this, &CommandMenus::refresh);
    refresh();
}

// A step of +1 or -1 changes the selected session's font size; 0 goes back to the default. Without
// a selected session nothing happens.
void CommandMenus::zoom(int step)
{
    SessionController *session = m_store ? m_store->selectedSession() : nullptr;
    if (!session)
        return;
    if (step != 0) {
        session->adjustFont(step);
        return;
    }
    // Default Size: 11 points, not clamped, with the background applied again.
    session->setFontSize(11);
    session->applyTerminalBackground();
}

void CommandMenus::refresh()
{
    if (m_actions.isEmpty())
        return;
    const std::optional<Project> project = m_store ? m_store->selectedProject() : std::nullopt;
    const bool hasProject = project.has_value();
    // Items outside this list that need a project, such as the layouts, stay enabled and test for
    // one when chosen.
    for (const char *name : {"action.newWorkspace", "action.terminal", "action.chat", "action.browser"}) {
        if (QAction *a = action(QLatin1String(name)))
            a->setEnabled(hasProject);
    }
    if (QAction *a = action(QStringLiteral("action.checkUpdates")))
        a->setEnabled(m_updater && m_updater->canCheckForUpdates());
    // Depends on a selected session, not on a project: a project without a selected session leaves
    // the search disabled.
    if (QAction *a = action(QStringLiteral("action.findInTerminal")))
        a->setEnabled(m_store && m_store->selectedSessionID().has_value());

    // The item's handler is closeCurrent in both cases; only the title changes, naming the pane
    // when the project has one that can be closed and the tab otherwise.
    const bool closesPane = m_store && project && m_store->closablePane(project->id).has_value();
    if (QAction *a = action(QStringLiteral("action.close")))
        a->setText(plain(closesPane ? L("menu.closePane") : L("shell.tab.close")));

    // Without a store a default ShellCollapse decides the titles, so the items still have a text.
    const ShellCollapse collapse = m_store ? m_store->shellCollapse() : ShellCollapse{};
    if (QAction *a = action(QStringLiteral("action.toggleRail")))
        a->setText(plain(collapse.railHidden() ? L("shell.rail.show") : L("shell.rail.hide")));
    if (QAction *a = action(QStringLiteral("action.togglePanel"))) {
        a->setText(plain(collapse.panelHidden() ? L("shell.panel.show") : L("shell.panel.hide")));
        a->setEnabled(m_store && m_store->canTogglePanel());
    }
}

} // namespace kavrit
