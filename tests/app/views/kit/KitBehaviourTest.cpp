/*
 * Drives the small shell widgets with synthetic input and reads back what they would draw or
 * report: colours, sizes, counts and signals. Interactive tests build a widget, bring it to the
 * shown or active state its behaviour depends on, attach signal spies, send events and compare.
 * Spies accumulate over a whole test, so later counts include the earlier steps and the order of
 * the steps matters. Fades, focus and window exposure arrive through the event loop and are waited
 * for, while the geometry and drawing tests call static or free functions with fixed inputs.
 */
#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/FrameTicker.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/kit/SpectrumColorPicker.h"
#include "app/views/kit/ZoneDivider.h"
#include "tests/support/ActiveWindow.h"
#include "tests/support/Clipboard.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QLabel>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <numbers>

using namespace kavrit;
using namespace ThemePalette;

namespace {

// Delivers the event synchronously to the widget itself, so the caller can read the new colours on
// the next line. The real pointer neither moves nor matters.
void hover(QWidget *w, bool on)
{
    QEvent e(on ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(ShellKit, IconButtonStyleOrders)
{
    // Hidden buttons jump to the end of the hover fade, so the colours are final at once.
    IconButton plain(QStringLiteral("plus"), QStringLiteral("Add"));
    // Three states compete for two colours. Hover alone changes both symbol and fill; an active
    // button keeps its accent symbol under hover and press, and its active fill gives way to the
    // pressed fill but not to the hover fill.
    EXPECT_EQ(plain.foreground(), textSecondary());
    EXPECT_EQ(plain.fill().alpha(), 0) << "idle: only the grey symbol";
    hover(&plain, true);
    EXPECT_EQ(plain.foreground(), textPrimary());
    EXPECT_EQ(plain.fill(), rowHover());

    IconButton active(QStringLiteral("plus"), QStringLiteral("Add"), true);
    hover(&active, true);
    EXPECT_EQ(active.foreground(), accent());
    EXPECT_EQ(active.fill(), controlActive());
    QSignalSpy clicks(&active, &IconButton::clicked);
    QTest::mousePress(&active, Qt::LeftButton);
    EXPECT_EQ(active.foreground(), accent()) << "accent wins for the symbol";
    EXPECT_EQ(active.fill(), controlPressed()) << "pressed wins for the fill";
    QTest::mouseRelease(&active, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // The second press starts inside and ends at (-5, -5), outside the button. The count stays at
    // the 1 left by the first click, which shows that the release position decides whether a press
    // becomes a click.
    QTest::mousePress(&active, Qt::LeftButton);
    QTest::mouseRelease(&active, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(clicks.count(), 1) << "released outside: no click";
}

// setShown ends where setVisible would, whether the window is up yet or not and whatever
// the child's earlier state.
TEST(ShellKit, SetShownEndsWhereSetVisibleWould)
{
    // The two flags give four cases, because Qt treats a child differently depending on whether
    // its parent is already visible and whether the child was hidden explicitly.
    for (const bool windowUp : {false, true}) {
        for (const bool hiddenBefore : {false, true}) {
            SCOPED_TRACE(testing::Message() << "window up " << windowUp << ", hidden before " << hiddenBefore);
            QWidget window;
            auto *early = new QWidget(&window);
            // An explicit hide is remembered by Qt: showing the window later would leave this
            // child hidden unless setShown lifts that state.
            if (hiddenBefore)
                early->hide();
            if (windowUp)
                window.show();
            // Qt does not show a child by itself when it is added to a visible window, so with the
            // window up this one appears only if setShown really shows it.
            auto *late = new QWidget(&window);   // made once the window may be up
            setShown(early, true);
            setShown(late, true);
            // isVisible is true only when the ancestors are visible too, so the window has to be
            // up in all four cases before the checks. Where it is up already, this call changes
            // nothing.
            window.show();
            EXPECT_TRUE(early->isVisible());
            EXPECT_TRUE(late->isVisible());
            setShown(early, false);
            EXPECT_TRUE(early->isHidden());
            // Cycling the window would bring back a child that was hidden merely along with its
            // parent. The child has to stay away, which proves the hide was recorded as explicit.
            window.hide();
            window.show();
            EXPECT_FALSE(early->isVisible());
            setShown(early, true);
            EXPECT_TRUE(early->isVisible());
        }
    }
}

// A hover fade jumps while its view is hidden and animates while it shows, both ways.
TEST(ShellKit, HoverFadeAnimatesOnlyWhileShown)
{
    QWidget view;
    auto *fade = new HoverFade(&view, 60);
    fade->set(true);
    EXPECT_EQ(fade->amount(), 1.0);
    // Puts the fade back to 0 so that the next set(true) has a distance to cover; from 1.0 there
    // would be nothing to animate.
    fade->reset();
    EXPECT_EQ(fade->amount(), 0.0);
    view.show();
    fade->set(true);
    // No event loop has run since set(true), so an animated fade cannot have arrived yet. A value
    // of 1.0 here would mean it jumped although the view is shown.
    EXPECT_LT(fade->amount(), 1.0);
    // The comparison is exact, so the fade has to land on 1.0 itself and not just near it. It must
    // finish before the way back is tested from full strength.
    ASSERT_TRUE(kavrit::test::waitUntil([&] { return fade->amount() == 1.0; }));
    fade->set(false);
    ASSERT_TRUE(kavrit::test::waitUntil([&] { return fade->amount() == 0.0; }));
    EXPECT_FALSE(fade->on());
}

// The last two constructor flags are prominence and enabled state. Pressing changes the fill's
// opacity to 0.8, while being disabled is expressed by the opacity of the whole button (0.4), so
// the two effects stay separate.
TEST(ShellKit, CircleButtonProminenceAndDisabledState)
{
    CircleActionButton prominent(QStringLiteral("arrow.up"), QStringLiteral("Send"), true);
    EXPECT_EQ(prominent.fill(), accent());
    QTest::mousePress(&prominent, Qt::LeftButton);
    EXPECT_EQ(prominent.fill(), withOpacity(accent(), 0.8));
    EXPECT_EQ(prominent.foreground(), black(0.85));
    QTest::mouseRelease(&prominent, Qt::LeftButton);

    CircleActionButton disabled(QStringLiteral("arrow.up"), QStringLiteral("Send"), true, false);
    QSignalSpy clicks(&disabled, &CircleActionButton::clicked);
    QTest::mouseClick(&disabled, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_DOUBLE_EQ(disabled.opacity(), 0.4);
    EXPECT_EQ(disabled.fill(), accent()) << "keeps its accent fill under the opacity";
}

// A cap is 18 high and at least 20 wide; longer text gets its own width plus 8, rounded up. A text
// 60.3 wide would give 68.3 and so a cap of 69.
TEST(ShellKit, KeycapSizes)
{
    EXPECT_EQ(Keycap(QStringLiteral("K")).size(), QSize(20, 18));
    const QString wide = QStringLiteral("Shift+Ctrl");
    const double text = QFontMetricsF(monoFont()).horizontalAdvance(wide);
    // Guards the formula below: at 12 or less, text plus 8 does not exceed the minimum of 20, and
    // the width would say nothing about the text.
    ASSERT_GT(text, 12);
    EXPECT_EQ(Keycap(wide).width(), int(std::ceil(text + 8)));
}

TEST(ShellKit, SearchFieldClearsByButtonAndEscape)
{
    SearchField field(QStringLiteral("Filter"));
    field.show();
    field.activateWindow();
    // Keyboard focus takes effect only in the active window, so the focus ring, the typing and the
    // final hasFocus check all depend on this wait.
    ASSERT_TRUE(kavrit::test::waitForActive(&field));
    QSignalSpy texts(&field, &SearchField::textChanged);
    EXPECT_FALSE(field.clearButtonShown());
    field.input()->setFocus();
    QTest::keyClicks(field.input(), QStringLiteral("a"));
    EXPECT_TRUE(field.clearButtonShown());
    EXPECT_EQ(field.border(), focusRing());
    EXPECT_EQ(field.fill(), controlHover()) << "focused shows the hover fill without the pointer";

    QWidget *clear = nullptr;
    // The clear button is recognised by its look: 14 by 14, visible, with an arrow cursor. The
    // search has to come after typing, since the button is not shown for an empty field. Changing
    // that size or cursor means changing this loop as well.
    for (QWidget *child : field.findChildren<QWidget *>())
        if (child->size() == QSize(14, 14) && child->isVisible() && child->cursor().shape() == Qt::ArrowCursor)
            clear = child;
    ASSERT_TRUE(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(field.text(), QString());
    EXPECT_FALSE(field.clearButtonShown());

    QTest::keyClicks(field.input(), QStringLiteral("xy"));
    QTest::keyClick(field.input(), Qt::Key_Escape);
    EXPECT_EQ(field.text(), QString());
    // Taken after the first Escape, whose clearing does change the text, so that just the second
    // Escape is measured.
    const qsizetype before = texts.count();
    QTest::keyClick(field.input(), Qt::Key_Escape);
    EXPECT_EQ(texts.count(), before) << "already empty: nothing changes";
    EXPECT_TRUE(field.input()->hasFocus());
}

TEST(ShellKit, BlocksHeaderAndErrorStrip)
{
    PanelSectionHeader header(QStringLiteral("FILES"), 0, true, new QWidget());
    // A count of zero is still shown as text and not left out.
    EXPECT_EQ(header.countText(), QStringLiteral("0"));
    QSignalSpy flips(&header, &PanelSectionHeader::collapsedChanged);
    QTest::mouseClick(&header, Qt::LeftButton);
    EXPECT_EQ(flips.count(), 1);
    EXPECT_FALSE(header.isCollapsed());

    // Other text is placed on the clipboard first, so the empty result expected below cannot be
    // confused with what was there before.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    InlineErrorStrip strip(QStringLiteral("failed"), QString());
    EXPECT_EQ(kavrit::test::copiedText(nullptr, [&] { strip.copyDetails(); }, QString()), QString());
    // The button says it copied, then names itself again.
    InlineErrorStrip details(QStringLiteral("failed"), QStringLiteral("exit 128: not a repository"));
    // A widget has no window handle until its native window exists, so the strip is shown before
    // windowHandle() is passed on.
    details.show();
    EXPECT_EQ(kavrit::test::copiedText(details.windowHandle(),
                                       [&] { QTest::mouseClick(details.copyButton(), Qt::LeftButton); },
                                       QStringLiteral("exit 128: not a repository")),
              QStringLiteral("exit 128: not a repository"));
    EXPECT_TRUE(details.copyTitle().endsWith(L("shell.error.copied"))) << details.copyTitle().toStdString();
    // The title returns without further input, so the test polls for it instead of reading it
    // straight after the copy.
    EXPECT_TRUE(kavrit::test::waitUntil([&] { return details.copyTitle() == L("shell.error.copy"); }));

    // Equal keys are not merged: K followed by K draws two caps.
    ShortcutRow twice(QStringLiteral("terminal"), QStringLiteral("New"), {QStringLiteral("K"), QStringLiteral("K")});
    EXPECT_EQ(twice.keycapCount(), 2);

    // The last argument is the width that decides about the glyph, and 380 is the first value that
    // shows it.
    EmptyStateBlock withGlyph(QStringLiteral("terminal"), QStringLiteral("T"), QString(), 380);
    EmptyStateBlock narrow(QStringLiteral("terminal"), QStringLiteral("T"), QString(), 379);
    EXPECT_TRUE(withGlyph.showsGlyph());
    EXPECT_FALSE(narrow.showsGlyph());
    withGlyph.resize(500, 600);
    // The strip follows the block's height but not in plain proportion: 600 gives 48, and half the
    // height gives 30, not 24.
    EXPECT_DOUBLE_EQ(withGlyph.bottomStripHeight(), 48);
    withGlyph.resize(500, 300);
    EXPECT_DOUBLE_EQ(withGlyph.bottomStripHeight(), 30);

    // A title wider than the block wraps to a second line, whole.
    EmptyStateBlock longTitle(std::nullopt, QStringLiteral("Ordner nicht gefunden hier"), QStringLiteral("body"), 240);
    const QFontMetricsF titleMetrics(longTitle.findChild<QLabel *>(QStringLiteral("emptyStateTitle"))->font());
    // Seventy percent of the title's width plus 24 is too narrow for one line but enough for two.
    // A title 200 wide would get 164. Measuring with the label's own font keeps this true whatever
    // font the machine has.
    longTitle.resize(int(titleMetrics.horizontalAdvance(QStringLiteral("Ordner nicht gefunden hier")) * 0.7) + 24, 200);
    longTitle.show();
    const QString shownTitle = longTitle.findChild<QLabel *>(QStringLiteral("emptyStateTitle"))->text();
    EXPECT_EQ(shownTitle.count(u'\n'), 1) << shownTitle.toStdString();
    // Turning the line break back into a space restores the full title, so the break replaced a
    // space and no letters were cut or elided.
    EXPECT_EQ(QString(shownTitle).replace(u'\n', u' '), QStringLiteral("Ordner nicht gefunden hier"));
}

TEST(ShellKit, ZoneDividerReportsCumulativeDrags)
{
    QWidget host;
    host.resize(200, 100);
    // Both passes make the same movement to the right; reversed flips just the sign of the
    // reported distance.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        auto *divider = new ZoneDivider(reversed, &host);
        divider->setGeometry(100, 0, 1, 100);
        divider->show();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The line itself is 1 pixel wide, so mouse events go to the wider hit area that belongs
        // to it.
        QWidget *hit = divider->hitArea();
        EXPECT_EQ(hit->width(), ZoneDivider::hitWidth);
        QSignalSpy drags(divider, &ZoneDivider::dragged);
        QSignalSpy ends(divider, &ZoneDivider::dragEnded);
        QSignalSpy resets(divider, &ZoneDivider::resetRequested);

        // A press and release without movement is not a drag, so neither a distance nor an end is
        // reported.
        QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(4, 50));
        EXPECT_EQ(drags.count(), 0);
        EXPECT_EQ(ends.count(), 0);

        QTest::mousePress(hit, Qt::LeftButton, {}, QPoint(4, 50));
        for (int dx = 10; dx <= 30; dx += 10) {
            // The event is built by hand so that it carries the left button as held, together with
            // matching local and global positions.
            QMouseEvent move(QEvent::MouseMove, QPointF(4 + dx, 50), hit->mapToGlobal(QPointF(4 + dx, 50)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(hit, &move);
            EXPECT_TRUE(divider->isDragging());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return divider->lineColor() == withOpacity(gold(), 0.75); }))
            << "the line fades to amber while dragging";
        QTest::mouseRelease(hit, Qt::LeftButton, {}, QPoint(34, 50));
        // Three moves give three signals, and the release at 34 repeats the last position without
        // adding one. Distances count from the press at 4, so the last one is 34 - 4 = 30, not the
        // step of 10.
        ASSERT_EQ(drags.count(), 3);
        EXPECT_DOUBLE_EQ(drags.last().at(0).toDouble(), reversed ? -30 : 30);
        EXPECT_EQ(ends.count(), 1);

        QTest::mouseDClick(hit, Qt::LeftButton, {}, QPoint(4, 50));
        EXPECT_EQ(resets.count(), 1);
        // Deleting inside the loop also leaves the host empty for the second pass, which the child
        // check depends on.
        delete divider;
        EXPECT_TRUE(host.findChildren<QWidget *>().isEmpty()) << "the hit area goes with the divider";
    }
}

TEST(SpectrumColorPicker, DragsClampAndSignalOncePerStep)
{
    SpectrumColorPicker picker(Hsb{0.5, 0.5, 0.5});
    picker.resize(206, picker.sizeHint().height());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QSignalSpy changed(&picker, &SpectrumColorPicker::changed);
    QSignalSpy committed(&picker, &SpectrumColorPicker::committed);

    const QRect field = picker.fieldRect();
    // The right end of the field is full saturation and its top is full brightness. Press and
    // release on one spot give one change and one commit.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(field.right(), 0));
    EXPECT_DOUBLE_EQ(picker.value().saturation, 1);
    EXPECT_DOUBLE_EQ(picker.value().brightness, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(committed.count(), 1);

    QTest::mousePress(&picker, Qt::LeftButton, {}, QPoint(10, 10));
    // The point lies far beyond the picker on both axes, so the values have to clamp to saturation
    // 1 and brightness 0.
    QMouseEvent past(QEvent::MouseMove, QPointF(400, 400), picker.mapToGlobal(QPointF(400, 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &past);
    QTest::mouseRelease(&picker, Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_DOUBLE_EQ(picker.value().saturation, 1);
    EXPECT_DOUBLE_EQ(picker.value().brightness, 0);
    // One change came from the earlier click, one from the press at (10, 10) and one from the
    // move. The release on the same point adds no change but makes the second commit.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(committed.count(), 2);

    const QRect bar = picker.hueRect();
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(0, bar.center().y()));
    EXPECT_DOUBLE_EQ(picker.value().hue, 0);
}

TEST(SpectrumColorPicker, HexFieldKeepsDigitsAndCommitsOnlyColours)
{
    SpectrumColorPicker picker(Hsb{0, 1, 1});
    picker.resize(206, picker.sizeHint().height());
    picker.show();
    picker.activateWindow();
    ASSERT_TRUE(kavrit::test::waitForActive(&picker));
    QLineEdit *hex = picker.hexField();
    // Hue 0 at full saturation and brightness is pure red, written without a leading #.
    EXPECT_EQ(hex->text(), QStringLiteral("FF0000"));
    QSignalSpy committed(&picker, &SpectrumColorPicker::committed);

    hex->setFocus();
    hex->selectAll();
    // Of these eight characters z is refused and the last 0 would be a seventh digit, which leaves
    // six.
    QTest::keyClicks(hex, QStringLiteral("d1fe17z0"));
    EXPECT_EQ(hex->text(), QStringLiteral("D1FE17")) << "upper case, no seventh digit, no other letters";
    picker.setValue(Hsb{0.5, 1, 1});
    EXPECT_EQ(hex->text(), QStringLiteral("D1FE17")) << "typed text is not overwritten while focused";
    hex->clearFocus();  // leaving the field applies it like Return
    // The typed colour replaces the value set from code a moment ago, because the field's text is
    // applied when focus leaves.
    EXPECT_EQ(picker.hexString(), QStringLiteral("D1FE17"));
    EXPECT_EQ(committed.count(), 1);

    hex->setFocus();
    hex->selectAll();
    QTest::keyClicks(hex, QStringLiteral("12"));
    // Two digits are not a colour: Return restores the text and commits nothing, so the count
    // below is still the 1 from leaving the field.
    QTest::keyClick(hex, Qt::Key_Return);
    EXPECT_EQ(hex->text(), QStringLiteral("D1FE17")) << "too short: the colour's digits come back";
    QTest::keyClick(hex, Qt::Key_Return);
    EXPECT_EQ(committed.count(), 1) << "the current colour's digits run nothing";
}

TEST(SessionMarks, OrbGeometry)
{
    namespace G = ThinkingOrbGeometry;
    const auto dots = G::dots(12, G::reduceMotionPhase);
    ASSERT_EQ(dots.size(), 30u);
    // The dots come ordered by rising z, so a painter can draw them in sequence without sorting
    // again.
    EXPECT_TRUE(std::is_sorted(dots.begin(), dots.end(), [](auto &a, auto &b) { return a.z < b.z; }));
    for (const G::Dot &d : dots) {
        EXPECT_GE(d.r, 0.3);
        EXPECT_LE(d.r, 0.73);
    }
    // At 0.6 the first turn is complete and the second is under way, hence active index 1. At 12.0
    // no turn is running, which is reported as -1, with the amounts back at 0.
    const G::TurnAmounts pose = G::turnAmounts(14, 0.6, 0.42, 1.2);
    EXPECT_DOUBLE_EQ(pose.amounts[0], 1);
    EXPECT_NEAR(pose.amounts[1], 0.9417, 1e-4);
    EXPECT_EQ(pose.active, 1);
    const G::TurnAmounts paused = G::turnAmounts(14, 12.0, 0.42, 1.2);
    EXPECT_EQ(paused.active, -1);
    EXPECT_TRUE(std::all_of(paused.amounts.begin(), paused.amounts.end(), [](double a) { return a == 0; }));

    EXPECT_EQ(G::move(0), (G::Move{0, 0.5, 1.0, -std::numbers::pi / 2}));
    EXPECT_EQ(G::move(1), (G::Move{2, -0.5, 0.0, std::numbers::pi / 2}));
    EXPECT_EQ(G::move(2), (G::Move{2, -1.0, -0.5, -std::numbers::pi / 2}));
    // The inputs lie outside 0 to 1 and run against the result: below the range gives 1, above it
    // gives 0.
    EXPECT_EQ(G::greyLevel(-0.2), 1);
    EXPECT_EQ(G::greyLevel(1.4), 0);
}

TEST(SessionMarks, ShimmerPhaseFollowsTheClock)
{
    const qint64 reference = 978307200000;  // 2001-01-01 UTC
    // Times are in milliseconds and fit a cycle of 3000: 1500 / 3000 is 0.5, and 4500 is one full
    // cycle plus the same 1500.
    EXPECT_DOUBLE_EQ(ShimmerText::phaseAt(reference + 1500), 0.5);
    EXPECT_DOUBLE_EQ(ShimmerText::phaseAt(reference + 4500), 0.5);
    // Half a cycle in, the label shows a quarter to three quarters of the gradient.
    EXPECT_EQ(ShimmerText::colorAt(0, 0.5), blend(ShimmerText::gradientColors()[1], ShimmerText::gradientColors()[2], 0.25));
    ShimmerText idle(QStringLiteral("Working"), bodyFont(), false);
    idle.show();
    // Being shown is not enough; the label animates while it is both shown and active, and hiding
    // it stops it although it stays active.
    EXPECT_FALSE(idle.isAnimating());
    idle.setActive(true);
    EXPECT_TRUE(idle.isAnimating());
    // The clock is shared by all marks, so the stop checked below also needs that no other mark is
    // still ticking at this point.
    EXPECT_TRUE(FrameTicker::clockRunning());
    idle.hide();
    EXPECT_FALSE(idle.isAnimating());
    EXPECT_FALSE(FrameTicker::clockRunning()) << "with no mark ticking, the shared timer stops";
}

TEST(SessionMarks, StatusDotDrawings)
{
    // Paints onto a transparent square, so untouched pixels keep alpha 0 and two drawings can be
    // compared pixel by pixel.
    const auto draw = [](SessionStatus status, int size = 7) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        StatusDot::paint(p, QRectF(0, 0, size, size), status);
        return image;
    };
    // The exit code does not change the drawing, and idle looks the same as done.
    EXPECT_EQ(draw(SessionStatus::failed(1)), draw(SessionStatus::failed(137)));
    EXPECT_EQ(draw(SessionStatus::idle()), draw(SessionStatus::done()));
    EXPECT_NE(draw(SessionStatus::ready()), draw(SessionStatus::working()));
    // Drawn at twice the usual 7 so that dot, gap and ring fall on separate pixels of the middle
    // column: y 7, 3 and 0. QColor::rgb() leaves out alpha, which is why the gap is checked
    // through alpha instead.
    const QImage waiting = draw(SessionStatus::waiting(), 14);
    EXPECT_EQ(waiting.pixelColor(7, 7).rgb(), amber().rgb()) << "the centre dot";
    EXPECT_EQ(waiting.pixelColor(7, 3).alpha(), 0) << "between ring and dot";
    EXPECT_EQ(waiting.pixelColor(7, 0).rgb(), amber().rgb()) << "the ring's outer edge on the square";
    for (const SessionStatus &s : {SessionStatus::ready(), SessionStatus::waiting(), SessionStatus::failed(2)})
        EXPECT_EQ(StatusDot(s, 7).size(), QSize(7, 7));
}
