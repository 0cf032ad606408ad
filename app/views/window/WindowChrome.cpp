/*
 * Paints the window's small controls and lays out its trailing panel, placeholder pages and
 * overlay layers. The buttons draw themselves from their own state and a HoverFade amount, and
 * look their texts up again when L10n reports a language change. In TrailingPanel a click goes
 * through setTab to showCurrent, which shows that tab's page or makes a note for it, and then
 * tabChosen goes out. The tab strip has no layout, so layoutTabs must run after a change to its
 * width, a caption or a badge. WindowOverlay and TitleStrip set their own geometry from the
 * parent's resize events, so both need a parent.
 */
#include "app/views/window/WindowChrome.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/KitBlocks.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>

#include <cmath>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Gives the key and not the text: caption looks it up at each call, so it follows the language.
// Without a default case a compiler can warn about a tab added to the enum; the last return covers
// values outside it.
const char *panelTabKey(ShellPanelTab tab)
{
    switch (tab) {
    case ShellPanelTab::files: return "shell.panel.files";
    case ShellPanelTab::changes: return "shell.panel.changes";
    case ShellPanelTab::review: return "shell.panel.review";
    }
    return "shell.panel.changes";
}

QString symbolOf(ShellPanelTab tab)
{
    switch (tab) {
    case ShellPanelTab::files: return QStringLiteral("doc.text");
    case ShellPanelTab::changes: return QStringLiteral("arrow.triangle.branch");
    case ShellPanelTab::review: return QStringLiteral("text.bubble");
    }
    return QStringLiteral("doc.text");
}

// The texts are looked up once, here, so whoever holds the note must call setTexts when the
// language changes.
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
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

// Sets this class's own flag and not QWidget's enabled state; a call through a QWidget pointer
// reaches Qt's setDisabled and leaves m_disabled as it was.
void ShellToggleButton::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    update();
}

// A disabled button has no point that counts as hit, whatever the base class would answer.
bool ShellToggleButton::hits(const QPointF &point) const
{
    return !m_disabled && Pressable::hits(point);
}

QColor ShellToggleButton::foreground() const
{
    return fadeBetween(withOpacity(textSecondary(), 0.7), textPrimary(), m_disabled ? 0 : m_hover->amount());
}

void ShellToggleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set on the painter, so the outline, divider and column all dim together when disabled. Hover
    // counts as 0 then, and no background is drawn.
    p.setOpacity(opacity());
    const double hover = m_disabled ? 0 : m_hover->amount();
    if (hover > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(controlHover(), hover));
        p.drawRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    }
    // A 14 x 11 window outline with the zone's column marked.
    const QRectF frame(6.5, 6.5, 13, 11);
    QPen pen(foreground(), 1.3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2.2, 2.2);
    // The frame spans 6.5 to 19.5 across the 26 wide button, so the divider stands at 11 on the
    // leading side and at 15 on the trailing one. QRectF::right() is left plus width, without the
    // off-by-one of QRect.
    const double x = m_side == Side::leading ? frame.left() + 4.5 : frame.right() - 4.5;
    p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    QRectF column = m_side == Side::leading ? QRectF(frame.left(), frame.top(), 4.5, frame.height())
                                            : QRectF(x, frame.top(), 4.5, frame.height());
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(foreground(), 0.35));
    // The column is a plain rectangle; without the clip its square corners would stick out past
    // the outline's rounded ones.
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
    // With the button as the context object, the connection ends when the button is destroyed.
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
    // Half a pixel in on each side, so the 1 wide outline stays inside the 28 x 28 widget instead
    // of being cut at its edges.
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
    header->setFixedHeight(52);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(ShellSpace::xxl, ShellSpace::l, ShellSpace::xl, ShellSpace::l);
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
    connect(m_close, &Pressable::clicked, this, &PlaceholderPage::closeRequested);
    connect(&L10n::shared(), &L10n::languageChanged, this, &PlaceholderPage::retranslate);
    // Gives the title its first text. It comes last because it writes to both m_title and m_note.
    retranslate();
}

QString PlaceholderPage::title() const { return m_title->text(); }

