/*
 * Shows one chat tab: the thread, the requests that wait on the user, a failure line and the
 * composer, over a session looked up in the store. The session runs the turns; the view reads it
 * and asks. refresh() finds the session through the surface's saved payload and hands it to
 * bindSession(), whose connections then keep the thread, cards and composer current. Messages
 * leave through send(), which starts a session when there is none, and selectModel() may replace
 * the session with another agent's while the tab stays.
 */
#include "app/views/chat/ChatSurfaceView.h"

#include "app/services/chat/surface/ChatFileOpening.h"
#include "app/services/chat/surface/ProjectFileTree.h"

#include "app/services/agents/AgentConfigService.h"
#include "app/services/agents/CustomAgentStore.h"
#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/SessionText.h"
#include "app/services/chat/ChatEngine.h"
#include "app/services/chat/surface/ChatLabels.h"
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/views/chat/composer/AttachmentChip.h"
#include "app/views/chat/ChatCards.h"
#include "app/views/chat/ChatBypassCard.h"
#include "app/views/chat/ChatServersCard.h"
#include "app/views/chat/ChatSurfaceKit.h"
#include "app/views/chat/ModelPicker.h"
#include "app/views/chat/SessionChips.h"
#include "app/views/chat/thread/ApprovalCards.h"
#include "app/views/chat/thread/ChatThreadView.h"
#include "app/services/chrome/Theme.h"
#include "app/services/cost/CostService.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/kit/KitBlocks.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/usage/QuotaService.h"
#include "core/cost/AgentCost.h"
#include "core/chat/ChatPlan.h"
#include "core/chat/ChatQuestion.h"
#include "core/chat/InstalledModels.h"
#include "core/chatthread/ChatThreadModel.h"
#include "core/git/FileTree.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/transcripts/ChatTimeline.h"
#include "core/transcripts/ConversationHandoff.h"
#include "core/base/WorkspaceJson.h"
#include "core/workspace/ShellLayout.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QSettings>
#include <QStackedLayout>
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kavrit {
namespace {

namespace T = ThemePalette;

// The limit given to the transcript reader when a conversation is handed to another agent.
// Thinking entries are removed after the read, so fewer may be passed on.
constexpr int handoffEntryLimit = 120;
constexpr int archivedEntryLimit = 200;
// In pixels. The cards and the failure line keep to this width; the plain approvals get 48 more.
constexpr int threadColumnWidth = 680;

// An unknown word gives nothing rather than a default provider. Both readers below then return an
// empty result without opening the file.
std::optional<TranscriptFeed::Provider> providerOf(const QString &word)
{
    if (word == QStringLiteral("claude"))
        return TranscriptFeed::Provider::claude;
    if (word == QStringLiteral("codex"))
        return TranscriptFeed::Provider::codex;
    if (word == QStringLiteral("gemini"))
        return TranscriptFeed::Provider::gemini;
    return std::nullopt;
}

// A transcript's lines; none when it cannot be read.
QStringList transcriptLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty parts are kept, so a file that ends in a newline yields an empty last line, which the
    // transcript parsers receive too.
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

std::vector<TranscriptFeed::Entry> readEntries(const QString &path, const QString &providerWord, int limit)
{
    const auto provider = providerOf(providerWord);
    return provider ? TranscriptFeed::entries(transcriptLines(path), *provider, limit) : std::vector<TranscriptFeed::Entry>{};
}

// A transcript the chat went through before, with its calls, so they read as they ended.
ChatThread::Snapshot readArchived(const QString &path, const QString &providerWord, int limit)
{
    const auto provider = providerOf(providerWord);
    return provider ? ChatThread::read(transcriptLines(path), *provider, limit) : ChatThread::Snapshot{};
}

// The label is a translation key and is looked up here; the value is shown as passed, so callers
// translate it themselves where that is needed.
QString switchedNote(const char *labelKey, const QString &value)
{
    return L10n::format(L("shell.chat.local.switched"), {L(labelKey), value});
}

// US dollars in the interface language's locale; a cent's fraction shows as "<" a cent.
QString costText(double dollars)
{
    return AgentCost::format(dollars, AppLanguages::locale(L10n::shared().language()));
}

} // namespace

// Builds both pages and their widgets once, then connects them. Nothing session-dependent is
// filled in along the way: that is left to the refresh() at the end, which runs again whenever the
// selection, the store's surfaces or sessions, the agents or the models change.
ChatSurfaceView::ChatSurfaceView(const ChatSurfaceServices &services, const Project &project, const QUuid &surfaceID,
                                 QWidget *parent)
    : QWidget(parent), m_services(services), m_project(project), m_surfaceID(surfaceID)
{
    setObjectName(QStringLiteral("chatSurface"));
    // The state store has to be there, as it is dereferenced at once. The store, agents, config,
    // quota and cost services may be null, and the code below allows for that.
    Q_ASSERT(services.states);
    const ChatSurfaceStateStore::Surface pair = services.states->surface(surfaceID);
    m_selection = pair.selection;
    m_composerState = pair.composer;

    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::inset());
    setPalette(palette);
    setAcceptDrops(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The stack holds the page for a missing agent and the chat page; refresh() picks the one to
    // show.
    m_pages = new QStackedLayout;
    root->addLayout(m_pages);

    auto *checkTools = new QToolButton;
    checkTools->setText(L("shell.review.checkTools"));
    checkTools->setAutoRaise(true);
    checkTools->setCursor(Qt::PointingHandCursor);
    checkTools->setFont(T::font(12.5));
    checkTools->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(ChatSurfaceKit::css(T::accent())));
    connect(checkTools, &QToolButton::clicked, this, &ChatSurfaceView::checkTools);
    auto *noAgent = new EmptyStateBlock(QStringLiteral("person.crop.circle.badge.exclamationmark"), L("shell.chat.noAgent.title"),
                                        L("shell.chat.noAgent.body"), 380, checkTools);
    noAgent->setTextKeys("shell.chat.noAgent.title", "shell.chat.noAgent.body");
    m_noAgentPage = noAgent;
    m_pages->addWidget(m_noAgentPage);

    m_chatPage = new QWidget;
    auto *column = new QVBoxLayout(m_chatPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *empty = new EmptyStateBlock(QStringLiteral("bubble.left.and.bubble.right"), L("shell.chat.empty.title"),
                                      L("shell.chat.empty.body"), 380);
    empty->setTextKeys("shell.chat.empty.title", "shell.chat.empty.body");
    m_emptyState = empty;
    column->addWidget(m_emptyState, 1);
    m_thread = new ChatThreadView(m_chatPage);
    // Makes this view the thread's card factory: makePlanCard() and makeQuestionCard() build the
    // cards that sit inside messages.
    m_thread->setMessageCards(this);
    column->addWidget(m_thread, 1);
    // One ground under the thread, the cards and the chips, so no seam shows between them.
    palette.setColor(QPalette::Window, m_thread->palette().color(QPalette::Window));
    setPalette(palette);

    // The cards and the permission requests share one area under the thread, centred on the
    // thread's column; it scrolls once it would take more than half the surface.
    m_requests = new QScrollArea(m_chatPage);
    m_requests->setObjectName(QStringLiteral("chatRequests"));
    m_requests->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. Its height plays no part here: fitRequests() fixes
    // the height of the scroll area itself.
    m_requests->setWidgetResizable(true);
    m_requests->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_requests->viewport()->setAutoFillBackground(false);
    auto *requests = new QWidget;
    requests->setAutoFillBackground(false);
    auto *requestsColumn = new QVBoxLayout(requests);
    requestsColumn->setContentsMargins(0, 0, 0, 0);
    requestsColumn->setSpacing(0);
    m_cardsBox = new QWidget(requests);
    auto *cardsRow = new QHBoxLayout(m_cardsBox);
    cardsRow->setContentsMargins(ShellSpace::xl, ShellSpace::xs, ShellSpace::xl, ShellSpace::m);
    auto *cardsColumn = new QWidget(m_cardsBox);
    cardsColumn->setMaximumWidth(threadColumnWidth);
    m_cardsLayout = new QVBoxLayout(cardsColumn);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(ShellSpace::m);
    cardsRow->addWidget(cardsColumn);
    requestsColumn->addWidget(m_cardsBox);
    auto *approvalsRow = new QHBoxLayout;
    approvalsRow->setContentsMargins(0, 0, 0, 0);
    approvalsRow->addStretch(1);
    m_approvals = new ChatApprovalsView(requests);
    m_approvals->setMaximumWidth(threadColumnWidth + 48);
    m_approvals->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A stretch of 100 against 1 on either side gives the approvals nearly the whole width until
    // they reach their maximum; what is left over is then split evenly, which centres them.
    approvalsRow->addWidget(m_approvals, 100);
    approvalsRow->addStretch(1);
    requestsColumn->addLayout(approvalsRow);
    m_requests->setWidget(requests);
    // The content gets a LayoutRequest when a card inside it grows or shrinks. eventFilter()
    // watches for that and has the area's height worked out again.
    requests->installEventFilter(this);
    column->addWidget(m_requests);

    // A failed start or turn: the agent's own words and a retry of the prompt.
    m_failureBox = new QWidget(m_chatPage);
    m_failureBox->setObjectName(QStringLiteral("chatFailure"));
    auto *failureRow = new QHBoxLayout(m_failureBox);
    failureRow->setContentsMargins(16, 4, 16, 4);
    m_failureStrip = new InlineErrorStrip(QString(), QString(), m_failureBox);
    m_failureStrip->setMaximumWidth(threadColumnWidth);
    failureRow->addStretch(1);
    failureRow->addWidget(m_failureStrip, 100);
    m_failureRetry = new QToolButton(m_failureBox);
    m_failureRetry->setObjectName(QStringLiteral("chatFailureRetry"));
    m_failureRetry->setText(L("shell.chat.retry"));
    m_failureRetry->setAutoRaise(true);
    m_failureRetry->setCursor(Qt::PointingHandCursor);
    m_failureRetry->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(ChatSurfaceKit::css(T::accent())));
    // refreshFailure() decides which prompt this resends and stores it in m_failurePrompt. Both
    // are tested at click time, so a click with no session or no prompt does nothing.
    connect(m_failureRetry, &QToolButton::clicked, this, [this] {
        if (m_boundSession && m_failurePrompt)
            m_boundSession->retryPrompt(*m_failurePrompt);
    });
    failureRow->addWidget(m_failureRetry);
    // A folder that is gone: nothing to retry there. Its words in full, wrapped, as a terminal
    // shows them, and what is left to do.
    m_goneText = new QLabel(m_failureBox);
    m_goneText->setObjectName(QStringLiteral("chatFolderGone"));
    m_goneText->setWordWrap(true);
    m_goneText->setMaximumWidth(threadColumnWidth);
    m_goneText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_goneText->setFont(T::captionFont());
    m_goneText->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; padding: 6px 10px; }")
                                  .arg(ChatSurfaceKit::css(T::textPrimary()),
                                       ChatSurfaceKit::css(T::withOpacity(T::danger(), 0.1))));
    failureRow->addWidget(m_goneText, 100);
    m_goneClose = new QToolButton(m_failureBox);
    m_goneClose->setObjectName(QStringLiteral("chatFolderGoneClose"));
    m_goneClose->setAutoRaise(true);
    m_goneClose->setCursor(Qt::PointingHandCursor);
    m_goneClose->setStyleSheet(m_failureRetry->styleSheet());
    // The view does not close itself; it asks the store to close its surface.
    connect(m_goneClose, &QToolButton::clicked, this, [this] {
        if (m_services.store)
            m_services.store->requestCloseSurface(m_surfaceID, m_project);
    });
    failureRow->addWidget(m_goneClose);
    failureRow->addStretch(1);
    m_failureBox->hide();
    column->addWidget(m_failureBox);

    // Holds the chips until a composer bar arrives. setComposer() then moves them into the bar and
    // hides this row.
    m_chipRow = new QWidget(m_chatPage);
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(ShellSpace::xl, ShellSpace::s, ShellSpace::xl, ShellSpace::s);
    chips->setSpacing(ShellSpace::s);
    m_modelChip = new ChatModelPickerChip(m_chipRow);
    m_modelChip->setPopoverBounds(this);
    connect(m_modelChip, &ChatModelPickerChip::selected, this, &ChatSurfaceView::selectModel);
    connect(m_modelChip, &ChatModelPickerChip::connectRequested, this, &ChatSurfaceView::connectAgent);
    chips->addWidget(m_modelChip);
    m_sessionChips = new SessionChips(services.config, m_chipRow);
    chips->addWidget(m_sessionChips);
    chips->addStretch();
    m_contextStrip = new ContextStrip(m_chipRow);
    chips->addWidget(m_contextStrip);
    column->addWidget(m_chipRow);

    // Shows the attached files until there is a composer bar. setComposer() deletes it, so the
    // pointer can be null later and has to be tested before use.
    m_attachments = new AttachmentsRow(m_composerState.get(), m_chatPage);
    column->addWidget(m_attachments);

    // Stays empty until setComposer() puts the bar in it.
    auto *slot = new QWidget(m_chatPage);
    slot->setObjectName(QStringLiteral("composerSlot"));
    m_composerSlot = new QVBoxLayout(slot);
    m_composerSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot);
    m_pages->addWidget(m_chatPage);

    // After each snapshot the thread's user messages go back to the session, so it can match them
    // with the prompts it still counts as pending. The hand-off wrapping is removed first, since
    // send() may have put earlier conversation around what the user typed.
    connect(m_thread, &ChatThreadView::snapshotApplied, this, [this] {
        if (!m_boundSession)
            return;
        std::vector<ChatSurface::UserMessage> messages;
        for (const auto &entry : m_thread->snapshot().entries)
            if (entry.role == TranscriptFeed::Role::user)
                messages.push_back({ConversationHandoff::visibleRequest(entry.text).trimmed(), entry.at});
        m_boundSession->reconcileChatPrompts(messages);
        // A failure restored with the session retries the thread's last prompt.
        refreshFailure();
    });
    // File chips and the tool rows' "Open in editor" / "Review changes".
    connect(m_thread, &ChatThreadView::openFileRequested, this, [this](const QString &path) {
        const auto url = ChatFileOpening::fileURL(path, m_project.path);
        if (!url)
            return;
        if (!m_services.store) {
            ChatFileOpening::open(path, m_project.path);
            return;
        }
        // A file of the project opens as an editor tab, by its path inside the project.
        const QString file = url->toLocalFile();
        // For a project at /p, the file /p/src/a.cpp gives "src/a.cpp" and opens by that path,
        // while /q/b.cpp gives "../q/b.cpp" and opens by its absolute path. The slash in the test
        // matters: a project file named "..notes" still counts as inside.
        const QString relative = QDir(m_project.path).relativeFilePath(file);
        const bool inside = !relative.startsWith(QLatin1String("../")) && relative != QLatin1String("..");
        m_services.store->openFile(inside ? relative : file, QFileInfo(file).fileName(), m_project, false);
    });
    // A changed file opens as a diff tab, in the checkout this chat works in.
    connect(m_thread, &ChatThreadView::reviewFileRequested, this, [this](const QString &path) {
        if (!m_services.store) {
            ChatFileOpening::open(path, m_project.path);
            return;
        }
        const auto active = m_services.store->activeSurface(m_project.id);
        const QString folder = active && active->worktreePath ? *active->worktreePath : m_project.path;
        // An absolute path is made relative to the checkout, and one that is already relative is
        // left alone. The tab is titled with the last part, so "src/a.cpp" is titled "a.cpp".
        const QString relative = QDir::isAbsolutePath(path) ? QDir(folder).relativeFilePath(path) : path;
        m_services.store->openSurface(SurfaceKind::diff, relative.section(u'/', -1), relative, m_project, true);
    });
    // Both retries resend through the session: a prompt that never arrived, and one whose
    // turn ended in the agent's error.
    for (auto retry : {&ChatThreadView::retryFailedPromptRequested, &ChatThreadView::retryRequested})
        connect(m_thread, retry, this, [this](const QString &prompt) {
            if (m_boundSession)
                m_boundSession->retryPrompt(prompt);
        });
    // The session records the feature use of a plain answer itself.
    connect(m_approvals, &ChatApprovalsView::answerRequested, this, [this](const QString &id, bool allow, bool remember) {
        if (m_boundSession)
            m_boundSession->answerChatToolApproval(id, allow, remember);
    });
    // This is how selectMode() and selectModel() get the screen redrawn: they change the
    // selection, then call notifyChanged(), which ends in refresh().
    connect(m_selection.get(), &ChatSurfaceSelection::changed, this, &ChatSurfaceView::refresh);
    if (AppStore *store = m_services.store) {
        connect(store, &AppStore::surfacesChanged, this, &ChatSurfaceView::refresh);
        connect(store, &AppStore::sessionsChanged, this, &ChatSurfaceView::refresh);
    }
    if (m_services.agents)
        connect(m_services.agents, &CustomAgentStore::specsChanged, this, &ChatSurfaceView::refresh);
    if (m_services.config)
        connect(m_services.config, &AgentConfigService::modelsChanged, this, &ChatSurfaceView::refresh);
    // The quota windows feed nothing here but the composer's warning, so the bar alone is updated,
    // not the whole view.
    if (m_services.quota)
        connect(m_services.quota, &QuotaService::windowsChanged, this, &ChatSurfaceView::composerStateChanged);
    // Last, so that the first fill finds each widget made and each connection in place.
    refresh();
}

ChatSurfaceView::~ChatSurfaceView() = default;

void ChatSurfaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cap on the requests' height depends on the height of this view, so it is worked out
    // again after a resize.
    fitRequests();
}

bool ChatSurfaceView::eventFilter(QObject *watched, QEvent *event)
{
    // A filter sees the event before the widget does, so the new height waits for the next turn of
    // the event loop, when the content has handled its own layout request. Returning the base
    // result leaves the event to go on to the content.
    if (watched == m_requests->widget() && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &ChatSurfaceView::fitRequests);
    return QWidget::eventFilter(watched, event);
}

// As tall as the requests, up to half the surface; the thread takes the rest.
void ChatSurfaceView::fitRequests()
{
    const int wanted = m_requests->widget()->sizeHint().height();
    // In a view 600 high, content of 400 gets 300 and content of 100 gets 100. The cap does not
    // fall below 160, so a view only 240 high still allows 160 rather than 120. The outer max
    // keeps a negative size hint from reaching setFixedHeight.
    m_requests->setFixedHeight(std::max(0, std::min(wanted, std::max(160, height() / 2))));
}

void ChatSurfaceView::setToolStates(const AgentToolStates &states)
{
    // Equal states end here, as refresh() goes through the whole view, cards and thread sources
    // included.
    if (states == m_tools)
        return;
    m_tools = states;
    refresh();
}

// Moves the chips and the attachments into the bar and wires it up. It works once: a null bar, or
// a second one after the first, is ignored. The draft and files are handed over before the
// connections are made, so this first fill is not reported back to the composer state.
void ChatSurfaceView::setComposer(ChatComposerBar *bar)
{
    if (m_bar || !bar)
        return;
    m_bar = bar;
    m_composerSlot->addWidget(bar);
    // The bar shows the chips and the attached files itself.
    bar->setModelChip(m_modelChip);
    bar->setSessionChips(m_sessionChips);
    bar->setContextStrip(m_contextStrip);
    m_chipRow->hide();
    // Deleted at once and set to null, because refresh() rebuilds the row whenever the pointer is
    // not null.
    delete m_attachments;
    m_attachments = nullptr;
    bar->setProject(m_project, m_surfaceID);
    bar->setDraft(m_composerState->draft());
    bar->setAttachments(m_composerState->attachments());

    // The draft and the files travel both ways between the bar and the composer state, so text set
    // by code, such as the cleared draft in addNote(), shows in the bar as well. One of the
    // setters has to stay silent on an unchanged value, or the round trip would never end.
    connect(bar, &ChatComposerBar::draftChanged, m_composerState.get(), &ChatSurfaceComposer::setDraft);
    connect(bar, &ChatComposerBar::attachmentsChanged, m_composerState.get(), &ChatSurfaceComposer::setAttachments);
    // The bar is the context object here and for the refreshes below. Once it is destroyed these
    // connections end, and the lambdas no longer reach for m_bar.
    connect(m_composerState.get(), &ChatSurfaceComposer::draftChanged, bar, [this] { m_bar->setDraft(m_composerState->draft()); });
    connect(m_composerState.get(), &ChatSurfaceComposer::attachmentsChanged, bar,
            [this] { m_bar->setAttachments(m_composerState->attachments()); });
    // send() returns text only when the message was refused. The bar then gets that reason back
    // for the submission it has just made.
    connect(bar, &ChatComposerBar::submitted, this, [this](const ComposerSubmission &submission) {
        if (const auto refusal = send(submission.outgoing, submission.text, submission.carriesWrappers))
            m_bar->refuseSubmission(*refusal);
    });
    connect(bar, &ChatComposerBar::draftBegan, this, &ChatSurfaceView::draftBegan);
    connect(bar, &ChatComposerBar::modeSelected, this, &ChatSurfaceView::selectMode);
    connect(bar, &ChatComposerBar::stopRequested, this, &ChatSurfaceView::stop);
    // The session is looked up when the signal comes, not captured here. The handlers therefore
    // act on whichever session the chat has by then, also after a change of agent, and do nothing
    // when there is none.
    connect(bar, &ChatComposerBar::permissionModeSelected, this, [this](const QString &mode) {
        if (SessionController *s = session())
            s->setPermissionMode(mode);
    });
    connect(bar, &ChatComposerBar::effortSelected, this, [this](const QString &level) {
        if (SessionController *s = session())
            s->setEffort(level);
    });
    connect(bar, &ChatComposerBar::filesWanted, this, &ChatSurfaceView::listProjectFiles);
    // The queue is the session's: the bar only shows it and asks.
    connect(bar, &ChatComposerBar::queueSendNow, this, [this](const QUuid &id) {
        if (SessionController *s = session())
            s->sendQueuedPromptNow(id);
    });
    connect(bar, &ChatComposerBar::queueRemove, this, [this](const QUuid &id) {
        if (SessionController *s = session())
            s->removeQueuedPrompt(id);
    });
    connect(bar, &ChatComposerBar::queueHold, this, [this](const QUuid &id, bool held) {
        if (SessionController *s = session())
            s->holdQueuedPrompt(id, held);
    });
    // Editing takes the prompt out of the queue and puts its text back into the composer. If it
    // has left the queue in the meantime, nothing is returned and the composer stays as it is.
    connect(bar, &ChatComposerBar::queueEdit, this, [this](const QUuid &id) {
        if (SessionController *s = session())
            if (const auto text = s->removeQueuedPrompt(id))
                m_bar->restoreQueuedPrompt(*text);
    });
    // refresh() and the session's signals do not call the bar themselves. They emit
    // composerStateChanged, which reaches refreshComposerBar() here, so they also work while there
    // is no bar.
    connect(this, &ChatSurfaceView::composerStateChanged, bar, [this] { refreshComposerBar(); });
    if (m_services.store)
        connect(m_services.store, &AppStore::countersChanged, bar, [this] { refreshComposerBar(); });
    refreshComposerBar();
}

// Pushes the bar's full state each time instead of working out what changed, so any event may call
// it. Without a session, the values that belong to one are set to nothing, which keeps a former
// session's queue or folder from staying on show.
void ChatSurfaceView::refreshComposerBar()
{
    if (!m_bar)
        return;
    SessionController *s = session();
    m_bar->setKind(activeKind());
    m_bar->setChatMode(m_selection->mode);
    m_bar->setAgentSpec(activeSpec());
    m_bar->setHasSession(s != nullptr);
    std::vector<ComposerQueuedPrompt> queue;
    if (s)
        for (const QueuedPrompt &p : s->queuedPrompts())
            queue.push_back({p.id, p.text, p.model});
    m_bar->setQueue(queue);
    m_bar->setWorking(working());
    m_bar->setProjectFolder(s ? std::optional<QString>(s->projectPath()) : std::nullopt);
    m_bar->setPermissionMode(s ? s->permissionMode() : std::nullopt);
    // Filled for a claude session, with one list for each permission mode on offer. For other
    // kinds the empty table is still passed on.
    QHash<QString, QStringList> preApproved;
    if (s && s->kind() == SessionKind::claude)
        for (const QString &mode : ChatSurface::permissionOptions(true))
            preApproved.insert(mode, s->preApprovedByUser(mode));
    m_bar->setPreApproved(preApproved);
    m_bar->setWarning(composerWarning());
    m_bar->setDropTargeted(m_dropTargeted);
    // The commands this session's agent announced; before it has, those its kind announced last.
    if (s && !s->slashCommands().isEmpty())
        m_bar->setSlashCommands(s->slashCommands());
    else if (m_services.store)
        m_bar->setSlashCommands(m_services.store->knownSlashCommands().value(SessionKinds::toRaw(activeKind())));
}

// The mention list offers the folder's tree five levels deep; it is listed off the GUI thread.
void ChatSurfaceView::listProjectFiles(const QString &folder)
{
    // Without a bar nobody would show the result, so the listing is not started.
    if (!m_bar)
        return;
    // The view may be closed while a pool thread walks the folder. The pointer just travels with
    // the task and is first tested back on the GUI thread, where widgets are deleted; tested on
    // the pool thread, the view could vanish right after the check.
    QPointer<ChatSurfaceView> self(this);
    QThreadPool::globalInstance()->start([self, folder] {
        QList<FileNode> roots = ProjectFileTree::list(folder);
        // The result is queued to the application object, which lives on the GUI thread and does
        // not go away with this view.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, roots = std::move(roots)] {
                if (self && self->m_bar)
                    self->m_bar->setProjectFiles(roots);
            },
            Qt::QueuedConnection);
    });
}

// ---- derived values

std::optional<SurfaceMeta> ChatSurfaceView::surfaceMeta() const
{
    // Gives a copy of this surface's record, or nothing when there is no store or the project no
    // longer lists the surface. The list is searched on each call, so callers that need several
    // fields keep the result.
    if (!m_services.store)
        return std::nullopt;
    for (const SurfaceMeta &meta : m_services.store->surfaces(m_project.id))
        if (meta.id == m_surfaceID)
            return meta;
    return std::nullopt;
}

// The surface's payload is its session's ID as text. Null comes back if any link is missing: no
// store, no surface, no payload, text that is not a UUID, or a session the store does not know. A
// terminated session also counts as none, so the next message leads to startSession().
SessionController *ChatSurfaceView::session() const
{
    const auto meta = surfaceMeta();
    if (!meta || !meta->payload)
        return nullptr;
    const auto id = WorkspaceJson::uuidFromText(*meta->payload);
    if (!id)
        return nullptr;
    // The store needs no test here: surfaceMeta() finds a record only when there is one.
    SessionController *s = m_services.store->session(*id);
    return s && !s->isTerminated() ? s : nullptr;
}

// Kinds that are both able to run in a chat and ready on this machine, in the order of the tool
// table. That order matters, as activeKind() takes the first one as its default.
std::vector<SessionKind> ChatSurfaceView::readyKinds() const
{
    std::vector<SessionKind> out;
    for (const AgentTool &tool : agentTools())
        if (tool.sessionKind && ChatSurface::runsInChat(*tool.sessionKind) && m_tools.isReady(*tool.sessionKind))
            out.push_back(*tool.sessionKind);
    return out;
}

// A live session decides first, then the user's choice, then the first ready kind, and claude when
// nothing is ready. With a codex session running and claude selected, the answer is therefore
// still codex.
SessionKind ChatSurfaceView::activeKind() const
{
    if (SessionController *s = session())
        return s->kind();
    if (m_selection->kind)
        return *m_selection->kind;
    const auto ready = readyKinds();
    return ready.empty() ? SessionKind::claude : ready.front();
}

// The session's own spec wins. A session without one, or no session, falls back to the selection.
std::optional<AgentSpec> ChatSurfaceView::activeSpec() const
{
    if (SessionController *s = session(); s && s->agentSpec())
        return s->agentSpec();
    return m_selection->spec;
}

// Here the order is the other way round from activeKind(): the chosen model comes first, then the
// one the session reports, then the first in the catalogue. Nothing is returned when no model was
// chosen and there is no config service, or its list for the kind is empty and the session reports
// none.
std::optional<QString> ChatSurfaceView::activeModel() const
{
    if (m_selection->model)
        return m_selection->model;
    if (SessionController *s = session(); s && s->modelName() && m_services.config)
        return m_services.config->resolvedModel(*s->modelName(), s->kind());
    if (m_services.config) {
        const QStringList models = m_services.config->models(activeKind());
        if (!models.isEmpty())
            return models.front();
    }
    return std::nullopt;
}

std::vector<ChatModelGroup> ChatSurfaceView::modelGroups() const
{
    // The model the session runs, as the chip names it when nothing was chosen.
    std::optional<QString> reported;
    SessionController *s = session();
    if (s && s->modelName() && m_services.config)
        reported = m_services.config->resolvedModel(*s->modelName(), s->kind());
    std::vector<ChatSurface::AgentOffer> offers;
    // The reported model is added to the offer of the session's own kind alone: with a codex
    // session running, claude's offer carries none. A kind whose tool is missing is still offered,
    // marked as not connected.
    for (SessionKind kind : {SessionKind::claude, SessionKind::codex})
        offers.push_back({kind, m_services.config ? m_services.config->models(kind) : QStringList(),
                          m_tools.isInstalled(kind) && m_tools.isConnected(kind),
                          s && s->kind() == kind ? reported : std::nullopt});
    return ChatSurface::modelGroups(offers);
}

// Gathers what the warning depends on. The windows of both providers are passed together with the
// provider in use, which stays empty for kinds other than claude and codex.
ComposerWarning ChatSurfaceView::composerWarning() const
{
    const SessionKind kind = activeKind();
    std::optional<QuotaWindow::Provider> provider;
    if (kind == SessionKind::claude)
        provider = QuotaWindow::Provider::claude;
    else if (kind == SessionKind::codex)
        provider = QuotaWindow::Provider::codex;
    std::vector<QuotaWindow> windows;
    if (m_services.quota) {
        windows = m_services.quota->claudeWindows();
        const auto &codex = m_services.quota->codexWindows();
        windows.insert(windows.end(), codex.begin(), codex.end());
    }
    // An active agent spec counts as connected, whatever is known of the tool for its kind.
    const bool connected = activeSpec() ? true : m_tools.isInstalled(kind) && m_tools.isConnected(kind);
    // Read from the settings on each call, so a new ceiling counts from the next refresh of the
    // bar. Zero, the default, and negative values mean no ceiling.
    const double ceiling = QSettings().value(QStringLiteral("chat.costCeiling"), 0.0).toDouble();
    return ChatComposer::warning(windows, provider, activeModel(), connected, m_spent,
                                 ceiling > 0 ? std::optional<double>(ceiling) : std::nullopt,
                                 QDateTime::currentDateTimeUtc());
}

bool ChatSurfaceView::working() const
{
    SessionController *s = session();
    return s && s->status().value == SessionStatus::Case::working;
}

bool ChatSurfaceView::showsNoAgentPage() const
{
    return m_pages->currentWidget() == m_noAgentPage;
}

bool ChatSurfaceView::showsEmptyState() const
{
    // isVisibleTo asks whether the block would show if its page did, so the answer is right even
    // while the window itself is hidden.
    return m_pages->currentWidget() == m_chatPage && m_emptyState->isVisibleTo(m_chatPage);
}

ChatPlanCard *ChatSurfaceView::planCard(const QString &requestID) const
{
    // An unknown ID and a card of another type both give null. Cards inside messages are not found
    // this way: m_cards holds those made in refreshApprovals().
    return qobject_cast<ChatPlanCard *>(m_cards.value(requestID));
}

ChatQuestionCard *ChatSurfaceView::questionCard(const QString &requestID) const
{
    return qobject_cast<ChatQuestionCard *>(m_cards.value(requestID));
}

// ---- refreshing

void ChatSurfaceView::refresh()
{
    // Only once the probe has answered: while the CLIs are being looked for, the chat page.
    const bool noAgent = m_tools.settled() && readyKinds().empty();
    m_pages->setCurrentWidget(noAgent ? m_noAgentPage : m_chatPage);
    SessionController *s = session();
    // Binding comes before the thread, the approvals and the composer are refreshed, because these
    // read m_boundSession rather than the local pointer.
    bindSession(s);
    // A chat whose session went (closed, its workspace thrown away) still shows what was said.
    const auto meta = surfaceMeta();
    const bool said = s || (meta && meta->chatHistory && !meta->chatHistory->empty());
    m_emptyState->setVisible(!said);
    m_thread->setVisible(said);
    refreshThreadSources();
    refreshApprovals();
    m_modelChip->setState(modelGroups(), activeKind(), activeSpec(), activeModel());
    m_sessionChips->setSession(s);
    m_contextStrip->setSession(s);
    if (m_attachments)
        m_attachments->rebuild();
    emit composerStateChanged();
}

