/*
 * Shows one browser surface: a toolbar with the address field, strips for a stopped server and for
 * agent control, and below them the page or a note. The page comes from the web store; this view
 * takes it into its frame when shown and parks it, rather than destroying it, when hidden.
 * Addresses come from the saved payload, the servers found, typing or the page's own navigation,
 * and end in m_target and m_currentURL. updateChrome() is the common last step: it decides from
 * that state whether page or note is shown and refreshes the controls.
 */
#include "app/views/browser/BrowserSurfaceView.h"

#include "app/base/FirstFrame.h"
#include "app/services/browser/BrowserBridge.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/services/browser/BrowserEngineView.h"
#include "app/services/browser/BrowserLibraryService.h"
#include "app/services/browser/BrowserWebStore.h"
#include "app/views/browser/BrowserFavoritesPopover.h"
#include "app/views/browser/BrowserSymbols.h"
#include "app/views/kit/KitBlocks.h"
#include "app/base/L10n.h"
#include "core/workspace/ShellLayout.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {

namespace {

// Longer than a layer's fade: a page back on screen for less may still show the layer.
constexpr qint64 stillSettleMs = 300;

const QColor amber = BrowserSymbols::amber();
const QColor textPrimary = BrowserSymbols::textPrimary();
const QColor textSecondary = BrowserSymbols::textSecondary();
const QColor accent = BrowserSymbols::accent();

QIcon symbolIcon(const QString &symbol, const QColor &color)
{
    return BrowserSymbols::icon(symbol, color);
}

// A suggestion row: icon, title, and the short address in the secondary colour.
class SuggestionRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The title may take 60 % of the text width and the address gets what is left. In a row 400
    // wide the text area is 368; a long title is cut to at most 220, the address starts 6 after it
    // and has 142 left. A short title leaves the address more.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        if (option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(255, 255, 255, 19));
            painter->drawRoundedRect(row, ShellRadius::row, ShellRadius::row);
        }
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(painter, QRect(int(row.left()) + 6, int(row.center().y()) - 7, 14, 14));
        QFont body = option.font;
        body.setPixelSize(13);
        QFont small = option.font;
        small.setPixelSize(11);
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString address = index.data(Qt::UserRole).toString();
        QRectF text = row.adjusted(26, 0, -6, 0);
        painter->setFont(body);
        painter->setPen(textPrimary);
        const QString shownTitle = QFontMetrics(body).elidedText(title, Qt::ElideRight, int(text.width() * 0.6));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shownTitle);
        text.setLeft(text.left() + QFontMetrics(body).horizontalAdvance(shownTitle) + 6);
        painter->setFont(small);
        painter->setPen(textSecondary);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(small).elidedText(address, Qt::ElideRight, int(text.width())));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // refreshSuggestions() counts 26 per row when it sizes the list, so the two must change
        // together.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 26};
    }
};

QToolButton *iconButton(const QString &symbol, const char *help, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setIconSize(QSize(15, 15));
    b->setIcon(symbolIcon(symbol, textSecondary));
    b->setToolTip(L(help));
    return b;
}

QString hostOr(const QString &url)
{
    const QUrl parsed(url);
    return parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
}

} // namespace

