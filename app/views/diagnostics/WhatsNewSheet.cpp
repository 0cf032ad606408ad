/*
 * Shows a page of release notes in a fixed-size, window-modal dialog with a footer button that
 * closes it. A stack switches between a busy bar, a failure text and the web view: the load result
 * picks one of the last two, and without a web engine the failure text shows from the start. Each
 * navigation request is checked against the origin of the notes, and web links that leave it in
 * the main frame go to an outside opener. Closing runs through `done`, which reports it once.
 */
#include "app/views/diagnostics/WhatsNewSheet.h"

#include "app/base/L10n.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/services/chrome/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavrit {
namespace T = ThemePalette;
namespace {

constexpr int kSheetWidth = 780;
constexpr int kSheetHeight = 640;

QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent,
              ThemePalette::Design design = ThemePalette::Design::standard)
{
    auto *l = new QLabel(text, parent);
    l->setFont(T::font(points, weight, design));
    setTextColour(l, color);
    return l;
}

// Ports are compared as written: QUrl::port() gives -1 when the address names none, so an https
// address with an explicit :443 differs from the same one without it.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

WhatsNewSheet::WhatsNewSheet(const WhatsNewPage &page, QWidget *parent, std::function<void(const QUrl &)> openExternally)
    : QDialog(parent), m_page(page), m_openExternally(std::move(openExternally))
{
    // With the fallback in place, the navigation handler can call m_openExternally without testing
    // it for empty.
    if (!m_openExternally)
        m_openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("whatsNewSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Kavrit ") + page.version);
    setFixedSize(kSheetWidth, kSheetHeight);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, T::ground());
    setPalette(ground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    m_loading = new QWidget(m_stack);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *spinner = new QProgressBar(m_loading);
    // An empty range turns the bar into Qt's busy indicator, as no progress figure is passed on
    // here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_failed = new QWidget(m_stack);
    m_failed->setObjectName(QStringLiteral("whatsNewFailed"));
    auto *failedLayout = new QVBoxLayout(m_failed);
    failedLayout->setSpacing(6);
    failedLayout->addStretch(1);
    failedLayout->addWidget(label(QStringLiteral("v") + page.version, 12, QFont::Normal, T::textSecondary(), m_failed,
                                  T::Design::monospaced),
                            0, Qt::AlignHCenter);
    failedLayout->addWidget(label(L("whatsnew.updated"), 15, QFont::DemiBold, T::textPrimary(), m_failed), 0,
                            Qt::AlignHCenter);
    failedLayout->addWidget(label(L("whatsnew.loadFailed"), 12.5, QFont::Normal, T::textSecondary(), m_failed), 0,
                            Qt::AlignHCenter);
    failedLayout->addStretch(1);
    m_stack->addWidget(m_failed);

    // The web view's top-level must be made for GL before it is shown.
    if (BrowserEngine *engine = BrowserEngine::shared()) {
        engine->prepareHost(this);
        m_web.reset(engine->makeDetachedPage(m_stack));
        m_web->setBackgroundColor(T::ground());
        // Schemes other than http and https, such as mailto, are refused and opened nowhere. Both
        // handlers are set before load() so that the first request and its result find them in
        // place.
        m_web->onNavigationRequest = [this](const QUrl &url, bool mainFrame) {
            if (follows(url))
                return true;
            // A link elsewhere goes to the browser; a frame elsewhere is simply not loaded.
            if (mainFrame && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
                m_openExternally(url);
            return false;
        };
        m_web->onLoadFinished = [this](bool ok) { setState(ok ? LoadState::ready : LoadState::failed); };
        m_stack->addWidget(m_web->view());
        m_web->load(page.url);
    } else {
        // With no engine there is no load to report a result, so the state is set here and the
        // next statement shows the failure text.
        m_state = LoadState::failed;
    }
    m_stack->setCurrentWidget(m_state == LoadState::failed ? m_failed : m_loading);

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("whatsNewFooter"));
    footer->setAutoFillBackground(true);
    QPalette raised = footer->palette();
    raised.setColor(QPalette::Window, T::raised());
    footer->setPalette(raised);
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    auto *hairline = new QWidget(footer);
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    QPalette line = hairline->palette();
    line.setColor(QPalette::Window, T::hairline());
    hairline->setPalette(line);
    footerColumn->addWidget(hairline);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(18, 12, 18, 12);
    QColor version = T::textSecondary();
    version.setAlphaF(0.8);
    row->addWidget(label(QStringLiteral("v") + page.version, 11.5, QFont::Medium, version, footer, T::Design::monospaced));
    row->addStretch(1);
    auto *go = new QPushButton(L("whatsnew.go"), footer);
    go->setObjectName(QStringLiteral("whatsNewGo"));
    go->setFont(T::font(13.5, QFont::DemiBold));
    go->setCursor(Qt::PointingHandCursor);
    go->setFlat(true);
    go->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: rgb(8, 10, 18); border: none;"
                                     " border-radius: 14px; padding: 7px 18px; }")
                          .arg(cssColor(T::accent())));
    go->setDefault(true);
    go->setAutoDefault(true);
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(go);
    footerColumn->addLayout(row);
    column->addWidget(footer);
}

// The navigation handler captures `this` and reads m_page and m_openExternally, so it is dropped
// while those members are still alive.
WhatsNewSheet::~WhatsNewSheet()
{
    // The web view is a child of the stack; the page object goes after it.
    if (m_web)
        m_web->onNavigationRequest = nullptr;
}

// The test uses the address given at construction, not the page now showing, so following links
// never moves the boundary.
bool WhatsNewSheet::follows(const QUrl &url) const
{
    return sameOrigin(url, m_page.url);
}

// `ready` needs m_web. It is passed only by the load handler, which is installed only once the
// page exists.
void WhatsNewSheet::setState(LoadState state)
{
    m_state = state;
    m_stack->setCurrentWidget(state == LoadState::ready ? m_web->view() : state == LoadState::failed ? m_failed : m_loading);
}

// QDialog sends accept(), reject(), Escape and the window's close button through here, which makes
// it the one place to report closing. The flag is set before the signal, so a slot that closes the
// dialog again cannot cause a second one. Slots run before the dialog is hidden.
void WhatsNewSheet::done(int result)
{
    if (!m_seen) {
        m_seen = true;
        emit seen();
    }
    QDialog::done(result);
}

} // namespace kavrit