// Moves the view from one session to another. The same session again is a no-op, which lets
// refresh() call this each time without connecting twice. Null leaves the view unbound and empties
// the live parts of the thread; its archived parts come from refreshThreadSources().
void ChatSurfaceView::bindSession(SessionController *s)
{
    if (m_boundSession == s)
        return;
    // Cuts all connections from the old session to this view. That works for the lambdas below
    // because each is connected with `this` as its context; one made with another context would
    // keep firing after the switch.
    if (m_boundSession)
        m_boundSession->disconnect(this);
    m_boundSession = s;
    m_shownTranscript.reset();
    // A cost priced from the old transcript would otherwise win over the new session's own figure
    // in the agentStateChanged handler.
    m_transcriptSpent.reset();
    // Message cards are made over the bound session: the rows make theirs again.
    m_thread->setMessageCards(nullptr);
    m_thread->setMessageCards(this);
    // The cards were made for the old session, so their widgets are deleted along with the layout
    // items. Deleting an item alone would leave its widget on screen. The table is emptied first,
    // so it holds no pointer to a deleted card.
    m_cards.clear();
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!s) {
        m_thread->setTranscript(QString(), QString());
        m_thread->setLiveText({}, {});
        m_thread->setPendingPrompts({}, {});
        m_thread->setActivity({});
        refreshFailure();
        return;
    }
    // The session runs the turn; the view only reads it and asks.
    const auto showTranscript = [this] {
        if (!m_boundSession)
            return;
        const auto path = m_boundSession->transcriptPath();
        // The transcript is set again just when its path is another one; a grown file needs only
        // the reload.
        if (path != m_shownTranscript) {
            m_shownTranscript = path;
            m_thread->setTranscript(path.value_or(QString()), SessionKinds::toRaw(m_boundSession->kind()));
        }
        m_thread->reload();
    };
    const auto showPending = [this] {
        if (!m_boundSession)
            return;
        // Texts that are both pending and failed, each once and in the order they were sent. A
        // prompt sent twice and failed is listed here a single time.
        QStringList failed;
        for (const QString &text : m_boundSession->pendingPrompts())
            if (m_boundSession->failedPendingPrompts().contains(text) && !failed.contains(text))
                failed << text;
        // In a folder that is gone no retry can work: the row says why, the box below what is left.
        m_thread->setPendingPrompts(m_boundSession->pendingPrompts(), failed,
                                    m_boundSession->startedInGoneFolder() ? ChatDeliveryFailure::folderGone
                                                                         : ChatDeliveryFailure::retryable);
    };
    connect(s, &SessionController::transcriptGrew, this, showTranscript);
    // This signal covers more than the transcript, so it acts only when the path has moved. Growth
    // of the same file is handled by transcriptGrew above.
    connect(s, &SessionController::changed, this, [this] {
        if (m_boundSession && m_boundSession->transcriptPath() != m_shownTranscript) {
            m_shownTranscript = m_boundSession->transcriptPath();
            m_thread->setTranscript(m_shownTranscript.value_or(QString()), SessionKinds::toRaw(m_boundSession->kind()));
            m_thread->reload();
        }
    });
    // m_boundSession needs no test here: the signal comes from the session bound below, and its
    // connections are cut before another takes its place.
    connect(s, &SessionController::liveTextChanged, this,
            [this] { m_thread->setLiveText(m_boundSession->liveAnswer(), m_boundSession->liveReasoning()); });
    connect(s, &SessionController::promptsChanged, this, showPending);
    connect(s, &SessionController::promptsChanged, this, &ChatSurfaceView::composerStateChanged);
    connect(s, &SessionController::agentStateChanged, this, [this] {
        // The agent may have named its model, answered a request or reported its cost.
        m_spent = m_transcriptSpent.value_or(m_boundSession->spent());
        m_modelChip->setState(modelGroups(), activeKind(), activeSpec(), activeModel());
        refreshApprovals();
        refreshFailure();
    });
    connect(s, &SessionController::statusChanged, this, &ChatSurfaceView::composerStateChanged);
    connect(s, &SessionController::statusChanged, this, &ChatSurfaceView::refreshFailure);
    connect(s, &SessionController::statusChanged, this, [this] {
        using C = SessionStatus::Case;
        const C now = m_boundSession ? m_boundSession->status().value : C::ready;
        // Any status but ready and working means that the turn has ended or paused, which is when
        // its transcript is worth pricing again.
        if (now != C::ready && now != C::working)
            refreshSpent();
    });
    // Collects the tool calls that wait for the user's answer. Approvals without a call ID cannot
    // be tied to a row and are left out. It reads m_boundSession untested, so the callers test it
    // first.
    const auto awaited = [this] {
        QSet<QString> ids;
        for (const ChatApproval &approval : m_boundSession->chatApprovals())
            if (!approval.toolUseID.isEmpty())
                ids.insert(approval.toolUseID);
        return ids;
    };
    // The thread decides what is live and whether to show the waiting row from this.
    const auto pushActivity = [this, awaited] {
        if (!m_boundSession)
            return;
        using C = SessionStatus::Case;
        using R = ChatThread::RunState;
        ChatThread::Activity activity;
        // Translates the session's status into the thread's own run state, one for one. There is
        // no default branch, so the compiler can warn when a new status is not mapped.
        switch (m_boundSession->status().value) {
        case C::failed: activity.state = R::failed; break;
        case C::ready: activity.state = R::ready; break;
        case C::working: activity.state = R::working; break;
        case C::waiting: activity.state = R::waiting; break;
        case C::idle: activity.state = R::idle; break;
        case C::done: activity.state = R::done; break;
        }
        activity.promptIsQueued = !m_boundSession->queuedPrompts().empty();
        activity.reconnecting = m_boundSession->reconnecting();
        activity.awaitingAnswer = awaited();
        m_thread->setActivity(activity);
    };
    connect(s, &SessionController::statusChanged, this, pushActivity);
    connect(s, &SessionController::promptsChanged, this, pushActivity);
    // A request came or was answered.
    connect(s, &SessionController::agentStateChanged, this, [this, awaited, pushActivity] {
        // agentStateChanged also fires for a new model or cost. The activity is pushed again only
        // when the set of awaited calls differs from the one the thread already has.
        if (m_boundSession && awaited() != m_thread->activity().awaitingAnswer)
            pushActivity();
    });
    // The connections report only later changes, so what the session already holds is pushed once
    // by hand: activity, transcript, live text and pending prompts.
    pushActivity();
    showTranscript();
    // Starts with the agent's own figure. refreshSpent() answers through a callback and may
    // replace it with the transcript's cost.
    m_spent = s->spent();
    refreshSpent();
    m_thread->setLiveText(s->liveAnswer(), s->liveReasoning());
    showPending();
    refreshFailure();
}

// What the bound transcript cost at the catalogue's prices; then the quotas, which the turn
// may have moved.
void ChatSurfaceView::refreshSpent()
{
    SessionController *s = m_boundSession;
    if (!s || !m_services.cost)
        return;
    const auto path = s->transcriptPath();
    if (!path)
        return;
    // The answer may come after the session is gone or another has been bound. The callback
    // compares both, so one session's cost cannot show up under another.
    const QPointer<SessionController> session(s);
    m_services.cost->transcriptCost(*path, SessionKinds::toRaw(s->kind()), this, [this, session](double cost, bool priced) {
        if (!session || session != m_boundSession)
            return;
        // A transcript without a price leaves the earlier figure alone. The quotas are refreshed
        // either way.
        if (priced) {
            m_transcriptSpent = cost;
            m_spent = cost;
            emit composerStateChanged();
        }
        if (m_services.quota)
            m_services.quota->refresh(QuotaService::RefreshTrigger::automatic);
    });
}

// A failed start or turn, in the agent's own words, with a retry of the prompt that failed.
void ChatSurfaceView::refreshFailure()
{
    SessionController *s = m_boundSession;
    const bool failed = s && s->status().value == SessionStatus::Case::failed;
    // Its conversation gone, a chat says so and waits for the user's word to start anew.
    if (s && s->conversationGone() && !failed) {
        // The strip, the label and the two buttons share one box, so each state that shows the box
        // sets all four. Otherwise something left over from the previous state would show up
        // beside the new text.
        m_failureStrip->hide();
        m_goneClose->hide();
        m_failureRetry->hide();
        m_failurePrompt.reset();
        m_goneText->setText(L("shell.chat.conversationGone"));
        m_goneText->show();
        m_failureBox->show();
        return;
    }
    if (!failed) {
        // Hiding the box is enough: the stored retry prompt cannot be reached while its button is
        // hidden, and the next failure sets it anew.
        m_failureBox->hide();
        return;
    }
    // The agent's words come first; when it gave none, the name of the status stands in, so the
    // strip is not left blank by an empty reason.
    const QString reason = s->failureText().isEmpty() ? statusLabel(s->status()) : s->failureText();
    const bool gone = s->startedInGoneFolder();
    m_failureStrip->setVisible(!gone);
    m_goneText->setVisible(gone);
    m_goneClose->setVisible(gone);
    if (gone) {
        m_goneText->setText(reason);
        m_goneClose->setText(L("shell.chat.close"));
        m_failureRetry->hide();
        m_failurePrompt.reset();
        m_failureBox->show();
        return;
    }
    m_failureStrip->setError(reason, reason);
    std::optional<QString> prompt;
    // The prompt to retry is looked for in three places, and the first hit wins: the newest one
    // still pending, the last one sent from this view, then the thread's newest user message with
    // text. The `!prompt` in the loops ends each search at its first hit.
    for (auto it = s->pendingPrompts().rbegin(); it != s->pendingPrompts().rend() && !prompt; ++it)
        prompt = *it;
    if (!prompt)
        prompt = m_lastPrompt;
    // Back after a restart: the prompt that failed is the thread's last one.
    const auto &entries = m_thread->snapshot().entries;
    for (auto it = entries.rbegin(); it != entries.rend() && !prompt; ++it)
        if (it->role == TranscriptFeed::Role::user && !it->text.isEmpty())
            prompt = it->text;
    // With no prompt found, the reason is shown without a retry button.
    m_failureRetry->setVisible(prompt.has_value());
    m_failurePrompt = prompt;
    m_failureBox->show();
}