// Builds the widgets and connections only. No page is fetched here and the saved address is not
// read; that waits for the first show. The strips take no height while hidden, and the content
// below them gets all the remaining height.
BrowserSurfaceView::BrowserSurfaceView(const QUuid &surfaceID, BrowserSurfaceHost &host, BrowserWebStore &webs,
                                       BrowserLibraryService &library, BrowserBridge &bridge, QWidget *parent)
    : QWidget(parent), m_surfaceID(surfaceID), m_host(host), m_webs(webs), m_library(library), m_bridge(bridge)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BrowserEngineView::groundColour());
    pal.setColor(QPalette::WindowText, textPrimary);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setFixedHeight(28);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    row->setSpacing(ShellSpace::xs);
    auto *back = iconButton(QStringLiteral("chevron.left"), "shell.browser.back", toolbar);
    auto *forward = iconButton(QStringLiteral("chevron.right"), "shell.browser.forward", toolbar);
    auto *reload = iconButton(QStringLiteral("arrow.clockwise"), "shell.browser.reload", toolbar);
    // existingWebView() is asked rather than webView(), so a button pressed before there is a page
    // does nothing instead of making one.
    connect(back, &QToolButton::clicked, this, [this] { if (auto *v = m_webs.existingWebView(m_surfaceID)) v->back(); });
    connect(forward, &QToolButton::clicked, this, [this] { if (auto *v = m_webs.existingWebView(m_surfaceID)) v->forward(); });
    connect(reload, &QToolButton::clicked, this, [this] { if (auto *v = m_webs.existingWebView(m_surfaceID)) v->reload(); });
    m_address = new QLineEdit(toolbar);
    m_address->setPlaceholderText(L("shell.browser.address"));
    m_address->setFixedHeight(22);
    m_address->setFrame(false);
    m_address->setTextMargins(6, 0, 6, 0);
    m_address->setStyleSheet(QStringLiteral(
        "QLineEdit{background:rgba(255,255,255,13);color:rgb(240,241,245);border:1px solid rgba(255,255,255,18);"
        "border-radius:6px;font-size:13px;} QLineEdit:focus{border:1px solid rgba(255,255,255,46);}"));
    m_address->setText(QStringLiteral("https://"));
    m_address->installEventFilter(this);
    // textEdited comes from typing, not from setText(), so addresses written by the program do not
    // open the list.
    connect(m_address, &QLineEdit::textEdited, this, [this] {
        if (m_address->hasFocus())
            refreshSuggestions();
    });
    m_loadingDot = new QLabel(toolbar);
    m_loadingDot->setFixedSize(6, 6);
    m_loadingDot->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(amber.name()));
    m_loadingDot->hide();
    m_star = iconButton(QStringLiteral("star"), "shell.browser.favorites.add", toolbar);
    connect(m_star, &QToolButton::clicked, this, [this] {
        const QString address = starAddress();
        if (!address.isEmpty())
            m_library.toggleFavorite(address, m_pageTitle);
        updateChrome();
    });
    m_favoritesButton = iconButton(QStringLiteral("book.closed"), "shell.browser.favorites", toolbar);
    connect(m_favoritesButton, &QToolButton::clicked, this, &BrowserSurfaceView::showFavorites);
    auto *devTools = iconButton(QStringLiteral("wrench.and.screwdriver"), "shell.browser.devTools", toolbar);
    connect(devTools, &QToolButton::clicked, this, [this] { if (auto *v = m_webs.existingWebView(m_surfaceID)) v->openDevTools(); });
    auto *camera = iconButton(QStringLiteral("camera"), "shell.browser.screenshot", toolbar);
    connect(camera, &QToolButton::clicked, this, &BrowserSurfaceView::takeScreenshot);
    auto *commands = iconButton(QStringLiteral("ellipsis"), "shell.browser.commands", toolbar);
    connect(commands, &QToolButton::clicked, this, &BrowserSurfaceView::showCommands);
    for (QWidget *w : {static_cast<QWidget *>(back), static_cast<QWidget *>(forward), static_cast<QWidget *>(reload)})
        row->addWidget(w);
    row->addWidget(m_address, 1);
    for (QWidget *w : {static_cast<QWidget *>(m_loadingDot), static_cast<QWidget *>(m_star),
                       static_cast<QWidget *>(m_favoritesButton), static_cast<QWidget *>(devTools),
                       static_cast<QWidget *>(camera), static_cast<QWidget *>(commands)})
        row->addWidget(w);
    column->addWidget(toolbar);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:rgba(255,255,255,20);"));
    column->addWidget(divider);

    m_stoppedStrip = new QWidget(this);
    auto *stoppedRow = new QHBoxLayout(m_stoppedStrip);
    stoppedRow->setContentsMargins(ShellSpace::m, ShellSpace::xs, ShellSpace::m, ShellSpace::xs);
    auto *stoppedText = new QLabel(L("shell.browser.serverStopped"), m_stoppedStrip);
    stoppedText->setStyleSheet(QStringLiteral("color:rgb(255,120,110);"));
    m_stoppedDetails = new QLabel(m_stoppedStrip);
    m_stoppedDetails->setStyleSheet(QStringLiteral("color:rgb(148,153,166);"));
    stoppedRow->addWidget(stoppedText);
    stoppedRow->addWidget(m_stoppedDetails, 1);
    m_stoppedStrip->hide();
    column->addWidget(m_stoppedStrip);

    m_agentStrip = new QWidget(this);
    m_agentStrip->setFixedHeight(26);
    m_agentStrip->setAutoFillBackground(true);
    m_agentStrip->setStyleSheet(QStringLiteral("background:rgba(255,186,71,26);"));
    auto *agentRow = new QHBoxLayout(m_agentStrip);
    agentRow->setContentsMargins(ShellSpace::m, 0, ShellSpace::m, 0);
    agentRow->setSpacing(ShellSpace::s);
    auto *sparkle = new QLabel(QStringLiteral("\u2726"), m_agentStrip);
    sparkle->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(amber.name()));
    auto *agentText = new QLabel(L("shell.browser.agentControlled"), m_agentStrip);
    agentText->setStyleSheet(QStringLiteral("color:rgb(240,241,245);background:transparent;font-size:11px;"));
    m_releaseButton = new QToolButton(m_agentStrip);
    m_releaseButton->setAutoRaise(true);
    m_releaseButton->setText(L("shell.browser.agentRelease"));
    m_releaseButton->setStyleSheet(QStringLiteral("color:rgb(148,153,166);background:transparent;font-size:11px;"));
    connect(m_releaseButton, &QToolButton::clicked, this, [this] { m_bridge.release(m_surfaceID); });
    agentRow->addWidget(sparkle);
    agentRow->addWidget(agentText);
    agentRow->addStretch(1);
    agentRow->addWidget(m_releaseButton);
    m_agentStrip->hide();
    column->addWidget(m_agentStrip);

    auto *contentHolder = new QWidget(this);
    m_content = new QStackedLayout(contentHolder);
    m_pageArea = new QWidget(contentHolder);
    m_pageLayout = new QVBoxLayout(m_pageArea);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageArea->installEventFilter(this);
    m_content->addWidget(m_pageArea);
    column->addWidget(contentHolder, 1);

    // Not part of a layout: refreshSuggestions() places it over the page by hand. It takes no
    // focus, so a click on a row leaves the cursor in the address field and pick() decides when
    // focus goes.
    m_suggestionList = new QListWidget(this);
    m_suggestionList->setFocusPolicy(Qt::NoFocus);
    m_suggestionList->setStyleSheet(QStringLiteral(
        "QListWidget{background:rgb(18,19,22);border:1px solid rgba(255,255,255,18);border-radius:8px;padding:4px;"
        "color:rgb(240,241,245);}"));
    m_suggestionList->setItemDelegate(new SuggestionRowDelegate(m_suggestionList));
    m_suggestionList->hide();
    connect(m_suggestionList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { pick(m_suggestionList->row(item)); });

    m_routePersist.setSingleShot(true);
    m_routePersist.setInterval(600);
    // Runs 0.6 s after the last route change. Each change restarts the timer, so changes at 0, 0.2
    // and 0.4 s give one visit, for the last route, at 1.0 s.
    connect(&m_routePersist, &QTimer::timeout, this, [this] {
        m_library.recordVisit(m_pendingRoute, m_pageTitle);
        m_host.setPayload(m_surfaceID, m_pendingRoute);
    });
    // The list stays 180 ms after the field loses focus, so a click that is on its way can still
    // find its row. If the field has focus again by then, the list is kept.
    m_blurClose.setSingleShot(true);
    m_blurClose.setInterval(180);
    connect(&m_blurClose, &QTimer::timeout, this, [this] {
        if (!m_address->hasFocus())
            closeSuggestions();
    });
    connect(&m_bridge, &BrowserBridge::controlledChanged, this, &BrowserSurfaceView::updateChrome);
    connect(&m_library, &BrowserLibraryService::favoritesChanged, this, &BrowserSurfaceView::updateChrome);
    updateChrome();
}

