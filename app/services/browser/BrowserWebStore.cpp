/*
 * Maps surface ids to web views through guarded pointers, so a view destroyed elsewhere reads as
 * null. Views are made on first request or set from outside, and both ways announce them. Retiring
 * removes the entry before blanking the page.
 */
#include "app/services/browser/BrowserWebStore.h"

namespace kavrit {

BrowserWebStore::BrowserWebStore(BrowserWebViewFactory *factory, QObject *parent)
    : QObject(parent), m_factory(factory)
{
}

BrowserWebStore::~BrowserWebStore() = default;

BrowserWebView *BrowserWebStore::webView(const QUuid &surfaceID)
{
    if (BrowserWebView *existing = view(surfaceID))
        return existing;
    if (!m_factory)
        return nullptr;
    BrowserWebView *made = m_factory->make(surfaceID);
    if (made) {
        made->setParent(this);  // the views the store makes are its own
        setView(surfaceID, made);
    }
    return made;
}

std::optional<QUuid> BrowserWebStore::surfaceID(const BrowserWebView *view) const
{
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        if (it.value() == view)
            return it.key();
    }
    return std::nullopt;
}

// A null view only drops the entry: the old view is neither stopped nor deleted, and no signal is
// sent.
void BrowserWebStore::setView(const QUuid &surfaceID, BrowserWebView *view)
{
    if (view) {
        m_views.insert(surfaceID, view);
        emit viewAdded(surfaceID, view);
    } else {
        m_views.remove(surfaceID);
    }
}

bool BrowserWebStore::retire(const QUuid &surfaceID)
{
    const QPointer<BrowserWebView> view = m_views.take(surfaceID);
    if (!view)
        return false;
    view->stopLoading();
    view->clearNavigationDelegate();
    view->loadHtml(QString(), QUrl());
    // Only views parented to the store are deleted; one set from outside stays with its owner.
    if (view->parent() == this)
        view->deleteLater();
    return true;
}

} // namespace kavrit