void PlaceholderPage::retranslate()
{
    // A null key means the name is shown as given, in any language. The key's pointer is kept and
    // not copied, so its string must outlive the page, as a literal does.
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
    setFixedHeight(stripHeight);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    retitle();
    connect(&L10n::shared(), &L10n::languageChanged, this, &PanelTabButton::retitle);
}

QString PanelTabButton::caption() const { return L(panelTabKey(m_tab)); }

// The caption is painted by hand, so a screen reader gets it only through the accessible name.
void PanelTabButton::retitle()
{
    setAccessibleName(caption());
    setToolTip(caption());
    update();
}

void PanelTabButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void PanelTabButton::setCount(std::optional<qint64> count)
{
    // Zero or less shows no badge.
    if (count && *count <= 0)
        count.reset();
    // Compared after the reset, so going from no count to 0 is no change and costs no repaint. The
    // segment keeps its width here; TrailingPanel::setChangesCount lays the strip out again.
    if (count == m_count)
        return;
    m_count = count;
    update();
}

QSize PanelTabButton::sizeHint() const { return {96, stripHeight}; }

// Symbol 14, gap 6 and caption, then a gap of 6 and the badge if there is one. A caption of 50
// with a badge of 20 makes 96, or 130 on the review segment with its inset of 34. labelRect adds
// up the same parts, so the two must change together.
double PanelTabButton::naturalWidth() const
{
    double width = 14 + 6 + QFontMetricsF(ThemePalette::bodyFont()).horizontalAdvance(caption());
    if (m_count)
        width += 6 + badgeWidth();
    return width + (m_tab == ShellPanelTab::review ? reviewTrailingInset : 0);
}

// Centres the label in the width left after the inset. A review segment 120 wide has 86 to give: a
// label of 60 starts at 13, while one of 100 starts at 0 and is cut to 86, and paintEvent elides
// its title.
QRectF PanelTabButton::labelRect() const
{
    const QFont title = ThemePalette::bodyFont();
    const QFontMetricsF metrics(title);
    double width = 14 + 6 + metrics.horizontalAdvance(caption());
    if (m_count)
        width += 6 + badgeWidth();
    // The review segment keeps room for the panel toggle at its trailing end.
    const double inset = m_tab == ShellPanelTab::review ? reviewTrailingInset : 0;
    const double space = std::max(0.0, double(this->width()) - inset);
    const double left = std::max(0.0, (space - width) / 2);
    return {left, 0, std::min(width, space), double(stripHeight)};
}

double PanelTabButton::badgeWidth() const
{
    if (!m_count)
        return 0;
    // Measured in the font paintEvent draws the number with; the 8 leaves 4 on either side of the
    // centred digits.
    const QFontMetricsF metrics(ThemePalette::monoFont());
    return metrics.horizontalAdvance(QString::number(*m_count)) + 8;
}

void PanelTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    // The selected segment gets no fill or rule, so the panel's own background shows through and
    // it runs into the page below.
    if (!m_selected) {
        p.fillRect(all, groundVeil());
        p.fillRect(all, withOpacity(rowHover(), m_hover->amount()));
        p.fillRect(QRectF(0, all.height() - 1, all.width(), 1), hairline());
    }
    const QColor fore = m_selected ? textPrimary() : blend(textSecondary(), textPrimary(), m_hover->amount());
    const QRectF label = labelRect();
    const double mid = label.center().y();
    platform::SymbolGlyphs::paint(p, QRectF(label.left(), mid - 7, 14, 14), symbolOf(m_tab), fore, 11 * 1.25);
    p.setFont(ThemePalette::bodyFont());
    p.setPen(fore);
    double right = label.right();
    if (m_count) {
        const double badge = badgeWidth();
        const QRectF box(label.right() - badge, mid - 7.5, badge, 15);
        p.setPen(Qt::NoPen);
        p.setBrush(controlFill());
        p.drawRoundedRect(box, ShellRadius::chip, ShellRadius::chip);
        p.setFont(ThemePalette::monoFont());
        p.setPen(textSecondary());
        p.drawText(box, Qt::AlignCenter, QString::number(*m_count));
        right = box.left() - 6;
        // Back to the title's font and pen: both the drawing and the eliding below take the
        // painter's current font.
        p.setFont(ThemePalette::bodyFont());
        p.setPen(fore);
    }
    // Starts past the symbol's 14 and its gap of 6. In a very narrow segment the badge leaves less
    // than nothing, so the width is held at 0.
    const QRectF text(label.left() + 20, 0, std::max(0.0, right - label.left() - 20), all.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(caption(), Qt::ElideRight, text.width()));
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
    strip->setFixedHeight(PanelTabButton::stripHeight);
    strip->installEventFilter(this);
    m_strip = strip;
    m_pages = new QStackedWidget(this);
    for (ShellPanelTab tab : {ShellPanelTab::files, ShellPanelTab::changes, ShellPanelTab::review}) {
        auto *button = new PanelTabButton(tab, strip);
        m_buttons.insert(int(tab), button);
        // Only a click emits tabChosen; setTab called from elsewhere switches silently. The signal
        // comes after the switch, so a slot already sees the new tab and page.
        connect(button, &Pressable::clicked, this, [this, tab] {
            setTab(tab);
            emit tabChosen(tab);
        });
    }
    column->addWidget(strip);
    column->addWidget(m_pages, 1);
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        // The cast picks the notes out from among the views handed in.
        for (QWidget *content : std::as_const(m_content))
            if (auto *note = qobject_cast<EmptyStateBlock *>(content))
                note->setTexts(L("shell.surface.soon.title"), L("shell.surface.soon.body"));
        layoutTabs();
    });
    // Marks the segment only. Its page is chosen by showEvent or setTab, which leaves time to hand
    // in a view first.
    m_buttons.value(int(m_tab))->setSelected(true);
}

