/*
 * Shows the git state of the selected project's checkout as a header with branch, base, scope and
 * totals above a list of collapsible change sections, and turns clicks into stage, unstage,
 * discard and open-diff calls. follow() settles which project and checkout are shown, refresh()
 * then asks git questions through whenReady callbacks, and that chain ends in a reload of the
 * DiffService. Its treeChanged signal leads back to rebuildHeader() and rebuildList(), which draw
 * from the members and m_diff.tree(). A handler therefore changes the state first and rebuilds
 * after. Rebuilding the list deletes its rows, so clicks that lead to a rebuild are handled
 * through queued calls.
 */
#include "app/views/changes/PanelChangesTab.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/changes/ChangesContext.h"
#include "app/services/changes/DiffService.h"
#include "app/views/changes/ChangeRows.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/services/git/GitQueries.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/git/BranchFilter.h"
#include "core/git/DiffTarget.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;

namespace {

// The label is made without a parent. It belongs to the caller until a layout inside a widget
// takes it in, so add it to one straight away.
QLabel *label(const QString &text, const QFont &font, const QColor &colour)
{
    auto *l = new QLabel(text);
    l->setFont(font);
    setTextColour(l, colour);
    return l;
}

// Returns the row and hands its layout back through the pointer. The layout is a child of the row
// and lives as long as it does, so the caller must not delete it.
QWidget *rowOf(int height, int spacing, QHBoxLayout **layout)
{
    auto *row = new QWidget;
    row->setFixedHeight(height);
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(8, 0, 8, 0);
    (*layout)->setSpacing(spacing);
    return row;
}

QString toolButtonStyle()
{
    // The colour is written into the string at the call, so a button keeps that colour until it is
    // given a new style sheet. The second rule hides the arrow Qt draws on a button that has a
    // menu.
    return QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }"
                          "QToolButton::menu-indicator { image: none; width: 0; }")
        .arg(cssColor(textPrimary()));
}

bool scalarLess(const QString &a, const QString &b)
{
    // Compares whole code points, since QString's own order goes by UTF-16 units and would put
    // U+1F600 (stored as D83D DE00) before U+FF21. Composing first makes "e" plus U+0301 equal to
    // U+00E9, so neither sorts before the other. Case counts: "Zeta" (5A) comes before "alpha"
    // (61).
    const QList<uint> ka = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> kb = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

} // namespace

