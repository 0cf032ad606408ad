/*
 * Exercises the notes sheet against a small HTTP server on loopback and against an address that
 * does not load. The server records each path asked for, while a callback given to the sheet
 * records the links it hands over, so a click can be traced to one or the other. Loading and
 * clicks finish in the event loop, so the tests wait on the sheet's state or on those records
 * before they check anything.
 */
#include "app/base/L10n.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/views/diagnostics/WhatsNewSheet.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::waitUntil;

namespace {

// A loopback site serving one notes page, with a link of its own origin and one elsewhere.
class NotesSite : public QObject {
public:
    NotesSite()
    {
        // No port is given, so the system picks a free one and notes() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained until
            // it gives null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // A request line such as "GET /a HTTP/1.1" splits at its spaces, which leaves
                    // the path at index 1.
                    paths << QString::fromLatin1(request.split(' ').value(1));
                    const QByteArray body =
                        "<html><body style='background:#0b0c0e;color:#eee;font:16px sans-serif'>"
                        "<h1>Kavrit 1.4.2</h1><p>Panes keep their size.</p>"
                        "<a id='more' href='/releases/1.4.2/more.html'>More</a> "
                        "<a id='away' href='http://localhost:9/elsewhere'>Elsewhere</a></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closing waits until the written bytes have gone out, so the body is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl notes() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/releases/1.4.2/index.html").arg(m_server.serverPort())); }

    QStringList paths;

private:
    QTcpServer m_server;
};

// Clicks the link inside the page, so the navigation takes the same way as a user's click. The
// call returns before the script has run, and callers have to wait for the effect.
void click(BrowserEnginePage *page, const char *id)
{
    page->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)), false,
                        [](const QVariant &) {});
}

} // namespace

TEST(WhatsNewSheet, FollowsOnlyItsOwnOrigin)
{
    WhatsNewSheet sheet({"1.4.2", QUrl("https://kavrit.app/releases/1.4.2/index.html")});
    EXPECT_TRUE(sheet.follows(QUrl("https://kavrit.app/releases/1.4.2/more.html")));
    // These differ from the sheet's address in scheme, port or host. The fourth begins with the
    // sheet's own host name, which a comparison by prefix would let through.
    for (const char *elsewhere : {"http://kavrit.app/releases/", "https://kavrit.app:8443/", "https://evil.example/",
                                  "https://kavrit.app.evil.example/", "file:///etc/passwd"})
        EXPECT_FALSE(sheet.follows(QUrl(QString::fromLatin1(elsewhere)))) << elsewhere;
}

TEST(WhatsNewSheet, ShowsTheNotesAndSendsOtherLinksToTheBrowser)
{
    NotesSite site;
    QList<QUrl> opened;
    WhatsNewSheet sheet({"1.4.2", site.notes()}, nullptr, [&](const QUrl &url) { opened << url; });
    QSignalSpy seen(&sheet, &WhatsNewSheet::seen);
    sheet.show();
    ASSERT_TRUE(sheet.webPage());
    EXPECT_EQ(sheet.state(), WhatsNewSheet::LoadState::loading);
    ASSERT_TRUE(waitUntil([&] { return sheet.state() == WhatsNewSheet::LoadState::ready; }));
    EXPECT_TRUE(sheet.webPage()->view()->isVisible());
    // The page paints on screen: the notes' light heading shows above the footer.
    QImage shot;
    // Samples every second pixel of every second row and skips the bottom 60 rows, so a light
    // footer cannot pass for the page. The heading's #eee has a grey of 238, above the limit of
    // 200, and the page's background one of about 11. An empty grab has no rows to sample and is
    // simply tried again.
    EXPECT_TRUE(waitUntil([&] {
        shot = sheet.screen()->grabWindow(sheet.winId()).toImage();
        for (int y = 0; y < shot.height() - 60; y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                if (qGray(shot.pixel(x, y)) > 200)
                    return true;
        return false;
    }));
    shot.save(test::screenshotPath(QStringLiteral("whatsnew-sheet.png")));

    click(sheet.webPage(), "away");
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://localhost:9/elsewhere")});
    // Handing the link over leaves the sheet on its notes.
    EXPECT_EQ(sheet.webPage()->url(), site.notes());

    click(sheet.webPage(), "more");
    // The state is still ready from the first page, so the server's record is what proves that the
    // second page was requested.
    ASSERT_TRUE(waitUntil([&] { return site.paths.contains(QStringLiteral("/releases/1.4.2/more.html")); }));
    ASSERT_TRUE(waitUntil([&] { return sheet.state() == WhatsNewSheet::LoadState::ready; }));
    EXPECT_EQ(opened.size(), 1);

    // Return is "Let's go"; the sheet counts as seen once, however it closes.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The sheet is already closed here; a second close must not emit seen again.
    sheet.reject();
    EXPECT_EQ(seen.size(), 1);
}

TEST(WhatsNewSheet, AFailedLoadShowsTheFailureTexts)
{
    WhatsNewSheet sheet({"1.4.2", QUrl("http://127.0.0.1:9/releases/1.4.2/index.html")});
    QSignalSpy seen(&sheet, &WhatsNewSheet::seen);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.state() == WhatsNewSheet::LoadState::failed; }));
    auto *failed = sheet.findChild<QWidget *>(QStringLiteral("whatsNewFailed"));
    ASSERT_TRUE(failed && failed->isVisible());
    QStringList texts;
    for (QLabel *l : failed->findChildren<QLabel *>())
        texts << l->text();
    // The whole list is compared, so an extra, missing or reordered label fails as well.
    EXPECT_EQ(texts, (QStringList{"v1.4.2", L("whatsnew.updated"), L("whatsnew.loadFailed")}));
    sheet.grab().save(test::screenshotPath(QStringLiteral("whatsnew-failed.png")));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(seen.size(), 1);
}
