/*
 * Draws the model picker and the chip that opens it. The chip keeps the latest groups and active
 * choice and hands a copy of them to a new popover on each opening, so an open picker does not
 * follow later state. Inside the popover a query is turned into filtered groups, rows are rebuilt
 * from them, and one highlight, moved by keys or mouse, decides what Return picks. A rebuild
 * throws all rows away, so the highlight must be applied again after it. A pick is signalled first
 * and the popover closes next; hiding it for whatever reason reports the dismissal to the chip.
 */
#include "app/views/chat/ModelPicker.h"

#include "app/base/L10n.h"
#include "app/views/chat/ChatSurfaceKit.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/chat/InstalledModels.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/ShellLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using ChatSurfaceKit::css;

// Paints one choice as two text lines with an icon, and a check mark when it is the active one.
// Active and highlighted are separate states: the active row keeps its stronger fill even while
// the highlight is on it.
class ChoiceRow : public QAbstractButton {
public:
    ChoiceRow(const ChatModelChoice &choice, const QString &provider, bool connected, bool active, QWidget *parent)
        : QAbstractButton(parent), m_choice(choice), m_provider(provider), m_connected(connected), m_active(active)
    {
        // A disabled button emits no clicked signal, so a row of an unconnected agent cannot be
        // chosen with the mouse. The popover's hover handling tests the same flag.
        setEnabled(connected);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(connected ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    // Written by the popover's setHighlight, which must also call update(), since setting the
    // field alone repaints nothing.
    bool highlighted = false;
    QSize sizeHint() const override
    {
        // The sum follows paintEvent from top to bottom: 8 of padding, the title line, a gap of 2,
        // the provider line, and 8 again. Change an offset or font in one place and the other must
        // follow, or text is cut off.
        return {400, 8 + QFontMetrics(T::font(13, QFont::DemiBold)).height() + 2 + QFontMetrics(T::font(11)).height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!m_connected)
            p.setOpacity(0.43);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
        if (m_active)
            p.fillPath(path, T::white(0.075));
        else if (highlighted && m_connected)
            p.fillPath(path, T::white(0.045));
        BrandIcon icon{m_choice.kind, 13, m_choice.spec};
        icon.paint(p, QRectF(12, 8 + 2, 13, 13));
        const QFont titleFont = T::font(13, QFont::DemiBold);
        const int x = 12 + 13 + 12;
        p.setFont(titleFont);
        p.setPen(T::textPrimary());
        // The text starts at 37 and gives up 40 at the right for the check mark. In a row 400 wide
        // it ends at 360, while the mark begins at 374, so a long label never runs under it.
        p.drawText(QRect(x, 8, width() - x - 40, QFontMetrics(titleFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_choice.label());
        p.setFont(T::font(11));
        p.setPen(T::textSecondary());
        const QString sub = m_connected ? m_provider : m_provider + QStringLiteral(" · ") + L("auth.notConnected");
        p.drawText(QRect(x, 8 + QFontMetrics(titleFont).height() + 2, width() - x - 40, QFontMetrics(p.font()).height()),
                   Qt::AlignLeft | Qt::AlignVCenter, sub);
        if (m_active)
            platform::SymbolGlyphs::paint(p, QRectF(width() - 12 - 14, 8 + 4, 14, 14), QStringLiteral("checkmark"),
                                          T::accent(), 11);
    }

private:
    ChatModelChoice m_choice;
    QString m_provider;
    bool m_connected;
    bool m_active;
};

} // namespace

// Builds the fixed parts once: the search row, the no-result label and the scroll area. They must
// all exist before rebuild() runs, because it sets the clear button's tooltip and shows or hides
// the other two.
ChatModelPickerPopover::ChatModelPickerPopover(std::vector<ChatModelGroup> groups, std::optional<QString> activeID,
                                               QWidget *parent)
    : QFrame(parent, Qt::Popup), m_groups(std::move(groups)), m_activeID(std::move(activeID))
{
    setObjectName(QStringLiteral("chatModelPicker"));
    setFixedWidth(460);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::raised());
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *searchRow = new QWidget(this);
    searchRow->setFixedHeight(44);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    searchLayout->setSpacing(ShellSpace::m);
    searchLayout->addWidget(new ChatSurfaceKit::SymbolView(QStringLiteral("magnifyingglass"), 13, T::textSecondary()));
    m_search = new QLineEdit(searchRow);
    m_search->setFrame(false);
    m_search->setFont(T::font(12.5));
    m_search->setPlaceholderText(L("shell.chat.searchModels"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(css(T::textPrimary())));
    // The field keeps the keyboard focus while the list is used, so arrow keys, Return and Escape
    // are caught here, before the line edit handles them.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &ChatModelPickerPopover::setQuery);
    searchLayout->addWidget(m_search, 1);
    m_clear = new QToolButton(searchRow);
    m_clear->setAutoRaise(true);
    m_clear->setFixedSize(22, 22);
    m_clear->setText(QStringLiteral("\u2715"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(T::textSecondary())));
    // One button does two jobs: with an empty query it closes the picker, otherwise it empties the
    // field. Clearing goes through textChanged to setQuery, which brings back the unfiltered list.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_query.isEmpty()) {
            close();
            return;
        }
        m_search->clear();
    });
    searchLayout->addWidget(m_clear);
    column->addWidget(searchRow);
    column->addWidget(ChatSurfaceKit::rule(this));

