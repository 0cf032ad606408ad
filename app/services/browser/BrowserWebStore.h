#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <functional>

namespace kavrit {

// The outcome of a function run in a page: a value (invalid when the function returned
// nothing), or the error it threw.
struct PageScriptResult {
    bool ok = false;
    QVariant value;
    bool undefinedValue = false;
    QString error;
};

// The web view of one browser surface as the store, the browser API and the surface view
// use it. The engine-backed one is BrowserEngineView; tests drive fakes.
class BrowserWebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    enum class World { page, isolated };

    virtual void stopLoading() = 0;
    // Drops the object that decides on navigation requests, so a blanked view asks no one.
    virtual void clearNavigationDelegate() = 0;
    virtual void loadHtml(const QString &html, const QUrl &baseUrl) = 0;

    virtual QUrl url() const { return {}; }
    virtual QString title() const { return {}; }
    virtual bool isLoading() const { return false; }
    virtual void load(const QUrl &) {}
    virtual void back() {}
    virtual void forward() {}
    virtual void reload() {}
    // Evaluates a script; the callback gets its value (invalid for undefined or on failure).
    virtual void evaluate(const QString &script, World world, std::function<void(const QVariant &)> done)
    {
        (void)script;
        (void)world;
        done(QVariant());
    }
    // Runs an async function body with named arguments in the isolated world and waits for
    // its promise.
    virtual void callAsync(const QString &body, const QJsonObject &arguments,
                           std::function<void(const PageScriptResult &)> done)
    {
        (void)body;
        (void)arguments;
        done({false, {}, false, QStringLiteral("no page")});
    }
    // A picture of the page at its current size, once it has drawn; else a null image and
    // why there is none.
    virtual void snapshot(std::function<void(const QImage &image, const QString &failure)> done)
    {
        done(QImage(), QStringLiteral("no page"));
    }
    // Calls `done` once the page has drawn a frame (a page no one shows is shown for it off
    // screen), with an empty text; else with why it did not.
    virtual void whenDrawn(std::function<void(const QString &failure)> done) { done(QString()); }
    // Posts a real left click at a point of the page's viewport. False when the view is not
    // on screen.
    virtual bool nativeClick(double x, double y)
    {
        (void)x;
        (void)y;
        return false;
    }
    virtual void openDevTools() {}

signals:
    void loadingChanged(bool loading);
    void loadFinished(bool ok, const QUrl &url, const QString &title);
    // The address changed without a load (an in-page route change).
    void routeChanged(const QUrl &url, const QString &title);
    // One captured console line: "<level>: <text>".
    void consoleMessage(const QString &line);
};

// Makes the web view of a surface when the store has none yet.
class BrowserWebViewFactory {
public:
    virtual ~BrowserWebViewFactory() = default;
    virtual BrowserWebView *make(const QUuid &surfaceID) = 0;
};

// The web view of each browser surface, keyed by the surface's id, kept across the moves of
// a surface between a tab and a pane so its page survives.
class BrowserWebStore : public QObject {
    Q_OBJECT
public:
    // Without a factory, webView() makes nothing and only views set from outside exist.
    explicit BrowserWebStore(BrowserWebViewFactory *factory = nullptr, QObject *parent = nullptr);
    ~BrowserWebStore() override;

    BrowserWebView *view(const QUuid &surfaceID) const { return m_views.value(surfaceID); }
    BrowserWebView *existingWebView(const QUuid &surfaceID) const { return view(surfaceID); }
    // The surface's view, made when it has none.
    BrowserWebView *webView(const QUuid &surfaceID);
    std::optional<QUuid> surfaceID(const BrowserWebView *view) const;
    bool contains(const QUuid &surfaceID) const { return m_views.contains(surfaceID); }
    void setView(const QUuid &surfaceID, BrowserWebView *view);
    void setFactory(BrowserWebViewFactory *factory) { m_factory = factory; }

    // Takes the surface's view out of the store, stops it, cuts its navigation delegate and
    // loads an empty page, so a closed surface keeps no page alive. False when there was none.
    bool retire(const QUuid &surfaceID);

signals:
    void viewAdded(const QUuid &surfaceID, kavrit::BrowserWebView *view);

private:
    BrowserWebViewFactory *m_factory = nullptr;
    QHash<QUuid, QPointer<BrowserWebView>> m_views;
};

} // namespace kavrit