// The members are still alive in the destructor's body, so the page can be parked before the frame
// that holds it is destroyed.
BrowserSurfaceView::~BrowserSurfaceView()
{
    releaseWebView();
}

QString BrowserSurfaceView::addressText() const
{
    return m_address->text();
}

QStringList BrowserSurfaceView::projectPaths() const
{
    return BrowserRouting::projectPaths(m_host.projectPath());
}

// The page's own address changes arrive here. While the user is in the field the text is left
// alone, so a redirect or a route change cannot overwrite half-typed input.
void BrowserSurfaceView::setAddressText(const QString &text)
{
    if (!m_address->hasFocus())
        m_address->setText(text);
}

// setUp() runs at the first show only, so later shows keep the target. updateChrome() runs at each
// one, because hideEvent() parked the page and it has to be taken back.
void BrowserSurfaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_setUpDone) {
        m_setUpDone = true;
        setUp();
    }
    updateChrome();
}

void BrowserSurfaceView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    releaseWebView();
}

// Finds the first target. A saved address wins, even when no server with it is running now; if a
// candidate server has exactly that address, the target made from that server replaces the plain
// one. Without a saved address the preferred server is taken, and the surface is saved and renamed
// after it.
void BrowserSurfaceView::setUp()
{
    const std::optional<QString> saved = m_host.payload(m_surfaceID);
    if (saved && !saved->isEmpty()) {
        m_target = BrowserTarget{*saved, std::nullopt, std::nullopt, hostOr(*saved)};
        for (const LocalServer &s : BrowserRouting::candidates(m_host.servers(), projectPaths())) {
            if (s.url() == *saved) {
                m_target = BrowserRouting::target(s);
                break;
            }
        }
        m_currentURL = m_target->url;
    } else {
        m_target = BrowserRouting::preferred(m_host.servers(), projectPaths());
        if (m_target) {
            m_host.setPayload(m_surfaceID, m_target->url);
            m_host.renameSurface(m_surfaceID, m_target->label);
            m_currentURL = m_target->url;
        }
    }
    m_address->setText(m_target ? m_target->url : QStringLiteral("https://"));
    if (!m_target)
        QTimer::singleShot(0, this, [this] { m_address->setFocus(); });
}

