#include "app/services/browser/BrowserEngineView.h"

#include "app/services/browser/BrowserEngine.h"
#include "app/services/browser/PageScript.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace kavrit {

namespace {

constexpr int pollIntervalMs = 10;
constexpr int callTimeoutMs = 65000;
constexpr QSize pageSize(1280, 800);

// Keeps a page frame's window at its container's size from the widget side. The container
// sizes the embedded window only through the display server, and a window shown through its
// container first takes a top-level's default size: until the server's answer (or for good,
// when none follows) the page would lay out and draw at the wrong size, or at none.
class FrameFollower : public QObject {
public:
    FrameFollower(QWidget *window, QWidget *container) : QObject(container), m_window(window), m_container(container)
    {
        container->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_container && event->type() == QEvent::Resize)
            follow();
        else if (watched == m_container && event->type() == QEvent::Show)
            // After the container's own show, which shows the window.
            QMetaObject::invokeMethod(this, &FrameFollower::follow, Qt::QueuedConnection);
        return false;
    }

    void follow()
    {
        if (m_window && m_container->isVisible() && !m_container->size().isEmpty() && m_window->size() != m_container->size())
            m_window->resize(m_container->size());
    }

private:
    QPointer<QWidget> m_window;
    QWidget *m_container;
};

QString jsonText(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

// Qt counts the host as shown, so the views in it lay out and can render when asked; with
// WA_DontShowOnScreen its native window is never mapped, as long as the engine readied it
// before it was first shown (BrowserEngine::prepareHost).
QWidget *BrowserEngineView::parkingHost()
{
    static QPointer<QWidget> host;
    if (!host) {
        host = new QWidget;
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->setWindowTitle(QStringLiteral("Kavrit web view host"));
        host->resize(pageSize);
    }
    return host;
}

QColor BrowserEngineView::groundColour() { return QColor::fromRgbF(0.051f, 0.055f, 0.067f); }

QString BrowserEngineView::onDemandScript()
{
    return PageScript::source() + QStringLiteral("\ntrue;");
}

BrowserEngineView::BrowserEngineView(BrowserEnginePage *page, QObject *parent)
    : BrowserWebView(parent), m_page(page)
{
    QWidget *view = m_page->view();
    if (view->parentWidget() != parkingHost())
        view->setParent(parkingHost());
    // Opaque: a page that starts transparent is never drawn opaque again under a window
    // manager, so the white it gets when it loads would not show.
    m_page->setBackgroundColor(groundColour());
    view->resize(pageSize);
    view->show();
    if (!parkingHost()->isVisible()) {
        BrowserEngine::shared()->prepareHost(parkingHost());
        parkingHost()->show();
    }
    m_page->setPageVisible(false);
    m_page->onLoadStarted = [this] {
        m_loading = true;
        emit loadingChanged(true);
    };
    m_page->onLoadFinished = [this](bool ok) {
        // A page that sets no background of its own reads as on any browser, dark text on
        // white, not on the dark pane.
        m_page->setBackgroundColor(Qt::white);
        m_loading = false;
        emit loadingChanged(false);
        emit loadFinished(ok, m_page->url(), m_page->title());
    };
    m_page->onUrlChanged = [this](const QUrl &url) {
        if (!m_loading && !url.isEmpty())
            emit routeChanged(url, m_page->title());
    };
    m_page->onConsole = [this](BrowserEnginePage::ConsoleLevel level, const QString &message, int line,
                               const QString &source) {
        QString text;
        if (message.startsWith(u"Uncaught (in promise)"))
            text = QStringLiteral("unhandledrejection: ") + message;
        else if (message.startsWith(u"Uncaught"))
            text = QStringLiteral("pageerror: ") + message + QStringLiteral(" @ ") + source + u':'
                   + QString::number(line);
        else if (level == BrowserEnginePage::ConsoleLevel::warning)
            text = QStringLiteral("warn: ") + message;
        else if (level == BrowserEnginePage::ConsoleLevel::error)
            text = QStringLiteral("error: ") + message;
        else
            text = QStringLiteral("log: ") + message;
        emit consoleMessage(text);
    };
}

BrowserEngineView::~BrowserEngineView()
{
    m_page->onLoadStarted = nullptr;
    m_page->onLoadFinished = nullptr;
    m_page->onUrlChanged = nullptr;
    m_page->onConsole = nullptr;
}

QWidget *BrowserEngineView::widget() const { return m_page->view(); }

void BrowserEngineView::park()
{
    QWidget *view = widget();
    if (!view)
        return;
    if (view->parentWidget() != parkingHost()) {
        view->setParent(parkingHost());
        view->resize(view->size().isEmpty() ? pageSize : view->size());
        view->show();
    }
    if (m_presenting == 0)
        m_page->setPageVisible(false);
}

bool BrowserEngineView::isParked() const { return widget() && widget()->parentWidget() == parkingHost(); }

void BrowserEngineView::showOnScreen()
{
    if (QWidget *view = widget())
        view->show();
    m_page->setPageVisible(true);
}

void BrowserEngineView::stopLoading() { m_page->stop(); }

void BrowserEngineView::clearNavigationDelegate()
{
    m_page->onLoadStarted = nullptr;
    m_page->onLoadFinished = nullptr;
    m_page->onUrlChanged = nullptr;
    m_loading = false;
}

void BrowserEngineView::loadHtml(const QString &html, const QUrl &baseUrl) { m_page->setHtml(html, baseUrl); }

QUrl BrowserEngineView::url() const { return m_page->url(); }

QString BrowserEngineView::title() const { return m_page->title(); }

void BrowserEngineView::load(const QUrl &url) { m_page->load(url); }

void BrowserEngineView::back() { m_page->back(); }

void BrowserEngineView::forward() { m_page->forward(); }

void BrowserEngineView::reload() { m_page->reload(); }

void BrowserEngineView::evaluate(const QString &script, World world, std::function<void(const QVariant &)> done)
{
    m_page->runJavaScript(script, world == World::isolated, std::move(done));
}

void BrowserEngineView::callAsync(const QString &body, const QJsonObject &arguments,
                                  std::function<void(const PageScriptResult &)> done)
{
    // Qt WebEngine cannot await a promise: the call parks its outcome in a table of the
    // isolated world and is polled for it.
    const quint64 call = ++m_nextCall;
    QStringList names;
    QStringList values;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        names << it.key();
        values << jsonText(it.value());
    }
    const QString id = QString::number(call);
    const QString script =
        QStringLiteral("(function(){const c=window.__kavritCalls||(Object.defineProperty(window,'__kavritCalls',"
                       "{value:{}}),window.__kavritCalls);c[%1]={done:false};"
                       "Promise.resolve().then(()=>(async function(%2){%3\n})(%4)).then("
                       "v=>{c[%1]={done:true,ok:true,undef:v===undefined,value:v===undefined?null:v};},"
                       "e=>{c[%1]={done:true,ok:false,error:(e&&e.message!==undefined)?String(e.message):String(e)};});"
                       "return true;})()")
            .arg(id, names.join(u','), body, values.join(u','));
    QPointer<BrowserEngineView> self(this);
    m_page->runJavaScript(script, true, [self, call, done](const QVariant &started) {
        if (!self)
            return done({false, {}, false, QStringLiteral("the browser tab was closed")});
        if (!started.toBool())
            return done({false, {}, false, QStringLiteral("the page did not run the call")});
        self->poll(call, callTimeoutMs / pollIntervalMs, done);
    });
}

