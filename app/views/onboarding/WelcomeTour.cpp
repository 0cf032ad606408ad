/*
 * Runs the welcome tour: a fixed-size card with a header, one page at a time and a row for moving
 * between steps. Keys, buttons and dots lead to one method that checks the target step, and from
 * there to showStep, which deletes the old page, builds the new one and either shows it at once or
 * starts a slide. The slide moves two pictures painted by an event filter on the page area, with
 * the live page hidden until it ends. Pages take their texts and state when they are built, so a
 * new language or notification status means building the page again. The finish callback runs at
 * most once.
 */
#include "app/views/onboarding/WelcomeTour.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/Theme.h"
#include "app/views/onboarding/TourParts.h"
#include "app/views/onboarding/WelcomeTourPages.h"
#include "app/views/onboarding/mockups/TourMockups.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/settings/SettingsKit.h"
#include "app/views/settings/RescanButton.h"
#include "app/views/settings/ToolStatusRow.h"
#include "app/services/tools/ToolsManager.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace kavrit {

using namespace ThemePalette;

namespace {

constexpr int transitionMs = 340;
constexpr int toolsWidth = 520;

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Translated texts are shown as written, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

QLabel *paragraph(const QString &text, const QFont &font, const QColor &colour, int maxWidth, QWidget *parent)
{
    QLabel *label = textLabel(text, font, colour, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Fitting comes last because it measures the label with its final font and text.
    TourLook::fitText(label, maxWidth);
    return label;
}

// A text button with no bezel; the tour keeps the keyboard focus on itself.
QPushButton *plainButton(const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    // A button that took the focus on a click would get the arrow keys and Return before the
    // tour's own key handler.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }")
                              .arg(cssColor(colour)));
    return button;
}

// A lime capsule with dark text: Next, Start and Allow.
QPushButton *capsuleButton(const QFont &font, int padX, int padY, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // The radius is half the button's height, which makes the ends round. A font 17 high with
    // padding of 8 gives a height of 33 and, in whole numbers, a radius of 16.
    const int height = QFontMetrics(font).height() + 2 * padY;
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; background: %2; color: %3;"
                                         " padding: %4px %5px; }")
                              .arg(height / 2)
                              .arg(cssColor(accent()), cssColor(black(0.85)))
                              .arg(padY)
                              .arg(padX));
    return button;
}

