/*
 * Moves a queued prompt into a new chat session, either beside the current one or in a freshly
 * created worktree. The button opens a popover with one card for each choice, and clicks and
 * shortcuts end in the same two methods, which both go through QueueFork::fork. Each showing
 * starts an asynchronous reading of the repository, and the isolated choice has no plan until that
 * arrives. The flags m_working and m_done keep a prompt from being forked twice, and refresh
 * derives the visible state of the widgets from them, the plan and the service's current step.
 */
#include "app/views/chat/prose/QueueFork.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/base/WhenReady.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/chat/prose/ChatProseLayout.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/worktrees/WorktreeRow.h"
#include "core/transcripts/ChatTimeline.h"
#include "core/workspace/ShellLayout.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace kavrit {
namespace QueueFork {

QString currentBranch(const AppStore &store, const QUuid &projectID)
{
    // The second member of the active worktree is its branch. Without an active worktree the map
    // lookup decides, and it yields an empty string for a project it doesn't hold.
    if (const auto worktree = store.activeWorktree(projectID))
        return worktree->second;
    return store.gitBranches().value(projectID);
}

std::optional<WorktreePlan> plan(const QString &preview, const std::optional<WorktreeService::PlanContext> &context)
{
    QString task = preview.trimmed();
    // The first 80 characters as the reader counts them.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, task);
    // The cut is a position in UTF-16 units while n counts graphemes, so an emoji built from
    // several units counts once and is never split. A preview of 9 plain letters ends the loop at
    // 9 and is left whole.
    qsizetype cut = 0;
    for (int n = 0; n < 80 && cut < task.size(); ++n) {
        const qsizetype next = graphemes.toNextBoundary();
        // toNextBoundary returns -1 when there is no further boundary; taking the full size then
        // also ends the loop.
        cut = next < 0 ? task.size() : next;
    }
    task.truncate(cut);
    // Text of nothing but white space is empty after trimming, so it gets no plan even when the
    // context has been read.
    if (task.isEmpty() || !context)
        return std::nullopt;
    return Worktree::plan(task, context->repositoryPath, context->baseBranch, context->entries, context->sizes,
                          context->branches, {3000}, context->takenPorts, std::nullopt, 2 * 1024 * 1024,
                          context->takenFolders);
}

SessionController *fork(AppStore &store, const Request &request, const std::optional<AppStore::Worktree> &worktree)
{
    // A prompt that yields no title falls back to the general chat label, so the session is always
    // opened with one of the two.
    const QString title = ChatTabTitle::title(request.prompt, true).value_or(L("shell.tab.chat"));
    SessionController *session = store.openChatInPane(request.kind, request.spec, title, worktree, request.project);
    // Leaving here skips the usage record and onForked, so the caller is not told to drop a prompt
    // that no session received.
    if (!session)
        return nullptr;
    session->submitPrompt(request.prompt, request.model);
    recordFeatureUse(worktree ? QStringLiteral("queue_fork_branch") : QStringLiteral("queue_fork_pane"));
    // This comes after submitPrompt because the caller answers by taking the prompt out of its
    // queue. It may also run code that removes the widgets which started the fork, so callers must
    // expect that on return.
    if (request.onForked)
        request.onForked();
    return session;
}

} // namespace QueueFork

namespace {

// Builds the text labels of the popover. Wrapping is on by default, and callers that need a single
// line turn it off afterwards.
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // The design's points are screen pixels, as everywhere in the theme.
    l->setFont(ThemePalette::font(points, weight));
    setTextColour(l, color);
    // Inside a card the label would take the button's text role.
    l->setForegroundRole(QPalette::WindowText);
    l->setWordWrap(true);
    return l;
}

// A card that is one big plain button.
class ForkCard : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The card is as large as what it holds.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // Needs an installed layout, unlike sizeHint, which has a fallback. Check hasHeightForWidth
    // first, as it is false without a layout.
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // The base class is not called, so the style draws no bevel, and the labels paint themselves
    // on top as child widgets.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path. Moving each edge in by half a pixel puts
        // the stroke on whole pixels: a card 300 wide is outlined from 0.5 to 299.5, which covers
        // exactly 0 to 300.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(ChatProseColors::white(0.07), 1));
        painter.setBrush(ChatProseColors::white(0.055));
        painter.drawRoundedRect(r, ShellRadius::panel, ShellRadius::panel);
    }
};

} // namespace

