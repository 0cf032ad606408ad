/*
 * Moves a prompt waiting in a chat's queue into a new session, driven from a small button and its
 * popover. The button creates the popover on first click and passes its three signals on to
 * whoever owns the row. Inside the popover, a card click or a shortcut leads to forkAlongside,
 * which announces the reservation, calls QueueFork::fork, and then announces either success or
 * release. QueueFork::fork opens the pane, submits the prompt and records the feature use. The
 * request is copied into both widgets, so a later change to the queue row does not reach them.
 */
#include "app/chatview/QueueFork.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/chatview/ChatProseLayout.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/sessions/SessionController.h"
#include "core/transcripts/ChatTimeline.h"
#include "core/workspace/ShellLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kavrit {
namespace QueueFork {

// An active worktree wins over the branch recorded for the project itself. A project with no
// recorded branch yields an empty string, which the popover has to handle.
QString currentBranch(const AppStore &store, const QUuid &projectID)
{
    if (const auto worktree = store.activeWorktree(projectID))
        return worktree->second;
    return store.gitBranches().value(projectID);
}

SessionController *fork(AppStore &store, const Request &request, const std::optional<AppStore::Worktree> &worktree)
{
    // The tab is named after the prompt, with the generic chat title when no title can be made
    // from it.
    const QString title = ChatTabTitle::title(request.prompt, true).value_or(L("shell.tab.chat"));
    SessionController *session = store.openChatInPane(request.kind, request.spec, title, worktree, request.project);
    // Failure leaves before the prompt is submitted and before the use is recorded, so the caller
    // can give the prompt back to the queue.
    if (!session)
        return nullptr;
    session->submitPrompt(request.prompt, request.model);
    recordFeatureUse(worktree ? QStringLiteral("queue_fork_branch") : QStringLiteral("queue_fork_pane"));
    return session;
}

} // namespace QueueFork

namespace {

// Word wrap is on by default here, so single-line texts such as titles, key captions and the chip
// must turn it off afterwards.
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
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
    // Needs a layout. hasHeightForWidth() answers false without one, so ask that first.
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // The base class is not called, so no native button frame, hover or pressed look is drawn. The
    // child labels paint themselves on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset centres the one-pixel outline on whole pixels: a 300 by 80 card
        // gets edges at 0.5 and 299.5, and at 0.5 and 79.5, so the line stays sharp and inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(ChatProseColors::white(0.07), 1));
        painter.setBrush(ChatProseColors::white(0.055));
        painter.drawRoundedRect(r, ShellRadius::panel, ShellRadius::panel);
    }
};

} // namespace