// The widget drawn on a clear pixmap: only what it paints, no window background.
QPixmap snapshot(QWidget &widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    // The pixmap is made in device pixels and then told its ratio: a widget of 152 by 93 at ratio
    // 2 gets 304 by 186 pixels but still measures 152 by 93 when drawn, so it stays sharp.
    QPixmap pixmap(widget.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    widget.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

QWidget *symbol(const QString &name, const QColor &colour, double pixelSize, int side, QWidget *parent)
{
    auto *glyph = new SettingsKit::Glyph(name, colour, pixelSize, parent);
    glyph->setFixedSize(side, side);
    return glyph;
}

// The 24 capsules under the page: the current one wide and lime; a click on one jumps there.
class TourDots : public QWidget {
public:
    static constexpr int spacing = 7;
    static constexpr int wide = 20;
    static constexpr int narrow = 6;

    TourDots(WelcomeTour &tour, QWidget *parent) : QWidget(parent), m_tour(tour)
    {
        setObjectName(QStringLiteral("tourDots"));
        // One wide capsule, the narrow others and the gaps between them add up to the same width
        // on any step, so the row never resizes; for 24 steps that is 20 + 138 + 161 = 319.
        setFixedSize(wide + (WelcomeTour::stepCount - 1) * narrow + (WelcomeTour::stepCount - 1) * spacing, 14);
        setCursor(Qt::PointingHandCursor);
    }

    // Works out a capsule's place by walking over those before it, so the ones after the current
    // step sit 14 further right. On step 2 the capsules 0 to 3 start at 0, 13, 26 and 53.
    // Painting, clicks and dotCentre share this method and so agree on the places.
    QRectF dot(int index) const
    {
        double x = 0;
        for (int i = 0; i < index; ++i)
            x += (i == m_tour.step() ? wide : narrow) + spacing;
        return {x, (height() - 6) / 2.0, double(index == m_tour.step() ? wide : narrow), 6};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < WelcomeTour::stepCount; ++i) {
            p.setBrush(i == m_tour.step() ? accent() : white(0.18));
            p.drawRoundedRect(dot(i), 3, 3);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The target is the capsule grown by half a point sideways and 4 points up and down, which
        // fills the row's height of 14. A click in the rest of a gap does nothing.
        for (int i = 0; i < WelcomeTour::stepCount; ++i)
            if (dot(i).adjusted(-0.5, -4, 0.5, 4).contains(event->position())) {
                // Moving to another step changes where the capsules are, so the loop must stop
                // here rather than test the same click against the new places.
                m_tour.go(i);
                break;
            }
        event->accept();
    }

private:
    WelcomeTour &m_tour;
};

// The welcome page's two cards, the first leaning left, the second lifted and leaning right.
class WelcomeCards : public QWidget {
public:
    explicit WelcomeCards(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("tourWelcomeCards"));
        // The extra 40 points leave 20 on each side, room for the tilted corners and the shadow.
        setFixedSize(2 * AgentCard::width + 14 + 40, 230);
        // The two cards exist just long enough to be drawn once; painting then tilts their
        // pictures, which a live child widget could not do.
        AgentCard codex(SessionKind::codex, green());
        AgentCard claude(SessionKind::claude, blue());
        m_codex = snapshot(codex);
        m_claude = snapshot(claude);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF card = m_codex.deviceIndependentSize();
        // With cards of 152 by 93 the pair starts at 20 and the second card at 186, lifted 12
        // above the first.
        const double left = (width() - (2 * card.width() + 14)) / 2;
        const double top = (height() - card.height()) / 2;
        drawCard(p, m_codex, QPointF(left, top), -2, false);
        drawCard(p, m_claude, QPointF(left + card.width() + 14, top - 12), 2, true);
    }

private:
    static void drawCard(QPainter &p, const QPixmap &pixmap, QPointF topLeft, double angle, bool shadow)
    {
        const QSizeF size = pixmap.deviceIndependentSize();
        p.save();
        // The origin moves to the card's centre before the rotation, so the card turns about its
        // middle and the box below is centred on zero.
        p.translate(topLeft + QPointF(size.width() / 2, size.height() / 2));
        p.rotate(angle);
        const QRectF box(-size.width() / 2, -size.height() / 2, size.width(), size.height());
        if (shadow) {
            // A soft shadow 8 points down: widening rings of faint black.
            p.setPen(Qt::NoPen);
            // Eight rounded boxes, grown by 12.25 down to 0, lie on top of one another. Under the
            // card all eight add up to an opacity of about 0.26, and towards the edge fewer
            // overlap, which gives the soft fall-off.
            for (int ring = 7; ring >= 0; --ring) {
                p.setBrush(black(0.3 / 8));
                const double grow = ring * 1.75;
                p.drawRoundedRect(box.translated(0, 8).adjusted(-grow, -grow, grow, grow), 11 + grow, 11 + grow);
            }
        }
        // The picture goes on after the shadow, or the rings would darken the card.
        p.drawPixmap(box.topLeft(), pixmap);
        p.restore();
    }

    QPixmap m_codex;
    QPixmap m_claude;
};

// The welcome page: a lime glow behind the cards, drawn in full past the cards' band.
class WelcomePage : public QWidget {
public:
    explicit WelcomePage(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(22);
        stack->addStretch(1);
        m_cards = new WelcomeCards(this);
        stack->addWidget(m_cards, 0, Qt::AlignHCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(10);
        QLabel *title = textLabel(L("tour.welcome.title"), ThemePalette::font(26, QFont::Bold), textPrimary(), this);
        title->setObjectName(QStringLiteral("tourWelcomeTitle"));
        texts->addWidget(title, 0, Qt::AlignHCenter);
        texts->addWidget(textLabel(L("tour.welcome.subtitle"), ThemePalette::font(15, QFont::Medium), accent(), this), 0,
                         Qt::AlignHCenter);
        texts->addWidget(paragraph(L("tour.welcome.body"), ThemePalette::font(14), textSecondary(), 460, this), 0,
                         Qt::AlignHCenter);
        stack->addLayout(texts);
        stack->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The centre is read from the laid-out cards at each paint, so the glow follows them when
        // the page changes size.
        const QPointF centre = QRectF(m_cards->geometry()).center();
        QRadialGradient glow(centre, 190);
        // The first stop lies 10 points out; inside it the glow keeps its full colour, and from
        // there it fades to nothing at 190.
        glow.setColorAt(10.0 / 190, withOpacity(accent(), 0.1));
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 190, 190);
    }

private:
    WelcomeCards *m_cards;
};

} // namespace

// Builds the fixed frame once: header, page area and navigation; the pages come and go inside the
// area. The tools manager may be null, in which case the tools page leaves out whatever depends on
// it.
WelcomeTour::WelcomeTour(ToolsManager *tools, std::function<void()> onFinish, QWidget *parent)
    : QWidget(parent), m_tools(tools), m_onFinish(std::move(onFinish))
{
    setObjectName(QStringLiteral("welcomeTour"));
    setFixedSize(cardWidth, cardHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);

    auto *card = new QVBoxLayout(this);
    card->setContentsMargins(28, 28, 28, 28);
    card->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *mark = new QHBoxLayout;
    mark->setSpacing(7);
    mark->addWidget(symbol(QStringLiteral("circle.hexagongrid.circle"), accent(), 15, 18, this));
    m_mark = textLabel(QStringLiteral("Kavrit"), ThemePalette::font(14, QFont::Bold), textPrimary(), this);
    mark->addWidget(m_mark);
    header->addLayout(mark);
    header->addStretch(1);
    m_skip = plainButton(ThemePalette::font(13), textSecondary(), this);
    m_skip->setObjectName(QStringLiteral("tourSkip"));
    connect(m_skip, &QPushButton::clicked, this, &WelcomeTour::skip);
    header->addWidget(m_skip);
    card->addLayout(header);

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("tourPageArea"));
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The area is a plain widget, so the filter is where its page gets resized and where the slide
    // is painted.
    m_area->installEventFilter(this);
    card->addWidget(m_area, 1);

    auto *nav = new QHBoxLayout;
    m_back = plainButton(ThemePalette::font(14), textSecondary(), this);
    m_back->setObjectName(QStringLiteral("tourBack"));
    // Hidden on the first step but keeping its place, so the dots do not shift.
    QSizePolicy keep = m_back->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_back->setSizePolicy(keep);
    // On the first step this asks for -1, which go() turns down.
    connect(m_back, &QPushButton::clicked, this, [this] { go(m_step - 1); });
    nav->addWidget(m_back);
    nav->addStretch(1);
    // The dots keep a reference to the tour while it is still being built; their constructor uses
    // no more than its constants.
    m_dots = new TourDots(*this, this);
    nav->addWidget(m_dots);
    nav->addStretch(1);
    m_next = capsuleButton(ThemePalette::font(14, QFont::DemiBold), 18, 8, this);
    m_next->setObjectName(QStringLiteral("tourNext"));
    connect(m_next, &QPushButton::clicked, this, &WelcomeTour::next);
    nav->addWidget(m_next);
    card->addLayout(nav);

    m_transition = new QVariantAnimation(this);
    m_transition->setDuration(transitionMs);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setEasingCurve(QEasingCurve::OutCubic);
    // Each new value repaints the area, and the filter reads the animation's current value while
    // painting.
    connect(m_transition, &QVariantAnimation::valueChanged, m_area, qOverload<>(&QWidget::update));
    // Runs when a slide reaches its end: the pictures are dropped and the live page takes their
    // place. Stopping a slide half-way does not raise this signal, so showStep clears up for
    // itself.
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        m_leaving = {};
        m_entering = {};
        if (m_page)
            m_page->show();
        m_area->update();
    });

    // Coming back to the program reads the permission again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshNotificationStatus();
    });
    // Page texts are fixed when the page is built, so the current step is built anew, without a
    // slide.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { showStep(false); });
    // The first page can be shown now that the area, the buttons, the dots and the animation it
    // uses exist.
    showStep(false);
}

WelcomeTour::~WelcomeTour() = default;

// The probe answers whether notifications are granted, and it is asked at once. Until one is set,
// the status stays as it was.
void WelcomeTour::setNotificationProbe(std::function<bool()> probe)
{
    m_probe = std::move(probe);
    refreshNotificationStatus();
}

// The one gate for changing step. Targets out of range and the current step are ignored, so
// callers may pass step + 1 or step - 1 without checking.
void WelcomeTour::go(int target)
{
    if (target < 0 || target >= stepCount || target == m_step)
        return;
    // The direction is taken from the old step, so it has to be worked out before the step is
    // overwritten.
    m_forward = m_step < target;
    m_step = target;
    // A hidden tour changes page without a slide, as nobody would see it.
    showStep(isVisible());
}

void WelcomeTour::next()
{
    if (m_step == stepCount - 1)
        finish();
    else
        go(m_step + 1);
}

// Does nothing on the last step, where the Skip button is hidden too; Escape comes through here
// and so cannot close the tour from there.
void WelcomeTour::skip()
{
    if (m_step < stepCount - 1)
        finish();
}

void WelcomeTour::finish()
{
    // One end only, however fast the keys come.
    if (m_finished)
        return;
    // The flag is set before the callback runs, so a callback that leads back here finds the tour
    // already finished.
    m_finished = true;
    if (m_onFinish)
        m_onFinish();
}

void WelcomeTour::refreshNotificationStatus()
{
    if (!m_probe)
        return;
    // A service that is still missing after Allow stays said.
    const NotificationStatus missing =
        m_notifStatus == NotificationStatus::unavailable ? NotificationStatus::unavailable : NotificationStatus::notDetermined;
    // A positive answer gives granted from any state. A negative one keeps unavailable and turns
    // everything else, a former granted included, into notDetermined.
    const NotificationStatus status = m_probe() ? NotificationStatus::granted : missing;
    // An unchanged status stops here, so coming back to the program does not rebuild the page for
    // nothing.
    if (status == m_notifStatus)
        return;
    m_notifStatus = status;
    // The last page is the one that shows the status; other steps pick it up when that page is
    // next built.
    if (m_step == stepCount - 1)
        showStep(false);
}

// Answers the Allow button. The first failed look marks the service unavailable, which adds a hint
// to the page. Any other outcome goes through the refresh: a service that was found becomes
// granted, and one still missing changes nothing.
void WelcomeTour::askForNotifications()
{
    if (!m_probe)
        return;
    if (!m_probe() && m_notifStatus != NotificationStatus::unavailable) {
        m_notifStatus = NotificationStatus::unavailable;
        if (m_step == stepCount - 1)
            showStep(false);
        return;
    }
    refreshNotificationStatus();
}

// The point is in the dots' own coordinates, not the tour's. The cast relies on the constructor
// having made this widget as TourDots.
QPoint WelcomeTour::dotCentre(int index) const
{
    return static_cast<TourDots *>(m_dots)->dot(index).center().toPoint();
}

// A slide that is waiting to begin counts as running, since the filter has to keep painting the
// old page during that wait.
bool WelcomeTour::isAnimating() const { return m_slidePending || m_transition->state() == QAbstractAnimation::Running; }

// Replaces the page with a new one for the current step. Without animation, or with no page or no
// area to slide in, the new page is shown at once; otherwise the old page is kept as a picture and
// the slide is prepared for the next pass of the event loop.
void WelcomeTour::showStep(bool animate)
{
    m_transition->stop();
    // A new number makes any slide still waiting in the event queue out of date, and its callback
    // then returns without touching the new page.
    ++m_generation;
    // Remembers whether the last slide was still waiting and clears the mark in one go. Moving
    // from step 1 to 2 and on to 3 within one pass keeps the picture of 1, so a single slide from
    // 1 to 3 is seen.
    const bool pending = std::exchange(m_slidePending, false);
    const QSize size = m_area->size();
    if (animate && m_page && !size.isEmpty()) {
        // A page whose slide has not begun was never drawn: what leaves is still the page
        // before it.
        if (!pending || m_leaving.isNull())
            m_leaving = snapshot(*m_page);
    } else {
        m_leaving = {};
    }
    // The picture of the old page has to be taken before this point.
    delete m_page;
    m_page = stepContent(m_step);
    if (m_page) {
        m_page->setParent(m_area);
        // The area has no layout, so the page is given its place by hand here and again on each
        // resize.
        m_page->setGeometry(m_area->rect());
    }
    retranslate();
    m_dots->update();
    if (!m_leaving.isNull() && m_page) {
        // The new page is drawn for the slide in the next pass of the event loop, so no one
        // frame both draws the old page and builds and draws the new one.
        m_entering = {};
        m_transitionForward = m_forward;
        m_slidePending = true;
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            // Checks that this is still the latest change of step and that its page still exists.
            if (generation != m_generation || !m_slidePending || !m_page)
                return;
            m_slidePending = false;
            // The page is shown for its picture and hidden again within the same call, so the
            // slide is made of the two pictures alone. The finished handler shows it for good.
            m_page->show();
            m_entering = snapshot(*m_page);
            m_page->hide();
            m_transition->start();
        });
    } else if (m_page) {
        m_leaving = {};
        m_page->show();
    }
    m_area->update();
}

