/*
 * Checks how listening servers are divided among projects, and how the strip and the page follow a
 * monitor, a context and clicks. A test hands the monitor a list to scan and a probe that accepts
 * every port; a refresh carries the list into servers(), and the widgets show it by the context's
 * projects. Changes reach them from the monitor, by a rescan or a stop, and from the context, by
 * changed(), which a test emits itself after editing the fields. A rescan has to be awaited before
 * its result is checked, while a stop is expected to show at once.
 */
#include "app/services/servers/ServerMonitor.h"
#include "app/services/chrome/Theme.h"
#include "app/views/window/panes/PaneControls.h"
#include "app/services/servers/ServersContext.h"
#include "app/views/servers/ServersStrip.h"
#include "app/views/servers/ServersView.h"
#include "core/servers/ServerGroups.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QTcpServer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

LocalServer server(qint32 pid, int port, std::optional<QString> cwd, std::optional<QString> command = QStringLiteral("npx vite"))
{
    // The folder comes before the command in this helper's parameters but after it in LocalServer.
    // Both are optional strings, so a swap would still compile.
    return LocalServer{pid, port, QStringLiteral("node"), command, cwd};
}

// The fields are set directly and tell no one; only toggleServersPage() emits changed() by itself.
class FakeContext final : public ServersContext {
public:
    QList<ProjectEntry> list;
    std::optional<QUuid> selected;
    bool page = false;
    QList<ProjectEntry> projects() const override { return list; }
    std::optional<QUuid> selectedProject() const override { return selected; }
    bool isServersPageShown() const override { return page; }
    void toggleServersPage() override
    {
        // Flipped before the signal, so that whoever reads isServersPageShown() in answer to it
        // gets the new value.
        page = !page;
        emit changed();
    }
};

TEST(ServerGroupsTest, ChipsAndGroups)
{
    // /w/app/web lies inside /w/app, so a server in /w/app/web/src fits both and has to go to the
    // deeper one. /w/appx shares only its first letters with /w/app and belongs to neither.
    const QStringList paths{"/w/app", "/w/app/web", "/w/other"};
    const QList<LocalServer> all{
        server(1, 3000, "/w/app/api"), server(2, 5173, "/w/app/web/src"), server(3, 8000, "/w/appx"),
        server(4, 8001, std::nullopt), server(5, 37777, "/w/app", "node ~/.claude/plugins/x"),
        server(6, 9000, "/w/other"),
    };
    QList<int> ports;
    for (const LocalServer &s : ServerGroups::visible(all, paths, QStringLiteral("/w/app")))
        ports << s.port;
    EXPECT_EQ(ports, (QList<int>{3000}));   // not the nested project's, not the tool, not /w/appx
    EXPECT_TRUE(ServerGroups::visible(all, paths, std::nullopt).isEmpty());

    const QUuid app = QUuid::createUuid(), web = QUuid::createUuid(), other = QUuid::createUuid(), idle = QUuid::createUuid();
    const auto groups = ServerGroups::groups(
        all, {{other, "/w/other"}, {idle, "/w/none"}, {app, "/w/app"}, {web, "/w/app/web"}});
    using K = ServerGroups::Group::Kind;
    // 9000 goes to other, 3000 to app, 5173 to web, 8000 and 8001 outside, and 37777 to the tools
    // although its folder is /w/app. The idle project has no server and so no group; the rest keep
    // the order they were given in.
    ASSERT_EQ(groups.size(), 5);
    EXPECT_EQ(groups[0].project, other);
    EXPECT_EQ(groups[1].project, app);
    EXPECT_EQ(groups[2].project, web);
    EXPECT_EQ(groups[3].kind, K::outside);
    EXPECT_EQ(groups[3].servers.size(), 2);
    EXPECT_EQ(groups[4].kind, K::tools);
    EXPECT_TRUE(ServerGroups::groups({}, {{app, "/w/app"}}).isEmpty());
}

class ServersViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = QUuid::createUuid();
        context.list = {{app, "app", "/w/app", QColor(90, 162, 255)}, {QUuid::createUuid(), "web", "/w/web", QColor(61, 220, 132)}};
        context.selected = app;
    }
    // A monitor over fixed listeners that all answer.
    std::unique_ptr<ServerMonitor> monitorOf(QList<LocalServer> listeners)
    {
        return monitorOf(std::make_shared<QList<LocalServer>>(std::move(listeners)));
    }
    // The same over listeners the test changes; refreshed and awaited.
    std::unique_ptr<ServerMonitor> monitorOf(std::shared_ptr<QList<LocalServer>> listeners)
    {
        ServerMonitor::Options options;
        // The closure shares ownership, so the list lives as long as the monitor needs it. Each
        // scan returns a copy: an append shows only after the next rescan.
        options.scan = [listeners] { return *listeners; };
        options.probe = [](int) { return true; };
        options.followApplication = false;
        auto monitor = std::make_unique<ServerMonitor>(options);
        rescan(*monitor, listeners->size());
        return monitor;
    }
    static void rescan(ServerMonitor &monitor, qsizetype expected)
    {
        monitor.refresh();
        // The expected count may already hold from the scan before, so the new scan must be over
        // too. A failed wait is recorded, but the test goes on.
        EXPECT_TRUE(waitUntil([&] { return !monitor.isScanning() && monitor.servers().size() == expected; }));
    }
    void shoot(QWidget &widget, const QString &name)
    {
        // As in the main window: the theme's palette on its dark ground.
        QPalette palette = ThemePalette::windowPalette();
        palette.setColor(QPalette::Window, ThemePalette::ground());
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.show();
        waitUntil([&] { return widget.isVisible(); });
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(screenshotPath(name)));
    }

    QUuid app;
    // Strips and pages are given this by reference; as a member it outlives those a test body
    // declares.
    FakeContext context;
};

TEST_F(ServersViewsTest, TheStripShowsTheSelectedProjectsServersAndCountsTheOthers)
{
    // The first two make the chips. The other three are the count: another project's, one without
    // a folder, and a tool, even though that runs in /w/app.
    const auto monitor = monitorOf({server(1, 5173, "/w/app"), server(2, 3000, "/w/app/src", "next dev"),
                                    server(3, 8080, "/w/web"), server(4, 9999, std::nullopt),
                                    server(5, 37777, "/w/app", "bun claude-mem worker")});
    QWidget window;
    window.resize(900, 40);
    // Declared after its parent, so it is destroyed first and the window never deletes an object
    // on the stack.
    ServersStrip strip(*monitor, context, &window);
    strip.resize(900, 34);
    ASSERT_EQ(strip.chips().size(), 2);
    // The window is not shown yet, so isVisible() would be false in any case; isHidden() tells
    // whether the strip itself was hidden.
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.moreButton()->count(), 3);
    EXPECT_EQ(strip.chips()[0]->toolTip(), u"Open http://localhost:5173 in your browser");
    shoot(window, QStringLiteral("servers-strip.png"));

    strip.moreButton()->clicked();
    EXPECT_TRUE(context.page);
    // A stop from the chip's menu takes it away at once.
    monitor->stop(strip.chips()[0]->server());
    EXPECT_EQ(strip.chips().size(), 1);

    context.list.removeFirst();   // the selected project has none any more: no bar at all
    // Editing the list notifies nobody, so the signal is sent by hand. The selection still holds
    // the removed project's id.
    emit context.changed();
    EXPECT_TRUE(strip.isHidden());
}

// Counts the paint events each widget gets.
class PaintLog : public QObject {
public:
    QHash<QObject *, int> paints;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        // False lets the event go on to its widget; true would swallow the paint being counted.
        return false;
    }
};

