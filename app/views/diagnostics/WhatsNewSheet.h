#pragma once

#include "app/store/diagnostics/UpdaterService.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace kavrit {

class BrowserEnginePage;

// The release notes of the version just installed, in a web view over the main window, with
// "Let's go" to close. The view follows links of the notes' own origin only; any other link
// opens in the user's browser. However it closes, `seen` is emitted once.
class WhatsNewSheet : public QDialog {
    Q_OBJECT
public:
    enum class LoadState { loading, ready, failed };

    explicit WhatsNewSheet(const WhatsNewPage &page, QWidget *parent = nullptr,
                           std::function<void(const QUrl &)> openExternally = {});
    ~WhatsNewSheet() override;

    LoadState state() const { return m_state; }
    // Whether a navigation to `url` stays inside the sheet.
    bool follows(const QUrl &url) const;
    // The notes' page; none when the web engine could not be loaded.
    BrowserEnginePage *webPage() const { return m_web.get(); }

Q_SIGNALS:
    void seen();

protected:
    void done(int result) override;

private:
    void setState(LoadState state);

    WhatsNewPage m_page;
    std::function<void(const QUrl &)> m_openExternally;
    std::unique_ptr<BrowserEnginePage> m_web;
    QStackedWidget *m_stack;
    QWidget *m_loading, *m_failed;
    LoadState m_state = LoadState::loading;
    bool m_seen = false;
};

} // namespace kavrit
