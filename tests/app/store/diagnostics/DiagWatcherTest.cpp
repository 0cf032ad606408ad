#include "app/store/diagnostics/DiagWatcher.h"

#include "app/platform/UserRuntimeDir.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Stand-ins for the pane classes, found by name as the real ones are.
class FakeContainer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class FakeTerminal : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// These must equal the names moc records for the classes above. Without Q_OBJECT a class would
// report the name of its base, QWidget, and not be found.
const PaneProbe::Classes kFakes{"FakeContainer", "FakeTerminal"};

// A window holding containers at the given rectangles, each with one terminal filling it.
struct Panes {
    // Owns the whole widget tree; the pointers in containers are borrowed and end with it.
    QWidget window;
    QList<FakeContainer *> containers;

    explicit Panes(const QList<QRect> &rects)
    {
        window.resize(1200, 800);
        // A level between window and containers, which lets a test hide the parent without hiding
        // the window.
        auto *workspace = new QWidget(&window);
        workspace->setGeometry(0, 0, 1200, 800);
        for (const QRect &r : rects) {
            auto *c = new FakeContainer(workspace);
            c->setGeometry(r);
            (new FakeTerminal(c))->setGeometry(0, 0, r.width(), r.height());
            containers << c;
        }
        // Shown last, because widgets created before this call become visible with the window,
        // while later ones stay hidden until shown themselves.
        window.show();
    }
    bool violated()
    {
        std::vector<PaneProbe::Container> found;
        PaneProbe::visibleContainers(&window, kFakes, found);
        return PaneProbe::violated(found, kFakes);
    }
};

QString logPath()
{
    return platform::UserRuntimeDir::filePath(QStringLiteral("kavrit-diag.log"));
}

} // namespace

TEST(PaneProbe, OverlapsBeyondASeamAndTerminalsThatDoNotFill)
{
    EXPECT_FALSE(PaneProbe::overlaps(QRectF(0, 0, 100, 100), QRectF(99, 0, 100, 100))); // a 1.0 seam
    // Here 1.5 points are shared both across and down. Both directions have to exceed the seam, so
    // the next case, 50 across but half a point down, is no overlap.
    EXPECT_TRUE(PaneProbe::overlaps(QRectF(0, 0, 100, 100), QRectF(98.5, 98.5, 100, 100)));
    EXPECT_FALSE(PaneProbe::overlaps(QRectF(0, 0, 100, 100), QRectF(50, 99.5, 100, 100))); // wide, not high

    Panes healthy({QRect(0, 0, 600, 800), QRect(600, 0, 600, 800)});
    std::vector<PaneProbe::Container> found;
    PaneProbe::visibleContainers(&healthy.window, kFakes, found);
    ASSERT_EQ(found.size(), 2u);
    // The second entry is the container at x = 0: the later sibling is met first.
    EXPECT_EQ(found[1].inWindow, QRectF(0, 0, 600, 800));
    EXPECT_FALSE(healthy.violated());

    Panes seam({QRect(0, 0, 601, 800), QRect(600, 0, 600, 800)});
    for (FakeContainer *c : seam.containers)
        c->findChild<FakeTerminal *>()->resize(c->size());
    EXPECT_FALSE(seam.violated());
    // From 0 to 602 against a start at 600 shares two points over the full height, one more than a
    // seam.
    Panes overlapping({QRect(0, 0, 602, 800), QRect(600, 0, 600, 800)});
    EXPECT_TRUE(overlapping.violated());

    Panes narrow({QRect(0, 0, 600, 800)});
    // With a single container nothing can overlap, so the one missing point of width is what trips
    // the check.
    narrow.containers[0]->findChild<FakeTerminal *>()->resize(599, 800);
    EXPECT_TRUE(narrow.violated());

    Panes two({QRect(0, 0, 600, 800)});
    // Added after the window was shown, so this terminal is itself hidden, and it still counts as
    // a second one.
    new FakeTerminal(two.containers[0]);
    EXPECT_TRUE(two.violated());

    // A hidden container is never looked at, nor anything inside a hidden widget.
    Panes hidden({QRect(0, 0, 600, 800), QRect(300, 0, 600, 800)});
    hidden.containers[1]->hide();
    EXPECT_FALSE(hidden.violated());
    hidden.containers[1]->show();
    hidden.containers[1]->parentWidget()->hide();
    // The list still holds the two entries from the first window, so finding it empty also shows
    // that the call clears its output.
    PaneProbe::visibleContainers(&hidden.window, kFakes, found);
    EXPECT_TRUE(found.empty());
}

