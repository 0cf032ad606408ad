/*
 * Shows a popup list of options and the chip button that opens it. The chip hands a copy of its
 * options to a new popover, which builds its rows anew whenever the query or the highlight
 * changes. Highlight, clicks and Return all work with positions in the filtered list, and choose
 * maps such a position back to an option. Closing deletes the popover, which clears the chip's
 * guarded pointer so that it can open another.
 */
#include "app/services/chat/surface/ChoicePopover.h"

#include "app/base/L10n.h"
#include "app/services/chrome/PopoverPlacement.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/chatsurface/ChatRules.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {
namespace {

QColor primary() { return QColor::fromRgbF(0.94f, 0.945f, 0.96f); }
QColor secondary() { return QColor::fromRgbF(0.58f, 0.6f, 0.65f); }
QColor accent() { return QColor::fromRgbF(0.82f, 0.996f, 0.09f); }
QColor popoverBackground() { return QColor::fromRgbF(0.071f, 0.075f, 0.086f); }
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }

// Sizes are whole pixels after rounding: 12.5 gives 13 and 11.5 gives 12.
QFont choiceFont(double size, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(qRound(size));
    f.setWeight(weight);
    return f;
}

void symbol(QPainter &painter, const QRectF &box, const QString &name, const QColor &color, double size)
{
    platform::SymbolGlyphs::paint(painter, box, name, color, size * 1.2);
}

// One row of the list. Its option and highlight are fixed at construction, so only hovering
// repaints an existing row. sizeHint and paintEvent repeat the same fonts and paddings and must
// change together, or a wrapped subtitle no longer fits its row.
class ChoiceRow : public QAbstractButton {
public:
    ChoiceRow(const ChoiceOption &option, bool highlighted, double width, QWidget *parent)
        : QAbstractButton(parent), m_option(option), m_highlighted(highlighted), m_width(width)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // A click must not take the focus from the search field, whose key presses drive the
        // highlight.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override
    {
        double height = QFontMetricsF(choiceFont(13, QFont::DemiBold)).height();
        if (m_option.subtitle) {
            // Leaves out the side margins (8 + 8), the symbol with its gap (16 + 8), and the gap
            // and checkmark (6 + 12). A 260 pixel row with a symbol has 260 - 16 - 24 - 6 - 12 =
            // 202 left for text, the same span paintEvent uses: 234 - 32.
            const double textWidth = m_width - 16 - (m_option.symbol ? 24 : 0) - 6 - 12;
            const QRectF bounds = QFontMetricsF(choiceFont(11)).boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                                                      *m_option.subtitle);
            height += 1 + bounds.height();
        }
        // The 12 is the padding of 6 above and 6 below the text.
        return QSize(int(m_width), int(std::ceil(height + 12)));
    }

protected:
    void enterEvent(QEnterEvent *e) override
    {
        QAbstractButton::enterEvent(e);
        m_hovering = true;
        update();
    }
    void leaveEvent(QEvent *e) override
    {
        QAbstractButton::leaveEvent(e);
        m_hovering = false;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_hovering || m_highlighted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(white(0.045));
            painter.drawRoundedRect(rect(), 6, 6);
        }
        double left = 8;
        if (m_option.symbol) {
            symbol(painter, QRectF(left, 6, 16, 16), *m_option.symbol, secondary(), 12);
            left += 16 + 8;
        }
        // The checkmark's column stays reserved in unselected rows too, so selecting an option
        // does not change how its subtitle wraps.
        const double right = width() - 8 - 12 - 6;
        const QFont titleFont = choiceFont(13, QFont::DemiBold);
        const double titleHeight = QFontMetricsF(titleFont).height();
        painter.setFont(titleFont);
        painter.setPen(primary());
        painter.drawText(QRectF(left, 6, right - left, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, m_option.title);
        if (m_option.subtitle) {
            painter.setFont(choiceFont(11));
            painter.setPen(secondary());
            painter.drawText(QRectF(left, 6 + titleHeight + 1, right - left, height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                             *m_option.subtitle);
        }
        if (m_option.selected)
            symbol(painter, QRectF(width() - 8 - 12, 6, 12, titleHeight), QStringLiteral("checkmark"), accent(), 10);
    }

private:
    ChoiceOption m_option;
    bool m_highlighted;
    double m_width;
    bool m_hovering = false;
};

} // namespace

// The order matters: the width is fixed first because rebuildRows sizes the rows by it, and the
// rows' layout must exist before the first rebuild. Without a placeholder m_search stays null,
// which later uses have to allow for.
ChoicePopover::ChoicePopover(std::vector<ChoiceOption> options, std::optional<QString> searchPlaceholder, double width,
                             QWidget *parent)
    : QFrame(parent, Qt::Popup), m_options(std::move(options))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(int(width));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, popoverBackground());
    setPalette(p);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (searchPlaceholder) {
        auto *bar = new QWidget(this);
        bar->setFixedHeight(32);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(6);
        m_search = new QLineEdit(bar);
        m_search->setFrame(false);
        m_search->setPlaceholderText(*searchPlaceholder);
        m_search->setFont(choiceFont(12.5));
        m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(primary().name()));
        m_search->setClearButtonEnabled(true);
        // The field has the keyboard focus, so the popover must see the arrow keys, Return and
        // Escape before the field does.
        m_search->installEventFilter(this);
        connect(m_search, &QLineEdit::textChanged, this, &ChoicePopover::setQuery);
        row->addWidget(m_search);
        column->addWidget(bar);
        auto *rule = new QWidget(this);
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        QPalette rp = rule->palette();
        rp.setColor(QPalette::Window, white(0.08));
        rule->setPalette(rp);
        column->addWidget(rule);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Caps the height of the list; longer ones scroll.
    scroll->setMaximumHeight(320);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_rows = new QWidget();
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(4, 4, 4, 4);
    m_rowsLayout->setSpacing(2);
    scroll->setWidget(m_rows);
    column->addWidget(scroll);
    rebuildRows();
    if (m_search)
        m_search->setFocus();
}

// Maps shown positions to options: if options 1 and 4 match, the result is {1, 4} and shown
// position 1 means option 4.
std::vector<int> ChoicePopover::filtered() const
{
    QStringList titles;
    for (const ChoiceOption &o : m_options)
        titles << o.title;
    return ChatRules::filterTitles(titles, m_query);
}

void ChoicePopover::setQuery(const QString &query)
{
    m_query = query;
    // The old position belonged to the previous filtered list, so the highlight goes back to the
    // first row.
    m_highlighted = 0;
    // Only a query set from code differs from the field here. setText then calls this method again
    // through textChanged; that inner call finds both equal, which ends the recursion.
    if (m_search && m_search->text() != query)
        m_search->setText(query);
    rebuildRows();
}

void ChoicePopover::rebuildRows()
{
    // Taking an item out of the layout leaves its widget a child of m_rows. It is hidden at once
    // so that it does not show among the new rows, and deleted later because one of its own events
    // may still be running.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto shown = filtered();
    if (shown.empty()) {
        auto *none = new QLabel(L("shell.search.noResult.title"), m_rows);
        none->setFont(choiceFont(11));
        none->setContentsMargins(8, 8, 8, 8);
        QPalette p = none->palette();
        p.setColor(QPalette::WindowText, secondary());
        none->setPalette(p);
        m_rowsLayout->addWidget(none);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        auto *row = new ChoiceRow(m_options[size_t(shown[i])], int(i) == m_highlighted, width() - 8, m_rows);
        // Captures the position in the filtered list, not the option's index, since that is what
        // choose expects. It stays right because a new query replaces the rows.
        connect(row, &QAbstractButton::clicked, this, [this, i] { choose(int(i)); });
        m_rowsLayout->addWidget(row);
    }
    m_rows->adjustSize();
    adjustSize();
}

void ChoicePopover::choose(int filteredIndex)
{
    const auto shown = filtered();
    // With no valid position, as when nothing matches, no action runs and the popover stays open.
    const auto index = ChatRules::returnIndex(filteredIndex, int(shown.size()));
    if (!index)
        return;
    // Runs a copy of the function. An option without an action still closes the popover.
    const auto action = m_options[size_t(shown[size_t(*index)])].action;
    if (action)
        action();
    close();
}

void ChoicePopover::moveHighlight(int delta)
{
    const int count = int(filtered().size());
    // Only the sign of delta counts. Moving down needs the number of shown rows as its limit,
    // moving up does not. The rebuild is needed because a row takes its highlight in the
    // constructor.
    m_highlighted = delta > 0 ? ChatRules::highlightDown(m_highlighted, count) : ChatRules::highlightUp(m_highlighted);
    rebuildRows();
}

void ChoicePopover::submit() { choose(m_highlighted); }

bool ChoicePopover::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps a handled key from the field; other keys go on to it and come back as a
    // new query.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Down: moveHighlight(1); return true;
        case Qt::Key_Up: moveHighlight(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: submit(); return true;
        case Qt::Key_Escape: close(); return true;
        default: break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Choosing, Escape and a click outside all end in hiding the popup, so this one place reports them
// all.
void ChoicePopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit dismissed();
}

// ---- chip

ChoiceChip::ChoiceChip(QString help, bool compact, QWidget *parent) : QAbstractButton(parent), m_compact(compact)
{
    setToolTip(help);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(22);
    connect(this, &QAbstractButton::clicked, this, &ChoiceChip::present);
}

// An open popover keeps the copy it was made with; new options show at the next opening.
void ChoiceChip::setOptions(std::vector<ChoiceOption> options, std::optional<QString> searchPlaceholder, double popoverWidth)
{
    m_options = std::move(options);
    m_searchPlaceholder = std::move(searchPlaceholder);
    m_popoverWidth = popoverWidth;
}

void ChoiceChip::setLabel(const QString &symbolName, const QString &text)
{
    m_symbol = symbolName;
    m_text = text;
    // The width in sizeHint depends on the text, so the layout has to ask again.
    updateGeometry();
    update();
}

void ChoiceChip::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

QSize ChoiceChip::sizeHint() const
{
    if (m_compact)
        return {22, 22};
    const double text = m_text.isEmpty() ? 0 : 4 + QFontMetricsF(choiceFont(11.5, QFont::Medium)).horizontalAdvance(m_text);
    // Margin 6, symbol 12, text with its gap of 4, gap 4, chevron 8, margin 6. A text 50.3 wide
    // gives 90.3, rounded up to 91; no text gives 36.
    return {int(std::ceil(6 + 12 + text + 4 + 8 + 6)), 22};
}

void ChoiceChip::present()
{
    // The pointer stays set until the popover is really deleted, which happens shortly after it
    // closes, so at most one exists per chip.
    if (!isEnabled() || m_popover)
        return;
    m_popover = new ChoicePopover(m_options, m_searchPlaceholder, m_popoverWidth, this);
    connect(m_popover, &ChoicePopover::dismissed, this, [this] { update(); });
    popUpBy(m_popover, this, {PopoverPlacement::Side::above, PopoverPlacement::Align::start, 4});
    update();
}

void ChoiceChip::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    m_hovering = true;
    update();
}

void ChoiceChip::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    m_hovering = false;
    update();
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // Visibility is tested as well as the pointer, because a closed popover can still exist when
    // the chip repaints after dismissed.
    const bool lit = (m_popover && m_popover->isVisible()) || (m_hovering && isEnabled());
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(lit ? 0.085 : 0.05));
    painter.drawRoundedRect(rect(), 6, 6);
    // In a compact chip 5 + 12 + 5 fills the 22 pixels, which centres the symbol.
    double x = m_compact ? 5 : 6;
    if (!m_symbol.isEmpty()) {
        symbol(painter, QRectF(x, 5, 12, 12), m_symbol, m_tint.isValid() ? m_tint : primary(), 11);
        x += 12;
    }
    if (m_compact)
        return;
    if (!m_text.isEmpty()) {
        painter.setFont(choiceFont(11.5, QFont::Medium));
        painter.setPen(m_tint.isValid() ? m_tint : primary());
        painter.drawText(QRectF(x + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    symbol(painter, QRectF(width() - 6 - 8, 7, 8, 8), QStringLiteral("chevron.down"), secondary(), 8);
}

} // namespace kavrit