// Takes the surface's page from the store into this view's frame. It runs often, so the signal
// connections are made only when the page is a different one, while the hold and the cover are
// applied each time. The store may have no page to give; then nothing changes.
void BrowserSurfaceView::adoptWebView()
{
    BrowserWebView *view = m_webs.webView(m_surfaceID);
    if (!view)
        return;
    if (view != m_view) {
        if (m_view)
            disconnect(m_view, nullptr, this, nullptr);
        m_view = view;
        connect(view, &BrowserWebView::loadingChanged, this, [this](bool loading) {
            m_loading = loading;
            updateChrome();
        });
        connect(view, &BrowserWebView::loadFinished, this, [this](bool, const QUrl &url, const QString &title) {
            m_pageTitle = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
            // Without an address only the title changes; the field and the saved address keep
            // their last values.
            if (url.isEmpty())
                return;
            const QString text = url.toString();
            m_currentURL = text;
            m_library.recordVisit(text, m_pageTitle);
            setAddressText(text);
            m_host.setPayload(m_surfaceID, text);
            updateChrome();
        });
        // Route changes can follow each other quickly. The field follows at once, unless the user
        // is in it; the visit and the saved address wait for m_routePersist.
        connect(view, &BrowserWebView::routeChanged, this, [this](const QUrl &url, const QString &title) {
            m_pageTitle = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
            m_currentURL = url.toString();
            setAddressText(*m_currentURL);
            m_pendingRoute = *m_currentURL;
            m_routePersist.start();  // only an address that stands 0.6 s is kept
        });
    }
    if (auto *engine = qobject_cast<BrowserEngineView *>(view)) {
        if (!m_frame) {
            m_frame = std::make_unique<BrowserPageFrame>(m_pageArea);
            m_pageLayout->addWidget(m_frame->container());
        }
        m_frame->hold(*engine);
        engine->showOnScreen();
        // A page taken in while the pane is covered must go under the still as well.
        applyCover();
    }
}