// Gives the thread what the surface's record keeps beyond the live session: earlier transcripts,
// model changes and notes. Without a record, empty sets are passed.
void ChatSurfaceView::refreshThreadSources()
{
    const auto meta = surfaceMeta();
    ChatThread::Archive archived;
    // The cache is built anew from the segments still in the history and then swapped in, so reads
    // of segments that have left the history are dropped.
    QHash<QString, ArchivedRead> reads;
    if (meta && meta->chatHistory)
        for (const ChatHistorySegment &segment : *meta->chatHistory) {
            const QFileInfo file(segment.transcriptPath);
            ArchivedRead read = m_archivedReads.value(segment.transcriptPath);
            // An archived transcript is parsed again only if its size or modification time differs
            // from the cached read. refresh() runs often, and each read takes in the whole file.
            if (read.size != file.size() || read.modified != file.lastModified())
                read = {file.size(), file.lastModified(), readArchived(segment.transcriptPath, segment.provider, archivedEntryLimit)};
            // Added to the archive before the next line moves the record into the new cache.
            archived.append(read.read);
            reads.insert(segment.transcriptPath, std::move(read));
        }
    m_archivedReads = std::move(reads);
    m_thread->setArchived(archived);
    m_thread->setMarks(meta && meta->chatModelMarks ? *meta->chatModelMarks : std::vector<ChatModelMark>{});
    m_thread->setNotes(meta && meta->chatNotes ? *meta->chatNotes : std::vector<ChatNote>{});
}

// Called for a plan inside a message. With no session bound there is nobody to answer, so no card
// is made. A plan that arrives as a live tool request gets its card in refreshApprovals() instead.
QWidget *ChatSurfaceView::makePlanCard(const QString &entryID, const ChatPlan &plan, bool actionable, QWidget *parent)
{
    if (!m_boundSession)
        return nullptr;
    return new ChatPlanCard(m_services.plans, m_boundSession, m_project, entryID, plan, ChatCardSource::message, actionable, parent);
}

QWidget *ChatSurfaceView::makeQuestionCard(const QString &entryID, const std::vector<ChatQuestion> &questions,
                                       bool actionable, QWidget *parent)
{
    if (!m_boundSession)
        return nullptr;
    return new ChatQuestionCard(m_boundSession, entryID, questions, ChatCardSource::message, actionable, parent);
}

// Splits the session's open approvals: plans and questions get a card each, the rest go to the
// approvals view as a list. `live` gathers the keys of the cards still wanted, and the loop at the
// end removes the others. A card that already exists is kept, not rebuilt, so a refresh does not
// disturb what the user is doing in it.
void ChatSurfaceView::refreshApprovals()
{
    SessionController *s = m_boundSession;
    std::vector<ChatToolApprovalRequest> plain;
    QSet<QString> live;
    if (s) {
        for (const ChatApproval &approval : s->chatApprovals()) {
            const QString inputJSON = QString::fromUtf8(QJsonDocument(approval.input).toJson(QJsonDocument::Compact));
            if (approval.toolName == ChatPlanRequest::toolName) {
                // A plan request without a readable plan gets no card. It falls through to the
                // plain list, where it can still be allowed or denied. Questions below work the
                // same way when the list comes back empty.
                if (const auto plan = ChatPlanRequest::plan(inputJSON)) {
                    live.insert(approval.id);
                    if (!m_cards.contains(approval.id)) {
                        auto *card = new ChatPlanCard(m_services.plans, s, m_project, approval.id, *plan,
                                                      ChatCardSource::tool, true, m_cardsBox);
                        m_cards.insert(approval.id, card);
                        m_cardsLayout->addWidget(card);
                    }
                    continue;
                }
            }
            if (approval.toolName == ChatQuestionRequest::toolName) {
                auto questions = ChatQuestionRequest::questions(inputJSON);
                if (!questions.empty()) {
                    live.insert(approval.id);
                    if (!m_cards.contains(approval.id)) {
                        auto *card = new ChatQuestionCard(s, approval.id, std::move(questions), ChatCardSource::tool,
                                                          true, m_cardsBox);
                        m_cards.insert(approval.id, card);
                        m_cardsLayout->addWidget(card);
                    }
                    continue;
                }
            }
            plain.push_back({approval.id, approval.toolName, approval.detail, inputJSON, approval.preview});
        }
    }
    // The folder's own settings are off until it is trusted: said once, above any request, once
    // it is known where claude keeps the answer. A folder that is not there is offered nothing.
    const std::optional<UntrustedFolder> untrusted = s ? s->untrustedFolder() : std::nullopt;
    // The prefix keeps the view's own keys apart from the request IDs in the same table. The
    // record is part of the key, so another record means a new card, and the old one is removed
    // below.
    const QString trustCard = QStringLiteral("kavrit:folderTrust:") + (untrusted ? untrusted->record : QString());
    if (untrusted && !untrusted->checking && !s->trustQuestionPutBy() && !s->startedInGoneFolder()) {
        live.insert(trustCard);
        if (!m_cards.contains(trustCard)) {
            auto *card = new ChatTrustCard(
                s,
                [this, session = QPointer<SessionController>(s)]() -> std::optional<QString> {
                    // A folder that went since the chat started is not the one the card names:
                    // the card goes with it, and nothing at that path is trusted.
                    if (!session || session->leaveMovedFolder() || !m_services.store)
                        return std::nullopt;
                    return m_services.store->trustChatFolder(session->id());
                },
                m_cardsBox);
            m_cards.insert(trustCard, card);
            m_cardsLayout->insertWidget(0, card);
        }
    }
    // A trusted folder's servers claude would ask about before it starts them: claude's own
    // question, once the folder is trusted.
    const QStringList asked = s && !untrusted && !s->startedInGoneFolder() ? s->folderServers().asked : QStringList();
    // The names are part of the key. If claude would ask about "a" and "b" and later also about
    // "c", the key changes, and a new card replaces the one made for the shorter list.
    const QString serversCard = QStringLiteral("kavrit:folderServers:") + asked.join(u'\n');
    if (!asked.isEmpty()) {
        live.insert(serversCard);
        if (!m_cards.contains(serversCard)) {
            auto *card = new ChatServersCard(
                s,
                [this, id = s->id()](ClaudeTrust::ServerAnswer answer) {
                    return m_services.store ? m_services.store->answerChatServers(id, answer) : std::nullopt;
                },
                m_cardsBox);
            m_cards.insert(serversCard, card);
            m_cardsLayout->insertWidget(0, card);
        }
    }
    // The user's settings would have claude skip every approval: asked first, above the rest,
    // as claude's terminal warns before anything runs.
    const QString bypassCard = QStringLiteral("kavrit:bypass:") + (s ? s->id().toString() : QString());
    if (s && s->asksAboutBypass() && !s->startedInGoneFolder()) {
        live.insert(bypassCard);
        if (!m_cards.contains(bypassCard)) {
            auto *card = new ChatBypassCard(
                [this, id = s->id()]() -> std::optional<QString> {
                    return m_services.store ? m_services.store->acceptChatBypass(id) : std::nullopt;
                },
                [this, id = s->id()] {
                    if (m_services.store)
                        m_services.store->declineChatBypass(id);
                },
                m_cardsBox);
            m_cards.insert(bypassCard, card);
            // Each of these cards goes in at the top, so of those made in one pass the last is
            // highest. That is why the bypass card is made after the others.
            m_cardsLayout->insertWidget(0, card);
        }
    }
    // Only the branch that keeps a card advances the iterator; erase() already returns the next
    // one.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        // Gone from the screen now; deleted once the event that answered it is over.
        it.value()->hide();
        m_cardsLayout->removeWidget(it.value());
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
    // With no cards the box is hidden, as its margins would take up room even when it is empty.
    m_cardsBox->setVisible(!m_cards.isEmpty());
    m_approvals->setApprovals(plain);
    m_requests->setVisible(!m_cards.isEmpty() || !plain.empty());
    fitRequests();
}

// ---- starting and sending

SessionController *ChatSurfaceView::startSession()
{
    // Gives the chat a session: the saved one if it still waits to be restored, otherwise a new
    // one. Null means that there is no store or that the spawn failed.
    if (!m_services.store)
        return nullptr;
    // The last run's session of this chat, not restored yet: it comes back now.
    if (const auto meta = surfaceMeta(); meta && meta->payload)
        if (const auto saved = WorkspaceJson::uuidFromText(*meta->payload))
            if (SessionController *back = m_services.store->restoreWaitingSession(*saved)) {
                refresh();
                return back;
            }
    const SessionKind kind = activeKind();
    SessionController *s = m_services.store->spawnSession(kind, activeSpec(), m_project);
    if (!s)
        return nullptr;
    // Plan and ask both run in claude's "plan" permission mode. It is set here, before the caller
    // can submit a prompt, so the first turn already follows the mode picked without a session.
    const bool readOnlyMode = m_selection->mode == ChatMode::plan || m_selection->mode == ChatMode::ask;
    if (kind == SessionKind::claude && readOnlyMode)
        s->setPermissionMode(QStringLiteral("plan"));
    // Has to come before refresh(): session() finds the session through this payload, and without
    // it the new session would not be bound.
    m_services.store->setSurfacePayload(WorkspaceJson::uuidText(s->id()), m_surfaceID, m_project.id);
    refresh();
    return s;
}

