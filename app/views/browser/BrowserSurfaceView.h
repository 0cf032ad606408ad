#pragma once

#include "app/views/browser/BrowserSurfaceHost.h"
#include "core/browser/BrowserLibrary.h"
#include "core/browser/BrowserRouting.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace kavrit {

class BrowserBridge;
class BrowserLibraryService;
class BrowserPageFrame;
class EmptyStateBlock;
class BrowserWebStore;
class BrowserWebView;

// One browser surface: toolbar with the address bar, the agent and stopped strips, and the
// page (the surface's lasting web view) or an empty state.
class BrowserSurfaceView : public QWidget {
    Q_OBJECT
public:
    BrowserSurfaceView(const QUuid &surfaceID, BrowserSurfaceHost &host, BrowserWebStore &webs,
                       BrowserLibraryService &library, BrowserBridge &bridge, QWidget *parent = nullptr);
    ~BrowserSurfaceView() override;

    QUuid surfaceID() const { return m_surfaceID; }
    std::optional<BrowserTarget> target() const { return m_target; }
    QString addressText() const;
    bool isStopped() const { return m_stopped; }
    QList<BrowserSuggestion> suggestions() const { return m_suggestions; }
    int highlightedSuggestion() const { return m_highlighted; }
    QLineEdit *addressField() const { return m_address; }

    // Opens what the user typed (a host without a scheme gets "https://").
    void openAddress(const QString &text);
    // The dev-server monitor's list changed.
    void serversChanged();
    void takeScreenshot();
    // The page is a native window that would stand in front of the window's overlays: while
    // one is up, a still of the page takes its place.
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    // The still shown while covered (null while not covered).
    QPixmap coverStill() const;

signals:

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUp();
    void showPage();
    void load(const QString &url);
    void adoptWebView();
    void releaseWebView();
    void applyCover();
    void updateChrome();
    void showNoServerNote();
    void setAddressText(const QString &text);
    void refreshSuggestions();
    void closeSuggestions();
    void pick(int index);
    void showFavorites();
    void showCommands();
    QStringList projectPaths() const;
    QString starAddress() const;

    QUuid m_surfaceID;
    BrowserSurfaceHost &m_host;
    BrowserWebStore &m_webs;
    BrowserLibraryService &m_library;
    BrowserBridge &m_bridge;
    QPointer<BrowserWebView> m_view;

    std::optional<BrowserTarget> m_target;
    std::optional<QString> m_pageTitle;
    std::optional<QString> m_currentURL;
    bool m_loading = false;
    bool m_stopped = false;
    bool m_setUpDone = false;
    bool m_pageAfterFirstFrame = false;
    QList<BrowserSuggestion> m_suggestions;
    int m_highlighted = -1;
    QTimer m_routePersist;
    QString m_pendingRoute;
    QTimer m_blurClose;

    QLineEdit *m_address = nullptr;
    QLabel *m_loadingDot = nullptr;
    QToolButton *m_star = nullptr;
    QToolButton *m_favoritesButton = nullptr;
    QWidget *m_stoppedStrip = nullptr;
    QLabel *m_stoppedDetails = nullptr;
    QWidget *m_agentStrip = nullptr;
    QToolButton *m_releaseButton = nullptr;
    QStackedLayout *m_content = nullptr;
    QWidget *m_pageArea = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    // Made with the first page shown; gone before the page area.
    std::unique_ptr<BrowserPageFrame> m_frame;
    EmptyStateBlock *m_empty = nullptr;
    QListWidget *m_suggestionList = nullptr;
    QLabel *m_cover = nullptr;
    bool m_covered = false;
    // The last still of the page taken while no layer was up, and since when the page has
    // been on screen uncovered (a layer that just went may still be fading over it).
    QPixmap m_still;
    QElapsedTimer m_onScreenSince;
};

} // namespace kavrit