void BrowserSurfaceView::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    m_covered = covered;
    applyCover();
}

// Swaps the live page for a picture while the pane is covered, and back. It can run again in the
// same state, since adoptWebView() calls it each time; uncovered with no still showing, it does
// nothing. If no picture was ever taken, the label stays empty.
void BrowserSurfaceView::applyCover()
{
    if (!m_frame)
        return;
    QWidget *container = m_frame->container();
    if (!m_covered) {
        // Only a page this view hid comes back; the frame decides otherwise.
        if (m_cover && !m_cover->isHidden()) {
            m_cover->hide();
            m_frame->showContainer();
            m_onScreenSince.start();
            // A picture taken under the overlay drew the page in the parking host.
            if (auto *engine = qobject_cast<BrowserEngineView *>(m_view.data()); engine && engine->isParked() && isVisible()) {
                m_frame->hold(*engine);
                engine->showOnScreen();
            }
        }
        return;
    }
    if (!m_cover) {
        m_cover = new QLabel(m_pageArea);
        m_cover->setObjectName(QStringLiteral("pageStill"));
        // Drawn over the whole pane, whatever size the page had when it was taken.
        m_cover->setScaledContents(true);
        m_cover->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_pageLayout->addWidget(m_cover);
    }
    // A page that came back only a moment ago may still show the layer that just went, fading
    // over it, or be on its way to the pane's size: the still taken before stands.
    auto *engine = qobject_cast<BrowserEngineView *>(m_view.data());
    // An invalid timer means the page was not just uncovered, so it counts as settled. Uncovered
    // and covered again after 120 ms, the old still is kept; after 400 ms a new one is taken, if
    // the page also fits its container.
    const bool settled = !m_onScreenSince.isValid() || m_onScreenSince.elapsed() >= stillSettleMs;
    if (engine && engine->widget() && container->isVisible() && m_frame->fitsContainer() && settled)
        m_still = engine->widget()->grab();
    m_onScreenSince.invalidate();
    m_cover->setPixmap(m_still);
    // The container goes first: a cover shown beside it would halve the page window.
    container->hide();
    m_cover->show();
    // In place over the whole pane before the next frame, not once the layout gets to it.
    m_pageLayout->activate();
    // The hidden container gets no size from the layout, so the frame is sized by hand, here and
    // in eventFilter() at each resize. The page then has the pane's size when the still goes.
    m_frame->fit(m_pageArea->size());
}

QPixmap BrowserSurfaceView::coverStill() const
{
    return m_cover && m_cover->isVisible() ? m_cover->pixmap() : QPixmap();
}

// Parks the page only if this view's frame still holds it; a page held elsewhere by now is left
// where it is. The signal connections stay, so a parked page still reports its address here.
void BrowserSurfaceView::releaseWebView()
{
    if (auto *engine = qobject_cast<BrowserEngineView *>(m_view.data())) {
        if (m_frame && m_frame->holds(*engine))
            engine->park();
    }
}

void BrowserSurfaceView::showPage()
{
    // Asked before adoptWebView(), which can make the page. A page that was there already keeps
    // its state, and its address replaces the saved one, so nothing is loaded again. A new page,
    // or one without an address, gets the target.
    const bool hadView = m_webs.existingWebView(m_surfaceID) != nullptr;
    adoptWebView();
    if (hadView && m_view && !m_view->url().isEmpty()) {
        m_currentURL = m_view->url().toString();
        setAddressText(*m_currentURL);
        m_host.setPayload(m_surfaceID, *m_currentURL);
    } else if (m_target) {
        load(m_target->url);
    }
}

// Strict parsing turns a malformed address into no load at all, rather than a corrected one.
void BrowserSurfaceView::load(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return;
    if (BrowserWebView *view = m_webs.webView(m_surfaceID))
        view->load(parsed);
}

