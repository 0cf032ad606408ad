/*
 * Builds the rows of the chat thread: prompt bubbles, answers with their cards, reasoning, tool
 * calls, grouped activity and sub-agent runs. A thread row's show() gathers what it needs from the
 * item and the snapshot, compares that with the copies kept from the last call and returns early
 * when nothing changed; otherwise it stores the new state and redraws. Groups and agent blocks do
 * the redrawing in a rebuild step that reads stored members, and pass file requests of their inner
 * tool rows on as their own signals. Their counts use the same status function as those rows, so
 * summary and rows agree.
 */
#include "app/views/chat/thread/ChatThreadRows.h"

#include "app/base/L10n.h"
#include "app/views/chat/composer/ChatPressButtonStyle.h"
#include "app/services/chat/surface/ChatLabels.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace kavrit {

namespace {

// Turns a plain widget into a button over its whole rectangle.
class ClickFilter : public QObject {
public:
    // Parented to the target, so it is deleted along with the widget it watches and the bare new
    // at the call sites needs no other owner.
    ClickFilter(QWidget *target, std::function<void()> action)
        : QObject(target)
        , m_action(std::move(action))
    {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
        ChatPressButtonStyle::apply(target);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Everything else goes on to the widget untouched. Events of this one type are
        // QMouseEvents, which makes the static cast below valid.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            m_action();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

// Writes the size in px and the colour with its alpha. The closing semicolon matters: callers
// append further declarations to the result or wrap it in a selector block.
QString css(const QColor &color, double points, int weight = 400)
{
    return QStringLiteral("color: %1; font-size: %2px; font-weight: %3;").arg(color.name(QColor::HexArgb)).arg(points).arg(weight);
}

QLabel *label(const QString &text, const QColor &color, double points, QWidget *parent, int weight = 400)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(css(color, points, weight));
    return l;
}

QLabel *dot(QWidget *parent)
{
    auto *l = new QLabel(QStringLiteral("\u25CF"), parent);
    l->setFixedWidth(10);
    return l;
}

void setDot(QLabel *dot, const QColor &color)
{
    dot->setStyleSheet(css(color, 8));
}

QFrame *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(ChatRowColors::white(0.07).name(QColor::HexArgb)));
    return line;
}

// Deletes the widgets at once, not through deleteLater(), so a caller must drop its pointers to
// them. Widgets in a nested layout have the same parent as the outer ones and would stay on screen
// without the recursion.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout object itself, so it is freed after the
        // recursion has emptied it.
        delete item;
    }
}

// Just 1 takes the first key; 0 takes the other one, like larger numbers.
QString counted(int n, const char *one, const char *other)
{
    return L10n::format(L(n == 1 ? one : other), {n});
}

// A summary's parts for the calls that did not simply run, in one order for every summary;
// `failures` false leaves the failed ones out.
QStringList unfinishedParts(const ToolStatusCounts &n, bool failures)
{
    using S = ToolStatus;
    // With 2 failed and 1 denied this gives two parts, or the denied one alone when failures is
    // false. Running and completed calls have no part here; the caller deals with them.
    QStringList parts;
    if (failures && n[S::failed])
        parts << counted(n[S::failed], "shell.chat.activity.failedOne", "shell.chat.activity.failedCount");
    if (n[S::denied])
        parts << counted(n[S::denied], "shell.chat.activity.deniedOne", "shell.chat.activity.deniedCount");
    if (n[S::refused])
        parts << counted(n[S::refused], "shell.chat.activity.refusedOne", "shell.chat.activity.refusedCount");
    if (n[S::waiting])
        parts << counted(n[S::waiting], "shell.chat.activity.waitingOne", "shell.chat.activity.waitingCount");
    if (n[S::stopped])
        parts << counted(n[S::stopped], "shell.chat.activity.stoppedOne", "shell.chat.activity.stoppedCount");
    if (n[S::unknown])
        parts << counted(n[S::unknown], "shell.chat.activity.unknownOne", "shell.chat.activity.unknownCount");
    return parts;
}

// To be called from the widget's own paintEvent, where Qt allows a painter on it. The fill comes
// before the outline, since both follow the same path and a later fill would tint the inner half
// of the line.
void paintCard(QWidget *widget, const QColor &fill, const QColor &outline, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QString fileName(const QString &path)
{
    // A path that ends in a slash has an empty file name, so "src/" is shown in full instead of as
    // a blank.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// Entries without an event are left out, so the result can be shorter than the entries and has to
// be matched by id, not by index. The events are copied, which lets a row keep them and compare
// them with a later snapshot.
std::vector<ToolEvent> eventsOf(const std::vector<TranscriptFeed::Entry> &entries, const ChatThread::Snapshot &snapshot)
{
    std::vector<ToolEvent> events;
    for (const auto &entry : entries)
        if (const ToolEvent *event = snapshot.event(entry.id))
            events.push_back(*event);
    return events;
}

} // namespace

ChatThinkingRow::ChatThinkingRow(QWidget *parent)
    : QWidget(parent)
    , m_toggle(new QToolButton(this))
    , m_text(label(QString(), ChatRowColors::secondary(), 11, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ShellSpace::s);
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QToolButton { %1 border: none; padding: 0; }").arg(css(ChatRowColors::secondary(), 11)));
    ChatPressButtonStyle::apply(m_toggle);
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hairline along the leading edge of the reasoning text.
    m_text->setStyleSheet(m_text->styleSheet()
                          + QStringLiteral("border-left: 1px solid %1; padding-left: 12px;").arg(ChatRowColors::white(0.08).name(QColor::HexArgb)));
    m_text->hide();
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    column->addWidget(m_text);
    // This call also writes the toggle's first text. An early return for an unchanged state in
    // setExpanded() would leave the button blank.
    setExpanded(false);
}

void ChatThinkingRow::setText(const QString &text)
{
    if (m_text->text() != text)
        m_text->setText(text);
}

void ChatThinkingRow::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_toggle->setText(QStringLiteral("\u25CE  ") + L("shell.chat.reasoning") + QStringLiteral("  ") + (expanded ? QStringLiteral("\u2304") : QStringLiteral("\u203A")));
    m_text->setVisible(expanded);
}

UserBubble::UserBubble(QWidget *parent)
    : QWidget(parent)
    , m_bubble(new QWidget(this))
    , m_text(new ChatAssistantProse(false, m_bubble))
    , m_chips(new QWidget(this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(ShellSpace::s);
    auto *line = new QHBoxLayout;
    // The stretch takes the free width, so the bubble sits at the trailing edge with the width
    // that fitBubble() sets.
    line->addStretch(1);
    line->addWidget(m_bubble, 0);
    outer->addLayout(line);
    outer->addWidget(m_chips);
    auto *inner = new QVBoxLayout(m_bubble);
    // The prose's line box leaves room under the last line; the bottom padding makes up for it.
    inner->setContentsMargins(ShellSpace::l, ShellSpace::m, ShellSpace::l, ShellSpace::xs);
    inner->addWidget(m_text);

    // Installed on m_chips by its constructor and fetched again through layout(). show() casts it
    // back to QHBoxLayout, so the type here and the cast there have to match.
    new QHBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    m_chips->layout()->setSpacing(ShellSpace::xs);
    m_chips->hide();
}

void UserBubble::show(const QString &message, const std::vector<TranscriptFeed::Attachment> &attachments,
                      ChatSelectionChain *chain)
{
    // The text is selectable prose, so the selection and the copy menu work as in answers.
    m_text->setText(message, chain);
    m_bubble->setVisible(!message.isEmpty());
    fitBubble(message);
    // The prose makes its own check for changes, so it is set before this test, which is there for
    // the chips. A first call with no text and no attachments equals the default members and
    // leaves the chip row hidden.
    if (message == m_message && attachments == m_attachments)
        return;
    m_message = message;
    m_attachments = attachments;
    auto *chipLine = static_cast<QHBoxLayout *>(m_chips->layout());
    clearLayout(chipLine);
    // clearLayout() removed the old stretch as well, so it is added again to push the chips to the
    // trailing edge under the bubble.
    chipLine->addStretch(1);
    for (const auto &attachment : attachments) {
        const QString path = attachment.path;
        auto *chip = new QToolButton(m_chips);
        chip->setAutoRaise(true);
        const QString name = fileName(path);
        // The glyph comes from the icon font: the text font may have no document sign.
        chip->setIcon(QIcon(platform::SymbolGlyphs::pixmap(QStringLiteral("doc"), ChatRowColors::primary(), 14, 13)));
        chip->setIconSize(QSize(14, 14));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setText(QFontMetrics(chip->font()).elidedText(name, Qt::ElideMiddle, 220));
        chip->setToolTip(L10n::format(L("shell.chat.attachment.open"), {name}));
        chip->setStyleSheet(QStringLiteral("QToolButton { %1 background: %2; border-radius: 4px; padding: 0 6px; min-height: 26px; }"
                                           " QToolButton:hover { background: %3; }")
                                .arg(css(ChatRowColors::primary(), 11), ChatRowColors::white(0.05).name(QColor::HexArgb),
                                     ChatRowColors::white(0.085).name(QColor::HexArgb)));
        ChatPressButtonStyle::apply(chip);
        connect(chip, &QToolButton::clicked, this, [this, path] {
            // A path from a transcript is only ever opened as a document, never run.
            const std::optional<QString> file = ChatThread::openableFile(path);
            if (!file)
                return;
            // A file that might run when opened is not opened itself; its folder is opened
            // instead. A path that openableFile() turns down has already left the handler.
            const bool reveal = ChatThread::mayRunWhenOpened(*file);
            QDesktopServices::openUrl(QUrl::fromLocalFile(reveal ? QFileInfo(*file).absolutePath() : *file));
        });
        chipLine->addWidget(chip);
    }
    m_chips->setVisible(!attachments.empty());
}

// As wide as the text needs, at most 480.
void UserBubble::fitBubble(const QString &message)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(14);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : message.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int wanted = widest + 24 + 8;
    const int width = std::max(40, std::min(wanted, 480));
    if (m_bubble->minimumWidth() != width || m_bubble->maximumWidth() != width)
        m_bubble->setFixedWidth(width);
}

void UserBubble::paintEvent(QPaintEvent *)
{
    // A message of attachments alone has its bubble hidden, and no empty shape may be drawn for
    // it.
    if (!m_bubble->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The background is painted by this row in its own coordinates, not by m_bubble, so it follows
    // the child's geometry. Children are drawn after their parent, which puts the text on top.
    shape.addRoundedRect(QRectF(m_bubble->geometry()), ShellRadius::panel, ShellRadius::panel);
    painter.fillPath(shape, ChatRowColors::white(0.055));
}

ChatDeliveryFailureRow::ChatDeliveryFailureRow(ChatDeliveryFailure why, QWidget *parent)
    : QWidget(parent)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    line->setSpacing(ShellSpace::s);
    auto *mark = new QLabel(QStringLiteral("!"), this);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedSize(14, 14);
    mark->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; font-size: 9px; font-weight: 800;")
                            .arg(QColor::fromRgbF(0.071f, 0.075f, 0.086f).name(), ChatRowColors::red().name()));
    line->addWidget(mark);
    const bool retryable = why == ChatDeliveryFailure::retryable;
    auto *text = label(L(retryable ? "shell.chat.deliveryFailed" : "shell.chat.deliveryFailed.folderGone"),
                       ChatRowColors::red(), 11, this);
    text->setObjectName(QStringLiteral("deliveryFailedText"));
    line->addWidget(text);
    if (!retryable)
        return;
    auto *retry = new QToolButton(this);
    retry->setObjectName(QStringLiteral("deliveryFailedRetry"));
    retry->setText(L("shell.chat.retry"));
    retry->setAutoRaise(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(css(ChatRowColors::accent(), 11, 600));
    ChatPressButtonStyle::apply(retry);
    // This row is not given the prompt, so whoever listens to the signal has to know which one to
    // send again.
    connect(retry, &QToolButton::clicked, this, &ChatDeliveryFailureRow::retry);
    line->addWidget(retry);
}

ChatEntryRow::ChatEntryRow(ChatSelectionChain *chain, QWidget *parent)
    : ChatThreadRow(parent)
    , m_chain(chain)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(ShellSpace::s);
}

void ChatEntryRow::show(const ChatRowInput &input)
{
    // The item must hold at least one entry, as front() on an empty list is undefined. The
    // snapshot may be null here; the row then draws from the entry alone.
    const TranscriptFeed::Entry &entry = input.item.entries.front();
    const ToolEvent *found = input.snapshot ? input.snapshot->event(entry.id) : nullptr;
    const std::optional<ToolEvent> event = found ? std::optional<ToolEvent>(*found) : std::nullopt;
    const bool waiting = input.awaits(entry.id);
    // An input that changes the drawing has to be part of this test and be stored below, or the
    // row keeps its old look when just that input changes.
    if (m_shown && entry == m_entry && event == m_event && input.live == m_live && waiting == m_waiting
        && input.retryPrompt == m_retry && input.revealing == m_revealing && input.isLastEntry == m_isLast
        && input.cards == m_cards)
        return;
    // Worked out before the next two lines overwrite the old values. In the same way sameRole and
    // sameEntry need the old m_entry and so come before it is replaced.
    const bool cardsMoved = m_shown && (input.isLastEntry != m_isLast || input.cards != m_cards);
    m_isLast = input.isLastEntry;
    m_cards = input.cards;
    const bool sameRole = m_shown && entry.role == m_entry.role;
    const bool sameEntry = m_shown && entry.id == m_entry.id;
    m_revealing = input.revealing;
    m_shown = true;
    m_entry = entry;
    m_event = event;
    m_live = input.live;
    m_waiting = waiting;
    m_retry = input.retryPrompt;
    // The content of one role is of no use to another. m_content is set to null together with the
    // deletion, or the casts below would read a freed widget.
    if (!sameRole) {
        clearLayout(m_column);
        m_content = nullptr;
    }
    using Role = TranscriptFeed::Role;
    switch (entry.role) {
    case Role::user: {
        // A cast of a null m_content gives null too, so this test covers the first call and a
        // change of role as well as reuse. The thinking, tool and notice branches work the same
        // way.
        auto *bubble = qobject_cast<UserBubble *>(m_content);
        if (!bubble) {
            bubble = new UserBubble(this);
            m_column->addWidget(bubble);
            m_content = bubble;
        }
        bubble->show(entry.text, entry.attachments, m_chain);
        break;
    }
    case Role::assistant: {
        // A plan or questions written into the message become their card under its prose; a
        // question marker wins over a plan marker. That prose is never typed out.
        const auto questions = ChatQuestionMarker::split(entry.text);
        const auto plan = questions ? std::nullopt : ChatPlanMarker::split(entry.text);
        if (questions || plan) {
            // The box is rebuilt when the entry, its text, the flag for answering or the card
            // maker changed. Otherwise, for example when just the live flag flips, the card stays
            // with the state it holds.
            if (m_content && m_content->objectName() == QLatin1String("messageWithCard") && sameEntry && !cardsMoved
                && entry.text == m_content->property("text").toString())
                break;
            clearLayout(m_column);
            auto *box = new QWidget(this);
            box->setObjectName(QStringLiteral("messageWithCard"));
            // Kept on the box because m_entry already holds the new text by the time the next call
            // makes its comparison.
            box->setProperty("text", entry.text);
            auto *stack = new QVBoxLayout(box);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(12);
            const QString visible = questions ? questions->visible : plan->visible;
            // A message that consists of a marker alone gets no blank prose view above its card.
            if (!visible.trimmed().isEmpty()) {
                auto *prose = new ChatAssistantProse(true, box);
                prose->setText(visible, m_chain);
                stack->addWidget(prose);
            }
            if (m_cards) {
                QWidget *card = questions ? m_cards->makeQuestionCard(entry.id, questions->questions, m_isLast, box)
                                          : m_cards->makePlanCard(entry.id, plan->plan, m_isLast, box);
                // A maker may return null, and the box then shows the prose by itself.
                if (card)
                    stack->addWidget(card);
            }
            m_column->addWidget(box);
            m_content = box;
            // Nothing is typed here, but a listener waiting for the end of the reveal still has to
            // hear of it. The queued call delivers the signal after show() has returned and is
            // dropped if the row is deleted first. The id is captured because the row may show
            // another entry by then.
            if (input.revealing)
                QMetaObject::invokeMethod(this, [this, id = entry.id] { emit revealDone(id); }, Qt::QueuedConnection);
            break;
        }
        // What stands here can be the box of a message that no longer has a marker. It is a plain
        // QWidget, so the cast fails and the box is removed before a prose view is made.
        if (m_content && !qobject_cast<ChatAssistantProse *>(m_content)) {
            clearLayout(m_column);
            m_content = nullptr;
        }
        auto *prose = qobject_cast<ChatAssistantProse *>(m_content);
        if (!prose) {
            prose = new ChatAssistantProse(true, this);
            connect(prose, &ChatAssistantProse::revealTick, this, &ChatThreadRow::revealTick);
            // The id is read when the signal fires, not captured, because this prose view is
            // reused for later messages. m_entry was set above, so a revealDone sent from inside
            // reveal() already carries the right id.
            connect(prose, &ChatAssistantProse::revealDone, this, [this] { emit revealDone(m_entry.id); });
            m_column->addWidget(prose);
            m_content = prose;
        } else if (!sameEntry) {
            prose->restart();   // the row now shows another message
        }
        if (input.revealing)
            prose->reveal(entry.text, m_chain, input.reduceMotion);
        else
            prose->setText(entry.text, m_chain);
        break;
    }
    case Role::thinking: {
        auto *row = qobject_cast<ChatThinkingRow *>(m_content);
        if (!row) {
            row = new ChatThinkingRow(this);
            m_column->addWidget(row);
            m_content = row;
        }
        row->setText(entry.text);
        break;
    }
    case Role::tool: {
        auto *row = qobject_cast<ChatToolRow *>(m_content);
        if (!row) {
            // A row on its own in the thread passes false and paints its own card; the rows inside
            // groups and agent blocks pass true.
            row = new ChatToolRow(false, this);
            connect(row, &ChatToolRow::openFileRequested, this, &ChatThreadRow::openFileRequested);
            connect(row, &ChatToolRow::reviewFileRequested, this, &ChatThreadRow::reviewFileRequested);
            m_column->addWidget(row);
            m_content = row;
        }
        row->show(entry, event, input.live, waiting);
        break;
    }
    case Role::notice: {
        auto *text = qobject_cast<QLabel *>(m_content);
        if (!text) {
            text = label(QString(), ChatRowColors::secondary(), 11, this);
            text->setAlignment(Qt::AlignCenter);
            text->setWordWrap(true);
            m_column->addWidget(text);
            m_content = text;
        }
        text->setText(chatNoticeText(entry.text));
        break;
    }
    case Role::error: {
        // Rebuilt at each change instead of reused: the retry button exists just while there is a
        // prompt, and its handler holds a copy of that prompt.
        clearLayout(m_column);
        auto *box = new QWidget(this);
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        auto *text = label(QStringLiteral("\u26A0 ") + entry.text, ChatRowColors::red(), 12, box);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        if (m_retry) {
            auto *retry = new QToolButton(box);
            retry->setText(L("shell.chat.retry"));
            retry->setStyleSheet(css(ChatRowColors::accent(), 11, 600));
            retry->setAutoRaise(true);
            ChatPressButtonStyle::apply(retry);
            const QString prompt = *m_retry;
            connect(retry, &QToolButton::clicked, this, [this, prompt] { emit retryRequested(prompt); });
            line->addWidget(retry);
        }
        m_column->addWidget(box);
        m_content = box;
        break;
    }
    }
}

