#include "app/kit/SessionMarks.h"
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

// The orb's frames repaint its own square only, over the ground its parents painted; when the
// ground changes under it, the next frames show the new ground.
TEST(SessionMarks, OrbFramesRepaintOnlyTheOrbOverTheGroundUnderIt)
{
    QWidget window;
    window.resize(60, 60);
    auto *ground = new Ground;
    ground->setParent(&window);
    ground->setGeometry(0, 0, 60, 60);
    auto *orb = new ThinkingOrb(12, ground);
    orb->move(20, 20);
    PaintCount frames;
    orb->installEventFilter(&frames);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return orb->testAttribute(Qt::WA_OpaquePaintEvent) && frames.paints > 0; }));

    const int groundPaints = ground->paints;
    const int start = frames.paints;
    ASSERT_TRUE(waitUntil([&] { return frames.paints >= start + 3; }));
    EXPECT_EQ(ground->paints, groundPaints) << "a frame repaints the orb alone";
    // The square's corner lies outside every dot.
    EXPECT_EQ(onScreen(*orb, {0, 0}), QColor(Qt::red));

    ground->colour = Qt::blue;
    ground->update();
    EXPECT_TRUE(waitUntil([&] { return onScreen(*orb, {0, 0}) == QColor(Qt::blue); }, 5000))
        << "the orb still paints the old ground";
    EXPECT_TRUE(waitUntil([&] { return orb->testAttribute(Qt::WA_OpaquePaintEvent); }, 5000));
}