// Made on first use: a surface that opens on a page never shows it, and measuring its texts
// would load two fonts for the window's first frame.
void BrowserSurfaceView::showNoServerNote()
{
    if (!m_empty) {
        auto *openButton = new QPushButton(L("shell.browser.openAddress"));
        openButton->setFlat(true);
        openButton->setStyleSheet(QStringLiteral("color:rgb(240,241,245);font-size:13px;"));
        connect(openButton, &QPushButton::clicked, this, [this] {
            if (m_address->text().isEmpty())
                m_address->setText(QStringLiteral("https://"));
            m_address->setFocus();
        });
        // The kit's empty state: it sizes and elides its texts to the page area it is given.
        m_empty = new EmptyStateBlock(QStringLiteral("globe"), L("shell.browser.noServer.title"),
                                      L("shell.browser.noServer.body"), 380, openButton);
        m_content->insertWidget(0, m_empty);
    }
    m_content->setCurrentWidget(m_empty);
}

// Brings the widgets in line with the state; it may also run while the view is hidden, and then
// fetches no page. The order of the branches matters: before the window's first frame the page is
// only scheduled; then a switch from the note brings the page in through showPage(); then a
// visible view that has no page yet gets one; otherwise the page is merely taken back into the
// frame.
void BrowserSurfaceView::updateChrome()
{
    const bool controlled = m_bridge.controlled().contains(m_surfaceID);
    const bool showsPage = m_target.has_value() || controlled;
    if (showsPage && isVisible() && FirstFrame::isWaiting()) {
        // The web engine and its GL context start slower than the whole window: a page shown
        // at start comes in just after the window's first frame.
        m_content->setCurrentWidget(m_pageArea);
        if (!m_pageAfterFirstFrame) {
            m_pageAfterFirstFrame = true;
            FirstFrame::after(this, [this] {
                m_pageAfterFirstFrame = false;
                updateChrome();
            });
        }
    } else if (showsPage && m_content->currentWidget() != m_pageArea) {
        m_content->setCurrentWidget(m_pageArea);
        if (isVisible())
            showPage();
    } else if (showsPage && isVisible() && !m_view) {
        showPage();
    } else if (showsPage && isVisible()) {
        adoptWebView();
    }
    // Hidden, it waits for the show: the surface may get its page before that.
    if (!showsPage && (m_empty || isVisible()))
        showNoServerNote();
    m_agentStrip->setVisible(controlled);
    // The strip stands for control and the button for adoption, so a controlled surface that is
    // not in the adopted set shows the strip without the button.
    m_releaseButton->setVisible(m_bridge.adoptedSurfaces().contains(m_surfaceID));
    m_stoppedStrip->setVisible(m_stopped);
    m_stoppedDetails->setText(m_target ? m_target->url : QString());
    m_loadingDot->setVisible(m_loading);
    const QString address = starAddress();
    const bool favourite = !address.isEmpty() && m_library.isFavorite(address);
    m_star->setIcon(symbolIcon(favourite ? QStringLiteral("star.fill") : QStringLiteral("star"), favourite ? accent : textSecondary));
    m_star->setToolTip(L(favourite ? "shell.browser.favorites.remove" : "shell.browser.favorites.add"));
    m_address->setToolTip(m_pageTitle.value_or(m_address->text()));
}

// The page's present address goes before the target, which may be older once the user has followed
// links. The result is empty when there is neither, and the star button then adds nothing.
QString BrowserSurfaceView::starAddress() const
{
    if (m_currentURL)
        return *m_currentURL;
    return m_target ? m_target->url : QString();
}

// Turns typed text into the surface's new target. Empty text or a bare scheme, as the field is
// prefilled, is ignored, and so is text that does not parse; the state is then left as it was.
void BrowserSurfaceView::openAddress(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty() || text == u"https://" || text == u"http://")
        return;
    // A whole address typed after the field's "https://" keeps its own scheme.
    for (const QLatin1String prefill : {QLatin1String("https://"), QLatin1String("http://")})
        if (text.startsWith(prefill) && text.mid(prefill.size()).contains(u"://"))
            text.remove(0, prefill.size());
    // A text such as localhost:3000 has no scheme separator and gets https in front.
    if (!text.contains(u"://"))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // The text is set directly, past setAddressText(), since the field can still have focus here.
    // The target has to be in place before updateChrome(), which needs it to switch from the note
    // to the page.
    m_address->setText(text);
    m_stopped = false;
    m_currentURL = text;
    m_target = BrowserTarget{text, std::nullopt, std::nullopt, hostOr(text)};
    m_host.setPayload(m_surfaceID, text);
    m_host.renameSurface(m_surfaceID, m_target->label);
    updateChrome();
    load(text);
}

