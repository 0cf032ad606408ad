/*
 * Draws and lays out the pieces the chat composer is put together from. Setters take the state in
 * and then repaint or rebuild child widgets; clicks go out as signals, and the queue and file
 * lists change only when a setter brings a new list. Such a change can start inside a child's own
 * click, so replaced children are retired instead of deleted on the spot. Sizes, painting and hit
 * testing repeat the same pixel sums and have to be changed together.
 */
#include "app/views/chat/composer/ComposerParts.h"

#include "app/base/L10n.h"
#include "app/views/chat/prose/QueueFork.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/QuotaRow.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/services/usage/QuotaService.h"
#include "app/services/worktrees/WorktreeService.h"
#include "core/chatsurface/ComposerRules.h"
#include "core/workspace/ShellLayout.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace P = ThemePalette;

// Shared by the list's height, its row rectangles and its hit test, so a row is always clicked
// where it is painted.
constexpr int rowHeight = 24;

QPainterPath rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace

// ---- editor

ComposerEditor::ComposerEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(P::bodyFont());
    // Tab stays with the editor as input and does not move the focus to the next widget.
    setTabChangesFocus(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport, the widget and the palette's base all have to be see-through, or the editor
    // would cover the ground and rounded outline painted by the box behind it.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, P::textPrimary());
    palette.setColor(QPalette::PlaceholderText, P::textSecondary());
    setPalette(palette);
    document()->setDocumentMargin(4);
}

void ComposerEditor::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // Sent after the base class has dealt with the event, so a listener finds the editor already
    // in its new focus state.
    emit focusChanged(true);
}

void ComposerEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

// ---- box

ComposerBox::ComposerBox(QWidget *parent) : QWidget(parent), m_fade(new QVariantAnimation(this))
{
    // There is no earlier state to fade from yet, so the first paint blends the resting colour
    // with itself.
    m_fromColour = strokeColour();
    m_fade->setDuration(120);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // The animation carries a plain 0 to 1 progress rather than a colour, because the stroke's
    // colour and its width are both worked out from it at paint time.
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
}

void ComposerBox::setState(bool dropTargeted, bool focused)
{
    if (dropTargeted == m_dropTargeted && focused == m_focused)
        return;
    // Start from what is drawn now, so a change in the middle of a fade does not jump.
    m_fromColour = P::blend(m_fromColour, strokeColour(), m_progress);
    // Must run before the flags below change, since strokeWidth() still has to give the old
    // target. Example: focus takes the width from 1.0 to 1.5; if it is lost at progress 0.5, the
    // new start is 1.0 + 0.5 * 0.5 = 1.25, and the stroke shrinks from there back to 1.0.
    m_fromWidth = m_fromWidth + (strokeWidth() - m_fromWidth) * m_progress;
    m_dropTargeted = dropTargeted;
    m_focused = focused;
    m_fade->stop();
    m_progress = 0;
    // A hidden box has nothing to animate, so it jumps to the end of the fade and is shown later
    // in its final look.
    if (isVisible())
        m_fade->start();
    else
        m_progress = 1;
    update();
}

QColor ComposerBox::strokeColour() const
{
    // A drop target wins over focus: the accent colour shows even while the editor is being typed
    // in.
    if (m_dropTargeted)
        return P::accent();
    return m_focused ? P::white(0.35) : P::white(0.07);
}

double ComposerBox::strokeWidth() const { return m_dropTargeted || m_focused ? 1.5 : 1.0; }

void ComposerBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = m_fromWidth + (strokeWidth() - m_fromWidth) * m_progress;
    // A pen paints half its width on each side of the path, so the path is pulled in by that half.
    // At 1.5 the inset is 0.75, and the whole stroke stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.fillPath(rounded(r, 12), P::white(0.05));
    p.setPen(QPen(P::blend(m_fromColour, strokeColour(), m_progress), w));
    p.drawPath(rounded(r, 12));
}

// ---- warning strip

ComposerWarningStrip::ComposerWarningStrip(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hide();
}

void ComposerWarningStrip::setWarning(const ComposerWarning &warning)
{
    m_warning = warning;
    retranslate();
}

