/*
 * Draws the pieces that thread rows are made of: shared colours and category symbols, a message as
 * selectable prose, and a tool call as a header line that opens into details. The prose widget
 * keeps the full text apart from the part shown; setting and revealing a text both end in one
 * render step that patches the existing views, and during a reveal a timer feeds that step longer
 * and longer prefixes. The tool row stores its last input, skips a call that brings nothing new,
 * and fills its details while it is open. Both early returns depend on the stored copies matching
 * what is drawn.
 */
#include "app/views/chat/thread/ChatRowWidgets.h"

#include "app/base/L10n.h"
#include "app/views/chat/composer/ChatPressButtonStyle.h"
#include "app/views/chat/thread/ApprovalCards.h"
#include "app/views/chat/prose/ChatProseLayout.h"
#include "app/views/chat/prose/ChatSelectionChain.h"
#include "app/views/chat/prose/ChatProseView.h"
#include "app/views/docs/MarkdownTableView.h"
#include "app/views/kit/ShellKit.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace ChatRowColors {
// Components and alpha run from 0 to 1, so 0.94 comes out near 240 of 255. The named shades below
// are opaque, which is why the style sheets in this file can use name(), a form that drops the
// alpha.
static QColor rgb(double r, double g, double b, double a = 1.0) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
QColor primary() { return rgb(0.94, 0.945, 0.96); }
QColor secondary() { return rgb(0.58, 0.60, 0.65); }
QColor accent() { return rgb(0.82, 0.996, 0.09); }
QColor amber() { return rgb(1.0, 0.73, 0.28); }
QColor blue() { return rgb(0.42, 0.66, 1.0); }
QColor green() { return rgb(0.42, 0.84, 0.57); }
QColor red() { return rgb(0.97, 0.44, 0.44); }
QColor codeWell() { return rgb(0.051, 0.055, 0.067); }
// In a style sheet this one needs name(QColor::HexArgb); plain name() would turn it into solid
// white whatever the opacity.
QColor white(double opacity) { return rgb(1, 1, 1, opacity); }
} // namespace ChatRowColors

QString toolCategoryGlyph(ToolCategory category)
{
    // There is no default branch, so a compiler that checks enum switches can point out a category
    // added without a symbol. The empty string at the end is for a value that no case names.
    switch (category) {
    case ToolCategory::read: return QStringLiteral("\u2261");
    case ToolCategory::edit: return QStringLiteral("\u270E");
    case ToolCategory::write: return QStringLiteral("\u270D");
    case ToolCategory::execute: return QStringLiteral("\u276F");
    case ToolCategory::search: return QStringLiteral("\u2315");
    case ToolCategory::web: return QStringLiteral("\u25CD");
    case ToolCategory::task: return QStringLiteral("\u2687");
    case ToolCategory::todo: return QStringLiteral("\u2611");
    case ToolCategory::other: return QStringLiteral("\u2699");
    }
    return {};
}

ChatAssistantProse::ChatAssistantProse(bool markdown, QWidget *parent)
    : QWidget(parent)
    , m_markdown(markdown)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(ShellSpace::m);
}

// Leaves m_visible as it is, so a later reveal of the same message goes on from the count typed so
// far.
void ChatAssistantProse::setText(const QString &text, ChatSelectionChain *chain)
{
    if (m_revealTimer)
        m_revealTimer->stop();
    // The boundaries are offsets into the old text and would cut the new one in the wrong places.
    // Once they are cleared, prefix() must not run until reveal() has filled them again; the timer
    // stopped above sees to that.
    if (text != m_text) {
        m_text = text;
        m_boundaries.clear();
    }
    render(text, chain);
}

int ChatAssistantProse::revealStep(int total)
{
    // The two branches meet at 2430, where 2430 / 54 is 45, so the pace does not jump there. 100
    // characters take three steps (45, 90, 100), while 5400 go out 100 at a time.
    return total < 2430 ? 45 : total / 54;
}

bool ChatAssistantProse::isRevealing() const
{
    return m_revealTimer && m_revealTimer->isActive();
}

