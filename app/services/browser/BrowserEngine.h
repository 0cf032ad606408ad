#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QObject;
class QWidget;

namespace kavrit {

// One page of the web engine with the widget that shows it. The engine lives in a module of
// its own (loaded by BrowserEngine::shared()), so nothing here names its types: a program
// that never shows a browser never loads the engine, its GL context or its driver.
class BrowserEnginePage {
public:
    virtual ~BrowserEnginePage() = default;

    virtual QWidget *view() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl) = 0;
    virtual void stop() = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual double zoomFactor() const = 0;
    virtual QColor backgroundColor() const = 0;
    virtual void setBackgroundColor(const QColor &colour) = 0;
    // A hidden page is told so (no frames, throttled timers), so it costs no CPU while no
    // one looks at it; scripts still run in it.
    virtual void setPageVisible(bool visible) = 0;
    virtual bool isPageVisible() const = 0;
    virtual void runJavaScript(const QString &script, bool isolatedWorld, std::function<void(const QVariant &)> done) = 0;
    virtual void openDevTools() = 0;
    // The view's scene rendered now, with the last frame the engine handed over: what a
    // widget grab of a view drawn in software would miss, since it paints the view's last
    // render. Null when the view has nothing to render into.
    virtual QImage picture() const = 0;
    // Calls `rendered` each time the view renders its scene (after a frame of the page came
    // in, or its size changed) until `context` goes. The view renders only while it is shown.
    virtual void onRender(QObject *context, std::function<void()> rendered) = 0;

    enum class ConsoleLevel { info, warning, error };
    // Set by the owner; called on the GUI thread.
    std::function<void()> onLoadStarted;
    std::function<void(bool ok)> onLoadFinished;
    std::function<void(const QUrl &url)> onUrlChanged;
    std::function<void(ConsoleLevel level, const QString &message, int line, const QString &source)> onConsole;
    // Asked before the page (or one of its frames) goes to another address; false refuses it.
    // Unset, every navigation goes ahead.
    std::function<bool(const QUrl &url, bool mainFrame)> onNavigationRequest;
};

// The engine: the one persistent profile with the page script, and the pages made on it.
class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    // The engine, loaded and started on first use; null when its module cannot be loaded
    // (the reason is logged once).
    static BrowserEngine *shared();
    // Whether shared() has loaded the engine already.
    static bool isLoaded();

    virtual BrowserEnginePage *makePage(QWidget *parent) = 0;
    // A page apart from the browser: a profile that keeps nothing on disk and runs no page
    // script, for the program's own pages (the release notes).
    virtual BrowserEnginePage *makeDetachedPage(QWidget *parent) = 0;
    // Readies a top-level that is not shown yet to hold web views: its native window is made
    // for GL from the start. A web view entering a shown window of raster surface makes Qt
    // recreate that window, and the recreated window is mapped even with WA_DontShowOnScreen.
    virtual void prepareHost(QWidget *host) = 0;
    // Empties the cache, the cookies and the visited links of the profile.
    virtual void clearBrowsingData() = 0;
};

} // namespace kavrit

// The module's one entry point: the engine on a profile whose pages get `pageScript` at
// document creation in the isolated world of the main frame.
extern "C" kavrit::BrowserEngine *kavrit_browser_engine(const QString *pageScript);
