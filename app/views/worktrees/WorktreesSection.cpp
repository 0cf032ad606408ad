/*
 * Lists a project's isolated git worktrees as rows and carries out what a row offers: open,
 * reveal, merge and delete. The service announces its entries, rebuildRows() matches them to row
 * widgets, and loadRowStates() runs the git checks in a pool and posts each result back to the GUI
 * thread. What a row shows is kept in maps keyed by worktree folder; a change goes into a map
 * first, and syncRow() then writes the row from them. Deleting runs from requestRemoval() through
 * a fresh verdict to an error, a question or remove(), and the question is answered through
 * deleteAnyway() or cancelRemoval().
 */
#include "app/views/worktrees/WorktreesSection.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/services/git/GitQueries.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/FileReveal.h"
#include "app/services/worktrees/DiscardText.h"
#include "app/services/worktrees/MergeRefusalText.h"
#include "app/services/worktrees/WorkspaceActions.h"
#include "app/services/worktrees/WorktreeService.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Waits for git to finish, so it belongs on a pool thread; both callers, removalVerdict() and
// loadRowStates(), reach it from there.
bool uncommittedIn(const QString &folder)
{
    const Git::Output status = Git::runSync({QStringLiteral("status"), QStringLiteral("--porcelain")}, folder, 30.0);
    return status.status == 0 && !status.text.trimmed().isEmpty();
}

} // namespace

WorktreesSection::WorktreesSection(WorktreeService &service, WorkspaceActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("worktreesSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_add = new IconButton(QStringLiteral("plus"), QString(), false, 18);
    m_header = new PanelSectionHeader(L("worktrees.title"), 0, false, m_add, this);
    column->addWidget(m_header);
    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_list);
    // The header only reports the collapse; hiding the rows is done here, by hiding the widget
    // that holds them all.
    connect(m_header, &PanelSectionHeader::collapsedChanged, m_list, [this](bool collapsed) { m_list->setVisible(!collapsed); });
    connect(m_add, &Pressable::clicked, this, [this] {
        if (m_project)
            m_actions.requestNewWorkspace(*m_project, true);
    });
    // The answer to listWorktrees() arrives through this signal, not as a return value, so each
    // refresh ends in onEntries().
    connect(&m_service, &WorktreeService::entriesChanged, this, &WorktreesSection::onEntries);
    // Worktrees come and go outside this panel too (the orchestrator's, a terminal's): the
    // list is read again whenever the repository's worktrees move.
    connect(&m_git, &GitStateWatcher::changed, this, [this] {
        if (m_project)
            m_service.listWorktrees(*m_project);
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, &WorktreesSection::retranslate);
    // The add button was made without a tooltip; this first call gives it one and sets the header
    // label by the same path a language change takes.
    retranslate();
}

void WorktreesSection::setProject(const Project &project)
{
    // Projects are told apart by id alone. The stored copy is refreshed in either case, so a new
    // name takes effect, but the same id starts no new listing.
    const bool changed = !m_project || m_project->id != project.id;
    m_project = project;
    if (!changed)
        return;
    // Forgetting the last list makes the first answer for this project count as changed, so its
    // row states are computed even if the list equals the previous one, such as two empty lists.
    m_lastList.reset();
    // Shows at once what the service already holds for the project, before the listing asked for
    // below answers. It reads m_project, so that must be assigned first. The maps keyed by folder
    // are not cleared: a row that comes back after a switch shows its earlier error or busy mark.
    rebuildRows();
    m_git.setFolder(project.path);
    m_service.listWorktrees(project);
}

bool WorktreesSection::isCollapsed() const { return m_header->isCollapsed(); }

void WorktreesSection::setCollapsed(bool collapsed)
{
    m_header->setCollapsed(collapsed);
    // Set directly as well, so the rows follow a collapse made from code whether or not the header
    // signals it.
    m_list->setVisible(!collapsed);
}

QList<WorktreeRow *> WorktreesSection::rows() const
{
    // m_rows is a hash and has no order of its own; the layout holds the rows in the order shown,
    // so they are gathered from there.
    QList<WorktreeRow *> ordered;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto *row = qobject_cast<WorktreeRow *>(m_listLayout->itemAt(i)->widget()))
            ordered.append(row);
    return ordered;
}

// The short name of a worktree: its branch without the shared prefix, or the folder's name when no
// branch is checked out. "kavrit/login" gives "login", "main" stays "main", and a detached
// worktree in /tmp/wt/a gives "a".
QString WorktreesSection::leafName(const WorktreeEntry &entry)
{
    if (entry.branch)
        return entry.branch->startsWith(Worktree::branchPrefix) ? entry.branch->mid(Worktree::branchPrefix.size())
                                                                 : *entry.branch;
    return QFileInfo(entry.path).fileName();
}

QString WorktreesSection::concernText(RemovalConcern concern)
{
    // There is no default case, so a compiler can warn when a new concern has no text here. The
    // return after the switch only covers values outside the enumeration.
    switch (concern) {
    case RemovalConcern::mainWorktree:
        return L("worktrees.concern.mainWorktree");
    case RemovalConcern::bareRepository:
        return L("worktrees.concern.bareRepository");
    case RemovalConcern::locked:
        return L("worktrees.concern.locked");
    case RemovalConcern::uncommittedChanges:
        return L("worktrees.concern.uncommittedChanges");
    case RemovalConcern::detachedHead:
        return L("worktrees.concern.detachedHead");
    case RemovalConcern::unmergedBranch:
        return L("worktrees.concern.unmergedBranch");
    }
    return {};
}

// Touches no member and no widget, which is what lets the pool threads call it. It gathers the two
// facts git must tell, uncommitted work and a merged branch, and leaves the judgement to
// Worktree::removalIsSafe().
RemovalVerdict WorktreesSection::removalVerdict(const WorktreeEntry &entry, const QString &projectFolder)
{
    const bool uncommitted = uncommittedIn(entry.path);
    const QString defaultBranch = Git::Blocking::defaultBranch(projectFolder);
    // Merged means that the branch's last commit is already reachable from the default branch, so
    // deleting the branch loses no commit. A detached worktree has no branch to test and counts as
    // not merged.
    const bool merged = entry.branch && Git::Blocking::isAncestor(*entry.branch, defaultBranch, projectFolder);
    return Worktree::removalIsSafe(entry, uncommitted, merged);
}

void WorktreesSection::onEntries(const QUuid &projectID)
{
    // The service serves several projects and signals for each by id; news of one not on show is
    // ignored here and read from the service when setProject() selects it.
    if (!m_project || projectID != m_project->id)
        return;
    const QList<WorktreeEntry> list = m_service.isolatedEntries(projectID);
    // Done before the comparison below, so the rows and the count are brought up to date even when
    // the list is equal and the costlier git checks are skipped.
    rebuildRows();
    // A list that changed, or the first this panel sees, gets its rows' states computed.
    if (m_lastList && *m_lastList == list)
        return;
    // Stored before the checks start, so a second signal with the same list, arriving while they
    // still run, does not start them again.
    m_lastList = list;
    loadRowStates(list);
}

// Brings the row widgets in line with the service's list. A folder that stays keeps its widget, a
// new one gets a row, and one that is gone loses it. Without a project the list is empty, which
// removes the rows and sets the count to 0.
void WorktreesSection::rebuildRows()
{
    const QList<WorktreeEntry> list = m_project ? m_service.isolatedEntries(m_project->id) : QList<WorktreeEntry>();
    QSet<QString> listed;
    for (int i = 0; i < list.size(); ++i) {
        const WorktreeEntry &entry = list.at(i);
        listed.insert(entry.path);
        WorktreeRow *row = m_rows.value(entry.path);
        if (!row) {
            row = new WorktreeRow(entry, m_list);
            m_rows.insert(entry.path, row);
            const QString path = entry.path;
            // Looks the entry up when the signal fires instead of capturing it now, since
            // setEntry() may have changed the row's branch in the meantime. For a row that is gone
            // it yields an empty entry, whose missing branch or empty path makes each action
            // return early.
            auto entryOf = [this, path] { return m_rows.contains(path) ? m_rows.value(path)->entry() : WorktreeEntry{}; };
            connect(row, &WorktreeRow::openRequested, this, [this, entryOf] { open(entryOf()); });
            connect(row, &WorktreeRow::revealRequested, this, [this, entryOf] { reveal(entryOf()); });
            connect(row, &WorktreeRow::mergeRequested, this, [this, entryOf] { merge(entryOf()); });
            connect(row, &WorktreeRow::removalRequested, this, [this, entryOf] { requestRemoval(entryOf()); });
        }
        row->setEntry(entry);
        // Taking the row out and inserting it at i puts the layout in list order. From rows A, B
        // to the list C, A: C goes in at 0, giving C, A, B; A is lifted and put back at 1; B stays
        // last until the loop below drops it.
        m_listLayout->removeWidget(row);
        m_listLayout->insertWidget(i, row);
        syncRow(entry.path);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, so a signal of this row that is still being handled
        // does not lose its sender. The row leaves the layout and the hash at once.
        it.value()->deleteLater();
        m_listLayout->removeWidget(it.value());
        // erase() returns the next position, so the iterator must not be advanced again on this
        // branch.
        it = m_rows.erase(it);
    }
    m_header->setCount(list.size());
}