    m_noResult = ChatSurfaceKit::label(L("shell.search.noResult.title"), 11, QFont::Normal, T::textSecondary(), this);
    m_noResult->setContentsMargins(ShellSpace::xl, ShellSpace::xl, ShellSpace::xl, ShellSpace::xl);
    column->addWidget(m_noResult);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    rebuild();
    const auto selectable = ChatSurface::selectableChoices(ChatSurface::visibleGroups(m_groups, m_query));
    // Starts from the active choice's id instead of the first row, which is where setQuery puts
    // the highlight. The scrolling asked for here is repeated in showEvent, once the sizes are
    // real.
    setHighlight(ChatSurface::openingHighlight(m_activeID, selectable), true);
    m_search->setFocus();
}

void ChatModelPickerPopover::setQuery(const QString &query)
{
    // When called from code, setText emits textChanged and re-enters this method with the same
    // query; that inner call does the work. Back in the outer call m_query already equals the
    // query, so the list is not built twice.
    if (m_search->text() != query)
        m_search->setText(query);
    if (m_query == query)
        return;
    m_query = query;
    rebuild();
    // The old highlight may have been filtered out, so it moves to the first selectable choice, or
    // to none when nothing selectable is left.
    setHighlight(m_selectable.empty() ? std::nullopt : std::optional<QString>(m_selectable.front().id), true);
}