PanelChangesTab::PanelChangesTab(ChangesContext &context, DiffService &diff, SectionFactory worktrees, QWidget *parent)
    : QWidget(parent), m_context(context), m_diff(diff), m_worktreesFactory(std::move(worktrees))
{
    setObjectName(QStringLiteral("panelChangesTab"));
    // A change seen by the watcher runs the full refresh, so branch name and branch list are asked
    // again along with the tree.
    connect(&m_git, &GitStateWatcher::changed, this, &PanelChangesTab::refresh);
    m_stack = new QStackedLayout(this);

    auto *page = new QWidget;
    m_page = page;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout *branchRow = nullptr;
    column->addWidget(rowOf(28, 6, &branchRow));
    m_branchIcon = new QLabel;
    // The glyph sits centred in the row's 28 points.
    m_branchIcon->setFixedSize(14, 28);
    branchRow->addWidget(m_branchIcon);
    // Created empty: rebuildHeader() fills in the name, or the reason why there is none.
    m_branchName = label(QString(), monoFont(), textPrimary());
    m_branchName->setObjectName(QStringLiteral("branchName"));
    branchRow->addWidget(m_branchName);
    m_from = label(L("shell.changes.from"), captionFont(), textSecondary());
    branchRow->addWidget(m_from);
    m_baseButton = new QToolButton;
    m_baseButton->setObjectName(QStringLiteral("baseBranchButton"));
    m_baseButton->setFont(monoFont());
    m_baseButton->setStyleSheet(toolButtonStyle());
    m_baseButton->setCursor(Qt::PointingHandCursor);
    connect(m_baseButton, &QToolButton::clicked, this, &PanelChangesTab::showBranchPicker);
    branchRow->addWidget(m_baseButton);
    branchRow->addStretch(1);

    QHBoxLayout *scopeRow = nullptr;
    column->addWidget(rowOf(28, 6, &scopeRow));
    m_scope = new QToolButton;
    m_scope->setObjectName(QStringLiteral("scopeMenu"));
    m_scope->setFont(captionFont());
    m_scope->setStyleSheet(toolButtonStyle());
    m_scope->setPopupMode(QToolButton::InstantPopup);
    auto *scopes = new QMenu(m_scope);
    // The order of the two actions is a contract: changeEvent() retitles them by index, 0 for all
    // and 1 for uncommitted. Choosing one just sets the filter, and the filterChanged handler
    // below does the redraw and the new read.
    scopes->addAction(L("shell.changes.filter.all"), this, [this] { m_diff.setFilter(DiffService::Scope::all); });
    scopes->addAction(L("shell.changes.filter.uncommitted"), this,
                      [this] { m_diff.setFilter(DiffService::Scope::uncommitted); });
    m_scope->setMenu(scopes);
    scopeRow->addWidget(m_scope);
    m_fileCount = label(QString(), captionFont(), textSecondary());
    m_fileCount->setObjectName(QStringLiteral("fileCount"));
    scopeRow->addWidget(m_fileCount);
    scopeRow->addStretch(1);
    m_totals = new DeltaCounts;
    scopeRow->addWidget(m_totals);

    QHBoxLayout *toolbar = nullptr;
    column->addWidget(rowOf(26, 4, &toolbar));
    toolbar->addStretch(1);
    // The help key doubles as the object name, so renaming a key also renames the widget for
    // anything that looks it up. The lambda holds the toolbar by reference and must not be kept
    // beyond this constructor.
    const auto addButton = [&](const char *symbol, const char *help, auto action) {
        auto *button = new IconButton(QString::fromLatin1(symbol), HelpKey(help), false, 22);
        button->setObjectName(QString::fromLatin1(help));
        connect(button, &Pressable::clicked, this, action);
        toolbar->addWidget(button);
    };
    // The path is worked out at the click, so the button follows a change of checkout without
    // being rewired.
    addButton("folder", "shell.changes.openFolder", [this] {
        if (m_project)
            QDesktopServices::openUrl(QUrl::fromLocalFile(checkoutPath()));
    });
    addButton("arrow.clockwise", "shell.files.refresh", [this] { refresh(); });
    addButton("rectangle.compress.vertical", "shell.files.collapseAll", [this] { collapseAll(); });

    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    QPalette ruleColour = rule->palette();
    ruleColour.setColor(QPalette::Window, hairline());
    rule->setPalette(ruleColour);
    rule->setAutoFillBackground(true);
    column->addWidget(rule);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("changesScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which is why the horizontal bar can be switched
    // off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *scrolled = new QWidget;
    scrolled->setObjectName(QStringLiteral("changesScrolled"));
    auto *scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->setSpacing(0);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("changesList"));
    // rebuildList() casts this layout back to QVBoxLayout without a check, so the two places must
    // agree on the type.
    new QVBoxLayout(m_content);
    m_content->layout()->setContentsMargins(0, 0, 0, 0);
    m_content->layout()->setSpacing(0);
    scrolledColumn->addWidget(m_content);
    // The worktrees section goes here; it is built by the worktree views.
    m_worktreesSlot = new QWidget;
    m_worktreesSlot->setObjectName(QStringLiteral("worktreesSection"));
    // The slot holds at most one widget: follow() removes the item at index 0 before it adds a new
    // one.
    new QVBoxLayout(m_worktreesSlot);
    m_worktreesSlot->layout()->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->addWidget(m_worktreesSlot);
    // Takes up the spare height, so short content stays at the top instead of being spread over
    // the panel.
    scrolledColumn->addStretch(1);
    m_scroll->setWidget(scrolled);
    // The area fills what it holds; the panel's ground shows through instead.
    scrolled->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    m_stack->addWidget(page);

    // The header is part of this because the file count and the line totals come from the same
    // tree as the rows.
    connect(&m_diff, &DiffService::treeChanged, this, [this] {
        rebuildHeader();
        rebuildList();
    });
    connect(&m_diff, &DiffService::baseBranchChanged, this, &PanelChangesTab::rebuildHeader);
    // The header changes at once to name the new scope, while the rows stay as they are until the
    // tree for that scope arrives through treeChanged.
    connect(&m_diff, &DiffService::filterChanged, this, [this] {
        rebuildHeader();
        if (!m_project)
            return;
        m_diff.refresh(checkoutPath());
    });
    connect(&m_context, &ChangesContext::checkoutChanged, this, &PanelChangesTab::follow);
    // Session changes matter here just when the number of settled sessions of this project differs
    // from the last one seen. Going from 2 to 3 reloads the tree; a signal that leaves it at 3
    // costs no git work. A drop counts as well, since the test is for inequality.
    connect(&m_context, &ChangesContext::sessionsChanged, this, [this] {
        if (!m_project)
            return;
        const int settled = m_context.settledSessionCount(m_project->id);
        if (settled != m_settled) {
            m_settled = settled;
            m_diff.reload(checkoutPath());
        }
    });
    // Comes last because it touches the stack, the labels, the list and the worktrees slot, which
    // must exist by then.
    follow();
}

