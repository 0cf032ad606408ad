/*
 * Shows the selected project's active surface under a tab strip and swaps the content widget as
 * the store changes. Store signals run sync(), which reduces the store to a kind of content and a
 * project id; showContent() compares that pair with what is on screen and rebuilds when it
 * differs. Code that needs a rebuild for an unchanged pair first resets m_shown, then takes the
 * same path. Sizes travel the other way: an event filter on the content widget reports its size to
 * the store.
 */
#include "app/views/window/panes/WorkspaceSurfaceView.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/base/L10n.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/window/panes/PaneShortcuts.h"
#include "app/views/window/panes/PaneSplitView.h"
#include "app/views/window/panes/StorePaneTree.h"
#include "app/views/orchestrator/RevozevLaunchCard.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "core/workspace/ShellLayout.h"

#include <QEvent>

#include <functional>
#include <QVBoxLayout>

namespace kavrit {

WorkspaceSurfaceView::WorkspaceSurfaceView(AppStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_column(new QVBoxLayout(this)),
      m_tabSlot(new QWidget(this)), m_content(new QWidget(this)), m_contentLayout(new QVBoxLayout(m_content))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto *slotLayout = new QVBoxLayout(m_tabSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The strip takes no height until setTabBar() puts a bar in it.
    m_tabSlot->setFixedHeight(0);
    m_column->addWidget(m_tabSlot);
    m_column->addWidget(m_content, 1);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    // The store wants the size under the tab strip and header, which is the content widget's and
    // not this view's, so that widget's own events are watched.
    m_content->installEventFilter(this);

    connect(&store, &AppStore::surfacesChanged, this, &WorkspaceSurfaceView::sync);
    connect(&store, &AppStore::selectionChanged, this, &WorkspaceSurfaceView::sync);
    connect(&store, &AppStore::projectsChanged, this, &WorkspaceSurfaceView::sync);
    connect(&L10n::shared(), &L10n::languageChanged, this, &WorkspaceSurfaceView::retranslate);
    sync();
}

WorkspaceSurfaceView::~WorkspaceSurfaceView()
{
    // Panes hand their terminals back while this view is still whole.
    delete m_current;
    m_current = nullptr;
}

void WorkspaceSurfaceView::setSurfaceHeader(QWidget *header)
{
    // Inserting right after the strip puts a later header above an earlier one. Null is ignored;
    // it does not take a header away.
    if (header)
        m_column->insertWidget(m_column->indexOf(m_tabSlot) + 1, header);
}

void WorkspaceSurfaceView::setTabBar(QWidget *tabBar)
{
    if (m_tabBar == tabBar)
        return;
    // The equality test above keeps this from deleting the very bar being passed in. m_tabBar is a
    // QPointer, so a bar destroyed elsewhere reads as null and the delete does nothing.
    delete m_tabBar.data();
    m_tabBar = tabBar;
    if (tabBar) {
        m_tabSlot->layout()->addWidget(tabBar);
        // setFixedHeight(0) had pinned both the minimum and the maximum, so both have to be
        // loosened before the bar can take its height.
        m_tabSlot->setMinimumHeight(0);
        m_tabSlot->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_tabSlot->setFixedHeight(0);
    }
}

void WorkspaceSurfaceView::setAgentConfig(AgentConfigService *config)
{
    // Kept as well as passed on, because showContent() builds a new tree later and hands it the
    // stored value.
    m_agentConfig = config;
    if (m_tree)
        m_tree->setAgentConfig(config);
}

void WorkspaceSurfaceView::setSurfaceFactory(SurfaceViewFactory *factory)
{
    if (m_factory == factory)
        return;
    m_factory = factory;
    if (m_tree)
        m_tree->setSurfaceFactory(factory);
    // The view made at construction had no factory to ask.
    if (m_shown == Shown::other) {
        m_shown = Shown::none;
        m_projectID.reset();
    }
    sync();
}

void WorkspaceSurfaceView::sync()
{
    const auto project = m_store.selectedProject();
    if (!project) {
        // At construction this pair equals the members' initial values, so showContent() returns
        // at once and m_current stays null until a project is selected.
        showContent(Shown::none, std::nullopt);
        return;
    }
    const auto surfaces = m_store.surfaces(project->id);
    Shown wanted = Shown::panes;
    std::optional<QUuid> other;
    // An empty surface list wins, then an active surface that is not a terminal. What remains
    // reads as panes, including a project that has surfaces but no active one.
    if (surfaces.empty()) {
        wanted = Shown::empty;
    } else if (const auto active = m_store.activeSurface(project->id); active && active->kind != SurfaceKind::terminal) {
        wanted = Shown::other;
        other = active->id;
    }
    // Going from chat A to browser B in one project gives the same pair, other and that project,
    // so showContent() would keep A's view. Remembering the surface id and resetting the pair
    // forces the change.
    if (other != m_otherSurface) {
        m_otherSurface = other;
        m_shown = Shown::none;   // another surface of the same kind: make its view
        m_projectID.reset();
    }
    showContent(wanted, project->id);
}

void WorkspaceSurfaceView::showContent(Shown shown, const std::optional<QUuid> &projectID)
{
    if (shown == m_shown && projectID == m_projectID)
        return;
    m_shown = shown;
    m_projectID = projectID;
    // The change may come from a click inside the old content: it goes on the next turn.
    if (m_current) {
        // Hidden at once, since a hidden widget takes no room in the layout while it waits to be
        // deleted.
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = nullptr;
    m_tree = nullptr;
    m_empty = nullptr;
    switch (shown) {
    case Shown::panes:
        // Dereferencing projectID relies on the callers: a kind other than none comes with a
        // project id.
        m_tree = new PaneTreeView(std::make_unique<StorePaneTree>(m_store, *projectID), m_content);
        m_tree->setAgentConfig(m_agentConfig);
        m_tree->setSurfaceFactory(m_factory);
        m_current = m_tree;
        break;
    case Shown::empty: {
        m_current = new QWidget(m_content);
        auto *column = new QVBoxLayout(m_current);
        column->setContentsMargins(0, 0, 0, 0);
        m_empty = new EmptyStateBlock(QStringLiteral("rectangle.split.2x1"), L("shell.empty.noSurface.title"),
                                      L("shell.empty.noSurface.body"), 420, emptyActions(*projectID), m_current);
        column->addWidget(m_empty);
        break;
    }
    case Shown::other: {
        const auto active = m_store.activeSurface(*projectID);
        const auto project = m_store.project(*projectID);
        if (m_factory && active && project)
            m_current = m_factory->createSurfaceView(*active, *project, m_content);
        // Reached with no factory, with a surface or project that can't be found, and when the
        // factory returns null. The placeholder then fills the place, and setSurfaceFactory() can
        // replace it later.
        if (!m_current)
            m_current = new EmptyStateBlock(QStringLiteral("rectangle.split.2x1"), L("shell.empty.surfaceLater.title"),
                                            L("shell.empty.surfaceLater.body"), 420, nullptr, m_content);
        break;
    }
    case Shown::none:
        m_current = new QWidget(m_content);
        break;
    }
    m_contentLayout->addWidget(m_current);
    m_current->show();
}

QWidget *WorkspaceSurfaceView::emptyActions(const QUuid &projectID)
{
    auto *actions = new QWidget;
    auto *column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ShellSpace::xxs);
    struct Row {
        const char *symbol;
        const char *key;
        QStringList keys;
        std::function<void()> action;
    };
    // The rows below take entries 0, 1 and 2 as terminal, chat and browser, so the list must hold
    // at least three in that order.
    const std::vector<OpenShortcut> opens = openShortcuts();
    const std::vector<Row> rows = {
        {"terminal", "shell.empty.openTerminal", opens[0].keys,
         [this, projectID] {
             // Looked up at click time by id, so a project that has gone by then opens nothing.
             if (const auto project = m_store.project(projectID))
                 m_store.openShellInPane(*project);
         }},
        {"bubble.left", "shell.empty.openChat", opens[1].keys,
         [this, projectID] { m_store.showSurfaceInPane(SurfaceKind::chat, L("shell.tab.chat"), std::nullopt, projectID); }},
        {"globe", "shell.empty.openBrowser", opens[2].keys,
         [this, projectID] {
             m_store.showSurfaceInPane(SurfaceKind::browser, L("shell.tab.browser"), std::nullopt, projectID);
         }},
        {"magnifyingglass", "shell.empty.searchFiles", Shortcuts::keycaps(QStringLiteral("action.findInFiles")),
         [this] { m_store.revealFileSearch(); }},
    };
    m_emptyRows.clear();
    for (const Row &r : rows) {
        auto *row = new ShortcutRow(QString::fromLatin1(r.symbol), L10n::shared().text(QString::fromLatin1(r.key)),
                                    r.keys, actions);
        column->addWidget(row);
        m_emptyRows.push_back(row);
        // Queued: the store may replace this empty state while the click is still being handled.
        connect(row, &ShortcutRow::clicked, this, r.action, Qt::QueuedConnection);
    }
    // The orchestrator's offer, after the ways to start work by hand. Queued like the rows.
    auto *revozev = new RevozevLaunchCard(
        [this, projectID] { QMetaObject::invokeMethod(this, [this, projectID] { m_store.openRevozev(projectID); }, Qt::QueuedConnection); },
        actions);
    column->addSpacing(ShellSpace::m);
    column->addWidget(revozev);
    return actions;
}

void WorkspaceSurfaceView::retranslate()
{
    // The empty state holds no state of its own; the rows are made again in the new language.
    if (m_shown == Shown::empty) {
        const auto project = m_projectID;
        // Kind and project are unchanged, so without this reset showContent() would return early
        // and leave the old texts.
        m_shown = Shown::none;
        showContent(Shown::empty, project);
    }
}

void WorkspaceSurfaceView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

bool WorkspaceSurfaceView::eventFilter(QObject *watched, QEvent *event)
{
    // The store is written when the size really differs, which spares it repeated values. The
    // event is not consumed; the base class still decides the result.
    if (watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        if (m_store.paneArea() != QSizeF(m_content->size()))
            m_store.setPaneArea(QSizeF(m_content->size()));
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrit
