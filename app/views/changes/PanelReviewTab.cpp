/*
 * Shows the selected project's branch and merge state above its pull request, rebuilding the whole
 * page from what the services currently hold instead of updating widgets in place. A checkout
 * change enters through follow(), which remembers the project, draws at once and asks the merge
 * source and the gh service to load when the project differs. Their signals lead back to
 * rebuild(), which composes the header and the pull-request area. Buttons call the services and
 * leave redrawing to those signals. The merge source is optional and held weakly, so it is tested
 * before each use.
 */
#include "app/views/changes/PanelReviewTab.h"

#include "app/base/L10n.h"
#include "app/services/changes/ChangesContext.h"
#include "app/services/changes/MergeSource.h"
#include "app/services/chrome/Theme.h"
#include "app/services/git/GhService.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// The label has no parent here; the layout it is added to gives it one.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, bool wrap = false)
{
    auto *l = new QLabel(text);
    l->setFont(font);
    l->setWordWrap(wrap);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}

// The style sheet fixes the text colour in the disabled state too, so disabling alone does not
// grey the button. Callers therefore pass the secondary colour together with enabled = false while
// a service is busy.
QPushButton *plainButton(const QString &title, const QColor &colour, bool enabled = true)
{
    auto *b = new QPushButton(title);
    b->setFont(bodyFont());
    b->setFlat(true);
    b->setEnabled(enabled);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; text-align: left; padding: 0; }")
                         .arg(cssColor(colour)));
    return b;
}

// Only the noCommits and baseHasDiverged texts mention the base branch; the other two ignore it.
// The switch has no default, so the empty string is returned only for a value outside the four
// cases.
QString blockedText(MergeReadiness::BlockReason reason, const QString &base)
{
    switch (reason) {
    case MergeReadiness::BlockReason::uncommittedChanges: return L("shell.review.merge.blocked.uncommitted");
    case MergeReadiness::BlockReason::noCommits: return L10n::format(L("shell.review.merge.blocked.noCommits"), {QVariant::fromValue(base)});
    case MergeReadiness::BlockReason::baseHasDiverged: return L10n::format(L("shell.review.merge.blocked.diverged"), {QVariant::fromValue(base)});
    case MergeReadiness::BlockReason::detachedHead: return L("shell.review.merge.blocked.detached");
    }
    return QString();
}

class Dot : public QWidget {
public:
    Dot(const QColor &colour, QWidget *parent = nullptr) : QWidget(parent), m_colour(colour) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

} // namespace

// The stack starts with just the no-project block; the project page is added by the first
// rebuild() that has a project. merge may be null, in which case its signal is not connected.
PanelReviewTab::PanelReviewTab(ChangesContext &context, GhService &gh, MergeSource *merge, QWidget *parent)
    : QWidget(parent), m_context(context), m_gh(gh), m_merge(merge)
{
    setObjectName(QStringLiteral("panelReviewTab"));
    m_stack = new QStackedLayout(this);
    m_noProject = new EmptyStateBlock(QStringLiteral("folder"), L("shell.files.empty.title"), L("shell.files.empty.body"), 240);
    m_stack->addWidget(m_noProject);
    connect(&m_gh, &GhService::toolChanged, this, &PanelReviewTab::rebuild);
    connect(&m_gh, &GhService::reviewChanged, this, &PanelReviewTab::rebuild);
    connect(&m_gh, &GhService::hasRemoteChanged, this, &PanelReviewTab::rebuild);
    connect(&m_gh, &GhService::busyChanged, this, &PanelReviewTab::rebuild);
    if (m_merge)
        connect(m_merge, &MergeSource::changed, this, &PanelReviewTab::rebuild);
    connect(&m_context, &ChangesContext::checkoutChanged, this, &PanelReviewTab::follow);
    // Runs last because it draws into the stack and starts the first load, whose results arrive
    // through the signals connected above.
    follow();
}

// Redraws on every checkout change but reloads only for a different project, so repeated signals
// for the same checkout start no extra work.
void PanelReviewTab::follow()
{
    const auto project = m_context.selectedProject();
    // Compared before m_project is overwritten. The two empty checks come first so that neither
    // optional is dereferenced without a value. The same id with its path moved from /a to /b
    // counts as changed, while an equal id and path does not.
    const bool changed = !project || !m_project || project->id != m_project->id || project->path != m_project->path;
    m_project = project;
    // Drawn before loading, so the page shows what the services hold now and is redrawn when they
    // signal.
    rebuild();
    if (project && changed) {
        if (m_merge)
            m_merge->load(project->path);
        m_gh.refresh(project->path);
    }
}

// Unlike follow(), this reloads even though the project is the same. The tool state is set back to
// unknown before the gh refresh, and while it is unknown the pull-request area is built blank.
void PanelReviewTab::refresh()
{
    if (!m_project)
        return;
    if (m_merge)
        m_merge->load(m_project->path);
    m_gh.setTool(GhTool::unknown);
    m_gh.refresh(m_project->path);
}

// Makes a fresh page each time, so no widget can keep a stale text or enabled state. Without a
// project it only switches to the fixed block; an earlier page stays hidden in the stack until the
// next rebuild with a project replaces it.
void PanelReviewTab::rebuild()
{
    if (!m_project) {
        // buildPullRequestArea() does not run on this path, so the area name is reset here.
        m_area.clear();
        m_stack->setCurrentWidget(m_noProject);
        return;
    }
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(hairline())));
    column->addWidget(rule);
    // The stretch gives all spare height to the pull-request area and leaves the header at its
    // natural height.
    column->addWidget(buildPullRequestArea(), 1);
    if (m_page) {
        m_stack->removeWidget(m_page);
        // Deletion waits for the event loop because a rebuild can be set off by a click on a
        // button of this very page, which must outlive its own signal.
        m_page->deleteLater();
    }
    m_page = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

// Needs m_project to be set, which rebuild() checks before calling. The branch row comes first,
// then the merge button or the reason it is blocked, then the results of earlier merge actions.
QWidget *PanelReviewTab::buildHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto *branchRow = new QHBoxLayout;
    branchRow->setSpacing(6);
    // Empty both without a merge source and while that source has no snapshot; the row then holds
    // just the refresh button.
    const std::optional<MergeSnapshot> snapshot = m_merge ? m_merge->snapshot() : std::nullopt;
    if (snapshot) {
        branchRow->addWidget(label(snapshot->branch.value_or(L("shell.branch.detached")), monoFont(), textPrimary()));
        // A detached head has no branch to compare, so the base and the counts are left out. On a
        // branch a zero count is hidden: ahead 2 and behind 0 shows only the up arrow with 2.
        if (snapshot->branch) {
            branchRow->addWidget(label(snapshot->base, monoFont(), textSecondary()));
            if (snapshot->ahead >= 1)
                branchRow->addWidget(label(QStringLiteral("\u2191%1").arg(snapshot->ahead), monoFont(), textSecondary()));
            if (snapshot->behind >= 1)
                branchRow->addWidget(label(QStringLiteral("\u2193%1").arg(snapshot->behind), monoFont(), textSecondary()));
        }
    }
    branchRow->addStretch(1);
    auto *refreshButton = new IconButton(QStringLiteral("arrow.clockwise"), HelpKey("shell.review.refresh"), false, 22);
    refreshButton->setObjectName(QStringLiteral("reviewRefresh"));
    connect(refreshButton, &Pressable::clicked, this, &PanelReviewTab::refresh);
    branchRow->addWidget(refreshButton);
    column->addLayout(branchRow);

    if (!m_merge)
        return header;
    const bool busy = m_merge->busy();
    // Copied into the click handlers below, so a click acts on the project this page was built for
    // even if m_project has changed since.
    const QString path = m_project->path;
    if (snapshot) {
        if (snapshot->readiness.isReady) {
            auto *merge = plainButton(L10n::format(L("shell.review.merge"), {QVariant::fromValue(snapshot->base)}), busy ? textSecondary() : accent(), !busy);
            merge->setObjectName(QStringLiteral("mergeButton"));
            connect(merge, &QPushButton::clicked, this, [this, path] {
                // Tested again at click time, since the weak pointer may have become null after
                // the page was built.
                if (m_merge)
                    m_merge->merge(path);
            });
            column->addWidget(merge);
        } else {
            column->addWidget(label(blockedText(snapshot->readiness.reason, snapshot->base), captionFont(), textSecondary(), true));
            // Uncommitted changes are the one block with a shortcut, which leads to the changes
            // tab; the other reasons show text only.
            if (snapshot->readiness.reason == MergeReadiness::BlockReason::uncommittedChanges) {
                auto *open = plainButton(L("shell.review.merge.repair.changes"), accent());
                connect(open, &QPushButton::clicked, this, [this] { m_context.showChangesTab(); });
                column->addWidget(open);
            }
        }
    }
    // Failure, conflict and success are tested independently of each other and of the snapshot, so
    // several can appear together, and they show even when no snapshot is available.
    if (const auto failure = m_merge->failure())
        column->addWidget(label(*failure, captionFont(), red(), true));
    if (m_merge->conflicted()) {
        auto *abort = plainButton(L("shell.review.merge.abort"), busy ? textSecondary() : accent(), !busy);
        connect(abort, &QPushButton::clicked, this, [this, path] {
            if (m_merge)
                m_merge->abortMerge(path);
        });
        column->addWidget(abort);
    }
    if (const auto merged = m_merge->mergedInto())
        column->addWidget(label(L10n::format(L("shell.review.merge.done"), {QVariant::fromValue(*merged)}), captionFont(), green(), true));
    return header;
}

// Works through the conditions in order: the tool's state, then a remote, then the review state.
// The first one that is not met decides what is shown, and only when all are met is the card
// built. Every path also sets m_area, which pullRequestArea() reports, so the name always matches
// the widget returned.
QWidget *PanelReviewTab::buildPullRequestArea()
{
    // Sets m_area and the block's object name from the same string. title and body are translation
    // keys, looked up here, and action is an optional button placed in the block.
    const auto notice = [this](const char *area, const char *symbol, const char *title, const char *body,
                               QWidget *action = nullptr) -> QWidget * {
        m_area = QString::fromLatin1(area);
        auto *block = new EmptyStateBlock(QString::fromLatin1(symbol), L(title), L(body), 240, action);
        block->setObjectName(QString::fromLatin1(area));
        return block;
    };
    switch (m_gh.tool()) {
    case GhTool::unknown:
        m_area.clear();
        return new QWidget;
    case GhTool::missing: {
        auto *check = plainButton(L("shell.review.checkTools"), accent());
        connect(check, &QPushButton::clicked, this, [this] { m_context.toggleSettings(); });
        return notice("noTool", "wrench.and.screwdriver", "shell.review.noTool.title", "shell.review.noTool.body", check);
    }
    case GhTool::notAuthenticated:
        return notice("notAuth", "person.badge.key", "shell.review.notAuth.title", "shell.review.notAuth.body");
    case GhTool::ready: break;
    }
    if (!m_gh.hasRemote())
        return notice("noRemote", "antenna.radiowaves.left.and.right", "shell.review.noRemote.title",
                      "shell.review.noRemote.body");
    const GhReviewState review = m_gh.review();
    // Not known yet is kept apart from none: it gives a blank area, so the notice about a missing
    // pull request does not appear before there is an answer.
    if (review.kind == GhReviewState::Kind::unknown) {
        m_area.clear();
        return new QWidget;
    }
    if (review.kind == GhReviewState::Kind::none) {
        const std::optional<MergeSnapshot> snapshot = m_merge ? m_merge->snapshot() : std::nullopt;
        QWidget *create = nullptr;
        // A pull request needs a named branch with at least one commit ahead of its base. With
        // ahead at 0, or without a merge source, the notice appears without the button.
        if (snapshot && snapshot->branch && snapshot->ahead >= 1) {
            auto *button = plainButton(L("shell.review.create"), m_gh.busy() ? textSecondary() : accent(), !m_gh.busy());
            button->setObjectName(QStringLiteral("createPullRequest"));
            connect(button, &QPushButton::clicked, this, &PanelReviewTab::createPullRequest);
            create = button;
        }
        return notice("noPR", "checklist", "shell.review.noPR.title", "shell.review.noPR.body", create);
    }
    m_area = QStringLiteral("pullRequest");
    const GhPullRequest pr = review.pullRequest;
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("pullRequest"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *state = new QHBoxLayout;
    state->setSpacing(6);
    // Starts with the values for an open pull request; the other states override both the colour
    // and the text key.
    QColor dot = green();
    const char *stateKey = "shell.review.state.open";
    switch (pr.state) {
    case GhPullRequestState::open: break;
    case GhPullRequestState::draft: dot = textMuted(); stateKey = "shell.review.state.draft"; break;
    case GhPullRequestState::merged: dot = info(); stateKey = "shell.review.state.merged"; break;
    case GhPullRequestState::closed: dot = red(); stateKey = "shell.review.state.closed"; break;
    }
    state->addWidget(new Dot(dot));
    state->addWidget(label(QStringLiteral("#%1").arg(pr.number), monoFont(), textSecondary()));
    state->addWidget(label(L(stateKey), captionFont(), textSecondary()));
    state->addStretch(1);
    column->addLayout(state);
    auto *title = label(pr.title, headlineFont(), textPrimary(), true);
    // Limits the wrapped title to two lines plus 2 pixels of slack: a line spacing of 20 gives 42.
    // Longer titles are cut off.
    title->setMaximumHeight(QFontMetrics(headlineFont()).lineSpacing() * 2 + 2);
    column->addWidget(title);
    auto *open = plainButton(L("shell.review.openInBrowser"), accent());
    // Captured by value because the handler runs long after the local pr is gone.
    const QString url = pr.url;
    connect(open, &QPushButton::clicked, this, [url] { openPullRequest(url); });
    column->addWidget(open);
    column->addStretch(1);
    return card;
}

// Checks project, merge source and branch again, because it is public and the snapshot may have
// changed since the button was built. The title comes from the commit subjects and the branch
// name, the body from the subjects.
void PanelReviewTab::createPullRequest()
{
    if (!m_project || !m_merge)
        return;
    const std::optional<MergeSnapshot> snapshot = m_merge->snapshot();
    if (!snapshot || !snapshot->branch)
        return;
    m_gh.createPullRequest(m_project->path, Merge::prTitle(snapshot->subjects, *snapshot->branch),
                           Merge::prBody(snapshot->subjects, std::nullopt));
}

// Requires a valid strict parse, a host and one of the two web schemes. A file address fails on
// its scheme, and a bare "pull/7" has neither scheme nor host.
bool PanelReviewTab::isWebAddress(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

// False means either that the address was refused or that the desktop could not open it. The
// address is parsed in the same strict mode as in the check, so what is opened is what was
// checked.
bool PanelReviewTab::openPullRequest(const QString &url)
{
    // The address comes from gh's output: anything but a web page could start another program.
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void PanelReviewTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // This block lives as long as the tab and rebuild() only switches to it, so its texts are
        // replaced here; everything on the page is translated again by being rebuilt.
        m_noProject->setTexts(L("shell.files.empty.title"), L("shell.files.empty.body"));
        rebuild();
    }
}

} // namespace kavrit
