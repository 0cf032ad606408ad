#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace kavrit {

// What the store needs of a browser surface's web view. The browser surface implements it
// over its web engine page; the view itself belongs to the surface's widget tree.
class BrowserWebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void stopLoading() = 0;
    // Drops the object that decides on navigation requests, so a blanked view asks no one.
    virtual void clearNavigationDelegate() = 0;
    virtual void loadHtml(const QString &html, const QUrl &baseUrl) = 0;
};

// The web view of each browser surface, keyed by the surface's id, kept across the moves of
// a surface between a tab and a pane so its page survives.
class BrowserWebStore : public QObject {
    Q_OBJECT
public:
    static BrowserWebStore &shared();

    BrowserWebView *view(const QUuid &surfaceID) const { return m_views.value(surfaceID); }
    bool contains(const QUuid &surfaceID) const { return m_views.contains(surfaceID); }
    void setView(const QUuid &surfaceID, BrowserWebView *view);

    // Takes the surface's view out of the store, stops it, cuts its navigation delegate and
    // loads an empty page, so a closed surface keeps no page alive. False when there was none.
    bool retire(const QUuid &surfaceID);

private:
    BrowserWebStore() = default;

    QHash<QUuid, QPointer<BrowserWebView>> m_views;
};

} // namespace kavrit
