/*
 * Shows one text document with panels, bars and lines painted behind it, and handles selecting,
 * link clicks and copying. The document's wrap width has to match the widget before anything is
 * measured, hit or painted; since other holders can change the shared document's width, it is
 * checked again each time. Pointer positions are shifted by the top inset to reach document
 * coordinates, and painting shifts the other way. The selection is a start and a length in
 * characters. With a chain attached, presses and drags go to it as well, and its selection comes
 * first when copying.
 */
#include "app/views/chat/prose/ChatProseView.h"

#include "app/base/L10n.h"
#include "app/views/chat/prose/ChatSelectionChain.h"
#include "core/workspace/ShellLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include <cmath>

namespace kavrit {
namespace {
// Counts the width changes applied by all views together, not the calls that found the width
// already right.
int g_layoutPasses = 0;
} // namespace

ChatSelectableProse::ChatSelectableProse(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Move events are needed without a pressed button too, so the cursor can change over links.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth() and wrapped text could be
    // cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ChatSelectableProse::~ChatSelectableProse()
{
    // Undoes the registration made in setChain() before the widget is gone.
    if (m_chain)
        m_chain->unregisterView(this);
}

int ChatSelectableProse::layoutPasses()
{
    return g_layoutPasses;
}

void ChatSelectableProse::setProseLayout(const ChatProseLayout &layout)
{
    // The same document means the same content, so the selection survives a repeated call. A new
    // document resets it, because old positions may not fit the new text.
    if (layout.text == m_layout.text)
        return;
    m_layout = layout;
    m_selStart = m_selLength = 0;
    updateGeometry();
    update();
}

void ChatSelectableProse::setChain(ChatSelectionChain *chain)
{
    if (m_chain == chain)
        return;
    // The old chain is left before the new one is joined; null only detaches.
    if (m_chain)
        m_chain->unregisterView(this);
    m_chain = chain;
    if (chain)
        chain->registerView(this);
}

int ChatSelectableProse::textLength() const
{
    // The character count includes the final paragraph separator: "abc" counts 4 and gives 3, an
    // empty document gives 0.
    return std::max(0, m_layout.text->characterCount() - 1);
}

void ChatSelectableProse::ensureWidth(int width) const
{
    // Widths up to 1 are those of a widget not laid out yet. Setting the width lays out the whole
    // text again, so an equal width is skipped. Though const, this changes the shared document.
    if (width <= 1 || qFuzzyCompare(m_layout.text->textWidth(), static_cast<qreal>(width)))
        return;
    ++g_layoutPasses;
    m_layout.text->setTextWidth(width);
}

int ChatSelectableProse::topInset() const
{
    // The code panels reach 6 above and below their text.
    return m_layout.codeRanges.empty() ? 0 : 6;
}

int ChatSelectableProse::heightForWidth(int width) const
{
    ensureWidth(width);
    // Rounded up so the last line is not clipped: a text 100.2 high with code panels needs 101 +
    // 12 = 113.
    return static_cast<int>(std::ceil(m_layout.text->size().height())) + 2 * topInset();
}

QSize ChatSelectableProse::sizeHint() const
{
    // Before the widget has a real width, 480 serves for the estimate.
    const int w = width() > 1 ? width() : 480;
    return QSize(w, heightForWidth(w));
}

void ChatSelectableProse::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureWidth(width());
}

int ChatSelectableProse::indexAt(const QPoint &pos) const
{
    ensureWidth(width());
    // Points above the text give the start and points below it the end, so a drag beyond either
    // edge still selects. The fuzzy hit finds the nearest character beside a line, and the clamp
    // covers a miss of -1.
    const QPointF p(pos.x(), pos.y() - topInset());
    if (p.y() < 0)
        return 0;
    if (p.y() > m_layout.text->size().height())
        return textLength();
    const int hit = m_layout.text->documentLayout()->hitTest(p, Qt::FuzzyHit);
    return std::clamp(hit, 0, textLength());
}

bool ChatSelectableProse::opensLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses with a host are opened; a file or mailto link does nothing
    // when clicked.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString ChatSelectableProse::anchorAt(const QPoint &pos) const
{
    return m_layout.text->documentLayout()->anchorAt(QPointF(pos.x(), pos.y() - topInset()));
}

void ChatSelectableProse::setSelection(int start, int length)
{
    // Drags call this on every move, so an unchanged range costs no repaint.
    if (start == m_selStart && length == m_selLength)
        return;
    m_selStart = start;
    m_selLength = length;
    update();
}

std::optional<QString> ChatSelectableProse::selectedText() const
{
    // setSelection() stores its range unchecked, so one that does not fit the text is turned away
    // here.
    if (m_selLength <= 0 || m_selStart < 0 || m_selStart + m_selLength > textLength())
        return std::nullopt;
    QTextCursor cursor(m_layout.text.get());
    cursor.setPosition(m_selStart);
    cursor.setPosition(m_selStart + m_selLength, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    // Qt marks paragraph and line breaks with Unicode separators, which become line feeds.
    // No-break spaces after list markers become ordinary ones for the clipboard.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar(0x00A0), u' ');
    return text;
}

QRectF ChatSelectableProse::rangeRect(const ChatProseLayout::Range &range) const
{
    QRectF rect;
    QTextBlock block = m_layout.text->findBlock(range.start);
    // An empty range counts as one character, so its text block is still measured: start 4 and
    // length 0 give an end of 5. A code range of three lines unites three text blocks.
    const int end = range.start + std::max(range.length, 1);
    for (; block.isValid() && block.position() < end; block = block.next())
        rect = rect.united(m_layout.text->documentLayout()->blockBoundingRect(block));
    return rect;
}

void ChatSelectableProse::paintEvent(QPaintEvent *)
{
    ensureWidth(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shift makes room for a code panel at the very top, which begins 6 above its text and so
    // lands on the widget's edge. Decorations come before the text, which must stay on top.
    painter.translate(0, topInset());
    const qreal w = width();
    for (const auto &range : m_layout.codeRanges) {
        const QRectF r = rangeRect(range);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(0, r.top() - 6, w, r.height() + 12), ShellRadius::panel, ShellRadius::panel);
        painter.fillPath(panel, ChatProseColors::white(0.04));
    }
    for (const auto &range : m_layout.quoteRanges) {
        const QRectF r = rangeRect(range);
        painter.fillRect(QRectF(0, r.top(), 1, r.height()), ChatProseColors::white(0.08));
    }
    for (const auto &range : m_layout.ruleRanges) {
        const QRectF r = rangeRect(range);
        painter.fillRect(QRectF(0, r.center().y(), w, 1), ChatProseColors::white(0.08));
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, ChatProseColors::textPrimary());
    if (m_selLength > 0) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_layout.text.get());
        // Both ends are clamped because the stored range may run past the text.
        selection.cursor.setPosition(std::min(m_selStart, textLength()));
        selection.cursor.setPosition(std::min(m_selStart + m_selLength, textLength()), QTextCursor::KeepAnchor);
        QColor background = ChatProseColors::accent();
        background.setAlphaF(0.28f);
        selection.format.setBackground(background);
        context.selections.append(selection);
    }
    m_layout.text->documentLayout()->draw(&painter, context);
}

