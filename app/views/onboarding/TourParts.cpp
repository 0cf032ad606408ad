/*
 * Provides the pieces the tour's pages are put together from: shared colours and text fitting, a
 * page with an illustration above its title and body, and small painted widgets for keys and
 * agents. A page lays out an empty band for its picture and listens to that band's events, so the
 * picture is placed by hand whenever the layout moves or resizes the band. The painted widgets
 * work out their size from the same numbers they draw with, so a change to one has to be made in
 * the other.
 */
#include "app/views/onboarding/TourParts.h"

#include "app/base/SessionText.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace TourLook {

QColor cardFill() { return QColor::fromRgbF(0.071f, 0.075f, 0.086f); }
QColor mockFill() { return QColor::fromRgbF(0.05f, 0.052f, 0.062f); }

void paintPanel(QPainter &painter, const QRectF &rect, double radius)
{
    // The save and restore pair keeps the caller's pen, brush and hints as they were, so a mock-up
    // can go on drawing after the panel.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hairline(), 1));
    painter.setBrush(mockFill());
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

// Measures the label as it is now and then fixes both sizes, so text, font and margins have to be
// set before the call and a later change needs another one. With a limit of 480, text 300 wide
// gets a width of 302 on one line, while text 900 wide gets 480 and the height of its wrapped
// lines.
void fitText(QLabel *label, int maxWidth)
{
    label->setWordWrap(true);
    // The 2 spare points keep rounding from wrapping a text that just fits on one line.
    const int natural = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
    const int width = std::min(maxWidth, natural);
    label->setFixedWidth(width);
    label->setFixedHeight(label->heightForWidth(width));
}

} // namespace TourLook

namespace {

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text shows characters such as "<" and "&" as written instead of reading them as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

} // namespace

TourStep::TourStep(QWidget *illustration, const QString &title, const QString &body, QWidget *parent)
    : QWidget(parent), m_illustration(illustration ? illustration : new QWidget)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    // This stretch and the one at the end share the spare height, which centres the band and the
    // texts as one block.
    stack->addStretch(1);
    // The band is fixed, so every title starts at the same height; a taller illustration is
    // centred on it and overhangs, uncut.
    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("tourIllustrationBand"));
    m_band->setFixedHeight(illustrationHeight);
    // The layout knows the band but not the illustration, so the band's moves and resizes are the
    // cue to place the picture.
    m_band->installEventFilter(this);
    // The parent is the page and not the band, because a child is clipped to its parent and a tall
    // picture would lose its overhang.
    m_illustration->setParent(this);
    stack->addWidget(m_band);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(10);
    m_title = textLabel(title, ThemePalette::font(22, QFont::Bold), textPrimary(), this);
    m_title->setObjectName(QStringLiteral("tourStepTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    // A long title wraps within the card rather than running past its edges.
    TourLook::fitText(m_title, titleWidth);
    texts->addWidget(m_title, 0, Qt::AlignHCenter);
    m_body = textLabel(body, ThemePalette::font(14), textSecondary(), this);
    m_body->setObjectName(QStringLiteral("tourStepBody"));
    m_body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    TourLook::fitText(m_body, bodyWidth);
    texts->addWidget(m_body, 0, Qt::AlignHCenter);
    stack->addLayout(texts);
    stack->addStretch(1);
}

bool TourStep::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_band && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // The preferred size is raised to the minimum, then cut to the maximum, and after that to
        // the page itself.
        QSize size = m_illustration->sizeHint()
                         .expandedTo(m_illustration->minimumSize())
                         .boundedTo(m_illustration->maximumSize());
        size = size.boundedTo(QSize(width(), height()));
        // A picture with wrapping text is as tall as its text needs at its width.
        if (m_illustration->hasHeightForWidth())
            size.setHeight(std::max(m_illustration->minimumHeight(), m_illustration->heightForWidth(size.width())));
        QRect place(QPoint(), size);
        place.moveCenter(m_band->geometry().center());
        // What overhangs goes up rather than onto the title.
        const int lowest = m_band->geometry().bottom() + 12;
        // With a band from 100 to 339 the limit is 351. A picture 300 tall, centred, would run
        // from 70 to 369, so it moves up to 52 to 351 and still leaves half of the 24-point gap
        // above the title.
        if (place.bottom() > lowest)
            place.moveBottom(lowest);
        m_illustration->setGeometry(place);
    }
    // The event is passed on, so the band still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

QString TourStep::title() const { return m_title->text(); }
QString TourStep::body() const { return m_body->text(); }

KeyCap::KeyCap(const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    // The font comes first because the size hint measures the label with it.
    setFont(ThemePalette::font(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A narrow letter still gets 14 points, so its cap is 26 wide with the padding.
    const int text = std::max(14, metrics.horizontalAdvance(m_label));
    return {text + 12, metrics.height() + 8};
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on its path; half a point inwards keeps its outer half inside the
    // widget.
    const QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(white(0.14), 1));
    p.setBrush(white(0.08));
    p.drawRoundedRect(cap, 5, 5);
    p.setPen(textPrimary());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

ShortcutHint::ShortcutHint(const QStringList &keys, const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *caps = new QHBoxLayout;
    caps->setSpacing(3);
    for (const QString &key : keys)
        caps->addWidget(new KeyCap(key, this));
    row->addLayout(caps);
    row->addWidget(textLabel(label, ThemePalette::font(13), textSecondary(), this));
    row->addStretch(1);
}

AgentCard::AgentCard(SessionKind kind, const QColor &status, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_status(status)
{
    setFixedSize(sizeHint());
}

QSize AgentCard::sizeHint() const
{
    // Padding, a 15-point header, 9 points, five 5-point bars 5 points apart, padding.
    return {width, 12 + 15 + 9 + 5 * 5 + 4 * 5 + 12};
}

void AgentCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(TourLook::mockFill());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);

    const double left = 12;
    double y = 12;
    BrandIcon{m_kind, 15, std::nullopt}.paint(p, QRectF(left, y, 15, 15));
    const QFont nameFont = ThemePalette::font(11.5, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(textPrimary());
    const double dotLeft = width - 12 - 6;
    // The name gets what lies between the icon and the dot: from 33 to 130 on the 152-point card,
    // 97 points in all, and is elided beyond that.
    const QRectF nameRect(left + 15 + 6, y, dotLeft - 4 - (left + 21), 15);
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(SessionKinds::displayName(m_kind), Qt::ElideRight,
                                                 int(nameRect.width())));
    p.setPen(Qt::NoPen);
    p.setBrush(m_status);
    p.drawEllipse(QRectF(dotLeft, y + 4.5, 6, 6));

    y += 15 + 9;
    const struct { double width; QColor fill; } bars[] = {
        {46, withOpacity(accent(), 0.3)}, {104, white(0.1)}, {82, white(0.1)}, {96, white(0.1)}, {58, white(0.1)},
    };
    for (const auto &bar : bars) {
        p.setBrush(bar.fill);
        p.drawRoundedRect(QRectF(left, y, bar.width, 5), 2.5, 2.5);
        // Bars are 5 tall with 5 between them. The first starts at 36 and the last ends at 81,
        // which with 12 of padding gives the 93 points of the size hint.
        y += 10;
    }
}

} // namespace kavrit