// Recreates the whole list for the current query. New rows start without a highlight and
// m_highlight is left as it was, so each caller follows this with setHighlight.
void ChatModelPickerPopover::rebuild()
{
    const auto visible = ChatSurface::visibleGroups(m_groups, m_query);
    m_selectable = ChatSurface::selectableChoices(visible);
    m_clear->setToolTip(m_query.isEmpty() ? L("common.close") : L("common.clear"));
    // The three hashes hold plain pointers to widgets inside m_list. They are emptied before the
    // list is deleted so that no lookup can return a row, button or heading that is gone.
    m_rows.clear();
    m_connects.clear();
    m_headings.clear();
    delete m_list;
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(m_list);
    layout->setContentsMargins(ShellSpace::xs, 0, ShellSpace::xs, ShellSpace::xs);
    layout->setSpacing(0);
    for (const VisibleChatModelGroup &group : visible) {
        auto *header = new QWidget(m_list);
        auto *headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::s);
        headerLayout->setSpacing(ShellSpace::xs);
        headerLayout->addWidget(ChatSurfaceKit::label(
            group.group.provider + QStringLiteral(" · ") + L(group.group.connected ? "auth.connected" : "auth.notConnected"),
            11, QFont::Medium, T::textSecondary(), header));
        headerLayout->addStretch();
        if (group.group.connected)
            headerLayout->addWidget(new ChatSurfaceKit::SymbolView(QStringLiteral("key"), 11, T::textSecondary()));
        layout->addWidget(header);
        if (!group.group.connected) {
            // How to connect, and the CLI's own sign-in one click away.
            auto *connect = new QToolButton(header);
            connect->setObjectName(QStringLiteral("chatModelConnect"));
            connect->setText(L("auth.connect"));
            connect->setToolTip(L("launcher.connectHelp"));
            connect->setAutoRaise(true);
            connect->setCursor(Qt::PointingHandCursor);
            connect->setFont(T::font(11, QFont::DemiBold));
            connect->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(css(T::accent())));
            const QString id = group.group.id;
            // The id is captured by value, as the groups looped over are local to this method.
            // QObject::connect is spelled out because the local button named connect hides the
            // inherited function in this block.
            QObject::connect(connect, &QToolButton::clicked, this, [this, id] {
                emit connectRequested(id);
                close();
            });
            headerLayout->addWidget(connect);
            m_connects.insert(id, connect);
            auto *hint = ChatSurfaceKit::label(L("shell.chat.connectHint"), 11, QFont::Normal, T::textSecondary(), m_list);
            hint->setWordWrap(true);
            hint->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, ShellSpace::s);
            layout->addWidget(hint);
        }
        for (const ChatModelChoice &choice : group.choices) {
            // Comparing an empty optional with an id is false, so without an active choice no row
            // gets the check mark.
            auto *row = new ChoiceRow(choice, group.group.provider, group.group.connected, m_activeID == choice.id, m_list);
            row->installEventFilter(this);
            // The choice is copied into the handler, which runs long after the filtered groups
            // have gone out of scope. The signal goes out before close(), so listeners have the
            // choice before dismissed() follows.
            connect(row, &QAbstractButton::clicked, this, [this, choice] {
                emit chosen(choice);
                close();
            });
            m_rows.insert(choice.id, row);
            // Each choice points at its group's header, so several ids share one heading. reveal()
            // uses this to scroll the heading into view along with the row.
            m_headings.insert(choice.id, header);
            layout->addWidget(row);
        }
    }
    layout->addStretch();
    m_scroll->setWidget(m_list);
    m_noResult->setVisible(visible.empty());
    m_scroll->setVisible(!visible.empty());
    // The scroll area is as tall as its content up to the limit: with the initial limit of 340, a
    // list of 120 gives 120 and one of 500 gives 340 and scrolls. adjustSize() then fits the
    // popover around it.
    const int listHeight = m_list->sizeHint().height();
    m_scroll->setFixedHeight(std::min(m_listLimit, listHeight));
    adjustSize();
}

bool ChatModelPickerPopover::showsNoResult() const
{
    // isVisibleTo asks whether the label would show if the popover did, so the answer is right
    // even before the picker is on screen, when isVisible() would be false.
    return m_noResult->isVisibleTo(this);
}

// Visits every row, so the previous highlight is cleared in the same pass that sets the new one.
// An id without a row leaves all rows plain. The cast holds because rebuild() puts nothing but
// ChoiceRow objects in m_rows.
void ChatModelPickerPopover::setHighlight(const std::optional<QString> &id, bool scroll)
{
    m_highlight = id;
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        static_cast<ChoiceRow *>(it.value())->highlighted = id && it.key() == *id;
        it.value()->update();
    }
    if (scroll && id)
        reveal(*id);
}

void ChatModelPickerPopover::reveal(const QString &id)
{
    QAbstractButton *target = m_rows.value(id);
    if (!target)
        return;
    // Row and heading positions are read below, so the list is first brought to its size hint;
    // freshly built rows may not have been laid out yet.
    m_list->adjustSize();
    const int room = m_scroll->viewport()->height();
    const QWidget *heading = m_headings.value(id);
    // Heading and row are both children of m_list, so their positions can be compared directly.
    // With a room of 340, a row ending at 300 scrolls to 0. A row ending at 500 under a heading at
    // 200 needs 300 and scrolls to 200. With the heading at 100 the pair needs 400, so a row
    // centred on 480 scrolls to 480 - 170 = 310.
    const int top = heading ? heading->geometry().top() : target->geometry().top();
    // A list that fits shows from its top; otherwise the heading stays in view with its row
    // whenever the two fit together.
    if (target->geometry().bottom() < room)
        m_scroll->verticalScrollBar()->setValue(0);
    else if (target->geometry().bottom() - top < room)
        m_scroll->verticalScrollBar()->setValue(top);
    else
        m_scroll->verticalScrollBar()->setValue(std::max(0, target->geometry().center().y() - room / 2));
}

void ChatModelPickerPopover::step(int delta)
{
    // Steps through m_selectable, which rebuild() refreshed for the current query, so the arrow
    // keys move within the filtered list. Scrolling is on because the new row may be out of view.
    setHighlight(ChatSurface::steppedHighlight(m_highlight, delta, m_selectable), true);
}

void ChatModelPickerPopover::chooseHighlighted()
{
    // With nothing to return for the highlight, no signal is sent and the picker stays open.
    if (const auto choice = ChatSurface::returnChoice(m_highlight, m_selectable)) {
        emit chosen(*choice);
        close();
    }
}

bool ChatModelPickerPopover::eventFilter(QObject *watched, QEvent *event)
{
    // Handled keys return true and never reach the line edit; anything else falls through and
    // edits the query as usual.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Down: step(+1); return true;
        case Qt::Key_Up: step(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: chooseHighlighted(); return true;
        case Qt::Key_Escape: close(); return true;
        default: break;
        }
    }
    // Moving the mouse over an enabled row moves the same highlight the keys use, so Return picks
    // the row last pointed at. It does not scroll, since that would slide the list under the
    // pointer.
    if (event->type() == QEvent::Enter)
        if (auto *row = qobject_cast<QAbstractButton *>(watched); row && row->isEnabled())
            setHighlight(m_rows.key(row), false);
    return QFrame::eventFilter(watched, event);
}

void ChatModelPickerPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Picking, Escape and a click outside all end in a hide, so this one signal covers every way
    // the picker goes away.
    emit dismissed();
}

// ---- chip

ChatModelPickerChip::ChatModelPickerChip(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("chatModelChip"));
    setToolTip(L("shell.chat.model"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ChatModelPickerChip::present);
}

void ChatModelPickerChip::setState(std::vector<ChatModelGroup> groups, SessionKind activeKind,
                                   std::optional<AgentSpec> activeSpec, std::optional<QString> activeModel)
{
    m_groups = std::move(groups);
    m_kind = activeKind;
    m_spec = std::move(activeSpec);
    m_model = std::move(activeModel);
    // The title may have changed, and sizeHint() depends on it, so the layout is told to ask
    // again.
    updateGeometry();
    update();
}

QString ChatModelPickerChip::title() const
{
    // A preset's name wins over the model, the model's display name comes next, and the generic
    // label stands in when neither is set.
    if (m_spec)
        return m_spec->name;
    if (m_model)
        return ModelName::display(*m_model);
    return L("shell.chat.model");
}

QSize ChatModelPickerChip::sizeHint() const
{
    // Rounded up with a pixel to spare: eliding measures the text a little wider than the
    // advance, and a title that just fits must not lose its middle.
    const int text = int(std::ceil(QFontMetricsF(T::font(11)).horizontalAdvance(title()))) + 2;
    // The fixed parts add up to 40, the same margins paintEvent takes off. A text advance of 83.2
    // becomes 84 + 2 = 86, so the chip is 126 wide and 86 remain for the title. The cap of 190
    // leaves 150; longer titles are elided.
    return {std::min(190, 6 + 12 + 4 + text + 4 + 8 + 6), 22};
}

void ChatModelPickerChip::present()
{
    // One picker at a time: the guarded pointer becomes null by itself once the popover is
    // deleted.
    if (m_popover)
        return;
    m_popover = new ChatModelPickerPopover(m_groups, ChatSurface::activeChoiceID(m_kind, m_spec, m_model), this);
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_popover, &ChatModelPickerPopover::chosen, this, &ChatModelPickerChip::selected);
    // A group id that is no known kind, or whose kind is not a built-in agent, is dropped here
    // without a signal; the popover closes all the same.
    connect(m_popover, &ChatModelPickerPopover::connectRequested, this, [this](const QString &groupID) {
        if (const auto kind = SessionKinds::fromRaw(groupID); kind && SessionKinds::isBuiltInAgent(*kind))
            emit connectRequested(*kind);
    });
    // This runs inside the popover's own hideEvent, so deletion is deferred; deleting it at once
    // would destroy the object whose method is still running.
    connect(m_popover, &ChatModelPickerPopover::dismissed, this, [this] {
        if (m_popover)
            m_popover->deleteLater();
        update();
    });
    // Above the chip, inside the bounds and the screen: narrower, shorter (the list scrolls)
    // and moved in as the room asks.
    const QPoint chipTop = mapToGlobal(QPoint(0, 0));
    const QRect area = popoverArea(this, QRect(chipTop, size()));
    QRect room = m_bounds ? QRect(m_bounds->mapToGlobal(QPoint(0, 0)), m_bounds->size()).intersected(area) : area;
    room.adjust(int(ShellSpace::m), int(ShellSpace::m), -int(ShellSpace::m), 0);
    // QRect's bottom is inclusive, hence the extra 1. With the chip's top at 600 and a gap g, the
    // last usable row is 599 - g, which is where a popover placed g above the chip ends.
    room.setBottom(chipTop.y() - int(ShellSpace::xs) - 1);
    m_popover->setFixedWidth(std::min(m_popover->width(), room.width()));
    // Only the list gives way; the search row keeps its height. A picker wanting 386 in a room of
    // 300 is 86 over, so a list of 340 is limited to 254.
    const int over = m_popover->sizeHint().height() - room.height();
    if (over > 0)
        m_popover->setListLimit(m_popover->findChild<QScrollArea *>()->height() - over);
    // The right edge is inclusive too, so the furthest x is right + 1 - width. The outer max puts
    // the left edge first if the two limits conflict; the next line favours the top edge in the
    // same way.
    const int x = std::max(room.left(), std::min(chipTop.x(), room.right() + 1 - m_popover->width()));
    m_popover->move(x, std::max(room.top(), chipTop.y() - int(ShellSpace::xs) - m_popover->sizeHint().height()));
    m_popover->show();
    m_popover->searchField()->setFocus();
    update();
}

void ChatModelPickerPopover::setListLimit(int height)
{
    // The floor of 48 keeps a piece of the list usable in a tiny room, even if the picker is then
    // taller than asked. Rebuilding applies the limit, and the highlight is set again on the new
    // rows.
    m_listLimit = std::max(48, height);
    rebuild();
    setHighlight(m_highlight, true);
}

void ChatModelPickerPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Only a shown list has the sizes its scrolling needs.
    if (m_highlight)
        reveal(*m_highlight);
}

void ChatModelPickerChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    p.fillPath(path, T::white(m_popover || m_hovering ? 0.085 : 0.05));
    BrandIcon icon{m_kind, 12, m_spec};
    icon.paint(p, QRectF(6, (height() - 12) / 2.0, 12, 12));
    const QFont f = T::font(11);
    p.setFont(f);
    p.setPen(T::textPrimary());
    // Takes off the same 22 at the left and 18 at the right that sizeHint() adds. Text beyond this
    // is elided in the middle, so the start and the end of a long model name stay readable.
    const QRect textRect(6 + 12 + 4, 0, width() - (6 + 12 + 4) - (4 + 8 + 6), height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(title(), Qt::ElideMiddle, textRect.width()));
    platform::SymbolGlyphs::paint(p, QRectF(width() - 6 - 8, 0, 8, height()), QStringLiteral("chevron.down"),
                                  T::textSecondary(), 8);
}

void ChatModelPickerChip::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChatModelPickerChip::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kavrit