void ComposerWarningStrip::retranslate()
{
    // Builds the message from the stored warning, so it can run again after a language change
    // without a new warning. The current time goes into the wording at this moment; the text then
    // stays as it is until the next call.
    const L10n &l10n = L10n::shared();
    const QString label = m_warning.window ? QuotaService::label(*m_warning.window) : QString();
    const auto text = ComposerRules::warningText(m_warning, label, QDateTime::currentDateTimeUtc(),
                                                 AppLanguages::locale(l10n.language()), QLocale::system());
    const auto tone = ComposerRules::warningTone(m_warning);
    // No text or no tone means there is nothing to warn about: the strip empties and hides itself,
    // so callers need not control its visibility.
    if (!text || !tone) {
        m_message.clear();
        hide();
        return;
    }
    m_message = L10n::format(l10n.text(text->key), text->arguments);
    m_tone = *tone == ComposerRules::WarningTone::red ? P::red() : P::amber();
    // Painting cuts a long message off at the right, so the tooltip holds it in full.
    setToolTip(m_message);
    show();
    update();
}

QSize ComposerWarningStrip::sizeHint() const { return {680, 26}; }

void ComposerWarningStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(QRectF(rect()), 6), P::withOpacity(m_tone, 0.1));
    const QRectF symbol(8, 0, symbolPixels(11), height());
    platform::SymbolGlyphs::paint(p, symbol, QStringLiteral("exclamationmark.circle"), m_tone, symbolPixels(11));
    const QFont font = P::captionFont();
    p.setFont(font);
    p.setPen(P::textPrimary());
    // The text gets what is left after the symbol, a gap of 6 and a right margin of 8; the elision
    // below uses this same width.
    const QRectF text(symbol.right() + 6, 0, width() - symbol.right() - 6 - 8, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(m_message, Qt::ElideRight, int(text.width())));
}

// ---- suggestion lists

ComposerSuggestionList::ComposerSuggestionList(Style style, QWidget *parent) : QWidget(parent), m_style(style)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (style == Style::mention)
        setToolTip(L("shell.chat.mention"));
    hide();
}

void ComposerSuggestionList::setRows(const QStringList &rows, int selection)
{
    m_rows = rows;
    m_selection = selection;
    // The extra 2 is one pixel of outline above and below. Three rows give 3 * 24 + 2 = 74, while
    // an empty list shrinks to 0 and leaves no bare frame.
    setFixedHeight(int(rows.size()) * rowHeight + (rows.isEmpty() ? 0 : 2));
    update();
}

QRect ComposerSuggestionList::rowRect(int index) const { return {1, 1 + index * rowHeight, width() - 2, rowHeight}; }

QSize ComposerSuggestionList::sizeHint() const { return {680, int(m_rows.size()) * rowHeight + 2}; }

int ComposerSuggestionList::rowAt(const QPoint &point) const
{
    const int index = (point.y() - 1) / rowHeight;
    // The check on y is needed because integer division rounds toward zero: at y = 0 the index
    // would be -1 / 24 = 0, and the outline would count as the first row. With three rows, y = 49
    // gives row 2, and y = 73 gives 3, which is past the end and returns -1.
    return point.y() >= 1 && index >= 0 && index < m_rows.size() ? index : -1;
}

void ComposerSuggestionList::paintEvent(QPaintEvent *)
{
    if (m_rows.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(rounded(outline, 8), P::raised());
    p.setPen(QPen(P::hairline(), 1));
    p.drawPath(rounded(outline, 8));
    const QFont font = m_style == Style::mention ? P::captionFont() : P::bodyFont();
    const QFontMetrics metrics(font);
    p.setFont(font);
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRect row = rowRect(i);
        const bool selected = i == m_selection;
        if (selected) {
            // The first and last rows touch the rounded corners, so the highlight is clipped to
            // the inner outline, whose radius is 8 less the one pixel inset. Save and restore keep
            // the clip away from the text drawn next.
            QPainterPath clip = rounded(QRectF(rect()).adjusted(1, 1, -1, -1), 7);
            p.save();
            p.setClipPath(clip);
            p.fillRect(row, P::rowHover());
            p.restore();
        }
        double x = row.left() + 8;
        QString text = m_rows.at(i);
        QColor colour = P::textPrimary();
        if (m_style == Style::mention) {
            const QRectF symbol(x, row.top(), symbolPixels(11), row.height());
            platform::SymbolGlyphs::paint(p, symbol, QStringLiteral("doc"), P::textSecondary(), symbolPixels(11));
            x = symbol.right() + 8;
        } else {
            // Command rows are held without their slash; it is put in front for painting only, and
            // `chosen` reports an index, not this text.
            text = u'/' + text;
            if (selected)
                colour = P::accent();
        }
        p.setPen(colour);
        const QRectF area(x, row.top(), row.right() - 8 - x, row.height());
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text, Qt::ElideMiddle, int(area.width())));
    }
}