// Choosing the current tab again is harmless: the buttons skip an unchanged state and showCurrent
// finds the page it already has.
void TrailingPanel::setTab(ShellPanelTab tab)
{
    m_tab = tab;
    for (PanelTabButton *button : std::as_const(m_buttons))
        button->setSelected(button->tab() == tab);
    showCurrent();
}

void TrailingPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showCurrent();
}

void TrailingPanel::showCurrent()
{
    // Made only for a tab that shows without its view: the window hands in the shown tab's
    // view before its first frame.
    QWidget *content = m_content.value(int(m_tab));
    if (!content) {
        content = soonNote(m_pages, 260);
        content->setObjectName(QStringLiteral("panelContent.") + ShellPanelTabs::toRaw(m_tab));
        m_content.insert(int(m_tab), content);
        m_pages->addWidget(content);
    }
    m_pages->setCurrentWidget(content);
}

void TrailingPanel::setChangesCount(std::optional<qint64> count)
{
    m_buttons.value(int(ShellPanelTab::changes))->setCount(count);
    // A badge widens its segment's natural width, so titles that fitted in thirds may no longer do
    // so.
    layoutTabs();
}

bool TrailingPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_strip && event->type() == QEvent::Resize)
        layoutTabs();
    return QWidget::eventFilter(watched, event);
}

// Take a strip of 360 and natural widths of 60, 130 and 90. The 130 exceeds a third (120), so with
// 16 of air each they want 76, 146 and 106, 328 in all, and the spare 32 is split into three. In a
// strip of 300 the 328 is too much, and each is scaled by 300/328 to about 70, 134 and 97.
void TrailingPanel::layoutTabs()
{
    const ShellPanelTab order[] = {ShellPanelTab::files, ShellPanelTab::changes, ShellPanelTab::review};
    const double total = m_strip->width();
    double natural[3];
    double sum = 0;
    bool fitThirds = true;
    for (int i = 0; i < 3; ++i) {
        natural[i] = m_buttons.value(int(order[i]))->naturalWidth();
        fitThirds = fitThirds && natural[i] <= total / 3;
        natural[i] += 2 * 8;   // a little air on either side
        sum += natural[i];
    }
    double x = 0;
    for (int i = 0; i < 3; ++i) {
        double width = total / 3;
        if (!fitThirds)
            width = sum <= total ? natural[i] + (total - sum) / 3 : natural[i] * total / sum;
        // Rounds the edges and not the widths: each segment starts at the pixel where the one
        // before ended, and the last ends at the strip's full width, so no gap or overlap builds
        // up.
        const int left = int(std::lround(x));
        const int right = i == 2 ? int(total) : int(std::lround(x + width));
        m_buttons.value(int(order[i]))->setGeometry(left, 0, right - left, PanelTabButton::stripHeight);
        x += width;
    }
}

