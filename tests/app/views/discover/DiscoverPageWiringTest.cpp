/*
 * Checks that the store's discover flag decides what the main window's central stack shows.
 * Setting it puts a Discover page in front, clearing it destroys that page, and setting it again
 * builds a new one on the default tab.
 */
#include "app/services/discover/DiscoverService.h"
#include "app/services/discover/NewsService.h"
#include "app/views/discover/DiscoverView.h"
#include "app/views/window/MainWindow.h"
#include "tests/support/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QStackedWidget>

namespace kavrit::test {
namespace {

class DiscoverPageWiring : public StoreTest {};

} // namespace

TEST_F(DiscoverPageWiring, TheRailEntryShowsTheDiscoverPageAfreshAtEachOpening)
{
    QNetworkAccessManager network;
    DiscoverService discover(network, QUrl("http://127.0.0.1:9"), env.dataDir() + "/discover-cache.json");
    NewsService news(network, QUrl("http://127.0.0.1:9"), QUrl("http://127.0.0.1:9"), {}, env.dataDir() + "/news-cache.json");
    auto store = makeStore(false);
    MainWindow window(store.get());
    window.setDiscoverSources({&discover, &news, nullptr, nullptr});
    window.show();

    store->setShowDiscover(true);
    QPointer<DiscoverView> page = qobject_cast<DiscoverView *>(window.centre()->currentWidget());
    ASSERT_TRUE(page);
    EXPECT_EQ(window.discoverPage(), page.data());
    // Leaves the default tab, so that the last check can tell a new page from the old one brought
    // back.
    page->setTab(DiscoverView::Tab::news);

    store->setShowDiscover(false);
    // Deferred deletes wait for the event loop; this carries them out now, and the QPointer turns
    // null once the page is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    store->setShowDiscover(true);
    auto *again = qobject_cast<DiscoverView *>(window.centre()->currentWidget());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->tab(), DiscoverView::Tab::ecosystem);
    store->prepareForTermination();
}

} // namespace kavrit::test