// Resets the count but not the views; the next reveal() or setText() redraws those. Without it a
// new message would start with as many characters showing as the previous one had reached.
void ChatAssistantProse::restart()
{
    if (m_revealTimer)
        m_revealTimer->stop();
    m_visible = 0;
}

// Takes a count of graphemes and cuts at a UTF-16 offset: m_boundaries[n] is the position just
// after the n-th grapheme. A count out of range is clamped, but the vector must hold at least its
// leading 0, or the upper bound becomes -1.
QString ChatAssistantProse::prefix(int characters) const
{
    return m_text.left(m_boundaries[size_t(std::clamp(characters, 0, int(m_boundaries.size()) - 1))]);
}

void ChatAssistantProse::reveal(const QString &text, ChatSelectionChain *chain, bool reduceMotion)
{
    // The same text can arrive again while it is being typed; the running timer is then left to
    // its work.
    if (text == m_text && isRevealing())
        return;
    m_text = text;
    m_chain = chain;
    // For a text of two letters the list becomes 0, 1, 2 and total is 2. An emoji made of several
    // UTF-16 units adds one entry, so a step cannot split it. An empty text leaves just the 0, so
    // total is 0 and the reveal completes at once below.
    m_boundaries = {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        m_boundaries.push_back(int(finder.position()));
    const int total = int(m_boundaries.size()) - 1;
    // m_visible can be at or past total when the text was typed out before, or is now shorter than
    // the part shown. revealDone then goes out from inside this call, so the caller's own state
    // must be ready before it calls.
    if (reduceMotion || m_visible >= total) {
        if (m_revealTimer)
            m_revealTimer->stop();
        m_visible = total;
        render(text, chain);
        emit revealDone();
        return;
    }
    // Draws what was typed so far without waiting for the next tick. For a fresh message that is
    // an empty prefix, and the first characters come with the first timeout.
    render(prefix(m_visible), chain);
    if (!m_revealTimer) {
        m_revealTimer = new QTimer(this);
        m_revealTimer->setInterval(33);
        connect(m_revealTimer, &QTimer::timeout, this, &ChatAssistantProse::step);
    }
    // A running timer is left alone: start() would begin the interval anew, and a text that
    // changes faster than every 33 ms would not advance.
    if (!m_revealTimer->isActive())
        m_revealTimer->start();
}

void ChatAssistantProse::step()
{
    // Worked out at each tick because reveal() may have replaced the boundaries since the last
    // one. The min below keeps the final step from passing the end.
    const int total = int(m_boundaries.size()) - 1;
    m_visible = std::min(total, m_visible + revealStep(total));
    render(prefix(m_visible), m_chain);
    emit revealTick();
    if (m_visible >= total) {
        // Stopped before the signal goes out, so isRevealing() is already false for whoever
        // handles revealDone.
        m_revealTimer->stop();
        emit revealDone();
    }
}

void ChatAssistantProse::render(const QString &shown, ChatSelectionChain *chain)
{
    // The full text is compared as well, because the views carry it as their message even when the
    // visible prefix is the same. The count test lets a first render of an empty text through:
    // m_shown starts empty and would match although nothing was built.
    if (shown == m_shown && m_text == m_renderedFor && m_column->count() > 0)
        return;
    m_shown = shown;
    m_renderedFor = m_text;
    const QString &text = m_text;
    const std::vector<ChatProseSegment> segments
        = m_markdown ? MarkdownRenderCache::blocks(shown) : MarkdownRenderCache::plainText(shown);
    // Views are matched to segments by position, so a surplus is cut from the end. takeAt() hands
    // over the layout item and leaves its widget alive, so both are deleted here.
    while (m_column->count() > int(segments.size())) {
        QLayoutItem *item = m_column->takeAt(m_column->count() - 1);
        delete item->widget();
        delete item;
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        const ChatProseSegment &segment = segments[i];
        // The segments before i are in place by now. A view at i is left over from the previous
        // render and is either reused or replaced.
        QWidget *existing = i < size_t(m_column->count()) ? m_column->itemAt(int(i))->widget() : nullptr;
        if (segment.isTable()) {
            auto *table = qobject_cast<MarkdownTableView *>(existing);
            // An equal table is kept, so typing out the text after it does not rebuild it at each
            // step.
            if (table && table->table() == segment.table())
                continue;
            table = new MarkdownTableView(segment.table(), this);
            if (existing) {
                m_column->removeWidget(existing);
                delete existing;
            }
            m_column->insertWidget(int(i), table);
            continue;
        }
        // The cast gives null both for a missing view and for a table standing in this place;
        // either way a new prose view goes there. An existing prose view just receives the new
        // layout.
        auto *view = qobject_cast<ChatSelectableProse *>(existing);
        if (!view) {
            view = new ChatSelectableProse(this);
            if (existing) {
                m_column->removeWidget(existing);
                delete existing;
            }
            m_column->insertWidget(int(i), view);
        }
        view->setChain(chain);
        view->setMessageText(text);
        view->setProseLayout(segment.layout());
    }
}

ChatToolRow::ChatToolRow(bool embedded, QWidget *parent)
    : QWidget(parent)
    , m_embedded(embedded)
    , m_header(new QWidget(this))
    , m_glyph(new QLabel(m_header))
    , m_name(new QLabel(m_header))
    , m_target(new QLabel(m_header))
    , m_mark(new QLabel(m_header))
    , m_chevron(new QLabel(m_header))
    , m_details(new QWidget(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_details);
    m_details->hide();
    auto *line = new QHBoxLayout(m_header);
    line->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    line->setSpacing(ShellSpace::m);
    m_header->setMinimumHeight(32);
    m_header->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget, so its clicks and hover reach this row through eventFilter().
    // Without WA_Hover, set below, Qt would not send it the hover events.
    m_header->installEventFilter(this);
    m_header->setAttribute(Qt::WA_Hover);
    ChatPressButtonStyle::apply(m_header);
    m_glyph->setFixedWidth(14);
    QFont mono(QStringLiteral("monospace"));
    mono.setPointSizeF(10.5);
    mono.setWeight(QFont::Medium);
    m_name->setFont(mono);
    m_name->setWordWrap(true);
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::primary().name()));
    m_target->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(ChatRowColors::secondary().name()));
    m_target->setMinimumWidth(0);
    // Ignored makes the layout disregard the label's own width, so a long target does not widen
    // the row.
    m_target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_chevron->setText(QStringLiteral("\u203A"));
    m_chevron->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(ChatRowColors::secondary().name()));
    line->addWidget(m_glyph);
    line->addWidget(m_name);
    line->addWidget(m_target, 1);
    line->addSpacing(ShellSpace::s);
    line->addWidget(m_mark);
    line->addWidget(m_chevron);
}

ChatToolRow::Status ChatToolRow::statusOf(const std::optional<ToolEvent> &event, bool live, bool waiting)
{
    return ToolTrace::status(event ? &*event : nullptr, live, waiting);
}

QString ChatToolRow::statusText(Status status)
{
    switch (status) {
    case Status::running: return L("shell.chat.tool.running");
    case Status::waiting: return L("shell.chat.tool.waiting");
    case Status::denied: return L("shell.chat.tool.denied");
    case Status::refused: return L("shell.chat.tool.refused");
    case Status::failed: return L("shell.chat.tool.failed");
    case Status::stopped: return L("shell.chat.tool.stopped");
    case Status::unknown: return L("shell.chat.tool.unknown");
    case Status::completed: return L("shell.chat.tool.completed");
    }
    return {};
}

QString ChatToolRow::headerLabel() const
{
    return m_name->text();
}

// Hides QWidget::show() by name, so through this type visibility is changed with setVisible().
void ChatToolRow::show(const TranscriptFeed::Entry &entry, const std::optional<ToolEvent> &event, bool live,
                       bool waiting)
{
    // m_shown tells a first call from a repeated one, since the default members could equal the
    // first input. Expansion is not part of the input, so new data leaves an open row open.
    if (m_shown && entry == m_entry && event == m_event && live == m_live && waiting == m_waiting)
        return;
    m_shown = true;
    m_entry = entry;
    m_event = event;
    m_live = live;
    m_waiting = waiting;
    m_status = statusOf(event, live, waiting);
    // The event wins over the transcript entry. Without an event the entry's tool name is used,
    // then its text, and the category is derived from that name.
    const QString name = event ? event->name : entry.tool.value_or(entry.text);
    const ToolCategory category = event ? event->category : ToolTrace::category(name);
    m_glyph->setText(toolCategoryGlyph(category));
    m_glyph->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(traceCategoryTint(category).name()));
    m_name->setText(name);
    const QString target = event && event->target ? *event->target : entry.target.value_or(QString());
    // simplified() folds line breaks into spaces, so a command of many lines fits on one. Past 360
    // pixels the middle is cut, which keeps both ends readable, and the tooltip has the full
    // target.
    m_target->setText(m_target->fontMetrics().elidedText(target.simplified(), Qt::ElideMiddle, 360));
    m_target->setToolTip(target);
    m_target->setVisible(!target.isEmpty());
    switch (m_status) {
    case Status::running:
        m_mark->setText(QStringLiteral("\u25CC"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::accent().name()));
        break;
    case Status::waiting:
        m_mark->setText(QStringLiteral("\u25D4"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::amber().name()));
        break;
    case Status::denied:
    case Status::refused:
        m_mark->setText(QStringLiteral("\u2298"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::secondary().name()));
        break;
    case Status::failed:
        m_mark->setText(QStringLiteral("\u2715"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::red().name()));
        break;
    case Status::stopped:
        m_mark->setText(QStringLiteral("\u25A0"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::secondary().name()));
        break;
    case Status::unknown:
        m_mark->setText(QStringLiteral("?"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::secondary().name()));
        break;
    case Status::completed:
        m_mark->setText(QStringLiteral("\u2713"));
        m_mark->setStyleSheet(QStringLiteral("color: %1;").arg(ChatRowColors::green().name()));
        break;
    }
    m_header->setToolTip(m_expanded ? L("shell.chat.tool.close") : L("shell.chat.activity.details"));
    // A closed row skips this, as setExpanded() builds the details from the stored input when it
    // opens.
    if (m_expanded)
        rebuildDetails();
    update();
}