// Compares the surface with the host's present servers. Without a target it takes the preferred
// server, and updateChrome() brings the page in if the view is visible. With one, BrowserRouting
// decides: a stopped server only raises the strip and leaves page and target in place, a follow
// moves target, title, saved address and page together, and another answer changes none of them.
void BrowserSurfaceView::serversChanged()
{
    const QList<LocalServer> servers = m_host.servers();
    if (!m_target) {
        m_target = BrowserRouting::preferred(servers, projectPaths());
        if (m_target) {
            m_host.setPayload(m_surfaceID, m_target->url);
            m_host.renameSurface(m_surfaceID, m_target->label);
            m_currentURL = m_target->url;
            setAddressText(m_target->url);
        }
        updateChrome();
        return;
    }
    const BrowserRetarget next = BrowserRouting::retarget(*m_target, servers, projectPaths());
    if (next.kind == BrowserRetarget::Kind::serverStopped) {
        m_stopped = true;
    } else if (next.kind == BrowserRetarget::Kind::follow) {
        m_stopped = false;
        m_target = next.target;
        m_currentURL = next.target.url;
        setAddressText(next.target.url);
        m_host.setPayload(m_surfaceID, next.target.url);
        m_host.renameSurface(m_surfaceID, next.target.label);
        load(next.target.url);
    }
    updateChrome();
}

// Rebuilds the list in the order of m_suggestions, which lets pick() use a row number as an index.
// A refresh drops the highlight, so Enter after further typing opens the typed text.
void BrowserSurfaceView::refreshSuggestions()
{
    m_suggestions = m_library.suggestions(m_address->text());
    m_highlighted = -1;
    m_suggestionList->clear();
    for (const BrowserSuggestion &s : m_suggestions) {
        const QString symbol = s.source == BrowserSuggestion::Source::favorite        ? QStringLiteral("star.fill")
                               : s.source == BrowserSuggestion::Source::chromeBookmark ? QStringLiteral("book.closed")
                                                                                       : QStringLiteral("clock");
        auto *item = new QListWidgetItem(symbolIcon(symbol, s.source == BrowserSuggestion::Source::favorite ? accent : textSecondary),
                                         s.title.isEmpty() ? s.url : s.title);
        item->setData(Qt::UserRole, displayURL(s.url));
        m_suggestionList->addItem(item);
    }
    if (m_suggestions.isEmpty() || !m_address->hasFocus()) {
        m_suggestionList->hide();
        return;
    }
    // Starts at 29, below the toolbar of 28 and the divider of 1. Three suggestions give 3 * 26 +
    // 10 = 88; the 10 covers the padding of 4 and the border of 1 on both sides.
    m_suggestionList->setGeometry(8, 29, width() - 16, int(m_suggestions.size()) * 26 + 10);
    m_suggestionList->show();
    m_suggestionList->raise();
}

void BrowserSurfaceView::closeSuggestions()
{
    m_suggestions.clear();
    m_highlighted = -1;
    m_suggestionList->clear();
    m_suggestionList->hide();
}

void BrowserSurfaceView::pick(int index)
{
    if (index < 0 || index >= m_suggestions.size())
        return;
    // Copied first, because closeSuggestions() empties the list the address is in. Focus goes
    // before openAddress(), so that the field can follow the page again.
    const QString url = m_suggestions[index].url;
    m_address->setText(url);
    closeSuggestions();
    m_address->clearFocus();
    openAddress(url);
}