void TrailingPanel::setContent(ShellPanelTab tab, QWidget *content)
{
    QWidget *old = m_content.value(int(tab));
    // A null view is ignored, so a page can be replaced here but not taken away. The same view
    // again must stop here too, or it would be deleted below as the old one.
    if (!content || content == old)
        return;
    // Read before addWidget, which makes the first page of an empty stack current. The new page is
    // shown before the old one is removed, so the stack doesn't jump to another tab's page in
    // between.
    const bool current = m_pages->currentWidget() == old;
    m_pages->addWidget(content);
    m_content.insert(int(tab), content);
    if (current)
        m_pages->setCurrentWidget(content);
    if (old) {
        // removeWidget takes the page out of the stack but doesn't delete it. The deletion waits
        // for the event loop, in case the old page is still handling an event.
        m_pages->removeWidget(old);
        old->deleteLater();
    }
}

QWidget *TrailingPanel::content(ShellPanelTab tab) const { return m_content.value(int(tab)); }

QWidget *TrailingPanel::currentContent() const { return m_pages->currentWidget(); }

void TrailingPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), deep());
    fillTranslucent(p, rect(), panel());
}

// --- WindowOverlay ------------------------------------------------------------------------

WindowOverlay::WindowOverlay(double dim, QWidget *card, QWidget *parent)
    : QWidget(parent), m_dim(dim), m_card(card)
{
    // The card becomes a child and is destroyed with the layer.
    if (m_card)
        m_card->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
}

void WindowOverlay::fadeIn(int ms)
{
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    // The widget owns its effect, so setting null when the fade ends also deletes it.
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
    // Clicks pass through the layer and its card to what lies below while it still fades. Callers
    // must not use the layer once the fade has ended, since it deletes itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1);
    setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // Gone from the screen at once, whenever the loop gets to deleting it.
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool WindowOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The parent's event is only watched: the base call returns false, so the parent still handles
    // its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void WindowOverlay::paintEvent(QPaintEvent *)
{
    // With no dimming nothing is painted, yet the layer still takes the mouse and keys.
    if (m_dim <= 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), black(m_dim));
}

void WindowOverlay::mousePressEvent(QMouseEvent *event)
{
    // Without a card every press counts as one on the backdrop. A press the card left unhandled
    // also arrives here; it reports nothing and is accepted, so it goes no further.
    if (!m_card || !m_card->geometry().contains(event->position().toPoint()))
        emit backdropClicked();
    event->accept();
}

void WindowOverlay::keyPressEvent(QKeyEvent *event)
{
    // Keys that the focused widget inside the card ignores come up to here as well, so Escape
    // works from a field that has no use for it.
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    // Keys meant for what lies under the layer stop here.
    event->accept();
}

// With no focus widget at all isAncestorOf(null) is false, so the layer takes the focus then too.
void WindowOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The card keeps a focus it took itself (the palette's field).
    if (!m_card || !m_card->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void WindowOverlay::resizeEvent(QResizeEvent *)
{
    if (!m_card)
        return;
    // Leaves at least 16 on each side. In a 1000 x 700 layer a 600 x 300 card lands at 200, 140.
    // One asking for a height of 800 gets 668, and its top of -44 is raised to 16.
    const QSize size = m_card->sizeHint().boundedTo(this->size() - QSize(32, 32));
    // Centred, raised a little as a palette sits above the middle.
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, std::max(16, (height() - size.height()) / 2 - 60)),
                              size));
}

// --- TitleStrip ---------------------------------------------------------------------------

TitleStrip::TitleStrip(QWidget *parent, int stripHeight) : QWidget(parent), m_height(stripHeight)
{
    setObjectName(QStringLiteral("titleStrip"));
    parent->installEventFilter(this);
    // Uses m_height because a plain height names the class's constant here, not QWidget::height().
    setGeometry(0, 0, parent->width(), m_height);
    raise();
}

bool TitleStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(0, 0, parentWidget()->width(), m_height);
        // Raised again at each resize, so siblings stacked above it since then don't keep covering
        // it.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    // Double clicks of other buttons are accepted too, though they emit nothing, so the parent
    // doesn't get them.
    event->accept();
}

} // namespace kavrit