void ChatSelectableProse::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = indexAt(event->position().toPoint());
    if (m_chain)
        m_chain->begin(this, index);
    m_pressIndex = index;
    // The link is remembered at the press, so that the release can tell whether it ends on the
    // same one.
    m_pressedLink = anchorAt(event->position().toPoint());
    m_dragged = false;
    setSelection(index, 0);
}

void ChatSelectableProse::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    setCursor(anchorAt(pos).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (!(event->buttons() & Qt::LeftButton) || m_pressIndex < 0)
        return;
    // Any move with the button held counts as a drag, which also keeps the release from opening a
    // link.
    m_dragged = true;
    // When the chain takes the drag, the local selection is left to it. Otherwise the range is
    // built from the press, in either direction: pressed at 10 and now at 4, it starts at 4 with
    // length 6.
    if (m_chain && m_chain->extendDrag(event->globalPosition().toPoint()))
        return;
    const int index = indexAt(pos);
    setSelection(std::min(index, m_pressIndex), std::abs(index - m_pressIndex));
}

void ChatSelectableProse::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_dragged && !m_pressedLink.isEmpty()
        && anchorAt(event->position().toPoint()) == m_pressedLink && opensLink(m_pressedLink))
        QDesktopServices::openUrl(QUrl(m_pressedLink));
    // -1 stands for no press in progress, which mouseMoveEvent checks before it selects.
    m_pressIndex = -1;
    m_pressedLink.clear();
}

// Offers only the copies that have something to copy, and returns null rather than an empty menu.
// The menu is a child of this widget, but the caller decides when to delete it sooner.
QMenu *ChatSelectableProse::buildContextMenu()
{
    auto *menu = new QMenu(this);
    const bool anySelection = selectedText().has_value() || (m_chain && m_chain->hasSelection());
    if (anySelection)
        menu->addAction(L("shell.chat.copySelection"), this, &ChatSelectableProse::copy);
    if (!m_messageText.isEmpty())
        menu->addAction(L("shell.chat.copyMessage"), this, &ChatSelectableProse::copyMessage);
    if (m_chain && m_chain->hasConversation())
        menu->addAction(L("shell.chat.copyConversation"), this, &ChatSelectableProse::copyConversation);
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void ChatSelectableProse::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = buildContextMenu()) {
        // popup() returns at once, so the menu has to delete itself on closing; otherwise each one
        // would stay until the widget goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void ChatSelectableProse::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatSelectableProse::copy()
{
    QString text;
    // The chain's selection wins over this view's own, and an empty result leaves the clipboard as
    // it was.
    if (m_chain && m_chain->hasSelection())
        text = m_chain->selectedText();
    else
        text = selectedText().value_or(QString());
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void ChatSelectableProse::copyMessage()
{
    if (!m_messageText.isEmpty())
        QGuiApplication::clipboard()->setText(m_messageText);
}

void ChatSelectableProse::copyConversation()
{
    if (!m_chain)
        return;
    const QString text = m_chain->conversation();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

} // namespace kavrit
