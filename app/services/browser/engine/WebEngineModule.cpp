// The web engine module: Qt WebEngine behind the BrowserEngine interface. Built as a module
// the program loads on its first browser view, so start-up loads neither the engine nor the
// GL driver its shared context brings.
#include "app/services/browser/BrowserEngine.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>

#include <unistd.h>

namespace kavrit {
namespace {

// Hands the page's console output to the owner's callback.
class ConsolePage : public QWebEnginePage {
public:
    ConsolePage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

    std::function<void(BrowserEnginePage::ConsoleLevel, const QString &, int, const QString &)> *sink = nullptr;
    std::function<bool(const QUrl &, bool)> *navigation = nullptr;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        return !navigation || !*navigation || (*navigation)(url, isMainFrame);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        if (!sink || !*sink)
            return;
        const auto mapped = level == WarningMessageLevel ? BrowserEnginePage::ConsoleLevel::warning
                            : level == ErrorMessageLevel ? BrowserEnginePage::ConsoleLevel::error
                                                         : BrowserEnginePage::ConsoleLevel::info;
        (*sink)(mapped, message, line, source);
    }
};

// The page belongs to this object, not to the widget: a surface view that is torn down with
// the widget inside must not take the page (its history, its scripts) with it.
class EnginePage : public BrowserEnginePage {
public:
    EnginePage(QWebEngineProfile *profile, QWidget *parent)
        : m_page(new ConsolePage(profile, nullptr)), m_view(new QWebEngineView(parent))
    {
        m_page->sink = &onConsole;
        m_page->navigation = &onNavigationRequest;
        m_view->setPage(m_page.get());
        QObject::connect(m_page.get(), &QWebEnginePage::loadStarted, m_page.get(), [this] {
            if (onLoadStarted)
                onLoadStarted();
        });
        QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, m_page.get(), [this](bool ok) {
            if (onLoadFinished)
                onLoadFinished(ok);
        });
        QObject::connect(m_page.get(), &QWebEnginePage::urlChanged, m_page.get(), [this](const QUrl &url) {
            if (onUrlChanged)
                onUrlChanged(url);
        });
    }

    ~EnginePage() override
    {
        delete m_devTools;
        delete m_view;
    }

    QWidget *view() const override { return m_view; }
    void load(const QUrl &url) override { m_page->load(url); }
    void setHtml(const QString &html, const QUrl &baseUrl) override { m_page->setHtml(html, baseUrl); }
    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    void back() override { m_page->triggerAction(QWebEnginePage::Back); }
    void forward() override { m_page->triggerAction(QWebEnginePage::Forward); }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }
    QUrl url() const override { return m_page->url(); }
    QString title() const override { return m_page->title(); }
    double zoomFactor() const override { return m_page->zoomFactor(); }
    QColor backgroundColor() const override { return m_page->backgroundColor(); }
    void setBackgroundColor(const QColor &colour) override { m_page->setBackgroundColor(colour); }
    void setPageVisible(bool visible) override { m_page->setVisible(visible); }
    bool isPageVisible() const override { return m_page->isVisible(); }

    void runJavaScript(const QString &script, bool isolatedWorld, std::function<void(const QVariant &)> done) override
    {
        m_page->runJavaScript(script, isolatedWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld,
                              [done = std::move(done)](const QVariant &value) { done(value); });
    }

    QImage picture() const override
    {
        if (QQuickWidget *delegate = this->delegate(); delegate && delegate->isVisible()) {
            const QImage image = delegate->grabFramebuffer();
            if (!image.isNull())
                return image.convertToFormat(QImage::Format_RGB32);
        }
        return m_view && !m_view->size().isEmpty() ? m_view->grab().toImage() : QImage();
    }

    void onRender(QObject *context, std::function<void()> rendered) override
    {
        if (QQuickWidget *delegate = this->delegate())
            // Queued: the render is still under way when the signal comes.
            QObject::connect(delegate->quickWindow(), &QQuickWindow::afterRendering, context, std::move(rendered),
                             Qt::QueuedConnection);
    }

    void openDevTools() override
    {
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

private:
    // The widget the engine draws the page in (made again when the page moves to another
    // renderer process).
    QQuickWidget *delegate() const
    {
        if (!m_view)
            return nullptr;
        if (auto *proxy = qobject_cast<QQuickWidget *>(m_view->focusProxy()))
            return proxy;
        return m_view->findChild<QQuickWidget *>();
    }

    std::unique_ptr<ConsolePage> m_page;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebEngineView> m_devTools;
};

class Engine : public BrowserEngine {
public:
    explicit Engine(const QString &pageScript)
    {
        m_profile = new QWebEngineProfile(QStringLiteral("Kavrit"), qApp);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        m_profile->settings()->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
        // The page script lives in an isolated world: the page shares the DOM with it but
        // cannot see or replace its object, so it cannot forge what the agent reads.
        QWebEngineScript script;
        script.setName(QStringLiteral("kavrit-page-script"));
        script.setSourceCode(pageScript);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        m_profile->scripts()->insert(script);
    }

    BrowserEnginePage *makePage(QWidget *parent) override { return new EnginePage(m_profile, parent); }

    BrowserEnginePage *makeDetachedPage(QWidget *parent) override
    {
        if (!m_detached) {
            // No storage name: off the record, nothing written to disk.
            m_detached = new QWebEngineProfile(qApp);
            m_detached->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
            m_detached->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        }
        return new EnginePage(m_detached, parent);
    }

    // A texture-drawn child marks the window for GL before its native window exists.
    void prepareHost(QWidget *host) override { (new QQuickWidget(host))->hide(); }

    void clearBrowsingData() override
    {
        m_profile->clearHttpCache();
        m_profile->cookieStore()->deleteAllCookies();
        m_profile->clearAllVisitedLinks();
    }

private:
    QPointer<QWebEngineProfile> m_profile;
    QPointer<QWebEngineProfile> m_detached;
};

} // namespace
} // namespace kavrit

extern "C" kavrit::BrowserEngine *kavrit_browser_engine(const QString *pageScript)
{
    // Chromium refuses its sandbox to root; the program runs as root only in containers.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine shares its GL resources through Qt's global share context. Loaded after
    // the application object, nothing made that context yet: the engine's own start-up
    // makes it now (and sets AA_ShareOpenGLContexts), as it would have before the
    // application object. A program that linked the engine has it already.
    if (!QOpenGLContext::globalShareContext()) {
        // Without a GL context (no GL on a remote X display or in a VM, or GL turned off)
        // the views draw in software: a GL-composited window would crash at its first
        // flush.
        QOpenGLContext probe;
        if (!probe.create()) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            if (!flags.contains("--disable-gpu"))
                qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
        }
        QtWebEngineQuick::initialize();
    }
    static kavrit::Engine *engine = new kavrit::Engine(*pageScript);
    return engine;
}