// Rewrites the whole row from the maps, so callers need not know which parts changed. A folder
// without a row is skipped: results may come in for a worktree that has gone or belongs to the
// project shown before.
void WorktreesSection::syncRow(const QString &path)
{
    WorktreeRow *row = m_rows.value(path);
    if (!row)
        return;
    row->setLeafName(leafName(row->entry()));
    const auto state = m_rowStates.constFind(path);
    // A row whose checks have not ended gets no state at all, which differs from a state with 0
    // ahead and 0 behind.
    row->setState(state == m_rowStates.constEnd() ? std::nullopt : std::optional<RowState>(*state));
    row->setBusy(m_busy.contains(path));
    row->setMerged(m_merged.contains(path));
    const auto error = m_errors.constFind(path);
    row->setError(error == m_errors.constEnd() ? std::nullopt : std::optional<QString>(*error));
}

void WorktreesSection::loadRowStates(const QList<WorktreeEntry> &entries)
{
    if (!m_project)
        return;
    // The folder is copied here because the pool job must not read m_project, which the GUI thread
    // may change while the job runs.
    const QString folder = m_project->path;
    const QPointer<WorktreesSection> self(this);
    Git::startInPool([self, entries, folder] {
        if (entries.isEmpty())
            return;
        // The base is worked out once and shared by the entries, so their ahead and behind counts
        // are measured against the same branch.
        const QString base = WorktreeService::baseBranchBlocking(folder);
        for (const WorktreeEntry &entry : entries) {
            const bool uncommitted = uncommittedIn(entry.path);
            // Without a branch there is nothing to compare, so a detached worktree keeps 0 and 0.
            qint64 ahead = 0;
            qint64 behind = 0;
            if (entry.branch)
                std::tie(ahead, behind) = Git::Blocking::aheadBehind(*entry.branch, base, folder);
            RowState state;
            state.ahead = ahead;
            state.behind = behind;
            state.verdict = removalVerdict(entry, folder);
            state.readiness = Merge::readiness(uncommitted, ahead, behind, entry.branch);
            // Each row fills in as soon as its own checks end.
            QMetaObject::invokeMethod(
                qApp,
                [self, path = entry.path, state] {
                    if (!self)
                        return;
                    // Results are filed by folder without asking whether the project is still the
                    // same. If it has changed, the state waits in the map and syncRow() finds no
                    // row to write.
                    self->m_rowStates.insert(path, state);
                    self->syncRow(path);
                },
                Qt::QueuedConnection);
        }
    });
}

void WorktreesSection::open(const WorktreeEntry &entry)
{
    // A workspace is opened for a branch, so a detached worktree does nothing here.
    if (!entry.branch || !m_project)
        return;
    m_actions.openWorkspace(*m_project, leafName(entry), entry.path, entry.branch);
}

void WorktreesSection::reveal(const WorktreeEntry &entry)
{
    if (!entry.path.isEmpty())
        revealFolderInFileManager(entry.path);
}

void WorktreesSection::merge(const WorktreeEntry &entry)
{
    if (!entry.branch || !m_project)
        return;
    // A merge needs finished checks that found the branch ready. A click that comes before the
    // row's state has arrived is ignored, not queued.
    const auto state = m_rowStates.constFind(entry.path);
    if (state == m_rowStates.constEnd() || !state->readiness.isReady)
        return;
    // The folder is copied because the callback below runs after this call has returned, when the
    // entry it refers to may be gone.
    const QString path = entry.path;
    m_busy.insert(path);
    // The old error is cleared as the new attempt starts, so the row never shows it beside the
    // busy mark.
    m_errors.remove(path);
    syncRow(path);
    const QPointer<WorktreesSection> self(this);
    const QString folderName = m_project->name;
    whenReady(m_service.mergeBranch(*entry.branch, *m_project), this,
              [this, path, folderName](const WorktreeService::BranchMerge &merge) {
                  m_busy.remove(path);
                  if (merge.output.status == 0) {
                      m_merged.insert(path);
                  } else {
                      // What was in the way in a sentence, then git's own words.
                      QString text = merge.noIdentity ? L("workspace.merge.noIdentity")
                                                      : MergeRefusalText::sentence(merge.refusal, folderName);
                      // The two parts are set apart by a blank line. If git wrote nothing to its
                      // error output, the sentence stands alone.
                      if (!merge.output.error.isEmpty())
                          text += QStringLiteral("\n\n") + merge.output.error;
                      m_errors.insert(path, text);
                  }
                  syncRow(path);
              });
}

