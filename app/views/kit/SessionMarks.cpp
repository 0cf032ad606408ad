/*
 * Draws the small marks of a session: a status dot, an animated orb of dots on a turning sphere,
 * and a label with a moving gradient. The orb and the label take their phase from the wall clock,
 * so a late or dropped frame changes smoothness but not speed. For the orb, the geometry functions
 * turn a phase into dots sorted by depth and rasterise them into an image. The widget first paints
 * normally and keeps a copy of what lies under it, then later frames can be written straight into
 * the window's buffer. That shortcut holds only while the copy is current, so moves, resizes,
 * hiding and repaints of the parent end it.
 */
#include "app/views/kit/SessionMarks.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FrameTicker.h"

#include <QBackingStore>
#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kavrit {

using namespace ThemePalette;

namespace {

constexpr qint64 referenceDateSecs = 978307200;  // 2001-01-01 00:00:00 UTC

double secondsSinceReference(qint64 msecs) { return double(msecs) / 1000.0 - double(referenceDateSecs); }

} // namespace

// --- StatusDot ----------------------------------------------------------------------------

StatusDot::StatusDot(SessionStatus status, double size, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
    , m_size(size)
{
    setFixedSize(sizeHint());
    // Clicks and hovers go through the dot to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusDot::setStatus(SessionStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    update();
}

QSize StatusDot::sizeHint() const
{
    // A fractional size is rounded up to whole units and paintEvent centres the mark in them: 7.5
    // gives a widget of 8 with 0.25 free on each side.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void StatusDot::paint(QPainter &p, const QRectF &square, SessionStatus status)
{
    // The painter belongs to the caller, so its pen, brush and hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double size = std::min(square.width(), square.height());
    // A rectangle that is not square gets the largest centred square, so the dot stays round.
    const QRectF box(square.center().x() - size / 2, square.center().y() - size / 2, size, size);
    switch (status.value) {
    case SessionStatus::Case::ready:
        p.setBrush(textMuted());
        p.drawEllipse(box);
        break;
    case SessionStatus::Case::working:
        p.setBrush(white(0.2));
        p.drawEllipse(box);
        break;
    case SessionStatus::Case::waiting: {
        QPen ring(amber(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 puts the ring's outer edge
        // on the box.
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
        p.setPen(Qt::NoPen);
        p.setBrush(amber());
        p.drawEllipse(QRectF(box.center().x() - 1.5, box.center().y() - 1.5, 3, 3));
        break;
    }
    case SessionStatus::Case::idle:
    case SessionStatus::Case::done:
        p.setBrush(green());
        p.drawEllipse(box);
        break;
    case SessionStatus::Case::failed:
        p.setBrush(red());
        p.drawEllipse(box);
        // The bar is 2 shorter than the dot, so at a size of 2 or less nothing would be left to
        // draw.
        if (size > 2) {
            p.setBrush(black(0.55));
            p.drawRect(QRectF(box.center().x() - (size - 2) / 2, box.center().y() - 0.5, size - 2, 1));
        }
        break;
    }
    p.restore();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paint(p, square, m_status);
}

// --- ThinkingOrbGeometry ------------------------------------------------------------------

namespace ThinkingOrbGeometry {

namespace {

// floor makes the result positive for negative input too: -0.25 gives 0.75. A tiny negative value
// can round to exactly 1, which the min calls in move keep from becoming an index out of range.
double fract(double v) { return v - std::floor(v); }

} // namespace

// Derives a move from its index alone by hashing, with no random state, so the same index gives
// the same move in each call. A move is a quarter turn, one way or the other, of a slab of the
// sphere about one of the three axes.
Move move(int index)
{
    const double a = double(index) * 12.9898;
    const auto h = [a](double c) { return fract(std::sin(a + c) * 43758.5453); };
    const double c1 = 78.233 * 2.3;
    const double c2 = 78.233 * 5.9;
    const double c3 = 78.233 * 7.7;
    Move m;
    m.axis = std::min(int(std::floor(3 * h(c1))), 2);
    // Four bands of width 0.5 split the range from -1 to 1: band 0 is -1 to -0.5 and band 3 is 0.5
    // to 1.
    const int band = std::min(int(std::floor(4 * h(c2))), 3);
    m.lo = band * 0.5 - 1;
    m.hi = m.lo + 0.5;
    m.ang = h(c3) < 0.5 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    return m;
}

std::vector<Move> moves(int count)
{
    std::vector<Move> out;
    for (int k = 0; k < count; ++k)
        out.push_back(move(k));
    return out;
}

// Plays the moves one after another, undoes them in reverse order, then rests for the pause. With
// 3 moves, a step of 1 and a pause of 1, the cycle is 7. Phase 1.35 is in step 1, half way through
// its easing, and gives {1, 0.875, 0}; phase 4.35 undoes the same move and gives {1, 0.125, 0}. In
// both, move 1 is the active one.
TurnAmounts turnAmounts(int count, double phase, double stepLength, double pauseLength)
{
    TurnAmounts out;
    out.amounts.assign(size_t(std::max(count, 0)), 0.0);
    const double span = 2.0 * count * stepLength;
    const double cycle = span + pauseLength;
    // This comes before fmod, which needs a cycle above zero.
    if (count <= 0 || cycle <= 0)
        return out;
    const double local = std::fmod(phase, cycle);
    // In the pause all amounts stay at zero. A negative phase has a negative remainder and rests
    // as well. A step length of zero also ends here, before the division below.
    if (local >= span || local < 0)
        return out;
    const int idx = int(std::floor(local / stepLength));
    const double f = (local - idx * stepLength) / stepLength;
    // A turn is finished after 70% of its step and holds for the rest. The cubic curve starts fast
    // and slows towards the end.
    const double q = std::min(f / 0.7, 1.0);
    const double e = 1 - std::pow(1 - q, 3);
    if (idx < count) {
        for (int i = 0; i < idx; ++i)
            out.amounts[size_t(i)] = 1;
        out.amounts[size_t(idx)] = e;
        out.active = idx;
    } else {
        // Steps of the second half count down: with 3 moves, step 3 undoes move 2 and step 5
        // undoes move 0. Moves below k are still fully turned.
        const int k = 2 * count - 1 - idx;
        for (int i = 0; i < k; ++i)
            out.amounts[size_t(i)] = 1;
        out.amounts[size_t(k)] = 1 - e;
        out.active = k;
    }
    return out;
}

namespace {

struct Point {
    double x, y, z;
};

// The dots on the unit sphere before any turn: five rings of latitude, a dot at each pole.
const std::vector<Point> &spherePoints()
{
    static const std::vector<Point> points = [] {
        std::vector<Point> out;
        for (int i = 0; i <= 4; ++i) {
            const double lat = double(i) / 4.0 * std::numbers::pi - std::numbers::pi / 2;
            // The number of dots follows the ring's circumference, which keeps their spacing
            // similar: 12 on the equator and 8 at 45 degrees. At the poles it rounds to 0 and is
            // raised to 1, so the sphere has 1 + 8 + 12 + 8 + 1 = 30 dots.
            const int n = int(std::round(std::abs(std::cos(lat)) * 12));
            const int count = std::max(n, 1);
            for (int j = 0; j < count; ++j) {
                const double lon = 2 * std::numbers::pi * j / count;
                out.push_back({std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)});
            }
        }
        return out;
    }();
    return points;
}

} // namespace

// Places the dots for a square of side s at phase t. Each point goes through the active moves,
// then the turn about the vertical axis, then the tilt towards the viewer, and is projected
// without perspective; depth shows only in radius, shade and drawing order.
std::vector<Dot> dots(double s, double t)
{
    // The tilt sways between 0.25 and 0.45 radians.
    const double wobble = 0.1 * std::sin(0.9 * t);
    const double yaw = 0.55 * t;
    const double tilt = 0.35 + wobble;
    // Radii shrink more slowly than the square. At a side of 20 the factor is about 0.197, so a
    // plain front dot has a radius of about 0.86, while one at the back would have 0.22 and is
    // raised to the 0.3 minimum.
    const double scale = std::pow(s / 300.0, 0.6);
    static const std::vector<Move> allMoves = moves(moveCount);
    const TurnAmounts turns = turnAmounts(moveCount, t, step, pause);
    // A frame's angles are the same for every dot: their sines are taken once.
    struct Turn {
        int move;
        double cs, sn;
    };
    // Moves are collected in index order and must be applied in it, because turns about different
    // axes do not commute. Those with amount zero would change nothing and are left out.
    std::array<Turn, moveCount> active{};
    int activeCount = 0;
    for (int k = 0; k < moveCount; ++k) {
        const double amount = turns.amounts[size_t(k)];
        if (amount <= 0)
            continue;
        const double th = amount * allMoves[size_t(k)].ang;
        active[size_t(activeCount++)] = {k, std::cos(th), std::sin(th)};
    }
    const double cosYaw = std::cos(yaw), sinYaw = std::sin(yaw);
    const double cosTilt = std::cos(tilt), sinTilt = std::sin(tilt);
    std::vector<Dot> out;
    out.reserve(spherePoints().size());
    for (const Point &point : spherePoints()) {
        double x = point.x, y = point.y, z = point.z;
        bool highlighted = false;
        for (int a = 0; a < activeCount; ++a) {
            const Turn &turn = active[size_t(a)];
            const Move &m = allMoves[size_t(turn.move)];
            // The band is tested against the position after the earlier moves, so a later slab
            // picks up whichever dots have been carried into it.
            const double c = m.axis == 0 ? x : (m.axis == 1 ? y : z);
            // The upper bound is excluded, so a dot belongs to one band at most. A coordinate of
            // exactly 1 is in none, but such a dot lies on the axis and the turn would not move
            // it.
            if (!(m.lo <= c && c < m.hi))
                continue;
            const double cs = turn.cs, sn = turn.sn;
            if (m.axis == 0) {
                const double ny = y * cs - z * sn, nz = z * cs + y * sn;
                y = ny, z = nz;
            } else if (m.axis == 1) {
                const double nx = x * cs + z * sn, nz = z * cs - x * sn;
                x = nx, z = nz;
            } else {
                const double nx = x * cs - y * sn, ny = y * cs + x * sn;
                x = nx, y = ny;
            }
            // Dots carried by the move in progress are drawn larger and lighter.
            if (turn.move == turns.active)
                highlighted = true;
        }
        const double xr = x * cosYaw + z * sinYaw;
        const double zr = z * cosYaw - x * sinYaw;
        const double depth = y * sinTilt + zr * cosTilt;
        const double yv = y * cosTilt - zr * sinTilt;
        // Depth runs from -1 at the back to 1 at the front, which makes w run from 0 to 1.
        const double w = (depth + 1) / 2;
        Dot d;
        d.r = std::max(0.3, (1.14 + 3.23 * w + (highlighted ? 0.57 : 0.0)) * scale);
        // The value falls from 0.62 at the back to 0.08 at the front, and to -0.06 for a
        // highlighted front dot. greyLevel inverts it, so nearer dots come out lighter.
        d.white = 0.62 - 0.54 * w - (highlighted ? 0.14 : 0.0);
        d.x = s / 2 + 0.41 * s * xr;
        // Screen y grows downwards, hence the minus sign.
        d.y = s / 2 - 0.41 * s * yv;
        d.z = depth;
        out.push_back(d);
    }
    // Far dots come first so that near ones are painted over them. Dots of equal depth keep the
    // order in which they were built.
    std::stable_sort(out.begin(), out.end(), [](const Dot &a, const Dot &b) { return a.z < b.z; });
    return out;
}

// Inverts the shade into a brightness from 0 to 1: 0.62 gives 0.38, a negative value gives full
// brightness and anything above 1 gives black.
double greyLevel(double white) { return white >= 0 ? 1 - std::min(white, 1.0) : 1.0; }

// The phase depends only on the clock, so orbs drawn at the same moment show the same pose.
double phaseAt(qint64 msecsSinceEpoch) { return secondsSinceReference(msecsSinceEpoch) * speed; }

// Blends the dots in the given order onto what the image already holds. The image must have 32
// bits a pixel with premultiplied alpha, since rows are read as QRgb and the mix below is the
// premultiplied one. Positions and radii are in logical units and scale turns them into pixels.
void fillDots(QImage &image, const std::vector<Dot> &dots, QPointF origin, double scale)
{
    // Each pixel row is cut into thin strips; a strip's chord of the disc covers each pixel by
    // its overlap, so the coverage is the disc's area in the pixel to a sixteenth of a row.
    constexpr int strips = 16;
    const int width = image.width();
    const int height = image.height();
    std::vector<double> cover;
    for (const Dot &d : dots) {
        const double cx = (origin.x() + d.x) * scale;
        const double cy = (origin.y() + d.y) * scale;
        const double r = d.r * scale;
        // The bounds are the pixels the disc touches, cut to the image: a centre of 5 and a radius
        // of 2 give columns 3 to 6. A disc wholly outside gets an empty range and is skipped.
        const int x0 = std::max(0, int(std::floor(cx - r)));
        const int x1 = std::min(width - 1, int(std::ceil(cx + r)) - 1);
        const int y0 = std::max(0, int(std::floor(cy - r)));
        const int y1 = std::min(height - 1, int(std::ceil(cy + r)) - 1);
        if (r <= 0 || x0 > x1 || y0 > y1)
            continue;
        const int grey = qRound(greyLevel(d.white) * 255);
        cover.assign(size_t(x1 - x0 + 1), 0.0);
        for (int py = y0; py <= y1; ++py) {
            std::fill(cover.begin(), cover.end(), 0.0);
            for (int s = 0; s < strips; ++s) {
                // The chord is taken at the middle of the strip, and strips that miss the disc add
                // nothing.
                const double dy = py + (s + 0.5) / strips - cy;
                if (std::abs(dy) >= r)
                    continue;
                const double half = std::sqrt(r * r - dy * dy);
                const double a = cx - half, b = cx + half;
                // A chord from 3.25 to 5.5 adds 0.75 to pixel 3, 1 to pixel 4 and 0.5 to pixel 5.
                const int from = std::max(x0, int(std::floor(a)));
                const int to = std::min(x1, int(std::ceil(b)) - 1);
                for (int px = from; px <= to; ++px)
                    cover[size_t(px - x0)] += std::min(b, px + 1.0) - std::max(a, double(px));
            }
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(py));
            for (int px = x0; px <= x1; ++px) {
                const int alpha = std::min(255, qRound(cover[size_t(px - x0)] / strips * 255));
                if (alpha <= 0)
                    continue;
                const QRgb old = line[px];
                // Adding 127 before the division rounds to the nearest value. The dot itself is
                // opaque, so its alpha goes in as 255: over a transparent pixel, a coverage of 128
                // leaves an alpha of 128.
                const auto mix = [alpha](int under, int over) { return (over * alpha + under * (255 - alpha) + 127) / 255; };
                line[px] = qRgba(mix(qRed(old), grey), mix(qGreen(old), grey), mix(qBlue(old), grey), mix(qAlpha(old), 255));
            }
        }
    }
}

} // namespace ThinkingOrbGeometry

// --- ThinkingOrb --------------------------------------------------------------------------

ThinkingOrb::ThinkingOrb(double size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_ticker(new FrameTicker(this, [this] { nextFrame(); }))
{
    m_ticker->setWanted(true);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(L("status.working"));
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] { setAccessibleName(L("status.working")); });
    // The parent is watched for repaints, which are the sign that the kept ground may be out of
    // date.
    if (parentWidget())
        parentWidget()->installEventFilter(this);
}

bool ThinkingOrb::isAnimating() const { return m_ticker->isRunning(); }

QSize ThinkingOrb::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void ThinkingOrb::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    // Without the ticker no further frames come, so the update below is what draws the still pose
    // at its fixed phase.
    m_ticker->setWanted(!reduce);
    update();
}

bool ThinkingOrb::event(QEvent *event)
{
    switch (event->type()) {
    // At this point parentWidget is still the old parent, the last chance to take the filter off
    // it; ParentChange then finds the new one.
    case QEvent::ParentAboutToChange:
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        break;
    case QEvent::ParentChange:
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        dropGround();
        break;
    // The kept ground belongs to one place and size in the window, so it is useless after any of
    // these.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        dropGround();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ThinkingOrb::eventFilter(QObject *watched, QEvent *event)
{
    // The parent repaints over the orb (a hover, a new state, a scroll): what lies under it
    // may have changed, and the next frame reads it afresh.
    if (watched == parentWidget() && event->type() == QEvent::Paint && !m_ground.isNull()
        && static_cast<QPaintEvent *>(event)->rect().intersects(geometry()))
        m_groundStale = true;
    // The filter only takes note; the parent still gets its event.
    return QWidget::eventFilter(watched, event);
}

// Clearing the opaque attribute makes Qt paint the parents under the orb again, and the next
// paintEvent can then take a fresh copy. A null ground also stops eventFilter from marking that
// repaint as stale.
void ThinkingOrb::dropGround()
{
    m_ground = QImage();
    m_groundStale = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Must run before the orb has drawn anything in this paint pass, or its own dots would become part
// of the ground. When a condition fails, nothing is kept and the orb goes on painting over its
// parents.
void ThinkingOrb::keepGround(QPainter &painter)
{
    // Only a frame painted into the window's own buffer holds the parents' paint under the
    // orb (not a grab, not a graphics effect's layer).
    QBackingStore *store = backingStore();
    const QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!device || !store || device != store->paintDevice() || device->devType() != QInternal::Image)
        return;
    const auto *buffer = static_cast<const QImage *>(device);
    // The copy is taken in device pixels, and its rectangle is kept so that drawInPlace can tell
    // whether the orb is still there.
    const QRect square = painter.deviceTransform().mapRect(QRectF(rect())).toAlignedRect();
    if (!buffer->rect().contains(square))
        return;
    // The fixed format lets composeFrame copy rows at four bytes a pixel, whatever the buffer
    // uses.
    m_ground = buffer->copy(square).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_groundRect = square;
    m_ground.setDevicePixelRatio(buffer->devicePixelRatio());
    // From here Qt no longer paints the parents beneath, so each frame has to fill the whole
    // square.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Builds the frame in m_frame for both ways of drawing: on a copy of the ground, or on
// transparency. With onGround the ground must not be null, as its size and pixel ratio set those
// of the frame.
void ThinkingOrb::composeFrame(bool onGround)
{
    namespace G = ThinkingOrbGeometry;
    const double phase = m_reduceMotion ? G::reduceMotionPhase : G::phaseAt(QDateTime::currentMSecsSinceEpoch());
    const double ratio = onGround ? m_ground.devicePixelRatio() : devicePixelRatioF();
    const QSize pixels = onGround ? m_ground.size() : (QSizeF(size()) * ratio).toSize();
    // The image is reused between frames while its size stays the same, so it still holds the last
    // dots; both branches below overwrite all of it.
    if (m_frame.size() != pixels)
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_frame.setDevicePixelRatio(ratio);
    if (onGround) {
        for (int y = 0; y < pixels.height(); ++y)
            std::memcpy(m_frame.scanLine(y), m_ground.constScanLine(y), size_t(pixels.width()) * 4);
    } else {
        m_frame.fill(Qt::transparent);
    }
    G::fillDots(m_frame, G::dots(m_size, phase), QPointF((width() - m_size) / 2, (height() - m_size) / 2), ratio);
}

void ThinkingOrb::nextFrame()
{
    // When direct drawing is refused, the frame goes through an ordinary paint pass.
    if (!drawInPlace())
        update();
}

bool ThinkingOrb::aloneOnTop()
{
    // Nothing of the window lies over the orb: no later sibling of it or of a parent covers it.
    // That holds until a widget moves, shows or restacks.
    const quint64 arrangement = FrameTicker::arrangement();
    // The walk over the siblings is repeated only when the arrangement number has changed, since
    // this is asked for on each direct frame.
    if (m_aloneAt != arrangement) {
        m_alone = nothingOver();
        m_aloneAt = arrangement;
    }
    return m_alone;
}

// Climbs from the orb to the window and looks at the siblings that come later in each parent's
// child list, which Qt stacks higher. Plain rectangles are compared, so a transparent or masked
// sibling also counts as covering; that costs only the shortcut.
bool ThinkingOrb::nothingOver() const
{
    const QWidget *top = window();
    const QRect square(mapTo(top, QPoint(0, 0)), size());
    for (const QWidget *w = this; w != top; w = w->parentWidget()) {
        const QObjectList &siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings[i]);
            if (sibling && !sibling->isWindow() && sibling->isVisible()
                && QRect(sibling->mapTo(top, QPoint(0, 0)), sibling->size()).intersects(square))
                return false;
        }
    }
    return true;
}

// Returns false before touching the buffer, so the caller can fall back to a normal repaint. The
// checks must stay ahead of the copying.
bool ThinkingOrb::drawInPlace()
{
    // A frame over a kept ground goes straight into the window's buffer and out to the screen:
    // no paint pass, and no wait for the server to have read the last frame's pixels, which a
    // paint pass makes before it draws where the last flush was. A frame the server reads while
    // it is written shows parts of two frames of a mark that moves a pixel a frame at most.
    if (!testAttribute(Qt::WA_OpaquePaintEvent) || m_groundStale || m_ground.isNull())
        return false;
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    QBackingStore *store = backingStore();
    // The copy needs a raster window whose buffer is an image, and no native widget between the
    // orb and the window.
    if (!handle || !store || handle->surfaceType() != QSurface::RasterSurface || nativeParentWidget() != top
        || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return false;
    auto *buffer = static_cast<QImage *>(store->paintDevice());
    const QRect inWindow(mapTo(top, QPoint(0, 0)), size());
    // Logical units become device pixels: at a ratio of 2, a 16 by 16 orb at (10, 20) covers 32 by
    // 32 pixels from (20, 40).
    const QRect square = QRectF(QRectF(inWindow).topLeft() * buffer->devicePixelRatio(),
                                QSizeF(inWindow.size()) * buffer->devicePixelRatio())
                             .toAlignedRect();
    const bool thirtyTwoBits = buffer->format() == QImage::Format_ARGB32_Premultiplied || buffer->format() == QImage::Format_RGB32;
    // The orb gets no move event when an ancestor moves, as in a scroll, so its place is compared
    // with that of the ground. The rows are copied as raw bytes, which requires a buffer of the
    // same pixel layout.
    if (square != m_groundRect || !thirtyTwoBits || !buffer->rect().contains(square) || !aloneOnTop())
        return false;
    composeFrame(true);
    for (int y = 0; y < square.height(); ++y)
        std::memcpy(buffer->scanLine(square.y() + y) + size_t(square.x()) * 4, m_frame.constScanLine(y), size_t(square.width()) * 4);
    // flush takes the region in window coordinates, not in the device pixels used for the copy.
    store->flush(QRegion(inWindow), handle);
    return true;
}

void ThinkingOrb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Read before keepGround, which may set the attribute. The pass that takes the ground still
    // has the parents' paint beneath it and must blend the dots, not replace the square.
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    if (opaque) {
        if (m_groundStale) {
            // Painted over its old ground this once; the next pass repaints the parents.
            QTimer::singleShot(0, this, [this] {
                dropGround();
                update();
            });
            m_groundStale = false;
        }
    } else {
        keepGround(p);
    }
    // One image a frame, drawn in one blit: the ground and the dots on it while the ground is
    // kept, the dots alone over the parents' paint otherwise.
    composeFrame(opaque);
    // The frame already contains the ground, so it replaces the pixels; blending is needed only
    // for dots on transparency.
    if (opaque)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), m_frame);
}