// Asks the context each time instead of reading m_checkout, so a callback can compare its own path
// with the current one. The result is an empty string when no project is selected.
QString PanelChangesTab::checkoutPath() const
{
    if (const auto project = m_context.selectedProject())
        return m_context.checkoutPath(*project);
    return QString();
}

QString PanelChangesTab::actionPath() const
{
    // Right after a switch checkoutPath() may already name the new checkout while the rows still
    // show the tree of the earlier one. A command must run where its rows came from, so the tree's
    // own path wins and the current checkout is the fallback before a tree has been read.
    return m_diff.treePath().value_or(checkoutPath());
}

// Runs once from the constructor and then on each checkoutChanged. It tells a change of project,
// which also replaces the worktrees section, from a change of checkout within the same project,
// which leaves that section alone.
void PanelChangesTab::follow()
{
    const auto project = m_context.selectedProject();
    // Must be worked out before m_project is overwritten. The two null tests come first so that
    // neither optional is read while empty; going from no project to a project counts as a change.
    const bool projectChanged = !project || !m_project || project->id != m_project->id;
    m_project = project;
    if (!project) {
        // Forgets the path along with the project, so nothing of the earlier checkout is left to
        // compare with when a project is selected again.
        m_checkout.clear();
        m_git.setFolder(QString());
        // Made when first wanted: a window with a project never shows it.
        if (!m_noProject) {
            m_noProject = new EmptyStateBlock(QStringLiteral("folder"), L("shell.files.empty.title"),
                                              L("shell.files.empty.body"), 240);
            m_stack->addWidget(m_noProject);
        }
        m_stack->setCurrentWidget(m_noProject);
        return;
    }
    m_stack->setCurrentWidget(m_page);
    if (projectChanged) {
        // Takes the new project's count as the starting point. If the old project had 4 settled
        // sessions and this one has 1, the next sessionsChanged would otherwise see a difference
        // and reload for nothing.
        m_settled = m_context.settledSessionCount(project->id);
        // takeAt gives null on an empty slot. A layout item does not own its widget, so both are
        // deleted, the widget first because it is reached through the item.
        QLayoutItem *old = m_worktreesSlot->layout()->takeAt(0);
        if (old) {
            delete old->widget();
            delete old;
        }
        // The factory may be empty and may also return null; in both cases the slot simply stays
        // empty.
        if (m_worktreesFactory)
            if (QWidget *section = m_worktreesFactory(*project))
                m_worktreesSlot->layout()->addWidget(section);
    }
    const QString checkout = checkoutPath();
    // A signal that changes neither project nor checkout ends here, without a rebuild or a new
    // round of git calls.
    if (checkout == m_checkout && !projectChanged)
        return;
    m_checkout = checkout;
    // The watcher is pointed at the new folder before refresh() starts. The two rebuilds draw from
    // what is held now, and the answers to refresh() redraw later.
    m_git.setFolder(checkout);
    rebuildHeader();
    rebuildList();
    refresh();
}

// Starts two independent questions whose answers may come in either order. The second one is a
// chain: current branch, then the default branch if a base is needed, then the local branches,
// then the reload of the tree.
void PanelChangesTab::refresh()
{
    if (!m_project)
        return;
    // The callbacks keep this copy, because the selection can move on while git is still working.
    const QString checkout = checkoutPath();
    // A plain folder says so, rather than "detached" over a clean tree.
    whenReady(Git::isRepository(checkout), this, [this, checkout](bool repository) {
        // Drops an answer about a checkout that has been left, and one that changes nothing. With
        // repository true and m_notRepository false, both sides of the comparison are false, so no
        // rebuild happens.
        if (checkout != checkoutPath() || m_notRepository == !repository)
            return;
        m_notRepository = !repository;
        rebuildHeader();
        rebuildList();
    });
    whenReady(Git::currentBranch(checkout), this, [this, checkout](const std::optional<QString> &branch) {
        m_currentBranch = branch;
        rebuildHeader();
        // Kept as a value that can be copied into the callback below: when the default branch has
        // to be asked for, refresh() has long returned by the time this runs.
        const auto next = [this, checkout] {
            whenReady(Git::localBranches(checkout), this, [this](const QSet<QString> &names) {
                // A set has no order of its own, so sorting is what keeps the picker's list the
                // same from one refresh to the next.
                QStringList sorted(names.begin(), names.end());
                std::sort(sorted.begin(), sorted.end(), scalarLess);
                m_branches = sorted;
                // Asked again here, since the project can be deselected between the start of the
                // chain and this answer.
                if (m_project)
                    m_diff.reload(checkoutPath());
            });
        };
        // A base that belongs to this checkout is kept, so one picked by the user survives a
        // refresh. With no base, or one set for another checkout, the default is set before next()
        // runs, so that the reload at the end already compares against it.
        if (!m_diff.baseBranch() || m_diff.baseBranchPath() != checkout) {
            whenReady(Git::defaultBranch(checkout), this, [this, next](const QString &base) {
                m_diff.setBaseBranch(base);
                next();
            });
        } else {
            next();
        }
    });
}

QStringList PanelChangesTab::branchMatches(const QString &query) const
{
    // Works on the list held since the last refresh, so typing in the picker starts no git
    // process. The list is empty until git has answered once.
    return BranchFilter::filter(m_branches, query, m_diff.baseBranch());
}

// Builds a fresh popup for each opening. It deletes itself on close, and the connections below use
// it as their context object, so they end with it.
void PanelChangesTab::showBranchPicker()
{
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("branchPicker"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFixedWidth(260);
    popup->setStyleSheet(QStringLiteral("#branchPicker { background: %1; }").arg(cssColor(raised())));
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    auto *search = new SearchField(L("shell.branch.search"));
    // Restores the last query, which outlives the popup in m_branchQuery. The signal is not
    // connected yet, so fill() is called by hand further down.
    search->setText(m_branchQuery);
    column->addWidget(search);
    auto *none = label(L("shell.search.noResult.title"), captionFont(), textSecondary());
    none->setFixedHeight(26);
    column->addWidget(none);
    auto *list = new QListWidget;
    list->setFrameShape(QFrame::NoFrame);
    list->setFont(bodyFont());
    list->setMaximumHeight(260);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: %1; }").arg(cssColor(textPrimary())));
    column->addWidget(list);
    // Captures the widgets as pointer copies, because it goes on running from the signal after
    // this method has returned. Rows and the "no result" label exclude each other.
    const auto fill = [this, list, none](const QString &query) {
        m_branchQuery = query;
        list->clear();
        const QStringList matches = branchMatches(query);
        for (const QString &name : matches) {
            auto *item = new QListWidgetItem(name == m_diff.baseBranch() ? name + QStringLiteral("  \u2713") : name);
            item->setData(Qt::UserRole, name);
            item->setToolTip(name);
            item->setSizeHint(QSize(240, 26));
            if (name == m_diff.baseBranch())
                item->setForeground(accent());
            list->addItem(item);
        }
        none->setVisible(matches.isEmpty());
        list->setVisible(!matches.isEmpty());
    };
    fill(m_branchQuery);
    connect(search, &SearchField::textChanged, popup, fill);
    connect(list, &QListWidget::itemClicked, popup, [this, popup](QListWidgetItem *item) {
        // Copied out before the popup closes, since the item is owned by the list inside it.
        const QString name = item->data(Qt::UserRole).toString();
        popup->close();
        selectBase(name);
    });
    popUpBy(popup, m_baseButton, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 0});
    search->input()->setFocus();
}

void PanelChangesTab::selectBase(const QString &branch)
{
    // Setting the base updates the header through baseBranchChanged; the tree has to be read anew
    // as well, because its committed side depends on the base.
    m_diff.setBaseBranch(branch);
    if (!m_project)
        return;
    m_diff.refresh(checkoutPath());
}

