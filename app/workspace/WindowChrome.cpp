/*
 * Draws and lays out the small parts around the workspace: toggle, close and tab buttons, the
 * trailing panel, placeholder pages and cards, the overlay layer and the title strip. The buttons
 * paint themselves from a hover amount and their own state flags. Containers turn a button's click
 * into a signal of their own and leave closing to whoever listens. Texts are looked up once when
 * set, so each owner sets them again when the language changes. The overlay and the title strip
 * watch their parent's resize events to keep covering it.
 */
#include "app/workspace/WindowChrome.h"

#include "app/base/L10n.h"
#include "app/chrome/Theme.h"
#include "app/kit/HoverFade.h"
#include "app/kit/KitBlocks.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// The switch has no default, so a compiler can warn about a new tab without a key. The return
// after it covers a value outside the enumerators.
const char *panelTabKey(ShellPanelTab tab)
{
    switch (tab) {
    case ShellPanelTab::files: return "shell.panel.files";
    case ShellPanelTab::changes: return "shell.panel.changes";
    case ShellPanelTab::review: return "shell.panel.review";
    }
    return "shell.panel.changes";
}

// The texts are fixed at the time of the call, so the caller keeps the block and calls setTexts()
// on a language change.
EmptyStateBlock *soonNote(QWidget *parent, double maxWidth)
{
    return new EmptyStateBlock(QStringLiteral("wrench.and.screwdriver"), L("shell.surface.soon.title"), L("shell.surface.soon.body"),
                               maxWidth, nullptr, parent);
}

} // namespace

// --- ShellToggleButton --------------------------------------------------------------------

ShellToggleButton::ShellToggleButton(Side side, QWidget *parent)
    : Pressable(parent), m_side(side), m_hover(new HoverFade(this))
{
    setFixedSize(26, 24);
    // Makes Qt send hover events and repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

// Sets a flag of its own, apart from QWidget's enabled state. Hit testing, the hover fill and the
// glyph colour all read it.
void ShellToggleButton::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    update();
}

// While disabled no point counts as a hit, whatever the base class would answer.
bool ShellToggleButton::hits(const QPointF &point) const
{
    return !m_disabled && Pressable::hits(point);
}

QColor ShellToggleButton::foreground() const
{
    // A disabled button passes 0 instead of the hover amount, so its glyph keeps the dimmed colour
    // under the pointer.
    return fadeBetween(withOpacity(textSecondary(), 0.7), textPrimary(), m_disabled ? 0 : m_hover->amount());
}

void ShellToggleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const double hover = m_disabled ? 0 : m_hover->amount();
    if (hover > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(controlHover(), hover));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // A 14 x 11 window outline with the zone's column marked.
    const QRectF frame(6.5, 6.5, 13, 11);
    QPen pen(foreground(), 1.3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2.2, 2.2);
    // The frame spans 6.5 to 19.5 across, so the divider falls at 11 for the leading side and at
    // 15 for the trailing one. The filled column is the 4.5 wide part between it and the nearer
    // edge.
    const double x = m_side == Side::leading ? frame.left() + 4.5 : frame.right() - 4.5;
    p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    QRectF column = m_side == Side::leading ? QRectF(frame.left(), frame.top(), 4.5, frame.height())
                                            : QRectF(x, frame.top(), 4.5, frame.height());
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(foreground(), 0.35));
    // The column is a plain rectangle; clipping it to the frame's shape keeps its outer corners
    // from showing past the rounded outline.
    QPainterPath clip;
    clip.addRoundedRect(frame, 2.2, 2.2);
    p.setClipPath(clip);
    p.drawRect(column);
}

// --- OverlayCloseButton -------------------------------------------------------------------

OverlayCloseButton::OverlayCloseButton(QWidget *parent) : Pressable(parent), m_hover(new HoverFade(this))
{
    setObjectName(QStringLiteral("overlayCloseButton"));
    setFixedSize(28, 28);
    setAttribute(Qt::WA_Hover);
    setToolTip(L("overlay.close"));
    // A tooltip is stored as finished text, so it has to be set again in the new language.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { setToolTip(L("overlay.close")); });
}

QColor OverlayCloseButton::foreground() const
{
    return fadeBetween(textSecondary(), textPrimary(), m_hover->amount());
}

QColor OverlayCloseButton::fill() const
{
    return fadeBetween(controlFill(), controlHover(), m_hover->amount());
}

void OverlayCloseButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 wide outline, centred on the edge, isn't cut off by
    // the widget's bounds.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(fill());
    p.drawEllipse(circle);
    platform::SymbolGlyphs::paint(p, rect(), QStringLiteral("xmark"), foreground(), 12 * 1.25);
}

void OverlayCloseButton::changeEvent(QEvent *event)
{
    Pressable::changeEvent(event);
}

// --- PlaceholderPage ----------------------------------------------------------------------

PlaceholderPage::PlaceholderPage(const char *titleKey, const QString &name, QWidget *parent)
    : QWidget(parent), m_titleKey(titleKey), m_name(name)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    // The 12 margins above and below leave 28, just the height of the close button.
    header->setFixedHeight(52);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 12, 16, 12);
    m_title = new QLabel(header);
    m_title->setFont(titleFont());
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, textPrimary());
    m_title->setPalette(pal);
    row->addWidget(m_title, 1);
    m_close = new OverlayCloseButton(header);
    row->addWidget(m_close);
    column->addWidget(header);
    m_note = soonNote(this, 420);
    column->addWidget(m_note, 1);
    // The page doesn't hide or delete itself; it only passes the request on.
    connect(m_close, &Pressable::clicked, this, &PlaceholderPage::closeRequested);
    connect(&L10n::shared(), &L10n::languageChanged, this, &PlaceholderPage::retranslate);
    // The title label was made empty, so this call gives it its first text.
    retranslate();
}

QString PlaceholderPage::title() const { return m_title->text(); }

void PlaceholderPage::retranslate()
{
    // Without a key the page shows the given name as it is, in every language.
    m_title->setText(m_titleKey ? L(m_titleKey) : m_name);
    m_note->setTexts(L("shell.surface.soon.title"), L("shell.surface.soon.body"));
}

void PlaceholderPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

// --- PanelTabButton -----------------------------------------------------------------------

PanelTabButton::PanelTabButton(ShellPanelTab tab, QWidget *parent)
    : Pressable(parent), m_tab(tab), m_hover(new HoverFade(this))
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(24);
    setAccessibleName(caption());
    // The caption's length changes with the language: updateGeometry() makes the layout ask for
    // the size hint again, and update() redraws the text.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        setAccessibleName(caption());
        updateGeometry();
        update();
    });
}

QString PanelTabButton::caption() const { return L(panelTabKey(m_tab)); }

void PanelTabButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize PanelTabButton::sizeHint() const
{
    // Measured in the medium weight even for the selected tab, which is drawn bolder, so choosing
    // a tab doesn't shift its neighbours. The extra 20 is room on both sides: a caption 40 wide
    // gives 60.
    const QFontMetrics metrics(ThemePalette::font(ShellType::caption, QFont::Medium));
    return {metrics.horizontalAdvance(caption()) + 20, 24};
}

void PanelTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fade starts from a fully transparent colour, so a tab neither selected nor hovered has
    // nothing to fill and the panel shows through.
    const QColor back = m_selected ? controlActive() : fadeBetween(white(0), rowHover(), m_hover->amount());
    if (back.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    }
    p.setFont(ThemePalette::font(ShellType::caption, m_selected ? QFont::DemiBold : QFont::Medium));
    p.setPen(m_selected ? textPrimary() : fadeBetween(textSecondary(), textPrimary(), m_hover->amount()));
    p.drawText(rect(), Qt::AlignCenter, caption());
}

void PanelTabButton::changeEvent(QEvent *event)
{
    Pressable::changeEvent(event);
}

// --- TrailingPanel ------------------------------------------------------------------------

TrailingPanel::TrailingPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trailingPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("panelTabs"));
    strip->setFixedHeight(int(ShellRowHeight::panelTabBar) + 10);
    auto *row = new QHBoxLayout(strip);
    // The panel toggle sits in the strip's trailing corner.
    row->setContentsMargins(10, 9, 44, 0);
    row->setSpacing(2);
    m_pages = new QStackedWidget(this);
    // Each tab gets one button and one page, both stored under the tab's integer value, which is
    // how setTab() finds the page later.
    for (ShellPanelTab tab : {ShellPanelTab::files, ShellPanelTab::changes, ShellPanelTab::review}) {
        auto *button = new PanelTabButton(tab, strip);
        m_buttons.insert(int(tab), button);
        row->addWidget(button);
        // The panel switches first, so a listener to tabChosen already sees the new page. A direct
        // call of setTab() doesn't emit the signal.
        connect(button, &Pressable::clicked, this, [this, tab] {
            setTab(tab);
            emit tabChosen(tab);
        });
        QWidget *content = soonNote(m_pages, 260);
        content->setObjectName(QStringLiteral("panelContent.") + ShellPanelTabs::toRaw(tab));
        m_content.insert(int(tab), content);
        m_pages->addWidget(content);
    }
    row->addStretch(1);
    column->addWidget(strip);
    column->addWidget(m_pages, 1);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        // The cast relies on every page being made by soonNote(). A page of another type in this
        // map would need its own handling here.
        for (QWidget *content : std::as_const(m_content))
            static_cast<EmptyStateBlock *>(content)->setTexts(L("shell.surface.soon.title"),
                                                              L("shell.surface.soon.body"));
    });
    // The starting tab is applied only after the loop, when its button and page exist.
    m_buttons.value(int(m_tab))->setSelected(true);
    m_pages->setCurrentWidget(m_content.value(int(m_tab)));
}

