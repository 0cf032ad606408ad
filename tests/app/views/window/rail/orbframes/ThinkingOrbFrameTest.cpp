#include "app/views/kit/SessionMarks.h"
#include "tests/support/Wait.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

// A ground of one colour that counts its paints.
class Ground : public QWidget {
public:
    QColor colour = Qt::red;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), colour);
    }
};

class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What the X server shows at a point of a widget.
QColor onScreen(const QWidget &widget, const QPoint &at)
{
    const QPoint inWindow = widget.mapTo(widget.window(), at);
    const QImage shot = widget.screen()->grabWindow(widget.window()->winId(), inWindow.x(), inWindow.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

} // namespace

// What the X server shows of a widget's square.
QImage shownSquare(const QWidget &widget)
{
    const QPoint inWindow = widget.mapTo(widget.window(), QPoint(0, 0));
    return widget.screen()->grabWindow(widget.window()->winId(), inWindow.x(), inWindow.y(), widget.width(), widget.height()).toImage();
}

// The orb's frames reach the screen without a paint of anything, over the ground its parents
// painted; when the ground changes under it, the next frames show the new ground.
TEST(SessionMarks, OrbFramesReachTheScreenOverTheGroundUnderIt)
{
    QWidget window;
    window.resize(60, 60);
    // Apart from the other tests' windows on the shared screen: the checks read the screen.
    window.move(400, 100);
    auto *ground = new Ground;
    ground->setParent(&window);
    ground->setGeometry(0, 0, 60, 60);
    auto *orb = new ThinkingOrb(12, ground);
    orb->move(20, 20);
    PaintCount paints;
    orb->installEventFilter(&paints);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return orb->testAttribute(Qt::WA_OpaquePaintEvent) && paints.paints > 0; }));

    const int groundPaints = ground->paints;
    const int orbPaints = paints.paints;
    QImage last = shownSquare(*orb);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(waitUntil([&] { return shownSquare(*orb) != last; })) << "the orb stands still on the screen";
        last = shownSquare(*orb);
    }
    EXPECT_EQ(ground->paints, groundPaints) << "a frame repaints the ground";
    EXPECT_EQ(paints.paints, orbPaints) << "a frame goes through a paint pass";
    // The square's corner lies outside every dot.
    EXPECT_EQ(onScreen(*orb, {0, 0}), QColor(Qt::red));

    ground->colour = Qt::blue;
    ground->update();
    EXPECT_TRUE(waitUntil([&] { return onScreen(*orb, {0, 0}) == QColor(Qt::blue); }, 5000))
        << "the orb still paints the old ground";
    EXPECT_TRUE(waitUntil([&] { return orb->testAttribute(Qt::WA_OpaquePaintEvent); }, 5000));
}

// A widget over the orb stays over it, whether it lay there from the start or came over the
// orb while its frames went straight to the screen: the frames then go through the paint
// pass, which paints what lies on top after the orb.
TEST(SessionMarks, OrbFramesStayUnderAWidgetOverThem)
{
    enum class Cover { fromTheStart, shownLater, movedInLater, raisedLater };
    struct Case {
        const char *what;
        Cover cover;
    };
    const Case cases[] = {
        {"a cover from the start", Cover::fromTheStart},
        {"a cover shown over running frames", Cover::shownLater},
        {"a cover moved over running frames", Cover::movedInLater},
        {"a cover raised over running frames", Cover::raisedLater},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(60, 60);
        window.move(500, 100);
        // Made before the ground when it is raised later: it starts under the orb.
        auto *cover = new Ground;
        cover->colour = Qt::green;
        if (c.cover == Cover::raisedLater)
            cover->setParent(&window);
        auto *ground = new Ground;
        ground->setParent(&window);
        ground->setGeometry(0, 0, 60, 60);
        auto *orb = new ThinkingOrb(12, ground);
        orb->move(20, 20);
        if (c.cover != Cover::raisedLater)
            cover->setParent(&window);
        cover->setGeometry(c.cover == Cover::movedInLater ? QRect(40, 40, 10, 10) : QRect(14, 14, 10, 10));
        cover->setVisible(c.cover != Cover::shownLater);
        PaintCount paints;
        orb->installEventFilter(&paints);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return orb->testAttribute(Qt::WA_OpaquePaintEvent) && paints.paints > 0; }));
        if (c.cover != Cover::fromTheStart) {
            // Frames go to the screen without a paint pass before the cover comes.
            QImage last = shownSquare(*orb);
            ASSERT_TRUE(waitUntil([&] { return shownSquare(*orb) != last; }));
            if (c.cover == Cover::shownLater)
                cover->show();
            else if (c.cover == Cover::movedInLater)
                cover->move(14, 14);
            else
                cover->raise();
        }
        // Every frame goes through the paint pass from then on, not only the first ones.
        for (int round = 0; round < 2; ++round) {
            const int start = paints.paints;
            ASSERT_TRUE(waitUntil([&] { return paints.paints >= start + 3; })) << "frames skip the paint pass";
        }
        EXPECT_EQ(onScreen(*orb, {1, 1}), QColor(Qt::green));
        EXPECT_EQ(onScreen(*orb, {11, 11}), QColor(Qt::red));
    }
}

// The orb fills its dots itself: the frame matches what an antialiasing painter draws of the
// same dots, on an opaque ground and on a clear one, at one and two device pixels a unit.
TEST(SessionMarks, OrbDotsMatchThePaintersDots)
{
    namespace G = ThinkingOrbGeometry;
    struct Case {
        double size, ratio, phase;
        QColor ground;
    };
    const Case cases[] = {
        {12, 1, 0.6, QColor(30, 32, 36)}, {12, 2, 3.1, QColor(30, 32, 36)}, {12, 1, 7.7, Qt::transparent},
        {40, 1, 11.2, QColor(240, 240, 240)}, {40, 2, 5.3, Qt::transparent},
    };
    for (const Case &c : cases) {
        const std::vector<G::Dot> dots = G::dots(c.size, c.phase);
        const int side = int(std::ceil(c.size * c.ratio)) + 4;
        QImage painted(side, side, QImage::Format_ARGB32_Premultiplied);
        painted.fill(c.ground);
        QImage filled = painted;
        {
            QPainter p(&painted);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.scale(c.ratio, c.ratio);
            p.translate(2 / c.ratio, 2 / c.ratio);
            for (const G::Dot &d : dots) {
                const double g = G::greyLevel(d.white);
                p.setBrush(QColor::fromRgbF(float(g), float(g), float(g)));
                p.drawEllipse(QRectF(d.x - d.r, d.y - d.r, 2 * d.r, 2 * d.r));
            }
        }
        G::fillDots(filled, dots, QPointF(2 / c.ratio, 2 / c.ratio), c.ratio);
        int worst = 0;
        bool drawn = false;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb a = painted.pixel(x, y), b = filled.pixel(x, y);
                drawn = drawn || b != QColor(c.ground).rgba();
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
            }
        }
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", ratio " << c.ratio << ", phase " << c.phase);
        EXPECT_TRUE(drawn);
        EXPECT_LE(worst, 8);
    }
}
