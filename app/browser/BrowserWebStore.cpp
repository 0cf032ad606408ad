/*
 * Maps surface ids to web views through guarded pointers, so a view destroyed elsewhere reads as
 * null here instead of dangling.
 */
#include "app/browser/BrowserWebStore.h"

namespace kavrit {

BrowserWebStore &BrowserWebStore::shared()
{
    static BrowserWebStore *instance = new BrowserWebStore;  // lives for the whole process
    return *instance;
}

void BrowserWebStore::setView(const QUuid &surfaceID, BrowserWebView *view)
{
    if (view)
        m_views.insert(surfaceID, view);
    else
        m_views.remove(surfaceID);
}

bool BrowserWebStore::retire(const QUuid &surfaceID)
{
    // The entry goes before the view is touched, so a second call returns false.
    const QPointer<BrowserWebView> view = m_views.take(surfaceID);
    if (!view)
        return false;
    view->stopLoading();
    view->clearNavigationDelegate();
    view->loadHtml(QString(), QUrl());
    return true;
}

} // namespace kavrit