void BrowserEngineView::poll(quint64 call, int remaining, std::function<void(const PageScriptResult &)> done)
{
    const QString script = QStringLiteral("(function(){const c=window.__kavritCalls;const r=c&&c[%1];"
                                          "if(!r)return {missing:true};if(!r.done)return null;delete c[%1];return r;})()")
                               .arg(call);
    QPointer<BrowserEngineView> self(this);
    m_page->runJavaScript(script, true, [self, call, remaining, done](const QVariant &v) {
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

void BrowserEngineView::present()
{
    ++m_presenting;
    // A surface view's page under an overlay is hidden with its frame and cannot render
    // there: it draws in the parking host meanwhile, and the surface view takes it back when
    // the overlay goes.
    QWidget *view = widget();
    if (view && !isParked() && (!view->isVisible() || !view->window()->isVisible())) {
        view->setParent(parkingHost());
        view->show();
    }
    m_page->setPageVisible(true);
}

void BrowserEngineView::endPresenting()
{
    if (--m_presenting == 0 && isParked())
        m_page->setPageVisible(false);
}

void BrowserEngineView::awaitFrame(std::function<void(const QString &failure)> then)
{
    // The first of: the page's frame in the view, a failure, the limit, the view's end.
    struct Wait {
        bool settled = false;
        std::unique_ptr<QObject> context = std::make_unique<QObject>();
    };
    auto wait = std::make_shared<Wait>();
    auto settle = [wait, then](const QString &failure) {
        if (wait->settled)
            return;
        wait->settled = true;
        wait->context.release()->deleteLater();
        then(failure);
    };
    QObject *context = wait->context.get();
    connect(this, &QObject::destroyed, context, [settle] { settle(QStringLiteral("the browser tab was closed")); });
    QTimer::singleShot(drawLimitMs, context, [settle] {
        settle(QStringLiteral("the page did not draw within %1 s of being shown (a script may hold its main thread)")
                   .arg(drawLimitMs / 1000));
    });
    // Three animation frames: the page has drawn a frame since it was shown and handed it on
    // (a page just loaded, or shown again, may have nothing in the view before; animation
    // frames come only to a shown page that draws). The frame then reaches the view, which
    // renders as it comes in; no render for a while means it was in already.
    // The page may answer long after the limit settled the wait and its context went.
    QPointer<BrowserEngineView> self(this);
    QPointer<QObject> alive(context);
    callAsync(QStringLiteral("for (let i = 0; i < 3; ++i) await new Promise(r => requestAnimationFrame(r));"), {},
              [self, alive, settle](const PageScriptResult &result) {
                  QObject *context = alive.data();
                  if (!context)
                      return;
                  if (!result.ok || !self)
                      return settle(result.ok ? QStringLiteral("the browser tab was closed") : result.error);
                  self->m_page->onRender(context, [settle] { settle(QString()); });
                  QTimer::singleShot(frameSettleMs, context, [settle] { settle(QString()); });
              });
}

void BrowserEngineView::whenDrawn(std::function<void(const QString &)> done)
{
    if (!widget())
        return done(QStringLiteral("the browser tab was closed"));
    present();
    QPointer<BrowserEngineView> self(this);
    awaitFrame([self, done](const QString &failure) {
        if (self)
            self->endPresenting();
        done(failure);
    });
}

void BrowserEngineView::snapshot(std::function<void(const QImage &, const QString &)> done)
{
    if (!widget())
        return done(QImage(), QStringLiteral("the browser tab was closed"));
    present();
    QPointer<BrowserEngineView> self(this);
    awaitFrame([self, done](const QString &failure) {
        if (!self)
            return done(QImage(), failure);
        // Taken before the page is hidden again.
        const QImage image = failure.isEmpty() ? self->m_page->picture() : QImage();
        const QSize size = self->widget() ? self->widget()->size() : QSize();
        self->endPresenting();
        if (!failure.isEmpty())
            return done(QImage(), failure);
        if (image.isNull())
            return done(QImage(), QStringLiteral("the browser view is %1x%2 px where the window shows it, no room to draw the page "
                                                 "at: give the agent's browser pane room in the window, or close that tab so that "
                                                 "the next /open draws the page off screen, then take the screenshot again")
                                      .arg(size.width())
                                      .arg(size.height()));
        done(image, QString());
    });
}

bool BrowserEngineView::nativeClick(double x, double y)
{
    QWidget *view = widget();
    if (!view || isParked() || !view->isVisible() || !view->window()->isVisible()
        || view->window()->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    const double zoom = m_page->zoomFactor();
    const QPointF local(x * zoom, y * zoom);
    const QPointF global = target->mapToGlobal(local);
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
    return true;
}

void BrowserEngineView::openDevTools() { m_page->openDevTools(); }

BrowserPageFrame::BrowserPageFrame(QWidget *area)
    : m_window(new QWidget)
{
    m_window->setWindowTitle(QStringLiteral("Kavrit web page"));
    // The page's texture is drawn under the window's own paint, which must leave a hole.
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (BrowserEngine *engine = BrowserEngine::shared())
        engine->prepareHost(m_window);
    m_window->winId();
    m_container = QWidget::createWindowContainer(m_window->windowHandle(), area);
    new FrameFollower(m_window, m_container);
}

BrowserPageFrame::~BrowserPageFrame()
{
    // The container deletes the window it holds: the frame's own window goes first, with
    // its widget.
    delete m_window;
}

void BrowserPageFrame::hold(BrowserEngineView &view)
{
    QWidget *widget = view.widget();
    if (!widget || widget->parentWidget() == m_window)
        return;
    m_window->layout()->addWidget(widget);
    widget->show();
}

void BrowserPageFrame::showContainer()
{
    m_container->show();
    m_window->resize(m_container->size());
}

void BrowserPageFrame::fit(const QSize &size)
{
    if (size.isEmpty() || !m_container->isHidden())
        return;
    m_window->resize(size);
    // A hidden window's layout waits for a show to place the page: placed now.
    m_window->layout()->setGeometry(QRect(QPoint(), size));
}

bool BrowserPageFrame::fitsContainer() const
{
    return m_window->size() == m_container->size();
}

bool BrowserPageFrame::holds(const BrowserEngineView &view) const
{
    return view.widget() && view.widget()->parentWidget() == m_window;
}

// Nothing when the engine cannot be loaded: the store then has no view for the surface.
BrowserWebView *BrowserEngineFactory::make(const QUuid &)
{
    BrowserEngine *engine = BrowserEngine::shared();
    return engine ? new BrowserEngineView(engine->makePage(BrowserEngineView::parkingHost())) : nullptr;
}

} // namespace kavrit