TEST(PaneProbe, TheDumpNamesContainersChildrenAndAtMostEightAncestors)
{
    QWidget window;
    QWidget *parent = &window;
    // Ten nested widgets plus the window give the container eleven ancestors, more than the eight
    // the dump may list.
    for (int i = 0; i < 10; ++i)
        parent = new QWidget(parent);
    auto *c = new FakeContainer(parent);
    c->setGeometry(0, 0, 320, 200);
    (new FakeTerminal(c))->setGeometry(0, 0, 320, 199);
    window.show();
    std::vector<PaneProbe::Container> found;
    PaneProbe::visibleContainers(&window, kFakes, found);
    ASSERT_EQ(found.size(), 1u);
    // The time is passed in as text, which lets the heading be compared exactly.
    const QStringList lines = PaneProbe::describe(found, QStringLiteral("2025-01-31 14:05:09 +0000"));
    // Heading, container, its one child and eight ancestors make 11 lines, so index 10 is the
    // last.
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + 8);
    EXPECT_EQ(lines[0], QStringLiteral("--- VIOLATION 2025-01-31 14:05:09 +0000 : 1 conteneurs ---"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^container 0x[0-9a-f]{16} inWindow=\\(0\\.0, 0\\.0, 320\\.0, 200\\.0\\) "
                                                  "masksToBounds=Optional\\(true\\)$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("  sub FakeTerminal frame=(0.0, 0.0, 320.0, 199.0)"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  up1 QWidget frame=")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" hidden=false alpha=1.0")));
    EXPECT_TRUE(lines[10].startsWith(QStringLiteral("  up8 ")));
}

TEST(DiagWatcher, ALastingViolationIsWrittenOnceAndAChangedOneAgain)
{
    test::TempHome home;
    // The watch remembers what it last wrote, and scan() returns true only when it wrote again;
    // the same object must therefore serve all the scans.
    DiagWatcher::Watch watch(kFakes);
    Panes panes({QRect(0, 0, 600, 800), QRect(590, 0, 600, 800)});
    EXPECT_TRUE(watch.scan(&panes.window));
    EXPECT_FALSE(watch.scan(&panes.window));
    EXPECT_FALSE(watch.scan(&panes.window));
    panes.containers[1]->move(580, 0);
    EXPECT_TRUE(watch.scan(&panes.window));
    // Mended, then broken the same way again: written again.
    panes.containers[1]->move(600, 0);
    // At 600 the containers merely touch. This clean scan makes the watch forget, or the return to
    // 580 would look like the violation already written.
    EXPECT_FALSE(watch.scan(&panes.window));
    panes.containers[1]->move(580, 0);
    EXPECT_TRUE(watch.scan(&panes.window));
    // One heading each for 590, 580 and 580 again.
    EXPECT_EQ(test::readFile(logPath()).count("--- VIOLATION "), 3);
}

TEST(DiagWatcher, TheLogRefusesAPlantedLinkAndStopsAtItsCap)
{
    test::TempHome home;
    const QString target = home.path("elsewhere.txt");
    ASSERT_TRUE(test::writeFile(target, "keep\n"));
    // With an empty path the refusals below would prove nothing.
    ASSERT_FALSE(logPath().isEmpty());
    ASSERT_TRUE(QFile::link(target, logPath()));
    EXPECT_FALSE(DiagWatcher::appendToLog("line\n"));
    EXPECT_EQ(test::readFile(target), QByteArray("keep\n"));
    // The link is refused but left where it is, neither followed nor replaced.
    EXPECT_TRUE(QFileInfo(logPath()).isSymLink());

    QFile::remove(logPath());
    // Ten bytes short of the cap: the next line is exactly ten bytes and fills it, and the two
    // bytes after that are refused whole.
    ASSERT_TRUE(test::writeFile(logPath(), QByteArray(DiagWatcher::kMaxLogBytes - 10, 'x')));
    EXPECT_TRUE(DiagWatcher::appendToLog("123456789\n"));
    EXPECT_FALSE(DiagWatcher::appendToLog("1\n"));
    EXPECT_EQ(QFileInfo(logPath()).size(), DiagWatcher::kMaxLogBytes);
}

TEST(DiagWatcher, StartsOnlyForExactlyOne)
{
    test::TempHome home;
    // Running is a process-wide state, so the values that must not start the watcher are tried
    // before the one that does.
    for (const char *value : {"true", "yes", "0", ""}) {
        test::ScopedEnv diag("ZQ_DIAG", value);
        DiagWatcher::start();
        EXPECT_FALSE(DiagWatcher::isRunning()) << value;
    }
    EXPECT_FALSE(QFileInfo::exists(logPath()));
    test::ScopedEnv diag("ZQ_DIAG", "1");
    DiagWatcher::start();
    // A second start while running must not write a second heading.
    DiagWatcher::start();
    EXPECT_TRUE(DiagWatcher::isRunning());
    EXPECT_EQ(test::readFile(logPath()).count("=== DiagWatcher démarré "), 1);
}

#include "DiagWatcherTest.moc"