void ComposerSuggestionList::mouseMoveEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    // Only a row other than the selected one is reported. The selection itself is left alone here;
    // the new one arrives through setRows.
    if (index >= 0 && index != m_selection)
        emit hovered(index);
}

void ComposerSuggestionList::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit chosen(index);
}

// ---- queue

ComposerQueueSection::ComposerQueueSection(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(ShellSpace::l, ShellSpace::m, ShellSpace::l, ShellSpace::m);
    m_layout->setSpacing(ShellSpace::s);
    hide();
}

void ComposerQueueSection::setForkContext(const ChatComposerBar::Services &services, const Project &project,
                                          SessionKind kind, const std::optional<AgentSpec> &spec)
{
    m_store = services.store;
    m_worktrees = services.worktrees;
    m_servers = services.servers;
    m_project = project;
    m_kind = kind;
    m_spec = spec;
    // Fork buttons keep a copy of the project, kind and agent from the time they were made, so a
    // new context needs new entries even when the queue is the same.
    rebuild();
}

void ComposerQueueSection::setQueue(const std::vector<ComposerQueuedPrompt> &queue)
{
    // An equal queue keeps its widgets, so repeated updates from the session do not replace a
    // button in the middle of use. The comparison covers id, text and model.
    if (queue == m_queue)
        return;
    m_queue = queue;
    rebuild();
}

std::vector<IconButton *> ComposerQueueSection::buttons(int index) const
{
    QLayoutItem *item = m_layout->itemAt(index);
    // An index past the last entry gives no item, and the result is then empty.
    if (!item || !item->widget())
        return {};
    const auto found = item->widget()->findChildren<IconButton *>();
    return {found.begin(), found.end()};
}

void ComposerQueueSection::rebuild()
{
    // An entry whose own button (send now, edit, remove) changed the queue is still in its
    // click: the entries go on a later turn.
    retireItems(m_layout);
    const int n = int(m_queue.size());
    for (int i = 0; i < n; ++i) {
        const ComposerQueuedPrompt &prompt = m_queue[size_t(i)];
        auto *entry = new QWidget(this);
        auto *column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ShellSpace::xs);
        auto *header = new QHBoxLayout;
        header->setSpacing(ShellSpace::xs);
        QFont semibold = P::font(12.5, QFont::DemiBold);
        header->addWidget(textLabel(L10n::format(L("shell.chat.queue.rank"), {i + 1, n}), semibold, P::textPrimary(), entry));
        header->addWidget(textLabel(QStringLiteral("·"), P::bodyFont(), P::textSecondary(), entry));
        auto *hint = textLabel(L("shell.chat.queue.hint"), P::bodyFont(), P::textSecondary(), entry);
        // With the size hint ignored and no minimum width, the hint is the part of the header that
        // gives way in a narrow composer, which leaves room for the buttons.
        hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        hint->setMinimumWidth(0);
        header->addWidget(hint, 1);
        header->addSpacing(ShellSpace::s);
        // A copy, because the connected lambdas outlive this loop, while `prompt` refers into
        // m_queue, which the next setQueue replaces.
        const QUuid id = prompt.id;
        // One helper serves the plain buttons: the signal to send is passed as a member pointer
        // and emitted with this entry's id. It adds to the header at once, so the order of the
        // calls is the order on screen.
        const auto button = [&](const char *symbol, const char *tip, void (ComposerQueueSection::*signal)(const QUuid &)) {
            auto *b = new IconButton(QString::fromLatin1(symbol), HelpKey(tip), false, 22, entry);
            connect(b, &IconButton::clicked, this, [this, id, signal] { emit(this->*signal)(id); });
            header->addWidget(b);
        };
        button("bolt.fill", "shell.chat.queue.now", &ComposerQueueSection::sendNow);
        if (m_store) {
            // The entry (and its popover) may be gone by the time an isolated fork is done.
            const QPointer<ComposerQueueSection> self(this);
            // Carries the prompt twice: the full text as the session would get it, and the visible
            // request without its envelopes. The two callbacks turn the fork's outcome into this
            // section's `remove` and `hold` for the same id.
            const QueueFork::Request request{m_project,
                                             prompt.text,
                                             ComposerRules::visibleRequest(prompt.text),
                                             prompt.model,
                                             m_kind,
                                             m_spec,
                                             [self, id] {
                                                 if (self)
                                                     emit self->remove(id);
                                             },
                                             [self, id](bool held) {
                                                 if (self)
                                                     emit self->hold(id, held);
                                             }};
            header->addWidget(new QueueForkButton({m_store, m_worktrees, m_servers}, request, entry));
        }
        button("pencil", "shell.chat.queue.edit", &ComposerQueueSection::edit);
        button("xmark", "shell.chat.queue.remove", &ComposerQueueSection::remove);
        column->addLayout(header);
        auto *text = textLabel(ComposerRules::visibleRequest(prompt.text), P::bodyFont(), P::textPrimary(), entry);
        text->setWordWrap(true);
        // Shows three lines at most; with a line spacing of 17 the label stops at 51 pixels and
        // the rest of a longer prompt is cut off.
        text->setMaximumHeight(QFontMetrics(P::bodyFont()).lineSpacing() * 3);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(text);
        m_layout->addWidget(entry);
    }
    setVisible(n > 0);
}

// ---- attachments

ComposerAttachmentRow::ComposerAttachmentRow(QWidget *parent) : QWidget(parent), m_row(nullptr)
{
    setFixedHeight(28 + 6);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, ShellSpace::s);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The box's own ground shows through the strip of chips.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_row = new QWidget(scroll);
    m_row->setAutoFillBackground(false);
    auto *chips = new QHBoxLayout(m_row);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(ShellSpace::xs);
    // This stretch has to remain the last item. It pushes the chips to the left, and
    // setAttachments clears the layout down to this one item and inserts the new chips in front of
    // it.
    chips->addStretch(1);
    scroll->setWidget(m_row);
    layout->addWidget(scroll);
    hide();
}

// The popup is created without a parent, so no other widget deletes it along with the row.
ComposerAttachmentRow::~ComposerAttachmentRow() { delete m_popup; }

void ComposerAttachmentRow::setAttachments(const QStringList &paths)
{
    // Both the list and the visibility have to match before the work is skipped. isVisible() is
    // also false while a parent is hidden, so setting the same files then builds the chips anew.
    if (paths == m_paths && !paths.isEmpty() == isVisible())
        return;
    m_paths = paths;
    // Removing the previewed file, or sending, closes its preview.
    if (m_previewed && !paths.contains(*m_previewed))
        preview(*m_previewed, false);
    auto *chips = static_cast<QHBoxLayout *>(m_row->layout());
    // A chip whose remove button changed the list is still in its click: it goes on a later turn.
    while (chips->count() > 1) {
        QLayoutItem *item = chips->takeAt(0);
        if (QWidget *old = item->widget()) {
            old->blockSignals(true);   // its hide must not touch the new preview
            retireView(old);
        }
        // takeAt hands over the layout item, and deleting it does not delete the widget, which
        // retireView takes care of.
        delete item;
    }
    for (int i = 0; i < paths.size(); ++i) {
        auto *chip = new AttachmentChip(paths.at(i), m_row);
        connect(chip, &AttachmentChip::previewRequested, this, &ComposerAttachmentRow::preview);
        connect(chip, &AttachmentChip::removeRequested, this, &ComposerAttachmentRow::removeRequested);
        chips->insertWidget(i, chip);
    }
    setVisible(!paths.isEmpty());
}

AttachmentChip *ComposerAttachmentRow::chip(int index) const
{
    QLayoutItem *item = m_row->layout()->itemAt(index);
    // The layout holds one item more than there are files, the stretch at the end. With two files,
    // index 2 finds that stretch, and the size check turns it into null.
    return item && index < m_paths.size() ? qobject_cast<AttachmentChip *>(item->widget()) : nullptr;
}

void ComposerAttachmentRow::preview(const QString &path, bool show)
{
    if (show) {
        if (m_previewed == path)
            return;
        m_previewed = path;
        showPopup();
        return;
    }
    // Moving from one chip to the next can bring the new chip's show before the old chip's hide. A
    // hide for a file that is no longer previewed is dropped, so it cannot close the newer
    // preview.
    if (m_previewed != path)
        return;
    // `path` may refer to the string inside m_previewed, as in the call from setAttachments, so it
    // must not be read after this reset.
    m_previewed = std::nullopt;
    if (m_popup)
        m_popup->hide();
}

void ComposerAttachmentRow::showPopup()
{
    // At most one popup exists: a hidden one is kept until the next preview replaces it or the row
    // goes. m_previewed must be set before this runs, as it is read without a check.
    delete m_popup;
    m_popup = new AttachmentHoverPreview(*m_previewed, previewWidth);
    // As a window of its own, the preview can reach beyond the row, which is only a chip high.
    m_popup->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    popUpBy(m_popup, this, {PopoverPlacement::Side::above, PopoverPlacement::Align::start, 4});
}

QWidget *ComposerAttachmentRow::removeButton(int index) const
{
    AttachmentChip *c = chip(index);
    return c ? c->removeButton() : nullptr;
}

// ---- chips

ComposerChip::ComposerChip(bool compact, QWidget *parent) : QToolButton(parent), m_compact(compact)
{
    // The chip's menu opens on the press itself, with no separate arrow part or delay.
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(24);
}

void ComposerChip::setLabel(const QString &symbol, const QString &title, const QColor &tint)
{
    m_symbol = symbol;
    m_title = title;
    m_tint = tint;
    // The full form is as wide as its title, so the layout has to ask for the size again; a
    // repaint alone would leave the old width.
    updateGeometry();
    update();
}

void ComposerChip::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

QSize ComposerChip::sizeHint() const
{
    return sizeHint(m_compact);
}

// Takes the form as an argument, so the width of either one can be asked for without switching the
// chip.
QSize ComposerChip::sizeHint(bool compact) const
{
    const double symbolWidth = symbolPixels(compact ? 11 : 10);
    if (compact)
        return {24, 24};
    const int text = QFontMetrics(P::captionFont()).horizontalAdvance(m_title);
    // Margin, symbol, gap, title, margin: a 13 pixel symbol and a 50 pixel title give 8 + 13 + 4 +
    // 50 + 8 = 83.
    return {int(8 + symbolWidth + 4 + text + 8), 24};
}

void ComposerChip::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QToolButton::enterEvent(event);
}

void ComposerChip::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QToolButton::leaveEvent(event);
}

// The base class is not called, so the style's own button frame and menu arrow do not appear;
// hover and press are drawn here instead.
void ComposerChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering || isDown())
        p.fillPath(rounded(QRectF(rect()), 6), isDown() ? P::controlPressed() : P::controlHover());
    const double symbol = symbolPixels(m_compact ? 11 : 10);
    if (m_compact) {
        platform::SymbolGlyphs::paint(p, QRectF(rect()), m_symbol, m_tint, symbol);
        return;
    }
    platform::SymbolGlyphs::paint(p, QRectF(8, 0, symbol, height()), m_symbol, m_tint, symbol);
    p.setFont(P::captionFont());
    p.setPen(m_tint);
    // The 20 is both margins and the gap from sizeHint (8 + 4 + 8), so a chip 83 wide with a 13
    // pixel symbol has 50 left for its title. The title is not shortened here, so the chip needs
    // its full hinted width.
    p.drawText(QRectF(8 + symbol + 4, 0, width() - symbol - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

} // namespace kavrit