void ChatSurfaceView::draftBegan()
{
    // Starts the session as soon as the user begins to type, ahead of the first message. Nothing
    // is started when there is one already, when no agent is ready, or when the kind cannot run in
    // a chat.
    if (session() || readyKinds().empty() || !ChatSurface::runsInChat(activeKind()))
        return;
    startSession();
}

std::optional<QString> ChatSurfaceView::send(const QString &prompt)
{
    return send(prompt, prompt, false);
}

// `outgoing` is the text for the agent. `typed` is what the user wrote; it names the tab and is
// checked for a clear command. `wrapped` says that the text already carries its additions, so
// local commands, the hand-off and the briefing are passed over. A returned text is the reason for
// a refusal.
std::optional<QString> ChatSurfaceView::send(const QString &outgoing, const QString &typed, bool wrapped)
{
    const QString &prompt = typed;
    // Local commands exist for codex chats. One that runLocalCommand() does not handle, such as
    // one that needs a session when there is none, goes on as an ordinary prompt.
    if (!wrapped && activeKind() == SessionKind::codex)
        if (const auto command = ChatLocalCommand::parse(outgoing); command && runLocalCommand(*command))
            return std::nullopt;
    // A message this chat cannot send is refused before anything is used up for it (the
    // hand-off, the mode's briefing, the title): it stays with the user, with the reason.
    SessionController *s = session();
    if (!s && !ChatSurface::runsInChat(activeKind()))
        return L10n::format(L("shell.chat.notSent.noEngine"),
                            {activeSpec() ? activeSpec()->name : SessionKinds::displayName(activeKind())});
    if (!s)
        s = startSession();
    if (!s)
        return std::nullopt;
    if (auto refusal = s->promptRefusal())
        return refusal;
    // The starting value stands for a wrapped message: the text as it is, no hand-off used, and
    // the briefing as pending as before.
    ChatSurface::Outgoing out{outgoing, false, m_selection->briefingPending};
    if (!wrapped) {
        std::optional<QString> handoff;
        if (!m_handoff.empty())
            handoff = ConversationHandoff::wrap(m_handoff, outgoing);
        out = ChatSurface::outgoing(outgoing, handoff, m_selection->briefingPending, m_selection->mode,
                                    activeKind() == SessionKind::claude);
    }
    // The hand-off is dropped only once a message has carried it. If this one did not, it waits
    // for the next.
    if (out.handoffUsed)
        m_handoff.clear();
    // Signals only on a real change, because notifyChanged() leads to a full refresh.
    if (m_selection->briefingPending != out.briefingPending) {
        m_selection->briefingPending = out.briefingPending;
        m_selection->notifyChanged();
    }
    // After a clear, the next prompt opens a new conversation, so the flags are reset and that
    // prompt may name the tab again.
    if (ChatSurface::isClear(prompt)) {
        m_titled = false;
        m_cleared = true;
    } else {
        const auto &telemetry = s->telemetry();
        // An existing transcript shows that the conversation began before this view was made, when
        // m_titled is still false. Together with the flags it decides whether this prompt counts
        // as the first.
        const bool transcriptKnown = telemetry && telemetry->boundURL && QFileInfo::exists(*telemetry->boundURL);
        const bool first = ChatSurface::countsAsFirst(m_cleared, m_titled, transcriptKnown);
        // The flags change only when a title comes out. After a prompt that gives none, the next
        // one is judged by the same flags.
        if (const auto title = ChatTabTitle::title(prompt, first)) {
            m_titled = true;
            m_cleared = false;
            m_services.store->setAutoTitle(m_surfaceID, *title, m_project.id);
        }
    }
    // Stored before the prompt is submitted, so that a failure reported during the call already
    // finds it when refreshFailure() looks for something to retry.
    m_lastPrompt = out.text;
    s->submitPrompt(out.text, activeModel());
    return std::nullopt;
}

void ChatSurfaceView::selectMode(ChatMode mode)
{
    if (mode == m_selection->mode)
        return;
    // Such a mode is not set on the chat. The store opens something for the project instead, and
    // the current mode stays.
    if (ChatModes::opensOrchestration(mode)) {
        if (m_services.store)
            m_services.store->openRevozev(m_project.id);
        return;
    }
    const ChatMode previous = m_selection->mode;
    const bool claude = activeKind() == SessionKind::claude;
    m_selection->mode = mode;
    // A mode with a briefing has it added by send() to the next message. Switching to one without
    // a briefing also cancels one still pending.
    m_selection->briefingPending = ChatModes::briefing(mode, claude).has_value();
    if (claude) {
        SessionController *s = session();
        // The session's own permission mode counts first, then the one in claude's configuration,
        // so the switch has a starting point even before a session runs.
        std::optional<QString> current = s ? s->permissionMode() : std::nullopt;
        if (!current && m_services.config)
            current = m_services.config->claudePermissionMode();
        // Works out what the change of mode means for permissions. A mode to remember is kept in
        // the selection for a later switch, and a forget clears it; the order below lets the
        // forget win if both are set. The session's mode is changed only when there is a session.
        const ChatSurface::ModeSwitch change = ChatSurface::modeSwitch(previous, mode, current, m_selection->permissionBeforeMode);
        if (change.remember)
            m_selection->permissionBeforeMode = change.remember;
        if (change.forgetRemembered)
            m_selection->permissionBeforeMode.reset();
        if (change.sessionMode && s)
            s->setPermissionMode(*change.sessionMode);
        recordFeatureUse(QStringLiteral("chat_mode_") + ChatModes::toRaw(mode));
    }
    m_selection->notifyChanged();
}

// The name used in the note on a model change: the custom agent's, else the model's, else the
// kind's. The session must not be null.
QString ChatSurfaceView::sessionLabel(SessionController *s) const
{
    if (s->agentSpec())
        return s->agentSpec()->name;
    if (s->modelName())
        return ModelName::display(m_services.config ? m_services.config->resolvedModel(*s->modelName(), s->kind())
                                                    : *s->modelName());
    return ModelName::display(SessionKinds::toRaw(s->kind()));
}

// Reads the session's transcript for the next agent; empty when no transcript is bound to it.
// Thinking entries are removed after the limit is applied, so 120 entries with 30 of them thinking
// leave 90.
std::vector<TranscriptFeed::Entry> ChatSurfaceView::handoffEntries(SessionController *s) const
{
    const auto &telemetry = s->telemetry();
    if (!telemetry || !telemetry->boundURL)
        return {};
    auto entries = readEntries(*telemetry->boundURL, SessionKinds::toRaw(s->kind()), handoffEntryLimit);
    std::erase_if(entries, [](const TranscriptFeed::Entry &e) { return e.role == TranscriptFeed::Role::thinking; });
    return entries;
}

// Takes one of three paths. Without a session the choice just waits in the selection for
// startSession(). With the same agent, the running session changes its model. With another agent,
// the conversation is kept for hand-off, the old session is closed and a new one takes over the
// tab.
void ChatSurfaceView::selectModel(const ChatModelChoice &choice)
{
    SessionController *s = session();
    const auto specID = [](const std::optional<AgentSpec> &spec) { return spec ? std::optional<QUuid>(spec->id) : std::nullopt; };
    // The same agent means the same kind and the same spec, or no spec on either side. A different
    // model alone does not make it another agent.
    const bool sameAgent = s && s->kind() == choice.kind && specID(s->agentSpec()) == specID(choice.spec);
    // Taken before the model or the session changes, as the note in the thread names what the chat
    // ran until now.
    const QString from = s ? sessionLabel(s) : QString();
    m_selection->kind = choice.kind;
    m_selection->spec = choice.spec;
    m_selection->model = choice.model;
    if (!s || !m_services.store) {
        m_selection->notifyChanged();
        return;
    }
    if (sameAgent) {
        if (choice.model) {
            s->setModel(*choice.model);
            m_services.store->recordModelMark(from, choice.label(), m_surfaceID, m_project.id);
        }
        m_selection->notifyChanged();
        return;
    }
    // Everything needed from the old session, its entries, transcript path and title, is read
    // before it is closed further down.
    auto entries = handoffEntries(s);
    // Empty entries leave an earlier hand-off in place. Going from claude to codex and on to
    // another agent before codex has a transcript still passes on the claude conversation.
    if (!entries.empty())
        m_handoff = std::move(entries);
    if (const auto &telemetry = s->telemetry(); telemetry && telemetry->boundURL)
        m_services.store->recordChatHistory(*telemetry->boundURL, s->kind(), m_surfaceID, m_project.id);
    m_services.store->recordModelMark(from, choice.label(), m_surfaceID, m_project.id);
    // The chat keeps its name: the title its session went by is the tab's until the next
    // agent's conversation gives one of its own.
    if (const auto title = s->givenTitle())
        m_services.store->setAutoTitle(m_surfaceID, *title, m_project.id);
    if (s->transport())
        s->transport()->stop();
    m_services.store->closeSession(s);
    SessionController *next = m_services.store->spawnSession(choice.kind, choice.spec, m_project);
    // Points the surface at the new session. The notifyChanged() below then refreshes the view,
    // and session() finds the new one and binds it.
    if (next)
        m_services.store->setSurfacePayload(WorkspaceJson::uuidText(next->id()), m_surfaceID, m_project.id);
    recordFeatureUse(QStringLiteral("chat_agent_handoff"));
    m_selection->notifyChanged();
}

