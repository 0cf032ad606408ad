/*
 * Paints and drives small shell controls: symbol buttons, a key label and a filter field. Their
 * colour methods work out the look from the state flags and a HoverFade amount at each paint, so a
 * state change needs only a stored flag and a repaint. Setters return early when nothing changes.
 * The filter field keeps no text of its own: the line edit inside it holds the text, and that
 * edit's textChanged signal both toggles the clear button and feeds the field's own signal.
 */
#include "app/views/kit/ShellKit.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

// The controls here pass 11 points, which gives 13.75 pixels.
double symbolPixels(double points) { return points * 1.25; }

void setShown(QWidget *widget, bool shown)
{
    // The test is isHidden(), not isVisible(): a child whose window is not yet on screen is
    // invisible but not hidden, and that child must be left alone. Hiding needs no such test.
    if (!shown)
        widget->setVisible(false);
    else if (widget->isHidden())
        widget->setVisible(true);
}

namespace {

// Leaves the painter without a pen when it draws, so a caller that goes on to draw text or lines
// must set its pen afterwards.
void fillRounded(QPainter &p, const QRectF &rect, double radius, const QColor &colour)
{
    // A resting IconButton has a fully transparent fill, so there is nothing to draw.
    if (colour.alpha() == 0)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(rect, radius, radius);
}

} // namespace

// --- IconButton ---------------------------------------------------------------------------

IconButton::IconButton(const QString &symbol, const QString &help, bool active, double size, QWidget *parent)
    : Pressable(parent)
    , m_symbol(symbol)
    , m_active(active)
    , m_size(size)
    , m_hover(new HoverFade(this))
{
    setToolTip(help);
    setAttribute(Qt::WA_Hover);
    // sizeHint() reads m_size, which the initialiser list has already set.
    setFixedSize(sizeHint());
}

// The delegated constructor sets an empty tooltip first and the key follows. In the other order,
// the change event of that empty tooltip would clear the key again.
IconButton::IconButton(const QString &symbol, const HelpKey &help, bool active, double size, QWidget *parent)
    : IconButton(symbol, QString(), active, size, parent)
{
    setHelpKey(help.key);
}

// Connects to the language signal once, however often the key changes: showHelp() reads the
// current key each time it runs, so one connection serves later keys too.
void IconButton::setHelpKey(const QString &key)
{
    m_helpKey = key;
    showHelp();
    if (!m_retranslation)
        m_retranslation = connect(&L10n::shared(), &L10n::languageChanged, this, &IconButton::showHelp);
}

void IconButton::showHelp()
{
    // The key is empty once a caller has set a tooltip of its own; a language switch must then
    // leave that text alone. Setting an empty key likewise keeps the tooltip as it stands.
    if (m_helpKey.isEmpty())
        return;
    // setToolTip() delivers ToolTipChange before it returns. The flag tells event() that this
    // change comes from the key, so the key survives.
    m_showingHelp = true;
    setToolTip(L10n::shared().text(m_helpKey));
    m_showingHelp = false;
}

bool IconButton::event(QEvent *event)
{
    // A tooltip the caller set itself is its own to keep current.
    if (event->type() == QEvent::ToolTipChange && !m_showingHelp)
        m_helpKey.clear();
    // The event goes on to the base class in either case; the check above only observes it.
    return Pressable::event(event);
}

void IconButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void IconButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

bool IconButton::isHovering() const { return m_hover->on(); }

QSize IconButton::sizeHint() const
{
    // Rounds to the nearest whole pixel, so 22.4 gives 22 and 22.5 gives 23.
    const int side = int(std::lround(m_size));
    return {side, side};
}

// Active outranks pressed here, while fill() tests pressed first. An active button held down
// therefore keeps its accent symbol on the pressed fill.
QColor IconButton::foreground() const
{
    if (m_active)
        return accent();
    if (isPressed())
        return textPrimary();
    return fadeBetween(textSecondary(), textPrimary(), m_hover->amount());
}

QColor IconButton::fill() const
{
    if (isPressed())
        return controlPressed();
    if (m_active)
        return controlActive();
    // Starts from transparent white, so the hover fill fades in from nothing.
    return fadeBetween(white(0), rowHover(), m_hover->amount());
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, rect(), ShellRadius::chip, fill());
    Glyphs::paint(p, rect(), m_symbol, foreground(), symbolPixels(11));
}

// --- CircleActionButton -------------------------------------------------------------------

CircleActionButton::CircleActionButton(const QString &symbol, const QString &help, bool prominent,
                                       bool enabled, QWidget *parent)
    : Pressable(parent)
    , m_symbol(symbol)
    , m_prominent(prominent)
    , m_hover(new HoverFade(this))
    , m_prominence(new HoverFade(this))
{
    // The prominence fade is driven by the flag, not the pointer.
    m_prominence->set(prominent);
    // Without its event filter this fade no longer hears the pointer and moves only through set().
    // m_hover keeps its filter and goes on following the pointer.
    removeEventFilter(m_prominence);
    setToolTip(help);
    setAttribute(Qt::WA_Hover);
    setFixedSize(24, 24);
    setEnabled(enabled);
}

void CircleActionButton::setProminent(bool prominent)
{
    if (prominent == m_prominent)
        return;
    m_prominent = prominent;
    m_prominence->set(prominent);
    update();
}

QColor CircleActionButton::foreground() const
{
    return fadeBetween(textPrimary(), black(0.85), m_prominence->amount());
}

// Works out a plain and a prominent fill, each with its own pressed form, then mixes them by the
// prominence amount. A press during the fade thus affects both ends of the mix. Hover changes only
// the plain end.
QColor CircleActionButton::fill() const
{
    const QColor plain = isPressed() ? controlPressed()
                                   : fadeBetween(controlFill(), controlHover(), m_hover->amount());
    const QColor prominent = isPressed() ? withOpacity(accent(), 0.8) : accent();
    return fadeBetween(plain, prominent, m_prominence->amount());
}

void CircleActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so that a disabled button dims the disc and the symbol alike.
    p.setOpacity(opacity());
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawEllipse(QRectF(rect()));
    Glyphs::paint(p, rect(), m_symbol, foreground(), symbolPixels(11));
}

// --- Keycap -------------------------------------------------------------------------------

Keycap::Keycap(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    // The font must come before the size, because sizeHint() measures the label with it.
    setFont(monoFont());
    setFixedSize(sizeHint());
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize Keycap::sizeHint() const
{
    const double text = QFontMetricsF(font()).horizontalAdvance(m_label);
    // Allows 4 pixels on either side of the centred label, with a floor of 20. A label 7 wide
    // needs 15 and gets 20; one 30.4 wide needs 38.4 and gets 39, rounded up so the text is not
    // cut.
    return {int(std::ceil(std::max(20.0, text + 8.0))), 18};
}

void Keycap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, rect(), ShellRadius::chip, controlFill());
    // The pen has to be set after the fill, which switched it off; the label would otherwise not
    // appear.
    p.setPen(textSecondary());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

// --- SearchField --------------------------------------------------------------------------

namespace {

// The clear button: the symbol alone, no bezel.
class ClearButton : public Pressable {
public:
    explicit ClearButton(QWidget *parent)
        : Pressable(parent)
    {
        setFixedSize(14, 14);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Glyphs::paint(p, rect(), QStringLiteral("xmark.circle.fill"), textSecondary(), symbolPixels(11));
    }
};

class MagnifierMark : public QWidget {
public:
    explicit MagnifierMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Glyphs::paint(p, rect(), QStringLiteral("magnifyingglass"), textSecondary(), symbolPixels(11));
    }
};

} // namespace

SearchField::SearchField(const QString &placeholder, QWidget *parent)
    : QWidget(parent)
    , m_input(new QLineEdit(this))
    , m_hover(new HoverFade(this))
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(22);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ShellSpace::s, 0, ShellSpace::s, 0);
    row->setSpacing(ShellSpace::s);
    row->addWidget(new MagnifierMark(this), 0, Qt::AlignVCenter);

    m_input->setFrame(false);
    m_input->setPlaceholderText(placeholder);
    m_input->setFont(bodyFont());
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = m_input->palette();
    // The line edit draws no ground of its own, so the box that paintEvent() draws on the field
    // shows through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textPrimary());
    pal.setColor(QPalette::PlaceholderText, withOpacity(textSecondary(), 0.8));
    m_input->setPalette(pal);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_input->installEventFilter(this);
    row->addWidget(m_input, 1, Qt::AlignVCenter);

    auto *clear = new ClearButton(this);
    connect(clear, &Pressable::clicked, this, [this] { setText(QString()); });
    // m_clear has no value before this point. The textChanged connection below uses it and so has
    // to come later.
    m_clear = clear;
    m_clear->hide();
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    // textChanged reports typed text and text set by code alike, so the button stays right for
    // both.
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        Q_EMIT textChanged(text);
    });
}

QString SearchField::text() const { return m_input->text(); }

void SearchField::setText(const QString &text)
{
    // Setting the same text again would still move the cursor to the end and drop the selection
    // and undo history.
    if (text != m_input->text())
        m_input->setText(text);
}

bool SearchField::isFocused() const { return m_input->hasFocus(); }
bool SearchField::isHovering() const { return m_hover->on(); }
// Asks for the button's own hidden flag, so the answer also holds before the window is shown.
bool SearchField::clearButtonShown() const { return !m_clear->isHidden(); }

QColor SearchField::fill() const
{
    if (isFocused())
        return controlHover();
    return fadeBetween(controlFill(), controlHover(), m_hover->amount());
}

QColor SearchField::border() const { return isFocused() ? focusRing() : white(0); }

void SearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels: at height 22 it runs from
    // 0.5 to 21.5, covering the first and last pixel rows.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(fill());
    const QColor edge = border();
    if (edge.alpha() > 0) {
        QPen pen(edge, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setPen(pen);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(box, ShellRadius::row, ShellRadius::row);
}

bool SearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            setText(QString());
            // Consumes Escape, even with no text to clear, so neither the input nor a parent acts
            // on it.
            return true;
        }
        // Focus events reach the input, not this widget, yet fill() and border() depend on them.
        // The repaint is queued and so runs after the focus has changed.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrit
