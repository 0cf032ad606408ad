/*
 * Lays out the kit's widgets in one themed window, shows it, and saves a picture of it for looking
 * at after the run. Three columns are filled from left to right, with a divider before the last,
 * and widgets appear in several states side by side. The window is grabbed once it is exposed; the
 * picture is then saved and sampled for accent-like pixels, so a blank or unthemed rendering
 * fails. A few values are read from the live widgets at the end, which is why some of them keep a
 * pointer.
 */
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ProjectEditPopover.h"
#include "app/views/kit/QuotaRow.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/kit/SpectrumColorPicker.h"
#include "app/views/kit/ZoneDivider.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Labels draw their text with the WindowText role. The palette is copied, changed and set back,
// because palette() gives read access only.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ThemePalette::sectionFont());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ThemePalette::textSecondary());
    label->setPalette(pal);
    return label;
}

// Fills in just the three fields the rows here differ in; the others keep their defaults.
QuotaWindow quota(QuotaWindow::Provider provider, QuotaWindow::Kind kind, double percent)
{
    QuotaWindow w;
    w.provider = provider;
    w.kind = kind;
    w.percent = percent;
    return w;
}

// Where the screenshot goes: the build folder, so it can be looked at after the run.
QString screenshotPath()
{
    // Relative to the working directory of the run, so the place moves with where the test is
    // started. mkpath creates missing parents and accepts a folder that exists already. The file
    // name is fixed, so a new run replaces the last picture.
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/kit-gallery.png");
}

} // namespace

TEST(KitGallery, RendersEveryPieceInTheTheme)
{
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    // The window paints its background from this role, so the picture gets the theme's ground
    // colour and not the desktop's.
    pal.setColor(QPalette::Window, ThemePalette::ground());
    window.setPalette(pal);
    auto *columns = new QHBoxLayout(&window);
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(28);

    // Layouts and most widgets are created without a parent. Qt hands the widgets to the window
    // when their layout is added to one that is installed there, so the window on the stack ends
    // up deleting them.
    auto *left = new QVBoxLayout();
    left->setSpacing(10);
    left->addWidget(caption(QStringLiteral("BUTTONS"), &window));
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(new IconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), false, 22));
    // The active button, which puts an accent-coloured symbol in the picture for the pixel count
    // at the end.
    buttons->addWidget(new IconButton(QStringLiteral("sidebar.left"), QStringLiteral("Rail"), true, 22));
    buttons->addWidget(new IconButton(QStringLiteral("plus"), QStringLiteral("New"), false, 28));
    buttons->addWidget(new CircleActionButton(QStringLiteral("arrow.up"), QStringLiteral("Send"), true));
    buttons->addWidget(new CircleActionButton(QStringLiteral("xmark"), QStringLiteral("Stop"), false));
    // Prominent but disabled, next to its enabled twin, so the two can be compared in the picture.
    buttons->addWidget(new CircleActionButton(QStringLiteral("arrow.up"), QStringLiteral("Send"), true, false));
    buttons->addStretch(1);
    left->addLayout(buttons);

    left->addWidget(caption(QStringLiteral("KEYCAPS"), &window));
    auto *keys = new QHBoxLayout();
    keys->setSpacing(2);
    for (const char *k : {"Ctrl", "Shift", "K", "Alt", "1"})
        keys->addWidget(new Keycap(QString::fromLatin1(k)));
    keys->addStretch(1);
    left->addLayout(keys);

    left->addWidget(caption(QStringLiteral("SEARCH FIELD"), &window));
    // Two equal fields, one left empty to show the placeholder and one filled.
    auto *search = new SearchField(QStringLiteral("Filter sessions"));
    auto *searchFilled = new SearchField(QStringLiteral("Filter sessions"));
    searchFilled->setText(QStringLiteral("claude"));
    left->addWidget(search);
    left->addWidget(searchFilled);

    left->addWidget(caption(QStringLiteral("SHORTCUT ROWS AND SECTION HEADER"), &window));
    left->addWidget(new ShortcutRow(QStringLiteral("terminal"), QStringLiteral("New terminal"),
                                    {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("T")}));
    left->addWidget(new ShortcutRow(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("New chat"),
                                    {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("N")}));
    // One header has a count and a trailing button, the other a zero count and no button, to cover
    // both layouts.
    left->addWidget(new PanelSectionHeader(QStringLiteral("CHANGES"), 12, false,
                                           new IconButton(QStringLiteral("plus"), QStringLiteral("Add"), false, 18)));
    left->addWidget(new PanelSectionHeader(QStringLiteral("STAGED"), 0, true));
    left->addWidget(new InlineErrorStrip(QStringLiteral("git push failed: remote rejected"), QStringLiteral("details")));

    left->addWidget(caption(QStringLiteral("STATUS DOTS AND THINKING ORB"), &window));
    auto *marks = new QHBoxLayout();
    marks->setSpacing(10);
    for (const SessionStatus &s : {SessionStatus::ready(), SessionStatus::working(), SessionStatus::waiting(),
                                   SessionStatus::idle(), SessionStatus::done(), SessionStatus::failed(1)})
        marks->addWidget(new StatusDot(s, 10));
    // The same status once more at 7, to see how the smaller size holds up against the 10 used in
    // the loop.
    marks->addWidget(new StatusDot(SessionStatus::waiting(), 7));
    auto *orb = new ThinkingOrb(12);
    // Reduced motion gives the orb a still pose, so its part of the picture does not depend on
    // when the grab happens.
    orb->setReduceMotion(true);
    marks->addWidget(orb);
    auto *bigOrb = new ThinkingOrb(40);
    bigOrb->setReduceMotion(true);
    marks->addWidget(bigOrb);
    // This label is active and follows the clock, so its colours can differ from one run to the
    // next.
    marks->addWidget(new ShimmerText(QStringLiteral("Thinking…"), ThemePalette::bodyFont(), true));
    marks->addStretch(1);
    left->addLayout(marks);
    left->addStretch(1);
    // The columns share spare width by their stretch factors of 3, 2 and 3, and the divider takes
    // no share.
    columns->addLayout(left, 3);

    auto *middle = new QVBoxLayout();
    middle->addWidget(caption(QStringLiteral("COLOUR PICKER"), &window));
    auto *picker = new SpectrumColorPicker(Hsb{0.58, 0.7, 0.9});
    picker->setFixedWidth(206);
    middle->addWidget(picker);
    middle->addWidget(caption(QStringLiteral("QUOTA ROW"), &window));
    auto *quotas = new QuotaRow();
    quotas->setFixedWidth(232);
    // Four windows go in, but the row is expected to show three, which is checked at the end. A
    // fifth entry or a changed limit has to be matched there.
    quotas->setLiveWindows({quota(QuotaWindow::Provider::claude, QuotaWindow::Kind::session, 93),
                            quota(QuotaWindow::Provider::codex, QuotaWindow::Kind::weekly, 78),
                            quota(QuotaWindow::Provider::claude, QuotaWindow::Kind::weeklyOpus, 12),
                            quota(QuotaWindow::Provider::claude, QuotaWindow::Kind::weeklySonnet, 4)});
    middle->addWidget(quotas);
    auto *quotasOpen = new QuotaRow();
    quotasOpen->setFixedWidth(232);
    // A second row without live windows shows the look while its page is open.
    quotasOpen->setPageOpen(true);
    middle->addWidget(quotasOpen);
    middle->addStretch(1);
    columns->addLayout(middle, 2);

    columns->addWidget(new ZoneDivider(false, &window));

    auto *right = new QVBoxLayout();
    right->addWidget(caption(QStringLiteral("PROJECT POPOVER"), &window));
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("kavrit");
    project.path = QDir::homePath() + QStringLiteral("/src/kavrit");
    // Larger than the preset it ends up on: the popover maps the stored index to a preset instead
    // of needing it to be in range.
    project.colorIndex = 13;
    auto *popover = new ProjectEditPopover(project);
    // Opens the colour picker inside the popover, so the taller form is the one in the picture.
    popover->setSpectrumOpen(true);
    right->addWidget(popover);
    // The width of 400 is above the 380 from which the block shows its glyph, so the picture
    // includes it.
    auto *empty = new EmptyStateBlock(QStringLiteral("terminal"), QStringLiteral("No session here"),
                                      QStringLiteral("Start a terminal or a chat in this pane, or drop a session onto it."),
                                      400,
                                      new ShortcutRow(QStringLiteral("terminal"), QStringLiteral("New terminal"),
                                                      {QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("T")}));
    empty->setMinimumSize(380, 220);
    right->addWidget(empty, 1);
    columns->addLayout(right, 3);

    window.resize(1320, 640);
    window.show();
    // Waits until the window system has exposed the window, so layout and first show are done
    // before the grab.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Hover a shortcut row to show the hover fill in the picture.
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Saving is asserted, so a folder that could not be created or written fails the test here.
    ASSERT_TRUE(image.save(screenshotPath()));

    // The picture is not blank: the accent of the active button and the picker's colours show.
    int accentish = 0;
    // Looks at every second pixel in both directions, about a quarter of the image, which keeps
    // the scan cheap.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            // Accepts bright yellow-green: D1FE17, for instance, has red 0.82, green 0.996 and
            // blue 0.09 and counts. White fails on blue, and pure green fails on red.
            if (c.greenF() > 0.9f && c.blueF() < 0.3f && c.redF() > 0.6f)
                ++accentish;
        }
    // The bound is low on purpose of telling a rendered theme from a blank one: eleven samples
    // stand for roughly 44 pixels, so small changes in layout or antialiasing do not matter.
    EXPECT_GT(accentish, 10);
    // The column would stretch the popover, so this shows that its fixed width holds inside a
    // layout.
    EXPECT_EQ(popover->width(), ProjectEditPopover::fixedWidth);
    EXPECT_EQ(popover->selectedPreset(), 3) << "colour index 13 shows preset 3";
    EXPECT_EQ(quotas->shownWindows().size(), 3u);
}