void ChatSurfaceView::stop()
{
    SessionController *s = session();
    if (!s)
        return;
    // A session with a transport is asked to interrupt its turn. One without gets an Escape
    // character as input, as if the key had been pressed in its terminal.
    if (s->transport())
        s->interruptTurn();
    else
        s->sendInput(QStringLiteral("\x1b"));
}

void ChatSurfaceView::connectAgent(SessionKind kind)
{
    // An installed tool goes straight to its sign-in. For a missing one the settings are opened,
    // but only when they are not showing yet: checkTools() is a toggle and would close them.
    AppStore *store = m_services.store;
    const AgentTool *tool = agentTool(SessionKinds::toRaw(kind));
    if (!store || !tool)
        return;
    // The CLI's own sign-in in a terminal; a CLI that is not there yet is installed from the
    // settings' tools page first.
    if (m_tools.isInstalled(kind))
        store->login(*tool);
    else if (!store->showSettings())
        checkTools();
}

void ChatSurfaceView::checkTools()
{
    AppStore *store = m_services.store;
    if (!store)
        return;
    // Read before the overlays are hidden, so that the toggle goes by what the user saw when
    // clicking.
    const bool shown = store->showSettings();
    store->hideOverlays();
    store->setShowSettings(!shown);
}

// ---- local commands

void ChatSurfaceView::addNote(const QString &text)
{
    if (m_services.store)
        m_services.store->addChatNote(text, m_surfaceID, m_project.id);
    // The typed command has been carried out, so it leaves the composer. The bar follows through
    // the composer state's draftChanged signal.
    m_composerState->setDraft(QString());
}

// Returns true when the command was dealt with here, and send() then passes nothing on. False
// means that it needs a session and there is none. Status and help work without one.
bool ChatSurfaceView::runLocalCommand(const ChatLocalCommand &command)
{
    using K = ChatLocalCommand::Kind;
    SessionController *s = session();
    switch (command.kind) {
    case K::status:
        addNote(statusReport());
        return true;
    case K::help: {
        QStringList words;
        for (const QString &name : ChatLocalCommand::names())
            words << u'/' + name;
        addNote(L("shell.chat.local.help") + u'\n' + words.join(QStringLiteral("  ")));
        return true;
    }
    case K::newConversation:
        if (!s)
            return false;
        // The same reset that send() makes on a clear, needed here because this path calls
        // submitPrompt() directly.
        m_titled = false;
        m_cleared = true;
        s->submitPrompt(QStringLiteral("/clear"), std::nullopt);
        return true;
    case K::model: {
        if (!s)
            return false;
        const QStringList options = m_services.config ? m_services.config->models(SessionKind::codex) : QStringList();
        // An argument that matches an option switches to it. A missing or unknown one falls
        // through to the list, which marks the current model. Effort and approvals below follow
        // the same pattern.
        if (command.argument)
            if (const auto model = ChatSurface::matchOption(*command.argument, options)) {
                // The choice carries no agent spec. In a chat run by a custom agent it therefore
                // counts as another agent, and selectModel() takes the hand-off path.
                selectModel({ChatSurface::choiceID(SessionKind::codex, *model), SessionKind::codex, *model, std::nullopt});
                addNote(switchedNote("shell.chat.model", *model));
                return true;
            }
        addNote(ChatSurface::optionList(L("shell.chat.model"), options, s->modelName()));
        return true;
    }
    case K::effort: {
        if (!s)
            return false;
        const QStringList options = s->effortOptions();
        if (command.argument)
            if (const auto level = ChatSurface::matchOption(*command.argument, options)) {
                s->setEffort(*level);
                addNote(switchedNote("pane.effort", effortLevelLabel(*level).title));
                return true;
            }
        addNote(ChatSurface::optionList(L("pane.effort"), options, s->effortLevel()));
        return true;
    }
    case K::approvals: {
        if (!s)
            return false;
        if (command.argument)
            if (const auto mode = ChatSurface::matchOption(*command.argument, ChatSurface::codexSandboxModes)) {
                // Set in two places: codex's configuration under "sandbox_mode", and the running
                // session, so that this chat changes as well.
                if (m_services.config)
                    m_services.config->setCodexValue(*mode, QStringLiteral("sandbox_mode"));
                s->setSandboxMode(*mode);
                addNote(switchedNote("pane.permission", approvalModeLabel(*mode).title));
                return true;
            }
        QStringList titles;
        for (const QString &mode : ChatSurface::codexSandboxModes)
            titles << approvalModeLabel(mode).title;
        // Turned into a title like the options above, since the list can mark the current entry
        // only when both are written the same way.
        const auto current = s->sandboxMode() ? std::optional<QString>(approvalModeLabel(*s->sandboxMode()).title)
                                              : std::nullopt;
        addNote(ChatSurface::optionList(L("pane.permission"), titles, current));
        return true;
    }
    }
    return false;
}

// Puts the heading and the known values into one text. The model line is there in any case, with a
// word for unknown; effort, sandbox, context and cost are left out when the session has none to
// report.
QString ChatSurfaceView::statusReport() const
{
    SessionController *s = session();
    if (!s)
        return L("shell.chat.local.noSession");
    std::vector<std::pair<QString, QString>> lines;
    lines.emplace_back(L("shell.chat.local.status"), QString());
    lines.emplace_back(L("shell.chat.agent"), SessionKinds::displayName(s->kind()));
    const QString model = s->modelName()
                              ? ModelName::display(m_services.config ? m_services.config->resolvedModel(*s->modelName(), s->kind())
                                                                     : *s->modelName())
                              : L("shell.chat.local.unknown");
    lines.emplace_back(L("shell.chat.model"), model);
    if (s->effortLevel())
        lines.emplace_back(L("pane.effort"), effortLevelLabel(*s->effortLevel()).title);
    if (const auto sandbox = s->sandboxMode())
        lines.emplace_back(L("pane.permission"), approvalModeLabel(*sandbox).title);
    if (s->contextUsed())
        lines.emplace_back(L("shell.chat.context"), ChatSurface::thousands(*s->contextUsed()));
    if (m_spent > 0)
        lines.emplace_back(L("shell.cost.spent"), costText(m_spent));
    lines.emplace_back(L("shell.chat.local.folder"), s->projectPath());
    return ChatSurface::reportLines(lines);
}

// ---- drops

void ChatSurfaceView::dragEnterEvent(QDragEnterEvent *event)
{
    // Takes drags with links or an image. Others are not accepted, so no drop follows from them.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasImage()) {
        m_dropTargeted = true;
        // Just the bar shows the highlight, so a full refresh is not needed.
        refreshComposerBar();
        event->acceptProposedAction();
    }
}

void ChatSurfaceView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropTargeted = false;
    refreshComposerBar();
    QWidget::dragLeaveEvent(event);
}

void ChatSurfaceView::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    m_dropTargeted = false;
    refreshComposerBar();
    // The drag's data is gone once the event returns: what the loader needs is copied.
    auto dropped = std::make_shared<QMimeData>();
    dropped->setUrls(event->mimeData()->urls());
    if (event->mimeData()->hasImage())
        dropped->setImageData(event->mimeData()->imageData());
    event->acceptProposedAction();
    // Runs once the drop event is over, so the source of the drag is not held up while files are
    // attached. The shared pointer keeps the copy alive until then, and if the view is deleted
    // first, the call is dropped and the copy freed.
    QTimer::singleShot(0, this, [this, dropped] {
        if (m_bar) {
            m_bar->attachDropped(*dropped);
            return;
        }
        // Without a bar just local files are taken, straight into the composer state, and
        // setComposer() hands them to the bar later. Web links are skipped, and so is an image
        // that comes without a file.
        for (const QUrl &url : dropped->urls())
            if (url.isLocalFile())
                m_composerState->appendAttachment(url.toLocalFile());
    });
}

} // namespace kavrit
