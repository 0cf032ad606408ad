#pragma once

#include "app/services/browser/BrowserWebStore.h"

#include <QColor>
#include <QPointer>

#include <memory>

class QWidget;

namespace kavrit {

class BrowserEnginePage;

// A browser surface's web view on the web engine. The widget lives in a host window that
// is never mapped while no surface view shows it; its page is hidden there, so it costs no
// CPU, and shown there until it has drawn when an agent photographs it or opens a page in it.
class BrowserEngineView : public BrowserWebView {
    Q_OBJECT
public:
    // Takes the page (made by BrowserEngine::makePage on parkingHost()).
    explicit BrowserEngineView(BrowserEnginePage *page, QObject *parent = nullptr);
    ~BrowserEngineView() override;

    // The window that holds the widgets of parked views: never shown on screen.
    static QWidget *parkingHost();
    // The script evaluated when a page lacks the object (the user script did not run).
    static QString onDemandScript();
    // The browser pane's ground, which a page shows until its first load is in.
    static QColor groundColour();

    QWidget *widget() const;
    BrowserEnginePage *page() const { return m_page.get(); }
    // Moves the widget back into the parking host and hides its page (a surface view stops
    // showing it).
    void park();
    bool isParked() const;
    // A surface view shows the widget: its page renders again.
    void showOnScreen();

    void stopLoading() override;
    void clearNavigationDelegate() override;
    void loadHtml(const QString &html, const QUrl &baseUrl) override;
    QUrl url() const override;
    QString title() const override;
    bool isLoading() const override { return m_loading; }
    void load(const QUrl &url) override;
    void back() override;
    void forward() override;
    void reload() override;
    void evaluate(const QString &script, World world, std::function<void(const QVariant &)> done) override;
    void callAsync(const QString &body, const QJsonObject &arguments,
                   std::function<void(const PageScriptResult &)> done) override;
    void snapshot(std::function<void(const QImage &, const QString &)> done) override;
    void whenDrawn(std::function<void(const QString &)> done) override;
    bool nativeClick(double x, double y) override;
    void openDevTools() override;

    // How long a page has to draw a frame once shown, and how long the view may stay without
    // a render after the page drew before its frame counts as in.
    static constexpr int drawLimitMs = 10000;
    static constexpr int frameSettleMs = 200;

private:
    void poll(quint64 call, int remaining, std::function<void(const PageScriptResult &)> done);
    // Shows the page until endPresenting(): where a surface view shows it, or else in the
    // parking host, since a hidden page draws nothing.
    void present();
    void endPresenting();
    // Calls `then` (empty text) once the presented page has drawn a frame and the view holds
    // it, else with why not.
    void awaitFrame(std::function<void(const QString &failure)> then);

    std::unique_ptr<BrowserEnginePage> m_page;
    bool m_loading = false;
    int m_presenting = 0;
    quint64 m_nextCall = 0;
};

// Where a surface view shows a web view: a window of its own inside the view's page area.
// The engine's GL composition stays in that window; a web view put straight into the main
// window would turn all of its flushes, for good, into GL compositions of the whole window.
class BrowserPageFrame {
public:
    // The frame's container goes into `area` (a layout of it places the container).
    explicit BrowserPageFrame(QWidget *area);
    ~BrowserPageFrame();
    BrowserPageFrame(const BrowserPageFrame &) = delete;
    BrowserPageFrame &operator=(const BrowserPageFrame &) = delete;

    QWidget *container() const { return m_container; }
    // Shows the container again with the page window at its size: a window shown again
    // through its container would otherwise take a top-level's default size.
    void showContainer();
    // The page window has the container's size.
    bool fitsContainer() const;
    // Sizes the page window while its container is hidden (under an overlay), so that a page
    // drawn meanwhile off screen has the pane's size.
    void fit(const QSize &size);
    // Moves the view's widget into the frame (BrowserEngineView::park takes it back).
    void hold(BrowserEngineView &view);
    bool holds(const BrowserEngineView &view) const;

private:
    QWidget *m_window;
    QWidget *m_container;
};

class BrowserEngineFactory : public BrowserWebViewFactory {
public:
    BrowserWebView *make(const QUuid &surfaceID) override;
};

} // namespace kavrit