// An opened reasoning text or opened tool details count as state; other content, and a row not
// shown yet, answers false.
bool ChatEntryRow::keepsState() const
{
    if (const auto *thinking = qobject_cast<const ChatThinkingRow *>(m_content))
        return thinking->isExpanded();
    if (const auto *tool = qobject_cast<const ChatToolRow *>(m_content))
        return tool->isExpanded();
    return false;
}

ChatActivityGroup::ChatActivityGroup(QWidget *parent)
    : ChatThreadRow(parent)
    , m_liveBlock(new QWidget(this))
    , m_phase(label(QString(), ChatRowColors::primary(), 15, m_liveBlock))
    , m_latest(label(QString(), ChatRowColors::primary(), 12.5, m_liveBlock))
    , m_header(new QWidget(this))
    , m_dot(dot(m_header))
    , m_summary(label(QString(), ChatRowColors::primary(), 12.5, m_header))
    , m_chevron(label(QStringLiteral("\u203A"), ChatRowColors::secondary(), 11, m_header, 600))
    , m_details(new QWidget(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *liveColumn = new QVBoxLayout(m_liveBlock);
    liveColumn->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    liveColumn->setSpacing(ShellSpace::s);
    auto *phaseLine = new QHBoxLayout;
    phaseLine->setSpacing(ShellSpace::s);
    phaseLine->addWidget(label(QStringLiteral("\u25CC"), ChatRowColors::accent(), 12, m_liveBlock));
    phaseLine->addWidget(m_phase, 1);
    liveColumn->addLayout(phaseLine);
    // Without Ignored the full length of the last target would set the smallest width of the whole
    // group.
    m_latest->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    liveColumn->addWidget(m_latest);
    column->addWidget(m_liveBlock);
    auto *bar = new QHBoxLayout(m_header);
    bar->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    bar->setSpacing(ShellSpace::m);
    bar->addWidget(m_dot);
    bar->addWidget(m_summary, 1);
    bar->addSpacing(ShellSpace::s);
    bar->addWidget(m_chevron);
    m_header->setMinimumHeight(44);
    new ClickFilter(m_header, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_header);
    column->addWidget(m_details);
    m_details->hide();
}

void ChatActivityGroup::show(const ChatRowInput &input)
{
    // A group needs a snapshot: the pointer must not be null here, while ChatEntryRow accepts
    // null.
    std::vector<ToolEvent> events = eventsOf(input.item.entries, *input.snapshot);
    // Narrowed to this group's own entries, so a call that waits elsewhere in the thread does not
    // cause a redraw here.
    QSet<QString> waiting;
    for (const auto &entry : input.item.entries)
        if (input.awaits(entry.id))
            waiting.insert(entry.id);
    if (m_shown && input.item.entries == m_entries && events == m_events && input.live == m_live && waiting == m_waiting)
        return;
    m_shown = true;
    m_entries = input.item.entries;
    m_events = std::move(events);
    m_live = input.live;
    m_waiting = std::move(waiting);
    // From here on the drawing uses the stored members alone. That lets setExpanded() build the
    // details later, when the input is no longer at hand.
    rebuild();
}

QString ChatActivityGroup::phaseText() const
{
    // The live block is hidden when the group is not live, so the text returned for that case is
    // not seen.
    if (!m_live || m_events.empty())
        return L("shell.chat.activity.running");
    // The newest event speaks for the whole group: three reads followed by an edit give the
    // editing text.
    switch (m_events.back().category) {
    case ToolCategory::read:
    case ToolCategory::search: return L("shell.chat.activity.exploring");
    case ToolCategory::edit:
    case ToolCategory::write: return L("shell.chat.activity.editing");
    case ToolCategory::execute: return L("shell.chat.activity.executing");
    case ToolCategory::web: return L("shell.chat.activity.researching");
    case ToolCategory::task: return L("shell.chat.activity.coordinating");
    case ToolCategory::todo: return L("shell.chat.activity.planning");
    case ToolCategory::other: break;
    }
    return L("shell.chat.activity.running");
}

// Searches by id because m_events skips entries without an event. Such an entry gives nullopt,
// which statusOf() passes on as a null event.
std::optional<ToolEvent> ChatActivityGroup::eventFor(const QString &entryID) const
{
    for (const ToolEvent &e : m_events)
        if (e.id == entryID)
            return e;
    return std::nullopt;
}

ToolStatusCounts ChatActivityGroup::counts() const
{
    // As the rows show them: a call reads as done only once it ran.
    ToolStatusCounts n;
    // Assistant entries are text between the calls and have no status, so they are not counted.
    for (const auto &entry : m_entries)
        if (entry.role != TranscriptFeed::Role::assistant)
            n.add(ChatToolRow::statusOf(eventFor(entry.id), m_live, m_waiting.contains(entry.id)));
    return n;
}

QString ChatActivityGroup::summaryText() const
{
    const ToolStatusCounts n = counts();
    QStringList parts = unfinishedParts(n, true);
    const int done = n[ToolStatus::completed];
    // Four completed calls and one failed give the failed part, then the done part. With running
    // calls alone this is skipped and the running text below is used instead. A group without
    // calls reads as 0 done, and one waiting call without a completed one shows the waiting part
    // alone.
    if (done || (parts.isEmpty() && !n[ToolStatus::running]))
        parts << counted(done, "shell.chat.activity.doneOne", "shell.chat.activity.doneCount");
    if (parts.isEmpty())
        parts << L("shell.chat.activity.running");
    const auto files = ToolTrace::filesTouched(m_events, std::nullopt);
    if (!files.empty())
        parts << counted(int(files.size()), "shell.changes.files.one", "shell.changes.files.other");
    // Adds up the durations of the calls, so 2 and 3 seconds read as 5 even if the two overlapped.
    // The flag keeps a measured total of 0 apart from having no timing.
    double total = 0;
    bool timed = false;
    for (const ToolEvent &event : m_events)
        if (event.durationSeconds) {
            total += *event.durationSeconds;
            timed = true;
        }
    if (timed)
        parts << traceDurationText(total);
    return parts.join(QStringLiteral(" \u00B7 "));
}

void ChatActivityGroup::rebuild()
{
    m_liveBlock->setVisible(m_live);
    m_phase->setText(phaseText());
    if (!m_events.empty()) {
        const ToolEvent &last = m_events.back();
        m_latest->setText(last.name + (last.target ? QStringLiteral("  ") + last.target->simplified() : QString()));
    }
    // Without events m_latest still has its earlier text, so it is hidden rather than cleared.
    m_latest->setVisible(!m_events.empty());
    const ToolStatusCounts n = counts();
    const int tools = int(m_entries.size());
    const int failed = n[ToolStatus::failed];
    // Running calls are not part of this sum, so a group still at work with nothing amiss has a
    // green dot.
    const int unsettled = failed + n[ToolStatus::denied] + n[ToolStatus::refused] + n[ToolStatus::waiting]
                          + n[ToolStatus::stopped] + n[ToolStatus::unknown];
    setDot(m_dot, unsettled == 0       ? ChatRowColors::green()
                  : failed >= tools    ? ChatRowColors::red()
                                       : ChatRowColors::amber());
    m_summary->setText(summaryText());
    m_header->setToolTip(m_expanded ? L("shell.chat.activity.hide") : L("shell.chat.activity.show"));
    if (m_expanded)
        rebuildDetails();
    update();
}

void ChatActivityGroup::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_chevron->setText(expanded ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
    m_header->setToolTip(expanded ? L("shell.chat.activity.hide") : L("shell.chat.activity.show"));
    // rebuild() skips the details of a closed group, so hidden ones may be out of date and are
    // built anew on opening. Closing deletes nothing, which is how the inner rows can still be
    // asked for their expanded state the next time.
    if (expanded)
        rebuildDetails();
    m_details->setVisible(expanded);
    update();
}

ChatNarrationRow::ChatNarrationRow(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::m, ShellSpace::s, ShellSpace::m, ShellSpace::s);
    row->setSpacing(ShellSpace::m);
    auto *sparkle = new QLabel(this);
    sparkle->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("sparkles"), ChatRowColors::secondary(), 14, 10));
    sparkle->setFixedWidth(14);
    sparkle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(sparkle, 0, Qt::AlignTop);
    m_text = label(inlineMarkdown(text), ChatRowColors::secondary(), 11, this);
    // The text holds escaped characters. Automatic detection could take a line without tags for
    // plain text and show the entities literally.
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
}