// Shared path for commands on the whole index. The folder is fixed before git starts, so the
// reload reads the checkout the command ran in even if the user has switched meanwhile. The output
// is not read: the reloaded tree shows the index as git left it.
void PanelChangesTab::runIndexCommand(const QStringList &args)
{
    const QString folder = actionPath();
    whenReady(Git::run(args, folder), this, [this, folder](const Git::Output &) { m_diff.reload(folder); });
}

void PanelChangesTab::stageAll()
{
    // Without a path this covers the whole work tree: new, changed and deleted files alike,
    // including those in folders collapsed in the list.
    runIndexCommand({QStringLiteral("add"), QStringLiteral("-A")});
}

void PanelChangesTab::unstageAll()
{
    // A bare reset puts the index back to HEAD and leaves the files in the work tree as they are,
    // so no edits are lost.
    runIndexCommand({QStringLiteral("reset")});
}

void PanelChangesTab::requestDiscard(const QList<GitChange> &changes)
{
    // The sheet lists only what discard will really throw away.
    const QList<GitChange> discardable = m_diff.discardable(changes);
    if (discardable.isEmpty())
        return;
    // List and folder are both fixed before the sheet opens. What the user confirms is then what
    // the sheet showed, in the checkout it was shown for, even if the tree reloads or the
    // selection moves while it is open.
    const QString folder = actionPath();
    auto *sheet = new DiscardSheet(discardable, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &DiscardSheet::confirmed, this, [this, discardable, folder] { m_diff.discard(discardable, folder); });
    sheet->open();
}

void PanelChangesTab::collapseAll()
{
    // One set serves the three sections, so a folder such as "src" that is listed both staged and
    // unstaged collapses in both. The section headers keep their own flags and are not touched.
    QSet<QString> all;
    for (const auto *side : {&m_diff.tree().staged, &m_diff.tree().unstaged, &m_diff.tree().committed})
        for (const ChangeFolder &folder : *side) {
            // A folder with an empty path gets no row in addFolder(), so there is nothing to
            // collapse for it.
            if (!folder.path.isEmpty())
                all.insert(folder.path);
            for (const QString &path : folder.folderPaths())
                all.insert(path);
        }
    m_collapsedFolders = all;
    rebuildList();
}

void PanelChangesTab::toggleFolder(const QString &path)
{
    // remove() tells whether the path was there: if it was, the folder is now open, and if not, it
    // is added and so closed.
    if (!m_collapsedFolders.remove(path))
        m_collapsedFolders.insert(path);
    rebuildList();
}

void PanelChangesTab::openChange(const GitChange &change)
{
    m_selected = change.id();
    // A file listed staged and unstaged opens the side of its row: the index against HEAD,
    // or the work tree against the index.
    const auto listed = [&change](const QList<ChangeFolder> &folders) {
        // allFiles() also covers files in nested folders, so a path is found however deep it sits
        // on that side.
        for (const ChangeFolder &folder : folders)
            for (const GitChange &one : folder.allFiles())
                if (one.path == change.path)
                    return true;
        return false;
    };
    DiffTarget target;
    target.path = change.path;
    // The side is named just for a path found on both. For a file that is staged and then edited
    // again, a click on its staged row asks for the staged side; a file listed once leaves the
    // side unset.
    if (listed(m_diff.tree().staged) && listed(m_diff.tree().unstaged))
        target.side = change.staged ? DiffTarget::Side::staged : DiffTarget::Side::unstaged;
    // The title is the part after the last slash: "src/app/main.cpp" opens as "main.cpp", and a
    // path without a slash is used whole.
    if (m_project)
        m_context.openDiff(target.payload(), change.path.section(u'/', -1), *m_project);
    rebuildList();
}

// Looks at the disk on each call, so a folder that comes back is noticed at the next rebuild. It
// is false without a project, and true if a plain file now stands at the path.
bool PanelChangesTab::folderGone() const
{
    return m_project && !QFileInfo(checkoutPath()).isDir();
}

