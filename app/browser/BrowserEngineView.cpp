/*
 * Drives one Qt WebEngine view behind the BrowserWebView interface. The view is a widget that can
 * sit in a surface or in an invisible parking window, while this object owns the page and passes
 * on load, route and console events. Scripts run in the page's own world or in an isolated one;
 * callAsync() starts a promise there and poll() asks for its outcome until it settles or the tries
 * run out. The view can be deleted along with a widget parent, which is why m_view is checked
 * before use.
 */
#include "app/browser/BrowserEngineView.h"

#include "app/browser/PageScript.h"
#include "app/platform/PropertySetter.h"

#include <QApplication>
#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace kavrit {

namespace {

constexpr int pollIntervalMs = 10;
constexpr int callTimeoutMs = 65000;
constexpr QSize pageSize(1280, 800);

// The invisible window that holds every web view no surface view shows. Qt counts it as
// shown, so its pages lay out and render; nothing reaches the screen.
QWidget *parkingHost()
{
    static QPointer<QWidget> host;
    if (!host) {
        host = new QWidget;
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->setWindowTitle(QStringLiteral("Kavrit web view host"));
        host->resize(pageSize);
        host->show();
    }
    return host;
}

} // namespace

void BrowserEngineView::keepGlDriversLoaded()
{
    // Pins each matching driver in memory. RTLD_NOLOAD opens only what is already loaded, and
    // RTLD_NODELETE keeps it mapped through a later dlclose(). Drivers loaded afterwards are not
    // covered, so this is called at several moments.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const QByteArray name(info->dlpi_name);
            if (name.contains("/dri/") || name.contains("libGLX_mesa"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

namespace {

// The context is made by Qt WebEngine's own start-up routine, before or after this one;
// the post routines run before the application object closes the display.
void keepGlDriversLoadedOnStart()
{
    BrowserEngineView::keepGlDriversLoaded();
    qAddPostRoutine(&BrowserEngineView::keepGlDriversLoaded);
}
Q_COREAPP_STARTUP_FUNCTION(keepGlDriversLoadedOnStart)

QString jsonText(const QJsonValue &value)
{
    // QJsonDocument takes only an array or object, so the value travels in an array whose brackets
    // are then cut: ["a"] becomes "a", quotes kept.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

// Captures the page's console output for the surface's console log.
class BrowserEnginePage : public QWebEnginePage {
public:
    BrowserEnginePage(QWebEngineProfile *profile, BrowserEngineView *owner)
        : QWebEnginePage(profile, owner), m_owner(owner)
    {
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override
    {
        if (!m_owner)
            return;
        QString text;
        if (message.startsWith(u"Uncaught (in promise)"))
            text = QStringLiteral("unhandledrejection: ") + message;
        else if (message.startsWith(u"Uncaught"))
            text = QStringLiteral("pageerror: ") + message + QStringLiteral(" @ ") + source + u':'
                   + QString::number(line);
        else if (level == WarningMessageLevel)
            text = QStringLiteral("warn: ") + message;
        else if (level == ErrorMessageLevel)
            text = QStringLiteral("error: ") + message;
        else
            text = QStringLiteral("log: ") + message;
        emit m_owner->consoleMessage(text);
    }

private:
    QPointer<BrowserEngineView> m_owner;
};

QWebEngineProfile *BrowserEngineView::profile()
{
    static QPointer<QWebEngineProfile> shared;
    if (shared)
        return shared;
    // Chromium refuses its sandbox to root; the program runs as root only in containers.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Creating the profile starts the engine, which reads the environment at that moment, so the
    // variable above has to be set first. The name gives it storage on disk; without one it would
    // keep no cookies between runs.
    shared = new QWebEngineProfile(QStringLiteral("Kavrit"), qApp);
    keepGlDriversLoaded();
    shared->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    shared->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    shared->settings()->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);

    // The page script lives in an isolated world: the page shares the DOM with it but cannot
    // see or replace its object, so it cannot forge what the agent reads.
    QWebEngineScript script;
    script.setName(QStringLiteral("kavrit-page-script"));
    script.setSourceCode(PageScript::source());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    shared->scripts()->insert(script);
    return shared;
}

QString BrowserEngineView::onDemandScript()
{
    // The newline guards against a source that ends in a line comment, and the final true gives
    // the caller a plain value instead of whatever the source evaluates to.
    return PageScript::source() + QStringLiteral("\ntrue;");
}

BrowserEngineView::BrowserEngineView(QObject *parent) : BrowserWebView(parent)
{
    // The view belongs to its widget parent and the page to this object, so losing the view with a
    // surface leaves the page alive.
    m_view = new QWebEngineView(parkingHost());
    m_page = new BrowserEnginePage(profile(), this);
    m_view->setPage(m_page);
    // The pane's ground shows until the first page is in; set only where this Qt has it.
    platform::setDeclaredProperty(m_page, "backgroundColor", QColor(Qt::transparent));
    m_view->resize(pageSize);
    m_view->show();
    connect(m_view, &QWebEngineView::loadStarted, this, [this] {
        m_loading = true;
        emit loadingChanged(true);
    });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A page that sets no background of its own reads as on any browser, dark text on
        // white, not on the dark pane.
        platform::setDeclaredProperty(m_page, "backgroundColor", QColor(Qt::white));
        m_loading = false;
        emit loadingChanged(false);
        emit loadFinished(ok, m_view->url(), m_view->title());
    });
    connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
        // Address changes during a load are left to loadFinished; this reports those without one,
        // such as history.pushState.
        if (!m_loading && !url.isEmpty())
            emit routeChanged(url, m_view->title());
    });
}

BrowserEngineView::~BrowserEngineView()
{
    // Neither widget is a child of this object, so both are deleted by hand; the page follows as a
    // child.
    delete m_devTools;
    delete m_view;
}

void BrowserEngineView::park()
{
    if (!m_view || m_view->parentWidget() == parkingHost())
        return;
    m_view->setParent(parkingHost());
    // A view keeps its size so the page need not lay out anew; one with no width or height gets
    // 1280x800. The show() after it is needed because changing the parent hides a widget.
    m_view->resize(m_view->size().isEmpty() ? pageSize : m_view->size());
    m_view->show();
}

bool BrowserEngineView::isParked() const
{
    return m_view && m_view->parentWidget() == parkingHost();
}

void BrowserEngineView::stopLoading()
{
    if (m_view)
        m_view->stop();
}

void BrowserEngineView::clearNavigationDelegate()
{
    // Cuts every signal from the view to this object, and nothing here connects them again: load
    // and route events stop, while console messages still arrive through the page. loadFinished
    // can no longer clear m_loading, hence the reset below.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_loading = false;
}

void BrowserEngineView::loadHtml(const QString &html, const QUrl &baseUrl)
{
    if (!m_view)
        return;
    m_view->setHtml(html, baseUrl);
}

QUrl BrowserEngineView::url() const
{
    return m_view ? m_view->url() : QUrl();
}

QString BrowserEngineView::title() const
{
    return m_view ? m_view->title() : QString();
}

void BrowserEngineView::load(const QUrl &url)
{
    if (m_view)
        m_view->load(url);
}

void BrowserEngineView::back()
{
    if (m_view)
        m_view->back();
}

void BrowserEngineView::forward()
{
    if (m_view)
        m_view->forward();
}

void BrowserEngineView::reload()
{
    if (m_view)
        m_view->reload();
}

void BrowserEngineView::evaluate(const QString &script, World world, std::function<void(const QVariant &)> done)
{
    const quint32 worldId = world == World::page ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
    m_page->runJavaScript(script, worldId, [done](const QVariant &value) { done(value); });
}

void BrowserEngineView::callAsync(const QString &body, const QJsonObject &arguments,
                                  std::function<void(const PageScriptResult &)> done)
{
    // Qt WebEngine cannot await a promise: the call parks its outcome in a table of the
    // isolated world and is polled for it.
    const quint64 call = ++m_nextCall;
    // Names and values fill in one pass, so parameter and argument line up: {"a": 1, "b": "x"}
    // becomes function(a,b) called with (1,"x"). Each key must be a valid JavaScript parameter
    // name.
    QStringList names;
    QStringList values;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        names << it.key();
        values << jsonText(it.value());
    }
    const QString id = QString::number(call);
    // Throws and rejections both end in the error branch. The line break after the body keeps a
    // trailing line comment from swallowing the brace, and undefined is flagged because it is
    // stored as null. The four texts go into one arg() call, which replaces them in a single pass,
    // so a "%1" inside the body stays as it is.
    const QString script =
        QStringLiteral("(function(){const c=window.__kavritCalls||(Object.defineProperty(window,'__kavritCalls',"
                       "{value:{}}),window.__kavritCalls);c[%1]={done:false};"
                       "Promise.resolve().then(()=>(async function(%2){%3\n})(%4)).then("
                       "v=>{c[%1]={done:true,ok:true,undef:v===undefined,value:v===undefined?null:v};},"
                       "e=>{c[%1]={done:true,ok:false,error:(e&&e.message!==undefined)?String(e.message):String(e)};});"
                       "return true;})()")
            .arg(id, names.join(u','), body, values.join(u','));
    QPointer<BrowserEngineView> self(this);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, call, done](const QVariant &started) {
        if (!self)
            return done({false, {}, false, QStringLiteral("the browser tab was closed")});
        // A body with a syntax error yields no value at all, which ends here.
        if (!started.toBool())
            return done({false, {}, false, QStringLiteral("the page did not run the call")});
        // 65000 / 10 gives 6500 waits; the time each query takes comes on top, so the real limit
        // is somewhat above 65 seconds.
        self->poll(call, callTimeoutMs / pollIntervalMs, done);
    });
}