// Judges the worktree anew instead of using the row's stored verdict, as files may have changed
// since that was computed. A blocked verdict ends as an error on the row, a safe one with no
// session there removes at once without force, and the rest ask first.
void WorktreesSection::requestRemoval(const WorktreeEntry &entry)
{
    if (!m_project || entry.path.isEmpty())
        return;
    const QString path = entry.path;
    m_busy.insert(path);
    m_errors.remove(path);
    syncRow(path);
    // A copy, so the verdict and the removal stay with the project the row belonged to, even if
    // the panel moves to another while git works.
    const Project project = *m_project;
    whenReady(Git::inPool([entry, folder = project.path] { return removalVerdict(entry, folder); }), this, [this, entry, project, path](const RemovalVerdict &verdict) {
            if (verdict.kind == RemovalVerdict::Kind::blocked) {
                m_busy.remove(path);
                m_errors.insert(path, concernText(verdict.concern));
                syncRow(path);
                return;
            }
            // What works in the folder ends with it: the question names it, as the tab's
            // "Close and delete" does, also where nothing of the branch would be lost.
            const QStringList ending = m_actions.sessionsWorkingIn(path);
            if (verdict.kind == RemovalVerdict::Kind::safe && ending.isEmpty()) {
                remove(entry, project, false);
                return;
            }
            // While the question is open nothing runs, so the row is no longer busy;
            // deleteAnyway() marks it again if the user agrees.
            m_busy.remove(path);
            // The concern is kept only when the verdict asks for consent. A safe worktree with one
            // session gives no concern and one name in the ending list, and deleteAnyway() reads
            // that as no loss agreed to.
            m_confirming = PendingRemoval{
                path, verdict.kind == RemovalVerdict::Kind::needsConfirmation ? std::optional(verdict.concern) : std::nullopt,
                ending};
            syncRow(path);
            showConfirmation(entry);
        });
}

void WorktreesSection::deleteAnyway(const WorktreeEntry &entry)
{
    if (!m_project)
        return;
    // Copied before the popover closes, because closing it leads to m_confirming being reset.
    const std::optional<PendingRemoval> asked = m_confirming;
    m_confirming.reset();
    if (m_popover)
        m_popover->close();
    const QString path = entry.path;
    m_busy.insert(path);
    m_errors.remove(path);
    syncRow(path);
    const Project project = *m_project;
    // Nothing has to end first if no question was open, it was about another folder, or it named
    // no session. The user has then agreed to the removal itself, so it is forced.
    if (!asked || asked->path != path || asked->ending.isEmpty()) {
        remove(entry, project, true);
        return;
    }
    // What works there ends first: git must not pull the folder from under it. Where the user
    // was told of no loss, the folder is judged again once they are gone, since they may have
    // left work in it meanwhile.
    const bool lossAgreed = asked->concern.has_value();
    // Two ways on from here. With an unmerged branch and a session, the loss was agreed to and
    // removal is forced. With only a session, requestRemoval() runs again: if the folder is still
    // safe it is removed without force, and if work has appeared the user is asked about that.
    m_actions.endSessionsIn(path, this, [this, entry, project, lossAgreed] {
        if (lossAgreed)
            remove(entry, project, true);
        else if (m_project && m_project->id == project.id)
            requestRemoval(entry);
        else
            m_busy.remove(entry.path);
    });
}

void WorktreesSection::remove(const WorktreeEntry &entry, const Project &project, bool force)
{
    const QString path = entry.path;
    whenReady(m_service.removeWorktree(entry, project, force), this, [this, path](bool removed) {
        removalFinished(path, removed, true);
    });
}

void WorktreesSection::removalFinished(const QString &path, bool removed, bool closeSurfaces)
{
    m_busy.remove(path);
    if (removed) {
        // The mark is dropped with the folder, so a later worktree at the same path does not start
        // out as merged.
        m_merged.remove(path);
        // A tab left on a folder that is gone would work in the project folder instead.
        if (closeSurfaces)
            m_actions.closeWorktreeSurfaces(path);
    } else {
        m_errors.insert(path, removalFailureText());
    }
    // A failure shows its text on the row. After a success the row may be gone already, and then
    // this does nothing.
    syncRow(path);
}