void PanelChangesTab::rebuildHeader()
{
    m_branchIcon->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("arrow.triangle.branch"), textSecondary(), 14,
                                                            symbolPixels(9.5)));
    // No branch can mean three things. In a repository it is a detached head; otherwise the folder
    // is either gone or no repository, and the disk is asked just in that case. "From" and the
    // base button are hidden, as there is no branch to compare.
    if (!m_currentBranch) {
        m_branchName->setText(L(!m_notRepository ? "shell.branch.detached"
                                : folderGone()   ? "shell.changes.folderGone.title"
                                                 : "shell.changes.notRepository.title"));
        setTextColour(m_branchName, textSecondary());
        m_from->hide();
        m_baseButton->hide();
    } else {
        m_branchName->setText(*m_currentBranch);
        setTextColour(m_branchName, textPrimary());
        m_from->show();
        m_baseButton->show();
        // The text depends on the branch being known, so it is set in this case alone; a base not
        // yet found shows as the arrow by itself.
        m_baseButton->setText(m_diff.baseBranch().value_or(QString()) + QStringLiteral(" \u25BE"));
    }
    m_scope->setText(L(m_diff.filter() == DiffService::Scope::all ? "shell.changes.filter.all"
                                                                   : "shell.changes.filter.uncommitted"));
    const ChangeTree &tree = m_diff.tree();
    m_fileCount->setText(L10n::plural(QStringLiteral("shell.changes.files"), tree.fileCount));
    m_totals->setCounts(tree.additions, tree.deletions);
}

void PanelChangesTab::rebuildList()
{
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    // Empties the layout from the front until takeAt returns null. The widgets are deleted
    // immediately, so this must not run directly inside a signal sent by one of them.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ChangeTree &tree = m_diff.tree();
    // With files present, the staged and unstaged headers appear even when their side is empty,
    // while the committed one needs content. The empty states go from special to general: a
    // missing folder is no repository either, so it has to be tested before that case.
    if (tree.fileCount > 0) {
        addSection(layout, Side::staged);
        addSection(layout, Side::unstaged);
        if (!tree.committed.isEmpty())
            addSection(layout, Side::committed);
    } else if (m_notRepository && folderGone()) {
        auto *empty = new EmptyStateBlock(std::nullopt, L("shell.changes.folderGone.title"),
                                          L10n::format(L("shell.changes.folderGone.body"), {checkoutPath()}), 240);
        empty->setObjectName(QStringLiteral("changesFolderGone"));
        // The path is what the user looks for: it wraps whole, as the terminal's words do.
        empty->growToText(6, 120);
        layout->addWidget(empty);
    } else if (m_notRepository) {
        auto *empty = new EmptyStateBlock(std::nullopt, L("shell.changes.notRepository.title"),
                                          L("shell.changes.notRepository.body"), 240);
        empty->setObjectName(QStringLiteral("changesNotRepository"));
        empty->setFixedHeight(120);
        layout->addWidget(empty);
    } else {
        auto *empty = new EmptyStateBlock(std::nullopt, L("shell.changes.empty.title"), L("shell.changes.empty.body"), 240);
        empty->setObjectName(QStringLiteral("changesEmpty"));
        empty->setFixedHeight(120);
        layout->addWidget(empty);
    }
}

// Adds the header of one side and, unless it is collapsed, its folders. The file list is gathered
// first because the header shows its length and the discard button works on it.
void PanelChangesTab::addSection(QVBoxLayout *layout, Side side)
{
    const ChangeTree &tree = m_diff.tree();
    const bool staged = side == Side::staged;
    const QList<ChangeFolder> &folders = staged ? tree.staged : side == Side::unstaged ? tree.unstaged : tree.committed;
    QList<GitChange> files;
    for (const ChangeFolder &folder : folders)
        files += folder.allFiles();
    QWidget *actions = nullptr;
    // Committed files can be neither staged nor discarded here, and an empty side has nothing to
    // act on; the header then gets a null widget.
    if (!files.isEmpty() && side != Side::committed) {
        actions = new QWidget;
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto *first = staged ? new IconButton(QStringLiteral("minus.circle"), HelpKey("shell.changes.unstageAll"), false, 22)
                             : new IconButton(QStringLiteral("plus.circle"), HelpKey("shell.changes.stageAll"), false, 22);
        auto *second = new IconButton(QStringLiteral("arrow.uturn.backward"), HelpKey("shell.changes.discardAll"), false, 22);
        for (IconButton *button : {first, second}) {
            button->setFixedSize(18, 18);
            row->addWidget(button);
        }
        connect(first, &Pressable::clicked, this, [this, staged] { staged ? unstageAll() : stageAll(); });
        // Holds its own copy of the files, since the tree may be replaced before the click.
        // requestDiscard() still filters them and asks.
        connect(second, &Pressable::clicked, this, [this, files] { requestDiscard(files); });
    }
    // A reference to the member flag, not a copy. The handler below captures it and may run long
    // after this method has returned, which works because the flag lives in the tab itself.
    bool &collapsed = staged ? m_stagedCollapsed : side == Side::unstaged ? m_unstagedCollapsed : m_committedCollapsed;
    const char *title = staged ? "shell.changes.staged" : side == Side::unstaged ? "shell.changes.unstaged" : "shell.changes.committed";
    auto *header = new PanelSectionHeader(L(title), files.size(), collapsed, actions);
    header->setObjectName(QString::fromLatin1(staged ? "stagedHeader" : side == Side::unstaged ? "unstagedHeader" : "committedHeader"));
    if (side == Side::committed)
        header->setToolTip(L10n::format(L("shell.changes.committed.help"), {m_diff.baseBranch().value_or(QString())}));
    connect(header, &PanelSectionHeader::collapsedChanged, this, [this, &collapsed](bool value) {
        collapsed = value;
        // Queued because rebuilding deletes this very header, which is still sending its signal.
        // The flag is set first, so the later rebuild reads the new value.
        QMetaObject::invokeMethod(this, &PanelChangesTab::rebuildList, Qt::QueuedConnection);
    });
    layout->addWidget(header);
    if (collapsed)
        return;
    for (const ChangeFolder &folder : folders)
        addFolder(layout, folder, 0, side != Side::committed);
}