// Sets the texts and visibility of the buttons for the current step: no Back on the first, no Skip
// on the last, and Start in place of Next there. It is called on each change of page and so covers
// a change of language too.
void WelcomeTour::retranslate()
{
    m_skip->setText(L("tour.skip"));
    m_skip->setVisible(m_step < stepCount - 1);
    m_back->setText(L("tour.back"));
    m_back->setVisible(m_step > 0);
    m_next->setText(m_step == stepCount - 1 ? L("tour.start") : L("tour.next"));
}

// Picks the page for a step: the welcome page first, tools and permission as the last two, and in
// between the feature listed under that number. The page comes back without a parent and showStep
// adopts it; a number with no feature gives null, which leaves the area empty.
QWidget *WelcomeTour::stepContent(int step)
{
    if (step == 0)
        return welcomePage();
    if (step == stepCount - 2)
        return toolsPage();
    if (step == stepCount - 1)
        return permissionPage();
    for (const TourFeature &feature : tourFeatures())
        if (feature.step == step) {
            // Steps 2 and 5 use pictures built by this class, whatever the feature lists. For the
            // others a feature without a picture gives null, and the page then keeps an empty
            // band.
            QWidget *illustration = step == 2   ? layoutIllustration()
                                    : step == 5 ? flowIllustration()
                                    : feature.illustration ? feature.illustration()
                                                           : nullptr;
            auto *page = new TourStep(illustration, L(feature.titleKey), L(feature.bodyKey));
            page->setObjectName(QStringLiteral("tourStep%1").arg(step));
            return page;
        }
    return nullptr;
}

QWidget *WelcomeTour::welcomePage()
{
    auto *page = new WelcomePage;
    page->setObjectName(QStringLiteral("tourWelcome"));
    return page;
}

QWidget *WelcomeTour::layoutIllustration()
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    stack->setAlignment(Qt::AlignHCenter);
    stack->addWidget(new LayoutMock(column), 0, Qt::AlignHCenter);
    auto *keys = new QHBoxLayout;
    keys->setSpacing(5);
    // The layout presets share their modifiers and differ by the digit.
    QStringList modifiers = Shortcuts::keycaps(QStringLiteral("action.layout.single"));
    if (!modifiers.isEmpty())
        modifiers.removeLast();
    // If the keycaps for the preset are "Ctrl" and "1", the digit has been dropped and this row
    // reads Ctrl 1 2 3 4 5. With no shortcut set the list is empty and the digits stand alone.
    for (const QString &cap : std::as_const(modifiers))
        keys->addWidget(new KeyCap(cap, column));
    for (int i = 1; i <= 5; ++i)
        keys->addWidget(new KeyCap(QString::number(i), column));
    QLabel *hint = textLabel(L("tour.layout.hint"), ThemePalette::font(12), textSecondary(), column);
    hint->setContentsMargins(6, 0, 0, 0);
    keys->addWidget(hint);
    stack->addLayout(keys);
    auto *drag = new QHBoxLayout;
    drag->setSpacing(12);
    drag->addWidget(new DropSplitMock(column), 0, Qt::AlignVCenter);
    QLabel *dragText = textLabel(L("tour.layout.drag"), ThemePalette::font(12), textSecondary(), column);
    TourLook::fitText(dragText, 320);
    drag->addWidget(dragText);
    stack->addLayout(drag);
    return column;
}

QWidget *WelcomeTour::flowIllustration()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    layout->addWidget(new PaletteMock(row), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(14);
    // The keycaps are read from the shortcuts when the page is built, so the hint shows the keys
    // then in force.
    column->addWidget(new ShortcutHint(Shortcuts::keycaps(QStringLiteral("action.goToSession")), L("menu.goToSession"), row));
    column->addWidget(new ShortcutHint(Shortcuts::keycaps(QStringLiteral("action.newSession")), L("common.newSession"), row));
    column->addWidget(new MenuBarMock(row));
    layout->addLayout(column);
    return row;
}

// Builds a centred column with a heading, a warning, one row per agent tool, a sign-in hint and a
// rescan button. With no tools manager just the heading and the hint are left.
QWidget *WelcomeTour::toolsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tourTools"));
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(page);
    content->setFixedWidth(toolsWidth);
    outer->addWidget(content, 0, Qt::AlignCenter);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *head = new QVBoxLayout;
    head->setSpacing(6);
    head->addWidget(textLabel(L("tour.tools.title"), ThemePalette::font(22, QFont::Bold), textPrimary(), content));
    QLabel *body = textLabel(L("tour.tools.body"), ThemePalette::font(14), textSecondary(), content);
    TourLook::fitText(body, toolsWidth);
    head->addWidget(body);
    stack->addLayout(head);

    if (m_tools) {
        auto *warning = new SettingsKit::FilledBox(withOpacity(amber(), 0.12), 8, content);
        warning->setObjectName(QStringLiteral("tourNpmWarning"));
        auto *warningRow = new QHBoxLayout(warning);
        warningRow->setContentsMargins(10, 10, 10, 10);
        warningRow->setSpacing(8);
        warningRow->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), amber(), 15, 16, warning));
        QLabel *text = textLabel(L("onboarding.npmWarning"), ThemePalette::font(13), textPrimary(), warning);
        // The text gets what the box leaves: 520 less 20 of margins, 16 for the symbol and 8 of
        // spacing, so 476.
        TourLook::fitText(text, toolsWidth - 20 - 16 - 8);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        warningRow->addWidget(text, 1);
        stack->addWidget(warning);
        // Shown once a probe has found no npm; not while that is still unknown.
        const auto follow = [warning, tools = m_tools] { warning->setVisible(tools->npmAvailable() == false); };
        // Called once by hand, because the signal reports later changes and not the present state.
        follow();
        // The warning box is the connection's context, so the connection ends when the page is
        // deleted and the lambda cannot reach a box that is gone.
        connect(m_tools, &ToolsManager::npmAvailableChanged, warning, follow);

        auto *rows = new QVBoxLayout;
        rows->setSpacing(8);
        for (const AgentTool &tool : agentTools())
            rows->addWidget(new ToolStatusRow(*m_tools, nullptr, tool, false, content));
        stack->addLayout(rows);
    }

    QLabel *auth = textLabel(L("tour.tools.authHint"), ThemePalette::font(12.5), textSecondary(), content);
    TourLook::fitText(auth, toolsWidth);
    stack->addWidget(auth);
    if (m_tools) {
        auto *rescan = new RescanButton(*m_tools, ThemePalette::font(13), textSecondary(), content);
        rescan->setObjectName(QStringLiteral("tourRescan"));
        stack->addWidget(rescan);
    }
    return page;
}

// Builds the page for the notification status as it is now. Nothing on it is updated in place: a
// changed status goes through showStep, which builds it again.
QWidget *WelcomeTour::permissionPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tourPermissions"));
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(22);
    stack->addStretch(1);

    auto *head = new QVBoxLayout;
    head->setSpacing(10);
    head->addWidget(textLabel(L("tour.perms.title"), ThemePalette::font(22, QFont::Bold), textPrimary(), page), 0, Qt::AlignHCenter);
    head->addWidget(paragraph(L("tour.perms.body"), ThemePalette::font(14), textSecondary(), 470, page), 0, Qt::AlignHCenter);
    stack->addLayout(head);

    auto *card = new SettingsKit::FilledBox(white(0.055), 12, page);
    card->setObjectName(QStringLiteral("tourNotificationCard"));
    // An equal maximum and minimum fix the width at 480 and leave the height to the text.
    card->setMaximumWidth(480);
    card->setMinimumWidth(480);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto *tile = new SettingsKit::FilledBox(withOpacity(accent(), 0.12), 10, card);
    tile->setFixedSize(40, 40);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(symbol(QStringLiteral("bell.badge.fill"), accent(), 18.5, 22, tile), 0, Qt::AlignCenter);
    row->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(L("tour.perms.notif.title"), ThemePalette::font(14, QFont::DemiBold), textPrimary(), card));
    QLabel *desc = textLabel(L("tour.perms.notif.desc"), ThemePalette::font(12.5), textSecondary(), card);
    // A limit of 300 keeps room in the 480-point card for the tile on the left and the control on
    // the right.
    TourLook::fitText(desc, 300);
    texts->addWidget(desc);
    row->addLayout(texts, 1);
    row->addSpacing(16);

    // Each case has to set this, since it is used straight after the switch; a new status needs a
    // case of its own.
    QWidget *control = nullptr;
    switch (m_notifStatus) {
    case NotificationStatus::unknown:
        control = new SettingsKit::Spinner(16, card);
        break;
    case NotificationStatus::granted: {
        control = new QWidget(card);
        auto *granted = new QHBoxLayout(control);
        granted->setContentsMargins(0, 0, 0, 0);
        granted->setSpacing(5);
        granted->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), green(), 14, 16, control));
        granted->addWidget(textLabel(L("tour.perms.granted"), ThemePalette::font(13, QFont::Medium), green(), control));
        break;
    }
    // Both states offer the same button; they differ in the hint added further down.
    case NotificationStatus::notDetermined:
    case NotificationStatus::unavailable: {
        // There is no prompt to raise here: Allow looks for a notification service again.
        QPushButton *allow = capsuleButton(ThemePalette::font(13, QFont::DemiBold), 14, 6, card);
        allow->setText(L("tour.perms.allow"));
        connect(allow, &QPushButton::clicked, this, [this] {
            // The request can rebuild the page and delete this very button, so it waits until the
            // click has been fully handled.
            QTimer::singleShot(0, this, &WelcomeTour::askForNotifications);
        });
        control = allow;
        break;
    }
    }
    control->setObjectName(QStringLiteral("tourNotificationControl"));
    row->addWidget(control, 0, Qt::AlignVCenter);
    stack->addWidget(card, 0, Qt::AlignHCenter);
    // The hint appears after an Allow that found no service, not on the first visit.
    if (m_notifStatus == NotificationStatus::unavailable) {
        QLabel *hint = paragraph(L("tour.perms.noService"), ThemePalette::font(12.5), amber(), 430, page);
        hint->setObjectName(QStringLiteral("tourNotificationHint"));
        stack->addWidget(hint, 0, Qt::AlignHCenter);
    }

    stack->addWidget(paragraph(L("tour.perms.settingsHint"), ThemePalette::font(12.5), textSecondary(), 430, page), 0,
                     Qt::AlignHCenter);
    stack->addStretch(1);
    return page;
}

void WelcomeTour::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(TourLook::cardFill());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

bool WelcomeTour::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area) {
        // Keeps the page filling the area, also while it is hidden during a slide.
        if (event->type() == QEvent::Resize && m_page)
            m_page->setGeometry(m_area->rect());
        if (event->type() == QEvent::Paint && isAnimating()) {
            // The old page leaves and the new one enters, both sliding the way the tour moved;
            // until the new one is drawn the old one stands still.
            QPainter p(m_area);
            // While the new page is still to be drawn, t stays 0: the old picture stands in its
            // place at full opacity and the new one is invisible.
            const double t = m_slidePending ? 0.0 : m_transition->currentValue().toDouble();
            // Moving forward sends the old page left and brings the new one in from the right;
            // moving back mirrors both. At t = 0.25 going forward, the old page is a quarter of
            // the distance to the left at opacity 0.75, and the new one three quarters to the
            // right at 0.25.
            const double way = m_transitionForward ? 1 : -1;
            p.setOpacity(1 - t);
            p.drawPixmap(QPointF(-slide * t * way, 0), m_leaving);
            p.setOpacity(t);
            p.drawPixmap(QPointF(slide * (1 - t) * way, 0), m_entering);
            // The paint event ends here, so the area draws nothing of its own over the pictures.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WelcomeTour::keyPressEvent(QKeyEvent *event)
{
    // Keys held with a modifier are left to the base class, so combinations such as Ctrl+Right are
    // not taken as a change of step. The keypad flag is let through because the keypad's Enter
    // carries it.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        skip();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        next();
        break;
    case Qt::Key_Right:
        // Unlike Return, the right arrow never ends the tour: on the last step go() turns the
        // target down.
        go(m_step + 1);
        break;
    case Qt::Key_Left:
        go(m_step - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Reached for the tour's own keys alone, even when they changed nothing; other keys have
    // already gone to the base class.
    event->accept();
}

void WelcomeTour::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The permission may have changed while the tour was hidden.
    refreshNotificationStatus();
    // The tour needs the focus itself for the arrow keys, Return and Escape to reach it.
    setFocus(Qt::OtherFocusReason);
}

void WelcomeTour::mousePressEvent(QMouseEvent *event)
{
    // A click on the card takes the focus back if it has gone elsewhere, and accepting the event
    // keeps it from passing to the widget behind.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

} // namespace kavrit