void ChatToolRow::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_chevron->setText(expanded ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
    m_header->setToolTip(expanded ? L("shell.chat.tool.close") : L("shell.chat.activity.details"));
    if (expanded)
        rebuildDetails();
    // Closing hides the details and deletes nothing. The close button inside them calls this
    // method from its own click, and deleting it here would destroy the sender while its signal is
    // still running.
    m_details->setVisible(expanded);
    update();
}

static QWidget *codeBox(const QString &title, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ShellSpace::xs);
    auto *bar = new QHBoxLayout;
    auto *label = new QLabel(title, box);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(ChatRowColors::secondary().name()));
    // The program's own symbol: the fonts a desktop has may lack a copy glyph.
    auto *copy = new IconButton(QStringLiteral("doc.on.doc"), HelpKey("shell.chat.copyMessage"), false, 20, box);
    // The handler holds its own copy of the text, and with box as context the connection ends when
    // the box is deleted.
    QObject::connect(copy, &IconButton::clicked, box, [text] { QApplication::clipboard()->setText(text); });
    bar->addWidget(label);
    bar->addStretch();
    bar->addWidget(copy);
    column->addLayout(bar);
    column->addWidget(toolDetailText(text, 6, box));
    return box;
}

void ChatToolRow::rebuildDetails()
{
    // Deleting a layout leaves its widgets alive, so they are removed after it, by parent. The old
    // layout has to go first because Qt refuses a second one on the same widget. Direct children
    // are enough, since they take their own along.
    delete m_details->layout();
    for (QWidget *child : m_details->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *column = new QVBoxLayout(m_details);
    column->setContentsMargins(ShellSpace::l, ShellSpace::xs, ShellSpace::l, 10);
    column->setSpacing(ShellSpace::s);
    auto *bar = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Details"), m_details);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(ChatRowColors::primary().name()));
    bar->addWidget(title);
    bar->addStretch();
    // Without an event the category is other, so such a call gets no open button even if its entry
    // has a target.
    const ToolCategory category = m_event ? m_event->category : ToolCategory::other;
    const QString target = m_event && m_event->target ? *m_event->target : m_entry.target.value_or(QString());
    if ((category == ToolCategory::read || category == ToolCategory::edit || category == ToolCategory::write)
        && !target.isEmpty()) {
        auto *open = new QToolButton(m_details);
        open->setText(QStringLiteral("\u2197"));
        open->setAutoRaise(true);
        open->setToolTip(category == ToolCategory::read ? L("shell.files.openInEditor") : L("shell.chat.activity.reviewFile"));
        const bool review = category != ToolCategory::read;
        connect(open, &QToolButton::clicked, this, [this, target, review] {
            review ? emit reviewFileRequested(target) : emit openFileRequested(target);
        });
        bar->addWidget(open);
    }
    auto *close = new QToolButton(m_details);
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setToolTip(L("shell.chat.tool.close"));
    connect(close, &QToolButton::clicked, this, [this] { setExpanded(false); });
    bar->addWidget(close);
    column->addLayout(bar);
    auto line = [&](const QString &key, const QString &value) {
        // The label shows HTML, so the value is escaped and an error text with angle brackets
        // appears as typed. One arg() call fills the four places in a single pass, so a %1 inside
        // the value is not replaced.
        auto *label = new QLabel(QStringLiteral("<span style='color:%1'>%2</span>&nbsp;&nbsp;<span style='color:%3'>%4</span>")
                                     .arg(ChatRowColors::secondary().name(), key, ChatRowColors::primary().name(), value.toHtmlEscaped()),
                                 m_details);
        label->setWordWrap(true);
        column->addWidget(label);
    };
    line(L("shell.chat.tool.status"), statusText(m_status));
    if (!target.isEmpty())
        line(L("shell.chat.tool.target"), target);
    if (m_event) {
        if (m_event->durationSeconds)
            line(L("shell.chat.tool.duration"), traceDurationText(*m_event->durationSeconds));
        if (m_event->isSidechain)
            line(L("shell.chat.tool.source"), L("shell.chat.agent.generic"));
        if (m_event->inputDetail)
            column->addWidget(codeBox(L("shell.chat.tool.input"), *m_event->inputDetail, m_details));
        if (m_event->outputDetail)
            column->addWidget(codeBox(L("shell.chat.tool.output"), *m_event->outputDetail, m_details));
        if (m_event->error && !m_event->error->isEmpty())
            line(QStringLiteral("Error"), *m_event->error);
    }
}

bool ChatToolRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        // A click counts on release and inside the header, so dragging off before letting go
        // cancels it.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
            && m_header->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            setExpanded(!m_expanded);
            return true;
        }
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            m_hover = event->type() == QEvent::HoverEnter;
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatToolRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_embedded) {
        // An embedded row has no frame of its own, just a tint while hovered or open, because the
        // group or agent block around it paints the card.
        if (m_expanded || m_hover)
            painter.fillRect(rect(), ChatRowColors::white(0.045));
        return;
    }
    QPainterPath shape;
    // The half-pixel inset puts the 1-pixel pen on the outermost pixels; on the bare rectangle
    // half of the stroke would fall outside the widget and be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShellRadius::row, ShellRadius::row);
    painter.fillPath(shape, ChatRowColors::white(0.05 * (m_expanded ? 1.0 : 0.55)));
    QColor outline = m_status == Status::failed ? ChatRowColors::red() : ChatRowColors::white(0.07);
    if (m_status == Status::failed)
        outline.setAlphaF(0.45f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

} // namespace kavrit