TEST_F(ServersViewsTest, TheStripRepaintsOnlyWhatItShowsDifferently)
{
    auto listeners = std::make_shared<QList<LocalServer>>(QList{server(1, 5173, "/w/app"), server(3, 8080, "/w/web")});
    const auto monitor = monitorOf(listeners);
    QWidget window;
    window.resize(900, 60);
    ServersStrip strip(*monitor, context, &window);
    strip.setGeometry(0, 0, 900, 34);
    QWidget marker(&window);
    // Below the strip, which ends at 34, so repainting the marker does not touch the strip's area.
    marker.setGeometry(0, 40, 10, 10);
    window.show();
    // An unexposed window gets no paint events, and windowHandle() is null until the native window
    // exists.
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    PaintLog log;
    qApp->installEventFilter(&log);
    // Every update the window owes is painted in one pass: once the marker has painted
    // again, whatever the strip was owed has painted too.
    const auto flushed = [&] {
        const int before = log.paints.value(&marker);
        marker.update();
        return waitUntil([&] { return log.paints.value(&marker) > before; });
    };
    // Uses up the paints owed from the first show, which would otherwise count against the checks
    // below.
    ASSERT_TRUE(flushed());
    ASSERT_EQ(strip.chips().size(), 1);
    ServerChip *chip = strip.chips()[0];
    EXPECT_EQ(strip.moreButton()->count(), 1);

    // The workspace and the monitor report, and the bar shows the same: nothing of it paints.
    log.paints.clear();
    emit context.changed();
    emit monitor->serversChanged();
    ASSERT_TRUE(flushed());
    // findChildren() returns the descendants but not the strip itself, so that is added.
    QList<QWidget *> bar = strip.findChildren<QWidget *>();
    bar.append(&strip);
    for (QWidget *widget : std::as_const(bar))
        EXPECT_EQ(log.paints.value(widget), 0) << widget->metaObject()->className();

    // A server elsewhere: the count shows it, the chip stays as it was.
    log.paints.clear();
    listeners->append(server(4, 9999, std::nullopt));
    rescan(*monitor, 3);
    ASSERT_TRUE(flushed());
    // Compares pointers: the chip must be the same object, not an equal one built anew.
    EXPECT_EQ(strip.chips(), QList<ServerChip *>{chip});
    EXPECT_EQ(strip.moreButton()->count(), 2);
    EXPECT_GT(log.paints.value(strip.moreButton()), 0);
    EXPECT_EQ(log.paints.value(chip), 0);

    // One more in the project: a chip for it, within the scan that found it.
    listeners->append(server(5, 3000, "/w/app/src", "next dev"));
    rescan(*monitor, 4);
    EXPECT_EQ(strip.chips().size(), 2);
    qApp->removeEventFilter(&log);
}

TEST_F(ServersViewsTest, ThePageGroupsByProjectAndAsksBeforeStopping)
{
    const auto monitor = monitorOf({server(1, 5173, "/w/app"), server(2, 3000, "/w/app/src", "next dev --turbo"),
                                    server(3, 8080, "/w/web"), server(4, 9999, std::nullopt, std::nullopt),
                                    server(5, 37777, "/w/app", "bun ~/.claude/plugins/claude-mem/worker.js")});
    ServersView page(*monitor, context, nullptr);
    page.resize(760, 720);
    EXPECT_EQ(page.groupTitles(), (QStringList{"app", "web", "Outside your projects", "Background tools"}));
    EXPECT_FALSE(page.showsEmptyState());
    ASSERT_TRUE(page.row(QStringLiteral("1:5173")));
    shoot(page, QStringLiteral("servers-page.png"));

    ServerRow *row = page.row(QStringLiteral("1:5173"));
    row->confirmStop();
    ASSERT_TRUE(row->stopQuestion());
    EXPECT_TRUE(row->stopQuestion()->isVisible());
    EXPECT_TRUE(row->stopQuestion()->grab().save(screenshotPath(QStringLiteral("servers-stop-popover.png"))));
    row->stopQuestion()->keepRow()->clicked();
    EXPECT_EQ(monitor->servers().size(), 5);
    row->confirmStop();
    row->stopQuestion()->stopRow()->clicked();
    // No wait here: the stop must have taken the server out, from 5 to 4, by the time the click
    // returns.
    EXPECT_EQ(monitor->servers().size(), 4);
    EXPECT_FALSE(page.row(QStringLiteral("1:5173")));

    // Hidden behind another page, it follows the servers again when it shows.
    auto listeners = std::make_shared<QList<LocalServer>>(QList{server(6, 4000, "/w/web")});
    const auto later = monitorOf(listeners);
    ServersView behind(*later, context, nullptr);
    behind.show();
    ASSERT_TRUE(behind.row(QStringLiteral("6:4000")));
    behind.hide();
    listeners->append(server(7, 4001, "/w/web"));
    rescan(*later, 2);
    // The monitor already has both servers, as rescan waited for them; only the hidden page is
    // behind.
    EXPECT_FALSE(behind.row(QStringLiteral("7:4001")));
    behind.show();
    EXPECT_TRUE(behind.row(QStringLiteral("7:4001")));
    EXPECT_EQ(behind.groupTitles(), QStringList{"web"});

    // The type is spelled out because bare braces would fit both overloads of monitorOf.
    const auto none = monitorOf(QList<LocalServer>{});
    ServersView empty(*none, context, nullptr);
    // The context still lists two projects; without servers they give no groups.
    EXPECT_TRUE(empty.showsEmptyState());
    EXPECT_TRUE(empty.groupTitles().isEmpty());
}

} // namespace
} // namespace kavrit::test