// Watches two widgets. Resizes of the page area matter only while it is covered. In the field,
// returning true keeps a handled key from the line edit, while focus events are passed on because
// the line edit needs them too.
bool BrowserSurfaceView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pageArea) {
        if (event->type() == QEvent::Resize && m_covered && m_frame)
            m_frame->fit(m_pageArea->size());
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_address)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        m_library.refreshChromeIfNeeded();
        refreshSuggestions();
    } else if (event->type() == QEvent::FocusOut) {
        m_blurClose.start();
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            if (m_suggestions.isEmpty())
                return false;
            // The highlight runs from -1, no row, to the last row. With three rows, Down on row 2
            // stays there, and Up on row 0 gives -1, where Enter opens the typed text again.
            m_highlighted = key == Qt::Key_Down ? std::min<int>(int(m_suggestions.size()) - 1, m_highlighted + 1)
                                                : std::max(-1, m_highlighted - 1);
            m_suggestionList->setCurrentRow(m_highlighted);
            if (m_highlighted < 0)
                m_suggestionList->clearSelection();
            return true;
        }
        // The first Escape closes the list, the next one leaves the field.
        if (key == Qt::Key_Escape) {
            if (!m_suggestions.isEmpty())
                closeSuggestions();
            else
                m_address->clearFocus();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_highlighted >= 0 && m_highlighted < m_suggestions.size()) {
                pick(m_highlighted);
            } else {
                closeSuggestions();
                openAddress(m_address->text());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserSurfaceView::showFavorites()
{
    m_library.refreshChromeIfNeeded();
    auto *popover = new BrowserFavoritesPopover(m_library, this);
    connect(popover, &BrowserFavoritesPopover::openRequested, this, [this](const QString &url) {
        m_address->setText(url);
        closeSuggestions();
        m_address->clearFocus();
        openAddress(url);
    });
    popover->popUp(m_favoritesButton);
}

void BrowserSurfaceView::showCommands()
{
    QMenu menu(this);
    const QList<LocalServer> candidates = BrowserRouting::candidates(m_host.servers(), projectPaths());
    if (!candidates.isEmpty()) {
        menu.addSection(L("shell.browser.servers"));
        for (const LocalServer &s : candidates) {
            menu.addAction(ServerScan::framework(s.command, s.processName) + QStringLiteral(" \u00b7 ") + QString::number(s.port),
                           this, [this, s] {
                               // The saved address is not written here; the loadFinished handler
                               // does that once the page is there. Choosing a server also ends the
                               // stopped state of the former one.
                               m_stopped = false;
                               m_target = BrowserRouting::target(s);
                               m_address->setText(m_target->url);
                               updateChrome();
                               load(m_target->url);
                           });
        }
        menu.addSeparator();
    }
    menu.addAction(L("shell.browser.openExternal"), this, [this] {
        if (m_target && QUrl(m_target->url).isValid())
            QDesktopServices::openUrl(QUrl(m_target->url));
    });
    menu.addAction(L("shell.browser.copyURL"), this, [this] { QApplication::clipboard()->setText(m_address->text()); });
    menu.addSeparator();
    menu.addAction(L("shell.browser.clearData"), this, [] {
        // The engine is shared, so this reaches beyond this surface's page. Without an engine it
        // does nothing.
        if (BrowserEngine *engine = BrowserEngine::shared())
            engine->clearBrowsingData();
    });
    menu.exec(mapToGlobal(QPoint(width() - 30, 28)));
}

// Takes a picture of the page, writes it as a file and gives the path to the project's agent; if
// none takes it, the path goes to the clipboard. A failure on the way, such as no page, an empty
// image or a failed write, ends it without a message.
void BrowserSurfaceView::takeScreenshot()
{
    BrowserWebView *view = m_webs.existingWebView(m_surfaceID);
    if (!view)
        return;
    // The picture may be ready only after this view has been destroyed, so the callback goes
    // through a guarded pointer rather than this.
    QPointer<BrowserSurfaceView> self(this);
    view->snapshot([self](const QImage &image, const QString &) {
        if (!self || image.isNull())
            return;
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return;
        // The second's stamp, and a random part so two shots in one second never share a name.
        const QString name = QStringLiteral("kavrit-shot-%1-%2.png")
                                 .arg(QDateTime::currentSecsSinceEpoch())
                                 .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        const auto written = BrowserBridge::writeScreenshot(name, png);
        if (!written)
            return;
        const QString path = *written;
        if (self->m_host.sendToAgent(path))
            return;
        QApplication::clipboard()->setText(path);
    });
}

} // namespace kavrit
