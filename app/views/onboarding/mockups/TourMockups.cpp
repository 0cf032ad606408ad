/*
 * Paints small, non-interactive pictures of the program for the onboarding tour. Four of the mocks
 * set a fixed size in their constructor and draw everything in paintEvent() from literal offsets,
 * with bar() standing in for text and dot() for status or colour marks. The size sums and the
 * paint offsets describe the same geometry twice, so a change to one needs the same change in the
 * other. MenuBarMock differs: it is put together from child widgets in a layout, one of which
 * paints the tray icon.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/services/chrome/TrayMark.h"
#include "app/views/onboarding/TourParts.h"
#include "app/platform/SymbolGlyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Takes the vertical centre rather than the top, so callers can line bars up with dots and icons
// on one centre line. A corner radius of half the height rounds the ends into a capsule. The
// painter keeps the fill as its brush and has no pen afterwards.
void bar(QPainter &p, double x, double centreY, double width, double height, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(x, centreY - height / 2, width, height), height / 2, height / 2);
}

// Here `side` is the full diameter: 5 draws a radius of 2.5, so a dot that must touch an edge
// needs its centre 2.5 inside it.
void dot(QPainter &p, double centreX, double centreY, double side, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QPointF(centreX, centreY), side / 2, side / 2);
}

struct MockSession {
    SessionKind kind;
    QColor status;
};

constexpr double sidebarWidth = 236;
constexpr double sidebarPad = 14;
constexpr double headerHeight = 16;
// A 12-point icon plus 6 points of air, with the icon centred, so 3 above and 3 below.
constexpr double sessionLine = 12 + 6;

} // namespace

// The height repeats the steps paintEvent() takes down the panel: 14 + 16 + 12 for the header, 58
// for the first project, a gap of 10, 33 for the second and 14 at the foot, 157 in all. Another
// session adds 25 and must be added to this sum as well, or it is cut off.
SidebarMock::SidebarMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarMock"));
    // Header, then a project of two sessions and a project of one.
    const double height = sidebarPad + headerHeight + 2 + 10 + (8 + 2 * (7 + sessionLine)) + 10 + (8 + 7 + sessionLine) +
                          sidebarPad;
    setFixedSize(int(sidebarWidth), int(height));
}

void SidebarMock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TourLook::paintPanel(p, rect(), 12);
    const double left = sidebarPad;
    double y = sidebarPad;

    platform::SymbolGlyphs::paint(p, QRectF(left, y, 14, headerHeight), QStringLiteral("sidebar.leading"), accent(), 13);
    const QFont chipFont = ThemePalette::font(10, QFont::DemiBold);
    // The rail's own shortcut, as this desktop writes it.
    const QString chip = Shortcuts::key(QStringLiteral("action.toggleRail")).toString(QKeySequence::NativeText);
    // The width follows the measured text, since the shortcut's native form differs between
    // platforms; the extra 10 leaves 5 on either side of the centred text.
    const double chipWidth = QFontMetricsF(chipFont).horizontalAdvance(chip) + 10;
    const QRectF chipRect(left + 14 + 6, y + 1, chipWidth, headerHeight - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accent(), 0.14));
    p.drawRoundedRect(chipRect, chipRect.height() / 2, chipRect.height() / 2);
    p.setFont(chipFont);
    p.setPen(accent());
    p.drawText(chipRect, Qt::AlignCenter, chip);
    y += headerHeight + 2 + 10;

    // Built anew on each paint, so the colours are those the theme functions return at that
    // moment.
    const struct {
        QColor colour;
        std::vector<MockSession> sessions;
    } groups[] = {
        {projectColors()[0], {{SessionKind::claude, blue()}, {SessionKind::shell, green()}}},
        {projectColors()[2], {{SessionKind::codex, amber()}}},
    };
    // The gap of 10 belongs between projects, so the first one skips it; the height in the
    // constructor counts it once for two projects.
    bool first = true;
    for (const auto &group : groups) {
        if (!first)
            y += 10;
        first = false;
        dot(p, left + 4, y + 4, 8, group.colour);
        bar(p, left + 8 + 7, y + 4, 86, 5, white(0.16));
        y += 8;
        for (const MockSession &session : group.sessions) {
            y += 7;
            // Icon, bar and status dot share this centre. For the first session y is 57 and the
            // centre 66, so the icon spans 60 to 72.
            const double centre = y + sessionLine / 2;
            const double x = left + 15;
            BrandIcon{session.kind, 12, std::nullopt}.paint(p, QRectF(x, centre - 6, 12, 12));
            bar(p, x + 12 + 7, centre, 110, 5, white(0.1));
            // Measured from the right edge: 236 - 14 - 2.5 puts the centre at 219.5, and the dot
            // ends at 222, flush with the padding.
            dot(p, width() - sidebarPad - 2.5, centre, 5, session.status);
            y += sessionLine;
        }
    }
}

// The placeholder is looked up once here and kept, so painting does no lookup for it. The height
// of 146 is the padding, the field, a gap of 6 and three rows of 27 with two gaps of 2.
PaletteMock::PaletteMock(QWidget *parent) : QWidget(parent), m_placeholder(L("palette.placeholder"))
{
    setObjectName(QStringLiteral("paletteMock"));
    setFixedSize(300, 10 + 35 + 6 + 3 * 27 + 2 * 2 + 10);
}

void PaletteMock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TourLook::paintPanel(p, rect(), 12);
    const double pad = 10;
    const double inner = width() - 2 * pad;
    QRectF field(pad, pad, inner, 35);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.05));
    p.drawRoundedRect(field, 8, 8);
    platform::SymbolGlyphs::paint(p, QRectF(field.left() + 11, field.top(), 14, field.height()),
                                  QStringLiteral("magnifyingglass"), textSecondary(), 14);
    p.setFont(ThemePalette::font(13));
    p.setPen(textSecondary());
    p.drawText(field.adjusted(11 + 14 + 7, 0, -11, 0), Qt::AlignVCenter | Qt::AlignLeft, m_placeholder);

    const MockSession lines[] = {{SessionKind::claude, blue()}, {SessionKind::codex, amber()}, {SessionKind::shell, green()}};
    // The rows start at 51, 80 and 109; the last ends at 136, which leaves the bottom padding of
    // 10.
    double y = field.bottom() + 6;
    for (int i = 0; i < 3; ++i) {
        const bool lit = i == 0;
        const QRectF line(pad, y, inner, 27);
        p.setPen(Qt::NoPen);
        // The unlit rows still draw their rectangle, but with a transparent fill, so one path
        // serves all three.
        p.setBrush(lit ? withOpacity(accent(), 0.14) : QColor(Qt::transparent));
        p.drawRoundedRect(line, 7, 7);
        const double centre = line.center().y();
        BrandIcon{lines[i].kind, 13, std::nullopt}.paint(p, QRectF(line.left() + 9, centre - 6.5, 13, 13));
        bar(p, line.left() + 9 + 13 + 8, centre, 118, 5, white(lit ? 0.18 : 0.1));
        dot(p, line.right() - 9 - 2.5, centre, 5, lines[i].status);
        y += 27 + 2;
    }
}

namespace {

// The tray icon with its count, on a faint capsule.
class TrayPill : public QWidget {
public:
    explicit TrayPill(QWidget *parent) : QWidget(parent) { setFixedSize(18 + 18, 18 + 10); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.08));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The mark is requested in device pixels and then tagged with the same ratio, so it stays
        // sharp and still covers 18 points: at a ratio of 2 it is asked for at 36. Without the tag
        // it would be drawn twice as large.
        const qreal ratio = devicePixelRatioF();
        QPixmap mark = TrayMark::draw(int(18 * ratio), true, 2);
        mark.setDevicePixelRatio(ratio);
        // An offset of 9 and 5 centres the 18-point mark in the 36 x 28 capsule.
        p.drawPixmap(QPointF(9, 5), mark);
    }
};

} // namespace

MenuBarMock::MenuBarMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("menuBarMock"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new TrayPill(this), 0, Qt::AlignVCenter);
    auto *caption = new QLabel(L("tour.flow.menubar"), this);
    // Plain text keeps the label from reading markup into the translated string.
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(ThemePalette::font(13));
    setTextColour(caption, textSecondary());
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

namespace {

// Draws one pane: tinted fill, three bars as terminal lines, then the border on top. `tintIndex`
// must be a valid index into terminalTints(), as nothing here checks it.
void paneTile(QPainter &p, const QRectF &rect, int tintIndex, bool focused)
{
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(terminalTints()[size_t(tintIndex)].second, 0.42));
    p.drawRoundedRect(rect, 9, 9);
    const double left = rect.left() + 10;
    double top = rect.top() + 10;
    bar(p, left, top + 2, 34, 4, withOpacity(accent(), 0.28));
    top += 4 + 5;
    bar(p, left, top + 2.5, 64, 5, white(0.14));
    top += 5 + 5;
    bar(p, left, top + 2.5, 46, 5, white(0.14));
    // The last bar() left its own fill as the brush; without this reset the border's rectangle
    // would cover the pane and its lines.
    p.setBrush(Qt::NoBrush);
    const double line = focused ? 1.5 : 1;
    p.setPen(QPen(focused ? accent() : hairline(), line));
    // A stroke is centred on its path, so the path moves in by half the line width, 0.75 when
    // focused, and the border stays within the pane.
    p.drawRoundedRect(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2), 9, 9);
}

} // namespace

LayoutMock::LayoutMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layoutMock"));
    setFixedSize(170 + 7 + 120, 176);
}

void LayoutMock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The right column is two panes and a gap of 7: 84.5 each, the lower one starting at 91.5 and
    // ending at 176, level with the large pane.
    const double half = (176 - 7) / 2.0;
    paneTile(p, QRectF(0, 0, 170, 176), 0, true);
    paneTile(p, QRectF(177, 0, 120, half), 1, false);
    paneTile(p, QRectF(177, half + 7, 120, half), 2, false);
}

DropSplitMock::DropSplitMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropSplitMock"));
    setFixedSize(112 + overhangRight, 48 + overhangTop);
}

void DropSplitMock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pane(0.5, overhangTop + 0.5, 111, 47);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(withOpacity(terminalTints()[0].second, 0.42));
    p.drawRoundedRect(pane, 7, 7);
    // Kept 3 points inside the pane on the top, right and bottom: x runs from 57 to 109 of 112, y
    // from 15 to 57 of 60.
    const QRectF zone(112 - 3 - 52, overhangTop + 3, 52, 42);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(gold(), 0.16));
    p.drawRoundedRect(zone, 6, 6);
    p.setPen(QPen(gold(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(zone.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);

    // The chip: a green dot and a bar, its trailing edge 20 points past the pane's.
    const QRectF chip(112 + overhangRight - (6 + 5 + 4 + 24 + 6), 0, 6 + 5 + 4 + 24 + 6, 5 + 5 + 5);
    p.setPen(QPen(withOpacity(gold(), 0.75), 1));
    p.setBrush(TourLook::cardFill());
    p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    dot(p, chip.left() + 6 + 2.5, chip.center().y(), 5, green());
    bar(p, chip.left() + 6 + 5 + 4, chip.center().y(), 24, 4, white(0.4));
}

} // namespace kavrit