void BrowserEngineView::poll(quint64 call, int remaining, std::function<void(const PageScriptResult &)> done)
{
    // Three answers are possible: missing when a new document has replaced the table, null while
    // the call runs, or the outcome, which is removed as it is read. Null becomes an empty map
    // below and leads to another try.
    const QString script = QStringLiteral("(function(){const c=window.__kavritCalls;const r=c&&c[%1];"
                                          "if(!r)return {missing:true};if(!r.done)return null;delete c[%1];return r;})()")
                               .arg(call);
    QPointer<BrowserEngineView> self(this);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, call, remaining, done](const QVariant &v) {
        if (!self)
            return done({false, {}, false, QStringLiteral("the browser tab was closed")});
        const QVariantMap r = v.toMap();
        if (r.value(QStringLiteral("missing")).toBool())
            return done({false, {}, false, QStringLiteral("the page navigated away during the call, take a fresh /snapshot")});
        if (r.value(QStringLiteral("done")).toBool()) {
            if (r.value(QStringLiteral("ok")).toBool())
                return done({true, r.value(QStringLiteral("value")), r.value(QStringLiteral("undef")).toBool(), {}});
            return done({false, {}, false, r.value(QStringLiteral("error")).toString()});
        }
        if (remaining <= 0)
            return done({false, {}, false, QStringLiteral("the page did not answer in time")});
        QTimer::singleShot(pollIntervalMs, self, [self, call, remaining, done] {
            if (self)
                self->poll(call, remaining - 1, done);
            else
                done({false, {}, false, QStringLiteral("the browser tab was closed")});
        });
    });
}