QString ChatNarrationRow::inlineMarkdown(const QString &text)
{
    // Only inline syntax: block markers (headings, lists, quotes) stay as typed, and line
    // breaks are kept as written.
    QString html;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            html += QStringLiteral("<br>");
        const QString &line = lines[i];
        // A leading block marker is kept as typed and the rest read as one paragraph.
        static const QRegularExpression marker(QStringLiteral("^(\\s*(?:#+|[>*+-]|\\d+[.)])\\s+)"));
        // A line "2. Build" splits into the prefix "2. " and the source "Build", so Markdown does
        // not turn it into a list. The marker must be followed by white space; "#tag" has no
        // prefix and is read whole.
        const QRegularExpressionMatch m = marker.match(line);
        const QString prefix = m.hasMatch() ? m.captured(1) : QString();
        // The prefix bypasses the Markdown conversion, so it is escaped by hand; the angle bracket
        // of a quote would otherwise enter the HTML raw.
        html += prefix.toHtmlEscaped();
        const QString source = line.mid(prefix.size());
        QTextDocument doc;
        doc.setMarkdown(source, QTextDocument::MarkdownDialectGitHub);
        QString body = doc.toHtml();
        // toHtml() returns a complete document. The part wanted is what stands between the opening
        // tag of the first paragraph and the last closing tag, so both ends are searched for.
        const qsizetype open = body.indexOf(QStringLiteral("<p"));
        const qsizetype start = open < 0 ? -1 : body.indexOf(u'>', open);
        const qsizetype end = body.lastIndexOf(QStringLiteral("</p>"));
        // If there is no paragraph to cut out, the line is added as plain escaped text and nothing
        // is lost. A missing closing tag gives an end of -1, which is below start and so ends up
        // here too.
        if (start < 0 || end < start) {
            html += source.toHtmlEscaped();
            continue;
        }
        html += body.mid(start + 1, end - start - 1);
    }
    return html;
}