QueueForkPopover::QueueForkPopover(QueueForkServices services, QueueFork::Request request, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_services(std::move(services)), m_request(std::move(request))
{
    setObjectName(QStringLiteral("queueForkPopover"));
    // With the width fixed, wrapped text can only change the height, which refresh adjusts while
    // the popover is visible.
    setFixedWidth(340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    column->setSpacing(ShellSpace::l);

    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    header->addWidget(label(L("shell.chat.queue.fork.title"), 13.5, QFont::DemiBold, ChatProseColors::textPrimary(), this));
    header->addWidget(
        label(L("shell.chat.queue.fork.subtitle"), 11.5, QFont::Normal, ChatProseColors::textSecondary(), this));
    column->addLayout(header);

    QLabel *preview = label(m_request.preview, 11.5, QFont::Normal, ChatProseColors::textPrimary(), this);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Caps the preview at two lines plus 16 pixels, so a long prompt can't stretch the popover. A
    // line spacing of 15 gives 46.
    preview->setMaximumHeight(preview->fontMetrics().lineSpacing() * 2 + 16);
    preview->setContentsMargins(ShellSpace::m, ShellSpace::m, ShellSpace::m, ShellSpace::m);
    preview->setStyleSheet(QStringLiteral("background: rgba(255,255,255,14); border-radius: 8px;"));
    column->addWidget(preview);

    auto *cards = new QVBoxLayout;
    cards->setSpacing(ShellSpace::m);
    // card() always writes through its output pointers, so the first card needs somewhere to put
    // them. They aren't kept, because refresh switches the key and spinner of the isolated card
    // only; the widgets themselves belong to the card.
    QLabel *unusedKey = nullptr;
    SmallSpinner *unusedSpinner = nullptr;
    m_alongside = card(QStringLiteral("rectangle.split.2x1"), L("shell.chat.queue.fork.here.title"),
                       L("shell.chat.queue.fork.here.body"), QStringLiteral("1"), &m_alongsideDetail, &unusedKey,
                       &unusedSpinner);
    m_isolated = card(QStringLiteral("arrow.triangle.branch"), L("shell.chat.queue.fork.isolated.title"),
                      L("shell.chat.queue.fork.isolated.body"), QStringLiteral("2"), &m_isolatedDetail, &m_isolatedKey,
                      &m_isolatedSpinner);
    // Dimmed while a worktree is being made; the busy card keeps its full colour.
    m_alongside->setGraphicsEffect(new QGraphicsOpacityEffect(m_alongside));
    cards->addWidget(m_alongside);
    cards->addWidget(m_isolated);
    column->addLayout(cards);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("status"));
    auto *status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_statusSpinner = new SmallSpinner(10, m_status);
    status->addWidget(m_statusSpinner, 0, Qt::AlignVCenter);
    m_statusText = label(QString(), 11, QFont::Normal, ChatProseColors::textSecondary(), m_status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    // At most two lines: git's message can run longer.
    m_statusText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_statusText->setMaximumHeight(m_statusText->fontMetrics().lineSpacing() * 2);
    status->addWidget(m_statusText, 1, Qt::AlignVCenter);
    column->addWidget(m_status);

    // The shortcuts call the fork methods directly and not through the cards, so those methods
    // have to check the state themselves.
    connect(new QShortcut(Shortcuts::key(QStringLiteral("fork.alongside")), this), &QShortcut::activated, this,
            &QueueForkPopover::forkAlongside);
    connect(new QShortcut(Shortcuts::key(QStringLiteral("fork.isolated")), this), &QShortcut::activated, this,
            &QueueForkPopover::forkIsolated);
    if (AppStore *store = m_services.store) {
        connect(store, &AppStore::gitBranchesChanged, this, &QueueForkPopover::refresh);
        connect(store, &AppStore::surfacesChanged, this, &QueueForkPopover::refresh);
    }
    if (WorktreeService *worktrees = m_services.worktrees)
        connect(worktrees, &WorktreeService::stepChanged, this, [this](const QUuid &projectID) {
            // The service reports steps for every project, and only those of this request's
            // project concern the popover.
            if (projectID == m_request.project.id)
                refresh();
        });
    // Runs last because refresh uses the cards, the opacity effect and the status row without null
    // checks.
    refresh();
}

// Builds one card and hands back the three parts that vary. The key does more than name the card:
// "1" selects the alongside shortcut and action, and any other value selects the isolated ones.
QPushButton *QueueForkPopover::card(const QString &symbol, const QString &title, const QString &body,
                                    const QString &key, QLabel **detail, QLabel **keyCap, SmallSpinner **spinner)
{
    auto *button = new ForkCard(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The body text wraps, so the card's height depends on its width, and the size policy has to
    // say so for the column layout to ask.
    policy.setHeightForWidth(true);
    button->setSizePolicy(policy);
    button->setObjectName(QStringLiteral("card") + key);
    button->setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(button);
    column->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    column->setSpacing(ShellSpace::s);
    auto *row = new QHBoxLayout;
    row->setSpacing(7);
    auto *icon = label(platform::SymbolGlyphs::materialName(symbol), 11, QFont::DemiBold, ChatProseColors::accent(), button);
    // label() sets a text font, which is replaced here because the symbol's name only turns into
    // its glyph in the symbol font.
    icon->setFont(platform::SymbolGlyphs::font(14));
    row->addWidget(icon);
    QLabel *titleLabel = label(title, 12.5, QFont::DemiBold, ChatProseColors::textPrimary(), button);
    titleLabel->setWordWrap(false);
    row->addWidget(titleLabel, 1);
    QColor keyColor = ChatProseColors::textSecondary();
    keyColor.setAlphaF(0.7f);
    const QString action = key == QLatin1String("1") ? QStringLiteral("fork.alongside") : QStringLiteral("fork.isolated");
    *keyCap = label(Shortcuts::caption(action), 10, QFont::Normal, keyColor, button);
    (*keyCap)->setObjectName(QStringLiteral("keyCap"));
    (*keyCap)->setWordWrap(false);
    row->addWidget(*keyCap);
    *spinner = new SmallSpinner(10, button);
    (*spinner)->hide();
    row->addWidget(*spinner, 0, Qt::AlignVCenter);
    column->addLayout(row);
    *detail = label(QString(), 10.5, QFont::Normal, ChatProseColors::accent(), button);
    (*detail)->setObjectName(QStringLiteral("detail"));
    (*detail)->setWordWrap(false);
    (*detail)->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    (*detail)->setContentsMargins(ShellSpace::s, ShellSpace::xxs, ShellSpace::s, ShellSpace::xxs);
    (*detail)->setStyleSheet(QStringLiteral("background: rgba(209,254,23,31); border-radius: 5px;"));
    column->addWidget(*detail);
    column->addWidget(label(body, 11, QFont::Normal, ChatProseColors::textSecondary(), button));
    // Lets clicks on the labels fall through to the button beneath. It has to come after the last
    // child is added, since a widget created later would swallow the clicks on its area.
    for (QWidget *child : button->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QPushButton::clicked, this,
            key == QLatin1String("1") ? &QueueForkPopover::forkAlongside : &QueueForkPopover::forkIsolated);
    return button;
}

void QueueForkPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    loadContext();
}

void QueueForkPopover::loadContext()
{
    // Each showing reads the repository again; until then the isolated card waits.
    m_context.reset();
    // Numbers this reading so that a late answer can be recognised. If the popover is shown again
    // while reading 1 is pending, m_loads becomes 2 and the answer to reading 1 is dropped, even
    // if it arrives last.
    const int load = ++m_loads;
    // The context has just been cleared, so this disables the isolated card and shows its pending
    // text until the reading is in.
    refresh();
    if (!m_services.worktrees)
        return;
    // Ports of the servers now listed go into the reading, and from there into the worktree plan
    // as taken.
    QSet<qint64> takenPorts;
    if (ServerMonitor *servers = m_services.servers)
        for (const LocalServer &server : servers->servers())
            takenPorts.insert(server.port);
    whenReady(m_services.worktrees->planContext(m_request.project, takenPorts), this,
              [this, load](const WorktreeService::PlanContext &context) {
                  if (load != m_loads)
                      return;
                  m_context = context;
                  refresh();
              });
}

// Brings the widgets in line with the current state. It changes no state of the fork itself, so
// any signal or step may call it as often as needed.
void QueueForkPopover::refresh()
{
    const QString branch = m_services.store ? QueueFork::currentBranch(*m_services.store, m_request.project.id) : QString();
    // A single space stands in for an unknown branch, so the label's text is never empty.
    m_alongsideDetail->setText(branch.isEmpty() ? QStringLiteral(" ") : branch);
    // The plan is computed afresh from the preview and the context, so it is empty until the
    // reading arrives and stays empty for a blank preview.
    const auto isolated = plan();
    m_isolatedDetail->setText(isolated ? isolated->branch : L("shell.chat.queue.fork.isolated.pending"));
    const bool canIsolate = isolated && m_services.worktrees && m_services.store;
    m_alongside->setEnabled(!m_working);
    m_isolated->setEnabled(!m_working && canIsolate);
    m_isolated->setCursor(m_isolated->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_alongside->setCursor(m_alongside->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The cast relies on the constructor having given this card an opacity effect; replacing or
    // removing that effect breaks this line.
    static_cast<QGraphicsOpacityEffect *>(m_alongside->graphicsEffect())->setOpacity(m_working ? 0.5 : 1.0);
    m_isolatedKey->setVisible(!m_working);
    m_isolatedSpinner->setVisible(m_working);

    const auto step = m_services.worktrees ? m_services.worktrees->step(m_request.project.id) : std::nullopt;
    const bool failed = step && step->kind == WorktreeService::Step::Kind::failed;
    // The row needs a step to show, and then only while this popover works or when the last step
    // failed. A step that is neither stays hidden, for example one left by a creation started
    // elsewhere.
    m_status->setVisible(step && (m_working || failed));
    m_statusSpinner->setVisible(m_working);
    if (step) {
        m_statusText->setText(step->label());
        // A failure says why; git's own words are under the pointer.
        m_statusText->setToolTip(step->detail);
        setTextColour(m_statusText, failed ? ThemePalette::red() : ChatProseColors::textSecondary());
    }
    // Skipped while hidden, as in the constructor's call, when there is no shown window to fit to
    // its contents.
    if (isVisible())
        adjustSize();
}

void QueueForkPopover::forkAlongside()
{
    if (m_done || m_working || !m_services.store)
        return;
    // Set before the fork and not after, so that a second click or shortcut arriving during the
    // call finds the prompt already taken. A failed fork clears it again, and the user can retry.
    m_done = true;
    if (!QueueFork::fork(*m_services.store, m_request, std::nullopt)) {
        m_done = false;
        return;
    }
    close();
}

void QueueForkPopover::forkIsolated()
{
    if (m_done || m_working || !m_services.store || !m_services.worktrees)
        return;
    // The shortcut gets here even when the card is disabled, so a missing plan has to be caught
    // before anything is marked as working.
    const auto isolated = plan();
    if (!isolated)
        return;
    // The flag and the hold both come before create, so the prompt is already held, and both cards
    // disabled, when the creation starts.
    m_working = true;
    if (m_request.onHold)
        m_request.onHold(true);
    refresh();
    // The creation goes on when the popover closes (or its queue row goes): the fork it ends
    // with works from copies, bound to the service rather than to this popover.
    const QPointer<QueueForkPopover> self(this);
    // The store is held by a guarded pointer, as it may be gone when the worktree is ready. The
    // request and branch are plain copies, which stay valid without the popover.
    const QPointer<AppStore> store = m_services.store;
    const QueueFork::Request request = m_request;
    const QString branch = isolated->branch;
    whenReady(m_services.worktrees->create(*isolated, m_request.project), m_services.worktrees.data(),
              [self, store, request, branch](const std::optional<QString> &path) {
                  if (self)
                      self->m_working = false;
                  bool forked = false;
                  // An empty path means the worktree wasn't created. A missing popover is no
                  // obstacle, but a missing store is, since no session can be opened without it.
                  if (path && store && (!self || !self->m_done)) {
                      forked = QueueFork::fork(*store, request, AppStore::Worktree{*path, branch}) != nullptr;
                      if (self)
                          self->m_done = forked;
                  }
                  // The hold is lifted only after a failure, so the prompt is free to be sent from
                  // the queue again. After a success, onForked has already told the caller to take
                  // it out.
                  if (!forked && request.onHold)
                      request.onHold(false);
                  // self is tested again because the callbacks run by the fork may have destroyed
                  // the popover in the meantime.
                  if (forked && self)
                      self->close();
                  else if (self)
                      self->refresh();
              });
}

QueueForkButton::QueueForkButton(QueueForkServices services, QueueFork::Request request, QWidget *parent)
    : QToolButton(parent), m_services(std::move(services)), m_request(std::move(request))
{
    setFixedSize(22, 22);
    setToolTip(L("shell.chat.queue.fork"));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &QueueForkButton::showPopover);
}

// Creates the popover at the first click and reuses it for as long as it exists. An isolated fork
// still running therefore shows as working when the popover is opened again, where a new popover
// would offer the prompt a second time.
void QueueForkButton::showPopover()
{
    if (!m_popover) {
        m_popover = new QueueForkPopover(m_services, m_request, this);
        // Repaints once the popover is gone, so the button doesn't keep its active look.
        connect(m_popover, &QObject::destroyed, this, [this] { update(); });
    }
    popUpBy(m_popover, this);
    update();
}

void QueueForkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The popover's visibility decides, not its existence, because a closed popover can live on
    // for the next click.
    const bool active = m_popover && m_popover->isVisible();
    if (active || underMouse()) {
        painter.setPen(Qt::NoPen);
        // An open popover gets the stronger fill, also while the pointer is over the button.
        painter.setBrush(ChatProseColors::white(active ? 0.12 : 0.07));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    platform::SymbolGlyphs::paint(painter, QRectF(rect()), QStringLiteral("rectangle.split.2x1"),
                        active ? ChatProseColors::accent() : ChatProseColors::textSecondary(), 13);
}

} // namespace kavrit
