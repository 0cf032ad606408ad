#pragma once

#include "app/browser/BrowserWebStore.h"

#include <QPointer>
#include <QWebEngineView>

class QWebEngineProfile;

namespace kavrit {

class BrowserEnginePage;

// A browser surface's web view on Qt WebEngine. The widget lives in an invisible host
// window while no surface view shows it, so pages of surfaces off screen still render
// and can be photographed.
class BrowserEngineView : public BrowserWebView {
    Q_OBJECT
public:
    explicit BrowserEngineView(QObject *parent = nullptr);
    ~BrowserEngineView() override;

    // The shared persistent profile with the page script, built on first use.
    static QWebEngineProfile *profile();
    // Qt WebEngine makes Qt create a shared GL context at start-up, which loads the GL
    // driver. The driver keeps one-time allocations that leak checking reports once closing
    // the display unloads it at exit; kept loaded, they stay reachable.
    static void keepGlDriversLoaded();
    // The script evaluated when a page lacks the object (the user script did not run).
    static QString onDemandScript();

    QWebEngineView *widget() const { return m_view; }
    // Moves the widget back into the invisible host (a surface view stops showing it).
    void park();
    bool isParked() const;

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
    void snapshot(std::function<void(const QImage &)> done) override;
    bool nativeClick(double x, double y) override;
    void openDevTools() override;

private:
    void poll(quint64 call, int remaining, std::function<void(const PageScriptResult &)> done);

    QPointer<QWebEngineView> m_view;
    BrowserEnginePage *m_page = nullptr;
    QPointer<QWebEngineView> m_devTools;
    bool m_loading = false;
    quint64 m_nextCall = 0;
};

class BrowserEngineFactory : public BrowserWebViewFactory {
public:
    BrowserWebView *make(const QUuid &surfaceID) override;
};

} // namespace kavrit