void ChatActivityGroup::rebuildDetails()
{
    // Expanded state of the inner tool rows survives a rebuild.
    QHash<QString, bool> open;
    // Has to run before the rows are deleted below. The key is the entryID property that each row
    // receives when it is made; a row without it would lose its state here.
    for (ChatToolRow *row : m_details->findChildren<ChatToolRow *>())
        open.insert(row->property("entryID").toString(), row->isExpanded());
    if (m_details->layout())
        clearLayout(m_details->layout());
    // The widgets were deleted through the layout; now the layout itself goes, so that m_details
    // can take a new one. On the first run there is none, and deleting null does nothing.
    delete m_details->layout();
    auto *column = new QVBoxLayout(m_details);
    column->setContentsMargins(0, ShellSpace::m, 0, ShellSpace::m);
    column->setSpacing(ShellSpace::s);
    if (!m_events.empty()) {
        const TraceSummary summary = ToolTrace::summarize(m_events, 5);
        auto *chips = new QHBoxLayout;
        chips->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
        chips->setSpacing(ShellSpace::xs);
        for (ToolCategory category : ToolCategories::allCases()) {
            // A category without calls gets no chip. The chips follow the order of allCases(), not
            // the order in which the calls were made.
            const int count = summary.count(category);
            if (count < 1)
                continue;
            const QColor tint = traceCategoryTint(category);
            auto *chip = label(toolCategoryGlyph(category) + QStringLiteral(" %1 %2").arg(count).arg(traceCategoryLabel(category)),
                               tint, 9.5, m_details, 600);
            // setStyleSheet() replaces the whole sheet, so the old text is put in front to keep
            // the colour and font that label() set.
            chip->setStyleSheet(chip->styleSheet()
                                + QStringLiteral("background: %1; border-radius: 11px; padding: 0 6px;").arg(withAlpha(tint, 0.10).name(QColor::HexArgb)));
            chip->setFixedHeight(22);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }
    const auto sensitive = ToolTrace::sensitiveTouches(m_events);
    if (!sensitive.empty()) {
        auto *warning = label(QStringLiteral("\u26A0 ") + L10n::format(L("shell.chat.activity.sensitive"), {qint64(sensitive.size())}), ChatRowColors::primary(), 11, m_details, 600);
        warning->setStyleSheet(warning->styleSheet()
                               + QStringLiteral("background: %1; padding: 6px 8px;").arg(withAlpha(ChatRowColors::amber(), 0.09).name(QColor::HexArgb)));
        column->addWidget(warning);
    }
    const auto files = ToolTrace::filesTouched(m_events, std::nullopt);
    if (!files.empty()) {
        auto *heading = label(L("shell.chat.activity.files"), ChatRowColors::secondary(), 9.5, m_details, 600);
        heading->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
        column->addWidget(heading);
        auto *chips = new QHBoxLayout;
        chips->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
        chips->setSpacing(ShellSpace::xs);
        // At most eight files get a chip. With 11 files the label after them reads +3.
        for (size_t i = 0; i < files.size() && i < 8; ++i) {
            const FileTouch &file = files[i];
            auto *chip = new QToolButton(m_details);
            chip->setAutoRaise(true);
            // Three edits of src/main.cpp show the pencil, main.cpp and the multiplier 3. A single
            // edit has no multiplier, and a file without edits gets the read symbol.
            chip->setText((file.edits > 0 ? QStringLiteral("\u270E ") : QStringLiteral("\u2261 ")) + fileName(file.path)
                          + (file.edits >= 2 ? QStringLiteral(" \u00D7%1").arg(file.edits) : QString()));
            chip->setToolTip(file.edits > 0 ? L("shell.chat.activity.reviewFile") : L("shell.files.openInEditor"));
            chip->setStyleSheet(QStringLiteral("QToolButton { %1 background: %2; border-radius: 4px; padding: 0 6px; min-height: 26px; }")
                                    .arg(css(ChatRowColors::primary(), 11), ChatRowColors::white(0.05).name(QColor::HexArgb)));
            ChatPressButtonStyle::apply(chip);
            // Copied for the handler: file refers into a vector that no longer exists when a click
            // comes.
            const QString path = file.path;
            const bool edited = file.edits > 0;
            connect(chip, &QToolButton::clicked, this, [this, path, edited] {
                edited ? emit reviewFileRequested(path) : emit openFileRequested(path);
            });
            chips->addWidget(chip);
        }
        if (files.size() > 8)
            chips->addWidget(label(QStringLiteral("+%1").arg(files.size() - 8), ChatRowColors::secondary(), 10.5, m_details, 500));
        chips->addStretch(1);
        column->addLayout(chips);
    }
    column->addWidget(hairline(m_details));
    // Text and calls are added in the order of the entries, so a narration keeps its place between
    // the calls around it.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const auto &entry = m_entries[i];
        if (entry.role == TranscriptFeed::Role::assistant) {
            column->addWidget(new ChatNarrationRow(entry.text, m_details));
        } else {
            auto *row = new ChatToolRow(true, m_details);
            row->setProperty("entryID", entry.id);
            std::optional<ToolEvent> event;
            for (const ToolEvent &e : m_events)
                if (e.id == entry.id)
                    event = e;
            // show() comes before setExpanded(), so the details of an open row are built once,
            // from this call. The other way round they would first be built from an empty entry
            // and then a second time.
            row->show(entry, event, m_live, m_waiting.contains(entry.id));
            row->setExpanded(open.value(entry.id, false));
            connect(row, &ChatToolRow::openFileRequested, this, &ChatThreadRow::openFileRequested);
            connect(row, &ChatToolRow::reviewFileRequested, this, &ChatThreadRow::reviewFileRequested);
            column->addWidget(row);
        }
    }
}

void ChatActivityGroup::paintEvent(QPaintEvent *)
{
    // An open or live group gets 0.041 of white as its fill, a closed one at rest 0.0175.
    paintCard(this, ChatRowColors::white(0.05 * (m_expanded || m_live ? 0.82 : 0.35)), ChatRowColors::white(0.07), 12);
}

ChatAgentBlock::ChatAgentBlock(QWidget *parent)
    : ChatThreadRow(parent)
    , m_title(label(QString(), ChatRowColors::primary(), 15, this))
    , m_status(label(QString(), ChatRowColors::secondary(), 9.5, this, 600))
    , m_description(label(QString(), ChatRowColors::secondary(), 12.5, this))
    , m_working(label(QString(), ChatRowColors::primary(), 12.5, this))
    , m_bar(new QWidget(this))
    , m_summary(label(QString(), ChatRowColors::primary(), 12.5, m_bar))
    , m_chevron(label(QStringLiteral("\u203A"), ChatRowColors::secondary(), 11, m_bar, 600))
    , m_nestedBox(new QWidget(this))
    , m_stepBox(new QWidget(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(ShellSpace::l, ShellSpace::m, ShellSpace::l, ShellSpace::m);
    header->setSpacing(ShellSpace::xs);
    auto *top = new QHBoxLayout;
    top->setSpacing(ShellSpace::s);
    top->addWidget(label(QStringLiteral("\u2687"), ChatRowColors::accent(), 10, this, 500));
    top->addWidget(label(QStringLiteral("AGENT"), ChatRowColors::accent(), 9.5, this, 700));
    top->addWidget(m_title, 1);
    top->addWidget(m_status);
    header->addLayout(top);
    m_description->setWordWrap(true);
    header->addWidget(m_description);
    column->addLayout(header);
    m_working->setContentsMargins(ShellSpace::l, ShellSpace::m, ShellSpace::l, ShellSpace::m);
    m_working->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_working);
    column->addWidget(hairline(this));
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    bar->setSpacing(ShellSpace::m);
    bar->addWidget(m_summary, 1);
    bar->addSpacing(ShellSpace::s);
    bar->addWidget(m_chevron);
    m_bar->setMinimumHeight(40);
    new ClickFilter(m_bar, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_bar);
    // rebuild() reaches both boxes through layout(), so their layouts are installed here, before
    // the first show().
    new QVBoxLayout(m_nestedBox);
    m_nestedBox->layout()->setContentsMargins(ShellSpace::s, 0, ShellSpace::s, ShellSpace::s);
    m_nestedBox->layout()->setSpacing(ShellSpace::xs);
    column->addWidget(m_nestedBox);
    new QVBoxLayout(m_stepBox);
    m_stepBox->layout()->setContentsMargins(0, 0, 0, ShellSpace::s);
    m_stepBox->layout()->setSpacing(0);
    column->addWidget(m_stepBox);
    m_stepBox->hide();
}

bool ChatAgentBlock::isWorking() const
{
    // The live test keeps an unfinished task in a thread that has stopped from looking as if it
    // were still at work. Without a task the answer is false as well.
    return m_live && m_task && !m_task->succeeded;
}

void ChatAgentBlock::show(const ChatRowInput &input)
{
    // The first entry is the call that started the agent, and its id leads both to that call's
    // event and to the run. Either may be missing. The item must not be empty, nor the snapshot
    // null.
    const QString taskID = input.item.entries.front().id;
    const ToolEvent *task = input.snapshot->event(taskID);
    std::optional<ToolEvent> taskEvent = task ? std::optional<ToolEvent>(*task) : std::nullopt;
    const auto runIt = input.snapshot->agentRunsByTask.constFind(taskID);
    std::optional<AgentRun> run = runIt == input.snapshot->agentRunsByTask.constEnd() ? std::nullopt
                                                                                       : std::optional<AgentRun>(runIt.value());
    std::vector<ToolEvent> steps;
    if (run) {
        // Steps stored in the run itself win. Otherwise its ids are looked up in the snapshot, and
        // an id without an event is dropped, so fewer steps than ids may be shown.
        if (!run->steps.empty())
            steps = run->steps;
        else
            for (const QString &id : run->stepIDs)
                if (const ToolEvent *step = input.snapshot->event(id))
                    steps.push_back(*step);
    }
    std::vector<ChatThread::NestedRun> nested = run ? ChatThread::nestedRuns(*run, input.snapshot->agentChildren)
                                                    : std::vector<ChatThread::NestedRun>{};
    // Covers the starting call and the steps, the same ids that stepStatus() asks about later.
    QSet<QString> waiting;
    if (input.awaits(taskID))
        waiting.insert(taskID);
    for (const ToolEvent &step : steps)
        if (input.awaits(step.id))
            waiting.insert(step.id);
    if (m_shown && taskEvent == m_task && run == m_run && steps == m_steps && nested == m_nested && input.live == m_live
        && waiting == m_waiting)
        return;
    m_shown = true;
    // The locals are moved out from here on, so whatever follows has to read the members.
    m_waiting = std::move(waiting);
    m_task = std::move(taskEvent);
    m_run = std::move(run);
    m_steps = std::move(steps);
    m_nested = std::move(nested);
    m_live = input.live;
    // Set before the block below may fill m_task from the entry. rebuild() can then still tell a
    // traced task from one known by its name alone and give the latter the unknown status.
    m_taskTraced = m_task.has_value();
    // With a run but no event for the task, m_task stays empty and the run supplies title and
    // description where it has them.
    if (!m_task && !m_run) {
        // Without a trace, the entry itself names the task.
        const auto &entry = input.item.entries.front();
        ToolEvent named;
        named.id = entry.id;
        named.name = entry.tool.value_or(QStringLiteral("Task"));
        named.category = ToolCategory::task;
        named.target = entry.target;
        m_task = named;
    }
    rebuild();
}

ChatToolRow::Status ChatAgentBlock::stepStatus(const ToolEvent &step) const
{
    // Takes the same three inputs as the step's own row, so the summary and the row cannot
    // disagree about a step.
    return ChatToolRow::statusOf(step, m_live, m_waiting.contains(step.id));
}

bool ChatAgentBlock::waitsForTheUser() const
{
    // The starting call can itself wait for an answer before there is a first step, so it is asked
    // separately.
    if (m_task && stepStatus(*m_task) == ChatToolRow::Status::waiting)
        return true;
    return std::any_of(m_steps.begin(), m_steps.end(),
                       [this](const ToolEvent &step) { return stepStatus(step) == ChatToolRow::Status::waiting; });
}

QString ChatAgentBlock::summaryText() const
{
    QStringList parts{counted(int(m_steps.size()), "shell.chat.agent.steps.one", "shell.chat.agent.steps.other")};
    const auto files = ToolTrace::filesTouched(m_steps, std::nullopt);
    if (!files.empty())
        parts << counted(int(files.size()), "shell.changes.files.one", "shell.changes.files.other");
    if (!m_nested.empty())
        parts << counted(int(m_nested.size()), "shell.chat.agent.nested.one", "shell.chat.agent.nested.other");
    // Its steps as their rows read: a denied, refused, waiting or stopped one neither failed nor ran.
    ToolStatusCounts n;
    for (const ToolEvent &step : m_steps)
        n.add(stepStatus(step));
    // When the task itself failed, its failed steps are left out of the summary; the denied,
    // refused, waiting, stopped and unknown ones are still listed.
    parts << unfinishedParts(n, !(m_task && m_task->failed()));
    // A task duration of a second or more is taken as it is. Otherwise the span of the step
    // timestamps is used: 10, 14 and 12 give 4. So a task that reports 0.2 seconds while its steps
    // spread over 40 reads as 40.
    std::optional<double> elapsed;
    if (m_task && m_task->durationSeconds && *m_task->durationSeconds >= 1.0) {
        elapsed = m_task->durationSeconds;
    } else {
        std::optional<double> first, last;
        for (const ToolEvent &step : m_steps)
            if (step.timestamp) {
                first = first ? std::min(*first, *step.timestamp) : *step.timestamp;
                last = last ? std::max(*last, *step.timestamp) : *step.timestamp;
            }
        // last is set whenever first is, so one test covers both. A single timestamp, or several
        // equal ones, spans nothing, and no time is shown.
        if (first && *first < *last)
            elapsed = *last - *first;
    }
    if (elapsed)
        parts << traceDurationText(*elapsed);
    return parts.join(QStringLiteral(" \u00B7 "));
}