void BrowserEngineView::snapshot(std::function<void(const QImage &)> done)
{
    if (!m_view)
        return done(QImage());
    // A parked view takes this path as well, since its host counts as shown; the wait below is for
    // one in a hidden window.
    if (m_view->isVisible() && m_view->window()->isVisible())
        return done(m_view->grab().toImage());
    // Hidden views do not render: show it in the host and give it a few frames.
    park();
    QPointer<BrowserEngineView> self(this);
    QTimer::singleShot(300, this, [self, done] {
        if (!self || !self->m_view)
            return done(QImage());
        done(self->m_view->grab().toImage());
    });
}

bool BrowserEngineView::nativeClick(double x, double y)
{
    // A mouse event needs a view that is really on screen; with any other the caller gets false
    // and nothing is posted.
    if (!m_view || isParked() || !m_view->isVisible() || !m_view->window()->isVisible()
        || m_view->window()->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    QWidget *target = m_view->focusProxy() ? m_view->focusProxy() : m_view.data();
    const double zoom = m_view->zoomFactor();
    // Page coordinates are scaled to widget pixels: (100, 40) at zoom 1.5 becomes (150, 60).
    const QPointF local(x * zoom, y * zoom);
    const QPointF global = target->mapToGlobal(local);
    // Posted, not sent: true means queued, not that the page has handled the click. The event
    // queue deletes both events.
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
    return true;
}

void BrowserEngineView::openDevTools()
{
    if (!m_view)
        return;
    if (!m_devTools) {
        m_devTools = new QWebEngineView;
        m_devTools->setAttribute(Qt::WA_DeleteOnClose);
        m_devTools->setWindowTitle(QStringLiteral("DevTools"));
        m_devTools->resize(1000, 700);
        m_page->setDevToolsPage(m_devTools->page());
    }
    m_devTools->show();
    m_devTools->raise();
    m_devTools->activateWindow();
}

BrowserWebView *BrowserEngineFactory::make(const QUuid &)
{
    // Has no parent, so it is up to the caller to delete it.
    return new BrowserEngineView;
}

} // namespace kavrit