// Prefers what the service recorded for the project's last step, but only if that step failed and
// has a text. In other cases a general message keeps the row's error from being blank.
QString WorktreesSection::removalFailureText() const
{
    if (m_project)
        if (const auto step = m_service.step(m_project->id);
            step && step->kind == WorktreeService::Step::Kind::failed && !step->text.isEmpty())
            return step->text;
    return L("worktrees.error.removeFailed");
}

void WorktreesSection::cancelRemoval()
{
    // The popover's destruction resets this too, but only later, when its deferred deletion runs;
    // resetting it here ends the question at once.
    m_confirming.reset();
    if (m_popover)
        m_popover->close();
}

// Takes its texts from m_confirming, so that must be set before the call. The popover deletes
// itself when closed, and the guarded m_popover then turns null by itself.
void WorktreesSection::showConfirmation(const WorktreeEntry &entry)
{
    if (m_popover)
        m_popover->close();
    WorktreeRow *row = m_rows.value(entry.path);
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("worktreeConfirmation"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setStyleSheet(QStringLiteral("#worktreeConfirmation { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(cssColor(raised()), cssColor(hairline())));
    auto *column = new QVBoxLayout(popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *title = new QLabel(L("worktrees.confirm.title"), popover);
    title->setFont(ThemePalette::font(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textPrimary())));
    column->addWidget(title);
    // Decides both the body text and the button: with a concern the button says to delete anyway,
    // without one it is a plain delete, as only sessions would end.
    const std::optional<RemovalConcern> concern = m_confirming ? m_confirming->concern : std::nullopt;
    if (concern) {
        auto *body = new QLabel(concernText(*concern), popover);
        body->setObjectName(QStringLiteral("worktreeConcern"));
        body->setFont(ThemePalette::font(11));
        body->setWordWrap(true);
        body->setFixedWidth(240);
        body->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(textSecondary())));
        column->addWidget(body);
    }
    // A question names what ends with its answer.
    if (const QString ends = DiscardText::ends(m_confirming ? m_confirming->ending : QStringList(),
                                               DiscardText::Ending::deleting);
        !ends.isEmpty()) {
        auto *ending = new QLabel(ends, popover);
        ending->setObjectName(QStringLiteral("worktreeEnds"));
        ending->setFont(ThemePalette::font(11));
        ending->setWordWrap(true);
        ending->setFixedWidth(240);
        ending->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(amber())));
        column->addWidget(ending);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(L("common.cancel"), popover);
    cancel->setObjectName(QStringLiteral("worktreeCancel"));
    cancel->setFlat(true);
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 6px; }").arg(cssColor(textSecondary())));
    auto *confirm = new QPushButton(L(concern ? "worktrees.action.deleteAnyway" : "worktrees.action.delete"), popover);
    confirm->setObjectName(QStringLiteral("worktreeDeleteAnyway"));
    confirm->setFlat(true);
    confirm->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 6px; }").arg(cssColor(red())));
    // Asked only when work or a session would go: Return keeps the worktree, as Escape does.
    confirm->setAutoDefault(false);
    cancel->setDefault(true);
    cancel->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Both answers go to public methods, so code outside the popover can answer the question in
    // the same way.
    connect(cancel, &QPushButton::clicked, this, &WorktreesSection::cancelRemoval);
    connect(confirm, &QPushButton::clicked, this, [this, entry] { deleteAnyway(entry); });
    // Closing it in any way ends the question.
    connect(popover, &QObject::destroyed, this, [this] { m_confirming.reset(); });
    m_popover = popover;
    // The question opens beside the row's own removal control where there is one, else by the row.
    // If the row has gone while the verdict was worked out, it opens by the section itself.
    if (QWidget *anchor = row ? row->removalAnchor() : nullptr)
        popUpBy(popover, anchor, {PopoverPlacement::Side::below, PopoverPlacement::Align::centre, 0});
    else if (row)
        popUpBy(popover, row, {PopoverPlacement::Side::below, PopoverPlacement::Align::end, 0});
    else
        popUpBy(popover, this, {PopoverPlacement::Side::below, PopoverPlacement::Align::start, 0});
    // Focus can only be relied on once the popover is on screen, so this comes after it has been
    // placed and shown.
    cancel->setFocus();
}

void WorktreesSection::retranslate()
{
    m_header->setLabel(L("worktrees.title"));
    m_add->setToolTip(L("workspace.new.isolatedMenu"));
}

void WorktreesSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Qt sends this event when its translators change; the L10n signal leads to the same method,
    // and running it twice does no harm.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace kavrit