// Adds the row of a folder, then its subfolders by recursion, then its files. A folder with an
// empty path adds no row and leaves its children at the same depth.
void PanelChangesTab::addFolder(QVBoxLayout *layout, const ChangeFolder &folder, int depth, bool actionable)
{
    const ChangeFolder *shown = &folder;
    int childDepth = depth;
    // Declared outside the block because shown points into it and is used until the end of the
    // method.
    std::pair<QString, ChangeFolder> compacted;
    if (!folder.path.isEmpty()) {
        compacted = folder.compacted();
        shown = &compacted.second;
        // Collapsing goes by the path of the folder really shown, which after compacting can
        // differ from that of the folder passed in. The click handler toggles the same path.
        const bool collapsed = m_collapsedFolders.contains(shown->path);
        auto *row = new ChangeFolderRow(compacted.first, shown->path, shown->allFiles().size(), depth, collapsed);
        // Copied for the handler, as shown points into a local that is gone once this method
        // returns.
        const QString path = shown->path;
        connect(row, &Pressable::clicked, this, [this, path] {
            QMetaObject::invokeMethod(this, [this, path] { toggleFolder(path); }, Qt::QueuedConnection);
        });
        layout->addWidget(row);
        if (collapsed)
            return;
        // Children move in one step just under a visible row: a folder drawn at depth 0 has its
        // children at 1.
        childDepth = depth + 1;
    }
    for (const ChangeFolder &sub : shown->folders)
        addFolder(layout, sub, childDepth, actionable);
    for (const GitChange &change : shown->files) {
        auto *row = new ChangeFileRow(change, childDepth, m_selected == change.id(), actionable && m_diff.isDiscardable(change),
                                      actionable);
        // Opening a change rebuilds the list and deletes this row, so the call waits until the row
        // has finished its signal. The change is held by value for the same reason.
        connect(row, &Pressable::clicked, this, [this, change] {
            QMetaObject::invokeMethod(this, [this, change] { openChange(change); }, Qt::QueuedConnection);
        });
        connect(row, &ChangeFileRow::stageToggled, this, [this, change] {
            // The folder is looked up at the click, and the side the row stands on decides the
            // direction: a staged row is unstaged, another one is staged.
            const QString folder = actionPath();
            change.staged ? m_diff.unstage(change, folder) : m_diff.stage(change, folder);
        });
        connect(row, &ChangeFileRow::discardRequested, this, [this, change] { requestDiscard({change}); });
        layout->addWidget(row);
    }
}

void PanelChangesTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // This block is made on first need and may still be null, unlike the other widgets touched
        // here.
        if (m_noProject)
            m_noProject->setTexts(L("shell.files.empty.title"), L("shell.files.empty.body"));
        m_from->setText(L("shell.changes.from"));
        const QList<QAction *> scopes = m_scope->menu()->actions();
        scopes.at(0)->setText(L("shell.changes.filter.all"));
        scopes.at(1)->setText(L("shell.changes.filter.uncommitted"));
        rebuildHeader();
        rebuildList();
    }
}

} // namespace kavrit