QueueForkPopover::QueueForkPopover(AppStore *store, QueueFork::Request request, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_store(store), m_request(std::move(request))
{
    setObjectName(QStringLiteral("queueForkPopover"));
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
    // Caps the preview at two text lines plus 16 pixels for padding; a longer prompt is cut off in
    // the view, while the full text in m_request.prompt is still what gets sent.
    preview->setMaximumHeight(preview->fontMetrics().lineSpacing() * 2 + 16);
    preview->setContentsMargins(ShellSpace::m, ShellSpace::m, ShellSpace::m, ShellSpace::m);
    preview->setStyleSheet(QStringLiteral("background: rgba(255,255,255,14); border-radius: 8px;"));
    column->addWidget(preview);

    // The store is held by a QPointer and may be null, in which case the branch counts as unknown.
    const QString branch = m_store ? QueueFork::currentBranch(*m_store, m_request.project.id) : QString();
    // An empty branch is replaced by one space so that the chip still has text to lay out.
    column->addWidget(card(QStringLiteral("rectangle.split.2x1"), L("shell.chat.queue.fork.here.title"),
                           branch.isEmpty() ? QStringLiteral(" ") : branch, L("shell.chat.queue.fork.here.body"),
                           QStringLiteral("1"), true));
    column->addWidget(card(QStringLiteral("arrow.triangle.branch"), L("shell.chat.queue.fork.isolated.title"),
                           L("shell.chat.queue.fork.isolated.pending"), L("shell.chat.queue.fork.isolated.body"),
                           QStringLiteral("2"), hasPlan()));
    // Both shortcuts belong to the popover and go away with it. card() prints its captions from
    // the same two action names, so a renamed action must change in both places.
    connect(new QShortcut(Shortcuts::key(QStringLiteral("fork.alongside")), this), &QShortcut::activated, this,
            &QueueForkPopover::forkAlongside);
    connect(new QShortcut(Shortcuts::key(QStringLiteral("fork.isolated")), this), &QShortcut::activated, this,
            &QueueForkPopover::forkIsolated);
}

// The key selects everything that differs between the cards: "1" gives the object name "card1",
// the alongside caption and forkAlongside. Any other key is treated as the isolated card.
QWidget *QueueForkPopover::card(const QString &symbol, const QString &title, const QString &detail,
                                const QString &body, const QString &key, bool enabled)
{
    auto *button = new ForkCard(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The body text wraps, so the card's height depends on its width; without this flag the
    // popover's layout would not ask for that height.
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
    // The label's text is a glyph name, so the symbol font must replace the text font that label()
    // has set.
    icon->setFont(platform::SymbolGlyphs::font(14));
    row->addWidget(icon);
    QLabel *titleLabel = label(title, 12.5, QFont::DemiBold, ChatProseColors::textPrimary(), button);
    titleLabel->setWordWrap(false);
    row->addWidget(titleLabel, 1);
    QColor keyColor = ChatProseColors::textSecondary();
    keyColor.setAlphaF(0.7f);
    const QString action = key == QLatin1String("1") ? QStringLiteral("fork.alongside") : QStringLiteral("fork.isolated");
    QLabel *keyCap = label(Shortcuts::caption(action), 10, QFont::Normal, keyColor, button);
    keyCap->setWordWrap(false);
    row->addWidget(keyCap);
    column->addLayout(row);
    QLabel *chip = label(detail, 10.5, QFont::Normal, ChatProseColors::accent(), button);
    chip->setObjectName(QStringLiteral("detail"));
    chip->setWordWrap(false);
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    chip->setContentsMargins(ShellSpace::s, ShellSpace::xxs, ShellSpace::s, ShellSpace::xxs);
    chip->setStyleSheet(QStringLiteral("background: rgba(209,254,23,31); border-radius: 5px;"));
    column->addWidget(chip);
    column->addWidget(label(body, 11, QFont::Normal, ChatProseColors::textSecondary(), button));
    button->setEnabled(enabled);
    if (!enabled)
        button->setCursor(Qt::ArrowCursor);
    // Clicks on the labels have to reach the button beneath them. findChildren sees just the
    // widgets that exist now, so this must stay after the last label is added.
    for (QWidget *child : button->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QPushButton::clicked, this,
            key == QLatin1String("1") ? &QueueForkPopover::forkAlongside : &QueueForkPopover::forkIsolated);
    return button;
}

// A card click and the shortcut both end here, and m_done lets one of them through. It is set
// before the signal goes out, so a second trigger during the fork returns at once. After a failure
// it is cleared and the user can try again; after a success it stays set, so one popover forks at
// most once.
void QueueForkPopover::forkAlongside()
{
    if (m_done || !m_store)
        return;
    m_done = true;
    // Must come before the fork, so that the prompt has left the queue by the time the new session
    // receives it.
    emit reserved();
    if (!QueueFork::fork(*m_store, m_request, std::nullopt)) {
        m_done = false;
        emit released();
        return;
    }
    emit forked();
    close();
}

// The disabled card sends no click, but the shortcut still arrives here.
void QueueForkPopover::forkIsolated()
{
    // Without a plan of the repository there is nothing to create.
}

QueueForkButton::QueueForkButton(AppStore *store, QueueFork::Request request, QWidget *parent)
    : QToolButton(parent), m_store(store), m_request(std::move(request))
{
    setFixedSize(22, 22);
    setToolTip(L("shell.chat.queue.fork"));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &QueueForkButton::showPopover);
}

void QueueForkButton::showPopover()
{
    // The popover is kept after it closes and is shown again on the next click. The QPointer
    // becomes null if it is destroyed, and then a new one is built.
    if (!m_popover) {
        m_popover = new QueueForkPopover(m_store, m_request, this);
        connect(m_popover, &QueueForkPopover::reserved, this, &QueueForkButton::reserved);
        connect(m_popover, &QueueForkPopover::released, this, &QueueForkButton::released);
        connect(m_popover, &QueueForkPopover::forked, this, &QueueForkButton::forked);
        connect(m_popover, &QObject::destroyed, this, [this] { update(); });
    }
    // The size has to be settled first, because the position is worked out from the popover's
    // width.
    m_popover->adjustSize();
    // Centres the popover under the button with a gap of 4 pixels: with widths 22 and 340 the left
    // edge is at 11 - 170 = -159 from the button's own, and the top at 22 + 4 = 26.
    m_popover->move(mapToGlobal(QPoint(width() / 2 - m_popover->width() / 2, height() + 4)));
    m_popover->show();
    update();
}

void QueueForkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read at each paint rather than stored, so showPopover() has to request a repaint after
    // showing the popover. An open popover takes precedence over hovering for the background
    // strength.
    const bool active = m_popover && m_popover->isVisible();
    if (active || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChatProseColors::white(active ? 0.12 : 0.07));
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    platform::SymbolGlyphs::paint(painter, QRectF(rect()), QStringLiteral("rectangle.split.2x1"),
                        active ? ChatProseColors::accent() : ChatProseColors::textSecondary(), 13);
}

} // namespace kavrit