// --- ShimmerText --------------------------------------------------------------------------

ShimmerText::ShimmerText(const QString &text, const QFont &font, bool active, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_active(active)
    , m_ticker(new FrameTicker(this))
{
    setFont(font);
    m_ticker->setWanted(active);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool ShimmerText::isAnimating() const { return m_ticker->isRunning(); }

const std::vector<QColor> &ShimmerText::gradientColors()
{
    // At least two colours are needed: colorAt subtracts 2 from the count and reads the next stop,
    // and the stop positions divide by the count less one.
    static const std::vector<QColor> colours = {
        QColor::fromRgbF(1.0f, 0.42f, 0.42f), QColor::fromRgbF(1.0f, 0.78f, 0.35f),
        QColor::fromRgbF(0.55f, 0.90f, 0.50f), QColor::fromRgbF(0.40f, 0.75f, 1.0f),
        QColor::fromRgbF(0.75f, 0.55f, 1.0f), QColor::fromRgbF(1.0f, 0.42f, 0.42f),
    };
    return colours;
}

double ShimmerText::phaseAt(qint64 msecsSinceEpoch)
{
    // One sweep takes 3 seconds: 7.5 seconds leaves 1.5 and gives 0.5. Before the reference date
    // the remainder is negative and is moved up by a full period.
    double s = std::fmod(secondsSinceReference(msecsSinceEpoch), 3.0);
    if (s < 0)
        s += 3.0;
    return s / 3.0;
}

// Here x is a fraction of the label's width. With x and phase both 0.5, g is 0.5 and scaled is
// 2.5, so the result lies midway between the third and fourth colours.
QColor ShimmerText::colorAt(double x, double phase)
{
    // The gradient is twice the label's width, moved left by phase times the width.
    const double g = std::clamp((x + phase) / 2.0, 0.0, 1.0);
    const auto &stops = gradientColors();
    const double scaled = g * double(stops.size() - 1);
    // At g = 1 the index would be the last stop, which has no successor; it is held one lower and
    // the blend weight becomes 1.
    const size_t i = std::min(size_t(std::floor(scaled)), stops.size() - 2);
    return blend(stops[i], stops[i + 1], scaled - double(i));
}

void ShimmerText::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_ticker->setWanted(active);
    update();
}

void ShimmerText::setText(const QString &text)
{
    m_text = text;
    // The size hint follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ShimmerText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.height()))};
}

void ShimmerText::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const QFontMetricsF metrics(font());
    const double w = metrics.horizontalAdvance(m_text);
    const QRectF box(0, 0, w, height());
    if (!m_active) {
        p.setPen(textPrimary());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, m_text);
        return;
    }
    const double phase = phaseAt(QDateTime::currentMSecsSinceEpoch());
    // The same mapping as in colorAt, in pixels: with a width of 100 and a phase of 0.25 the
    // gradient runs from -25 to 175, so the left edge is at 25 / 200 = 0.125.
    QLinearGradient gradient(QPointF(-w * phase, 0), QPointF(-w * phase + 2 * w, 0));
    const auto &stops = gradientColors();
    for (size_t i = 0; i < stops.size(); ++i)
        gradient.setColorAt(double(i) / double(stops.size() - 1), stops[i]);
    QPainterPath glyphs;
    // addText takes the baseline, so the ascent is added to the top of the centred line.
    glyphs.addText(QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), font(), m_text);
    // The glyphs are filled as a path here, which the text antialiasing hint does not cover.
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(glyphs, gradient);
}

} // namespace kavrit
