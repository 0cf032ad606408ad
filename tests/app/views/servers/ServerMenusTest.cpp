// The dev servers' chips and rows driven as a user does, in a running main window, against a
// real HTTP server on loopback: a right click, the menu's "Stop server", the question.
#include "app/base/L10n.h"
#include "app/services/servers/ServerMonitor.h"
#include "app/views/servers/ServersStrip.h"
#include "app/views/servers/ServersView.h"
#include "app/views/window/MainWindow.h"
#include "app/views/window/panes/PaneControls.h"
#include "app/services/browser/LocalServerScanner.h"
#include "tests/support/ContextMenus.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreFixture.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <mutex>

namespace kavrit::test {
namespace {

class ServerMenus : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        ServerMonitor::Options options;
        // Only the test's own servers: the machine's other listeners are none of its business.
        options.scan = [this] {
            QList<LocalServer> mine = LocalServerScanner::scan();
            const std::lock_guard lock(pidsLock);
            mine.removeIf([&](const LocalServer &s) { return !pids.contains(s.pid); });
            return mine;
        };
        // Scans on the test's beat, whether or not the application counts as active.
        options.followApplication = false;
        options.rescanAfterStopMs = 100;
        monitor = std::make_unique<ServerMonitor>(options);
        QObject::connect(&beat, &QTimer::timeout, monitor.get(), &ServerMonitor::refresh);
        beat.start(200);
        WindowServices services;
        services.revozev = &ownServices.revozev;
        services.serverMonitor = monitor.get();
        window = std::make_unique<MainWindow>(store.get(), services);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        beat.stop();
        monitor.reset();
        for (QProcess *child : std::as_const(children)) {
            child->kill();
            child->waitForFinished();
            delete child;
        }
        StoreFixture::TearDown();
    }

    // `python3 -m http.server` in the project's folder, on a port of the system's choosing.
    QProcess *startServer()
    {
        auto *child = new QProcess;
        children.append(child);
        child->setWorkingDirectory(project.path);
        child->setProgram(python);
        child->setArguments({QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                             QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
        child->start();
        if (!waitUntil([&] { return child->canReadLine(); }))
            return nullptr;
        const std::lock_guard lock(pidsLock);
        pids.insert(qint32(child->processId()));
        return child;
    }

    ServerChip *chipOf(QProcess *child) const
    {
        if (!window->serversStrip())
            return nullptr;
        for (ServerChip *chip : window->serversStrip()->chips())
            if (chip->server().pid == child->processId() && chip->isVisible())
                return chip;
        return nullptr;
    }

    // The stop question on the screen.
    static StopServerPopover *shownQuestion()
    {
        StopServerPopover *found = nullptr;
        waitUntil([&] {
            found = qobject_cast<StopServerPopover *>(QApplication::activePopupWidget());
            return found && found->isVisible();
        });
        return found;
    }

    QString python;
    std::mutex pidsLock;
    QSet<qint32> pids;   // read by the scans' thread
    QTimer beat;
    QList<QProcess *> children;
    std::unique_ptr<ServerMonitor> monitor;
    std::unique_ptr<MainWindow> window;
};

// "Stop server" in a chip's menu asks as the servers page does: keeping it keeps the server
// and its chip, stopping it ends the server, and the program stays up throughout.
TEST_F(ServerMenus, StopServerFromAChipsMenuAsksAndStopsIt)
{
    QProcess *server = startServer();
    ASSERT_TRUE(server);
    ServerChip *chip = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chip = chipOf(server)) != nullptr; }));
    ASSERT_TRUE(window->grab().save(screenshotPath(QStringLiteral("servers-chip-window.png"))));

    ASSERT_TRUE(chooseFromMenu(chip, QPoint(20, chip->height() / 2), L("servers.stop")));
    StopServerPopover *question = shownQuestion();
    ASSERT_TRUE(question) << "stopped without a question";
    // The question is a window of its own: the screen shows it over the main window.
    QApplication::processEvents();
    ASSERT_TRUE(window->screen()->grabWindow(0).save(screenshotPath(QStringLiteral("servers-chip-question.png"))));
    clickThroughWindow(question->keepRow(), question->keepRow()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(server->state(), QProcess::Running);
    ASSERT_TRUE(waitUntil([&] { return (chip = chipOf(server)) != nullptr; }));

    ASSERT_TRUE(chooseFromMenu(chip, QPoint(20, chip->height() / 2), L("servers.stop")));
    question = shownQuestion();
    ASSERT_TRUE(question);
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(server->state(), QProcess::Running);

    ASSERT_TRUE(chooseFromMenu(chip, QPoint(20, chip->height() / 2), L("servers.stop")));
    question = shownQuestion();
    ASSERT_TRUE(question);
    QPointer<ServerChip> asked(chip);
    clickThroughWindow(question->stopRow(), question->stopRow()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return server->state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitUntil([&] { return !asked && !chipOf(server); }));
    EXPECT_TRUE(window->isVisible());
}

// A row of the servers page stopped from its menu and from its stop button: the row (and the
// question it holds) goes once the click is done, and the page goes on showing the rest.
TEST_F(ServerMenus, StopServerFromThePagesRows)
{
    QProcess *first = startServer();
    QProcess *second = startServer();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] { return monitor->servers().size() == 2; }));
    store->setShown(OverlayPage::servers, true);
    ServersView *page = nullptr;
    const auto rowOf = [&](QProcess *child) -> ServerRow * {
        if (!page)
            return nullptr;
        for (const LocalServer &s : monitor->servers())
            if (s.pid == child->processId())
                if (ServerRow *row = page->row(s.id()); row && row->isVisible())
                    return row;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return (page = window->serversPage()) && rowOf(first) && rowOf(second); }));

    ServerRow *row = rowOf(first);
    ASSERT_TRUE(chooseFromMenu(row, QPoint(40, row->height() / 2), L("servers.stop")));
    StopServerPopover *question = shownQuestion();
    ASSERT_TRUE(question);
    QPointer<ServerRow> gone(row);
    clickThroughWindow(question->stopRow(), question->stopRow()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return first->state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitUntil([&] { return !gone && !rowOf(first); }));

    row = rowOf(second);
    ASSERT_TRUE(row);
    // The stop button stands at the row's right end.
    clickThroughWindow(row, QPoint(row->width() - 14 - 12, row->height() / 2));
    question = shownQuestion();
    ASSERT_TRUE(question);
    gone = row;
    clickThroughWindow(question->stopRow(), question->stopRow()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return second->state() == QProcess::NotRunning; }));
    ASSERT_TRUE(waitUntil([&] { return !gone && page->showsEmptyState(); }));
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace kavrit::test