void ChatAgentBlock::rebuild()
{
    const bool waiting = waitsForTheUser();
    const bool working = isWorking();
    // A task no trace holds is not known to be done, as a row without its call is not.
    const ToolStatus task = m_task && m_taskTraced ? stepStatus(*m_task) : ToolStatus::unknown;
    m_title->setText(m_run && m_run->subagentType ? *m_run->subagentType : L("shell.chat.agent.generic"));
    // The order of the tests decides. Waiting comes before working because a block can be both,
    // and the need for an answer would otherwise be hidden behind the working text.
    const char *status = waiting                          ? "shell.chat.agent.waiting"
                         : working                        ? "shell.chat.agent.working"
                         : task == ToolStatus::denied     ? "shell.chat.agent.denied"
                         : task == ToolStatus::refused    ? "shell.chat.agent.refused"
                         : task == ToolStatus::stopped    ? "shell.chat.agent.stopped"
                         : task == ToolStatus::failed     ? "shell.chat.agent.failed"
                         : task == ToolStatus::unknown    ? "shell.chat.agent.unknown"
                                                          : "shell.chat.agent.done";
    m_status->setText(QLocale().toUpper(L(status)));
    // Waiting, working and failed have their own colours; denied, refused, stopped and unknown
    // share the muted one with done, so there just the word tells them apart.
    m_status->setStyleSheet(css(waiting                      ? ChatRowColors::amber()
                                : working                    ? ChatRowColors::accent()
                                : task == ToolStatus::failed ? ChatRowColors::red()
                                                             : ChatRowColors::secondary(),
                                9.5, 600));
    // The description of the run comes first, then the target of the task, and failing both the
    // line is hidden.
    QString description = m_run && m_run->description ? *m_run->description : m_task ? m_task->target.value_or(QString()) : QString();
    m_description->setText(description.simplified());
    m_description->setVisible(!description.trimmed().isEmpty());
    QString now;
    // The newest step stands for what the agent is doing now. The note, cut to 300 characters,
    // goes on a line below it, or stands alone when there is no step yet.
    if (working && !m_steps.empty()) {
        const ToolEvent &step = m_steps.back();
        now = toolCategoryGlyph(step.category) + QStringLiteral("  ") + step.name
            + (step.target ? QStringLiteral("  ") + step.target->simplified() : QString());
    }
    if (working && m_run && m_run->note && !m_run->note->isEmpty())
        now += (now.isEmpty() ? QString() : QStringLiteral("\n")) + m_run->note->left(300);
    m_working->setText(now);
    m_working->setVisible(working);
    m_summary->setText(summaryText());
    m_bar->setToolTip(m_expanded ? L("shell.chat.activity.hide") : L("shell.chat.activity.show"));
    clearLayout(m_nestedBox->layout());
    for (const ChatThread::NestedRun &child : m_nested) {
        // Three spaces for each level, so a run at depth 2 is indented by six. One arg() call
        // fills the places in a single pass, so a %1 in a description stays as it is.
        auto *line = label(QStringLiteral("%1\u2687 %2  %3")
                               .arg(QString(child.depth * 3, QLatin1Char(' ')),
                                    child.run.subagentType.value_or(L("shell.chat.agent.generic")),
                                    child.run.description.value_or(QString()).simplified()),
                           ChatRowColors::primary(), 12, m_nestedBox);
        line->setStyleSheet(line->styleSheet()
                            + QStringLiteral("background: %1; border-radius: 8px; padding: 6px 8px;").arg(withAlpha(ChatRowColors::accent(), 0.06).name(QColor::HexArgb)));
        m_nestedBox->layout()->addWidget(line);
    }
    m_nestedBox->setVisible(!m_nested.empty());
    clearLayout(m_stepBox->layout());
    // A step is an event without a transcript entry at hand, so an entry is put together from it
    // for ChatToolRow. The rows are made even while the box is closed, so opening it has nothing
    // to build.
    for (const ToolEvent &step : m_steps) {
        auto *row = new ChatToolRow(true, m_stepBox);
        TranscriptFeed::Entry entry;
        entry.id = step.id;
        entry.role = TranscriptFeed::Role::tool;
        entry.tool = step.name;
        entry.target = step.target;
        row->setProperty("entryID", step.id);
        row->show(entry, step, m_live, m_waiting.contains(step.id));
        connect(row, &ChatToolRow::openFileRequested, this, &ChatThreadRow::openFileRequested);
        connect(row, &ChatToolRow::reviewFileRequested, this, &ChatThreadRow::reviewFileRequested);
        m_stepBox->layout()->addWidget(row);
    }
    update();
}

void ChatAgentBlock::setExpanded(bool expanded)
{
    // No early return and no building here, since rebuild() fills the step box whether it is open
    // or not. The nested runs lie outside that box and stay visible when the block is closed.
    m_expanded = expanded;
    m_chevron->setText(expanded ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
    m_bar->setToolTip(expanded ? L("shell.chat.activity.hide") : L("shell.chat.activity.show"));
    m_stepBox->setVisible(expanded);
}

void ChatAgentBlock::paintEvent(QPaintEvent *)
{
    // The red outline follows the result of the task itself; a failed step alone does not bring it
    // out. The stronger fill marks a block that is still working.
    const bool failed = m_task && m_task->failed();
    paintCard(this, withAlpha(ChatRowColors::accent(), isWorking() ? 0.10 : 0.05),
              failed ? withAlpha(ChatRowColors::red(), 0.45) : withAlpha(ChatRowColors::accent(), 0.28), 12);
}

} // namespace kavrit
