#pragma once

#include "core/shell/SessionModels.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <utility>
#include <vector>

class QPainter;

namespace kavrit {
class FrameTicker;
}

namespace kavrit {

// The static mark of a session status in a square of `size`: a disc, an amber ring with a
// centre dot (waiting), or a red disc with a bar (failed, whatever the exit code).
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(SessionStatus status, double size, QWidget *parent = nullptr);
    void setStatus(SessionStatus status);
    SessionStatus status() const { return m_status; }
    QSize sizeHint() const override;
    static void paint(QPainter &painter, const QRectF &square, SessionStatus status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SessionStatus m_status;
    double m_size;
};

// The pure geometry of the thinking orb: 30 dots of a turning sphere whose slices turn by a
// quarter one after another and back.
namespace ThinkingOrbGeometry {

struct Dot {
    double x = 0, y = 0, z = 0, r = 0, white = 0;
    bool operator==(const Dot &) const = default;
};

struct Move {
    int axis = 0;
    double lo = 0, hi = 0, ang = 0;
    bool operator==(const Move &) const = default;
};

constexpr double speed = 1.95;
constexpr int moveCount = 14;
constexpr double step = 0.42;
constexpr double pause = 1.2;
constexpr double reduceMotionPhase = 0.6;

Move move(int index);
std::vector<Move> moves(int count);
struct TurnAmounts {
    std::vector<double> amounts;
    int active = -1;
};
TurnAmounts turnAmounts(int count, double phase, double step, double pause);
// Sorted by depth, far dots first.
std::vector<Dot> dots(double size, double phase);
// The fill of a dot's shade.
double greyLevel(double white);
// The phase at a time: seconds since 2001-01-01 UTC times the speed.
double phaseAt(qint64 msecsSinceEpoch);
// Fills the dots, antialiased, into an image of 32-bit pixels (premultiplied or opaque), with
// the orb's square at `origin` and `scale` device pixels to the orb's unit: what a painter
// draws, at the cost of a few hundred square roots instead of a path each.
void fillDots(QImage &image, const std::vector<Dot> &dots, QPointF origin, double scale);

} // namespace ThinkingOrbGeometry

// The animated "working" mark, redrawn from the shared frame clock while shown.
class ThinkingOrb : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingOrb(double size, QWidget *parent = nullptr);
    void setReduceMotion(bool reduce);
    bool isAnimating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepGround(QPainter &painter);
    void dropGround();
    void nextFrame();
    bool drawInPlace();
    bool aloneOnTop();
    bool nothingOver() const;
    void composeFrame(bool onGround);

    double m_size;
    bool m_reduceMotion = false;
    FrameTicker *m_ticker;
    // What lies under the orb, read from the window's buffer on a frame its parents painted:
    // while it is kept the orb paints opaque, so a frame repaints the orb's own square only.
    QImage m_ground;
    // Where the ground lies in the window's buffer, in its pixels.
    QRect m_groundRect;
    bool m_groundStale = false;
    // The frame being drawn: the ground, or clear, with the dots on it.
    QImage m_frame;
    // Whether nothing lies over the orb, as of the widgets' arrangement `m_aloneAt`.
    bool m_alone = false;
    quint64 m_aloneAt = 0;
};

// A label whose letters show a sliding band of colours while active; plain primary text
// otherwise. The phase comes from the clock, so every shimmering label moves in step.
class ShimmerText : public QWidget {
    Q_OBJECT
public:
    ShimmerText(const QString &text, const QFont &font, bool active, QWidget *parent = nullptr);
    void setActive(bool active);
    void setText(const QString &text);
    bool isActive() const { return m_active; }
    bool isAnimating() const;
    QSize sizeHint() const override;

    static const std::vector<QColor> &gradientColors();
    // 0...1, once through every 3 seconds of clock time.
    static double phaseAt(qint64 msecsSinceEpoch);
    // The colour the band shows at fraction `x` (0...1) of the label's width at `phase`.
    static QColor colorAt(double x, double phase);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_active;
    FrameTicker *m_ticker;
};

} // namespace kavrit