void TrailingPanel::setTab(ShellPanelTab tab)
{
    m_tab = tab;
    for (PanelTabButton *button : std::as_const(m_buttons))
        button->setSelected(button->tab() == tab);
    m_pages->setCurrentWidget(m_content.value(int(tab)));
}

QWidget *TrailingPanel::content(ShellPanelTab tab) const { return m_content.value(int(tab)); }

QWidget *TrailingPanel::currentContent() const { return m_pages->currentWidget(); }

void TrailingPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), railBase());
}

// --- WindowOverlay ------------------------------------------------------------------------

WindowOverlay::WindowOverlay(double dim, QWidget *card, QWidget *parent)
    : QWidget(parent), m_dim(dim), m_card(card)
{
    // The card becomes a child of the overlay, so it moves, fades and is deleted with it. The
    // parent must not be null, as its events and size are used next.
    m_card->setParent(this);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
}

void WindowOverlay::fadeIn(int ms)
{
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    // The widget takes ownership of the effect, and setting another effect or null deletes the
    // current one.
    setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Without the effect once shown, so the layer paints as any other.
    connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowOverlay::fadeOutAndDelete(int ms)
{
    // From here on clicks pass through to the widgets below, so a layer that is fading away no
    // longer blocks the window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1);
    setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // The overlay deletes itself once the fade ends, together with its card, so callers shouldn't
    // hold a plain pointer to either.
    connect(animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool WindowOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only observed: the base class returns false, so the parent still handles its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

void WindowOverlay::paintEvent(QPaintEvent *)
{
    // With no dim nothing is painted, yet the layer still covers the parent and receives its
    // clicks.
    if (m_dim <= 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), black(m_dim));
}

void WindowOverlay::mousePressEvent(QMouseEvent *event)
{
    // The card is a direct child, so its geometry is in the same coordinates as the event.
    // Accepting every press keeps clicks from reaching the window beneath.
    if (!m_card->geometry().contains(event->position().toPoint()))
        emit backdropClicked();
    event->accept();
}

void WindowOverlay::resizeEvent(QResizeEvent *)
{
    // The card gets its size hint, but leaves at least 32 free in each direction. In a 1000 x 700
    // overlay a 600 x 400 card lands at x 200 and y 150 - 60 = 90. A card 640 high would come out
    // at -30, so the lower bound of 16 applies.
    const QSize size = m_card->sizeHint().boundedTo(this->size() - QSize(32, 32));
    // Centred, raised a little as a palette sits above the middle.
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, std::max(16, (height() - size.height()) / 2 - 60)),
                              size));
}

// --- TitleStrip ---------------------------------------------------------------------------

TitleStrip::TitleStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titleStrip"));
    parent->installEventFilter(this);
    setGeometry(0, 0, parent->width(), height);
    raise();
}

bool TitleStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(0, 0, parentWidget()->width(), height);
        // Brings the strip back above siblings that were added or raised since the last resize.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the left button emits the signal, but a double click of any button is accepted and
    // stops here.
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    event->accept();
}

// --- NoteCard -----------------------------------------------------------------------------

NoteCard::NoteCard(const char *titleKey, QWidget *parent) : QWidget(parent), m_titleKey(titleKey)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 12, 8);
    auto *row = new QHBoxLayout;
    m_title = new QLabel(L(titleKey), this);
    m_title->setFont(headlineFont());
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, textPrimary());
    m_title->setPalette(pal);
    row->addWidget(m_title, 1);
    m_close = new OverlayCloseButton(this);
    row->addWidget(m_close);
    column->addLayout(row);
    m_note = soonNote(this, 380);
    column->addWidget(m_note, 1);
    connect(m_close, &Pressable::clicked, this, &NoteCard::closeRequested);
    // The key is kept for this: the title is looked up again by it, and the note gets its two
    // texts anew.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        m_title->setText(L(m_titleKey));
        m_note->setTexts(L("shell.surface.soon.title"), L("shell.surface.soon.body"));
    });
}

void NoteCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(raised());
    // The area outside the rounded corners stays unpainted, so what lies behind the card shows
    // there. The half pixel inset keeps the outline whole.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShellRadius::sheet, ShellRadius::sheet);
}

void NoteCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

} // namespace kavrit
