/*
 * Builds the main window around the store and keeps its dialogs and pages in step with it. The
 * store holds what should be on screen; each sync method compares that with the widget it has and
 * opens or closes accordingly, and the user's answers go back to the store. The dialogs are opened
 * without blocking, so their results arrive through QDialog::finished. Show and hide events decide
 * when first-time work runs and when release notes may appear.
 */
#include "app/workspace/MainWindow.h"

#include "app/agentconfig/ConfigView.h"
#include "app/agents/CustomAgentStore.h"
#include "app/base/DataPaths.h"
#include "app/browser/BrowserBridge.h"
#include "app/browserview/BrowserAdoptionPrompt.h"
#include "app/chrome/WindowConfigurator.h"
#include "app/integration/StoreLauncherContext.h"
#include "app/launcher/LauncherSheet.h"
#include "app/panes/WorkspaceSurfaceView.h"
#include "app/workspace/SurfaceViews.h"
#include "app/rail/SidebarRail.h"
#include "app/tabs/SurfaceTabBar.h"
#include "app/chrome/ProjectChanges.h"
#include "app/workspace/CloseSurfaceSheet.h"
#include "app/diagnostics/UpdaterService.h"
#include "app/sessions/SessionController.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/store/AppStore.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrit {
namespace {

// The in-window quit confirmation: what will be stopped, then cancel or quit.
QDialog *makeQuitConfirmation(QWidget *parent, const QList<SessionController *> &live)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("quitConfirmation"));
    // Blocks input to the parent window only while the dialog is up; the event loop keeps running.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(L("quit.title"));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(L("quit.title"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // Working sessions are counted apart from the live ones. With three live and one working, the
    // subtitle is the text for 3 followed by the text for 1; with none working the second part is
    // left out.
    qint64 working = 0;
    for (const SessionController *s : live) {
        if (s->status().value == SessionStatus::Case::working)
            ++working;
    }
    QString subtitle = L10n::plural(QStringLiteral("quit.subtitle"), live.size());
    if (working > 0)
        subtitle += L10n::plural(QStringLiteral("quit.working"), working);
    layout->addWidget(new QLabel(subtitle, dialog));
    for (const SessionController *s : live) {
        auto *row = new QLabel(QStringLiteral("• ") + s->displayTitle() + QStringLiteral(" · ")
                                   + statusLabel(s->status()),
                               dialog);
        // Session titles are free text, so they are shown as they stand; otherwise a label may
        // take something like "<b>" for markup.
        row->setTextFormat(Qt::PlainText);
        layout->addWidget(row);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(L("common.cancel"), QDialogButtonBox::RejectRole);
    QPushButton *quit = buttons->addButton(L("quit.confirm"), QDialogButtonBox::AcceptRole);
    // Return confirms quitting, while Escape rejects the dialog and so cancels.
    quit->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

// The release notes of the version just installed: a line, the link and "Let's go", which
// marks them seen.
QDialog *makeWhatsNewSheet(QWidget *parent, const WhatsNewPage &page)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("whatsNewSheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Kavrit ") + page.version);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(L("whatsnew.updated"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // Only web addresses become a link. An invalid address or another scheme, such as file, leaves
    // the sheet with its title and button alone.
    if (page.url.isValid() && (page.url.scheme() == QStringLiteral("https") || page.url.scheme() == QStringLiteral("http"))) {
        auto *link = new QLabel(dialog);
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(true);
        // The label renders HTML, so both the target and the visible text are escaped; a "&" or a
        // quote in the address would otherwise break the tag.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(page.url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                               page.url.toDisplayString().toHtmlEscaped()));
        layout->addWidget(link);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *go = buttons->addButton(L("whatsnew.go"), QDialogButtonBox::AcceptRole);
    go->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}

// Asks, in the window, before a tab whose work would be lost is closed.
class WindowCloseAsker : public CloseSurfaceAsker {
public:
    explicit WindowCloseAsker(QWidget *window) : m_window(window) {}
    ~WindowCloseAsker() override
    {
        // The pointer is guarded, so it is null if the window has already deleted the dialog as
        // its child, and nothing is deleted twice.
        if (m_dialog)
            delete m_dialog;
    }

    void ask(const SurfaceCloseRequest &, const CloseSurfacePrompt &prompt,
             std::function<void(CloseSurfaceAnswer)> answer) override
    {
        // Deleting a dialog does not emit finished, so the answer callback of the replaced request
        // is not called.
        if (m_dialog)
            delete m_dialog;  // a newer request replaces the one on screen
        if (!m_window)
            return;
        auto *dialog = new QDialog(m_window);
        m_dialog = dialog;
        dialog->setObjectName(QStringLiteral("closeSurfaceSheet"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setWindowTitle(prompt.tabTitle);
        auto *layout = new QVBoxLayout(dialog);
        auto *title = new QLabel(prompt.title, dialog);
        QFont bold = title->font();
        // The title label's own font is made bold instead of a fixed one, so family and size
        // follow the system.
        bold.setBold(true);
        title->setFont(bold);
        title->setTextFormat(Qt::PlainText);
        layout->addWidget(title);
        auto *body = new QLabel(prompt.body, dialog);
        body->setWordWrap(true);
        body->setTextFormat(Qt::PlainText);
        layout->addWidget(body);
        if (prompt.warning) {
            auto *warning = new QLabel(*prompt.warning, dialog);
            warning->setWordWrap(true);
            warning->setTextFormat(Qt::PlainText);
            layout->addWidget(warning);
        }
        auto *buttons = new QDialogButtonBox(dialog);
        // Starts as dismiss, so Cancel, Escape and closing the dialog need no code of their own.
        // It is shared because the button and finished handlers run after ask() has returned.
        auto reply = std::make_shared<CloseSurfaceAnswer>(CloseSurfaceAnswer::dismiss);
        buttons->addButton(L("common.cancel"), QDialogButtonBox::RejectRole);
        QPushButton *close = buttons->addButton(prompt.confirmText, QDialogButtonBox::AcceptRole);
        close->setDefault(true);
        QObject::connect(close, &QPushButton::clicked, dialog, [reply] { *reply = CloseSurfaceAnswer::close; });
        if (prompt.deleteText) {
            QPushButton *del = buttons->addButton(*prompt.deleteText, QDialogButtonBox::DestructiveRole);
            // A button in the destructive role does not make the box emit accepted, so this
            // handler must accept the dialog itself. The reply is set first, because accept()
            // emits finished, where it is read.
            QObject::connect(del, &QPushButton::clicked, dialog, [dialog, reply] {
                *reply = CloseSurfaceAnswer::closeAndDeleteWorktree;
                dialog->accept();
            });
        }
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        layout->addWidget(buttons);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply, answer](int) {
            // The dialog is still emitting its own signal here, so it may only be deleted later,
            // once control is back in the event loop.
            dialog->deleteLater();
            answer(*reply);
        });
        // open() returns at once; the answer comes later through finished.
        dialog->open();
    }

private:
    // Guarded pointers to objects with lives of their own: the window may go before the asker, and
    // the dialog deletes itself after its answer.
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_dialog;
};

} // namespace

MainWindow::MainWindow(AppStore *store, UpdaterService *updater, QWidget *parent)
    : QMainWindow(parent), m_store(store), m_updater(updater)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavrit"));
    resize(1280, 800);
    // The rail on the leading side, then the centre: the workspace of the selected project,
    // or the page that takes its place.
    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("windowFrame"));
    m_zones = new QHBoxLayout(frame);
    m_zones->setContentsMargins(0, 0, 0, 0);
    m_zones->setSpacing(0);
    m_centre = new QStackedWidget(frame);
    m_workspace = new QWidget(m_centre);
    m_workspace->setObjectName(QStringLiteral("workspace"));
    auto *workspaceLayout = new QVBoxLayout(m_workspace);
    workspaceLayout->setContentsMargins(0, 0, 0, 0);
    // Without a store the window has only an empty workspace: no rail, tabs, launcher or close
    // question. The sync methods test for the store again for the same reason.
    if (m_store) {
        m_surfaceView = new WorkspaceSurfaceView(*m_store, m_workspace);
        m_surfaceViews = std::make_unique<SurfaceViews>(*m_store);
        // The surface view gets its factory from this window, which keeps ownership; the
        // destructor therefore has to remove the view before the factory goes.
        m_surfaceView->setSurfaceFactory(m_surfaceViews.get());
        m_surfaceView->setTabBar(new SurfaceTabBar(*m_store));
        workspaceLayout->addWidget(m_surfaceView);
        m_rail = new SidebarRail(*m_store, &ProjectChanges::shared(), frame);
        m_rail->setFixedWidth(248);
        m_zones->addWidget(m_rail);
    }
    m_centre->addWidget(m_workspace);
    // The stretch of 1 gives the centre all the width the rail's fixed 248 pixels leave: at the
    // starting width of 1280 that is 1032.
    m_zones->addWidget(m_centre, 1);
    setCentralWidget(frame);
    connect(&L10n::shared(), &L10n::languageChanged, this, &MainWindow::retranslate);
    if (m_store) {
        // One signal covers several sheets, so each of these slots runs on each change and must do
        // nothing when its own part is already as wanted.
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncQuitConfirmation);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncPages);
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncLauncher);
        m_launcherContext = std::make_unique<StoreLauncherContext>(*m_store);
        m_customAgents = std::make_unique<CustomAgentStore>(DataPaths::dataFile(QStringLiteral("agents.json")));
        // The adoption prompt exists only where the services include a browser bridge.
        if (BrowserBridge *bridge = m_store->services().browserBridge)
            m_adoption = new BrowserAdoptionPrompt(*bridge, this);
        // Made before the close sheet, which keeps a plain pointer to it.
        m_closeAsker = std::make_unique<WindowCloseAsker>(this);
        m_closeSheet = std::make_unique<CloseSurfaceSheet>(m_store, m_closeAsker.get());
    }
    if (m_updater)
        connect(m_updater, &UpdaterService::whatsNewChanged, this, &MainWindow::syncWhatsNew);
}

MainWindow::~MainWindow()
{
    // The surface views go before the factory they came from.
    delete m_surfaceView;
    m_surfaceView = nullptr;
    // The sheet goes first because it holds an unguarded pointer to the asker, which must not be
    // left dangling.
    m_closeSheet.reset();
    m_closeAsker.reset();
}

void MainWindow::retranslate()
{
    // Live content stays; it retitles itself on the same signal. Only the modal sheets on
    // screen, which hold nothing but texts and an answer still pending, are shown again.
    if (m_quitConfirmation) {
        // Cutting the connection keeps the finished handler from taking this replacement for the
        // user's cancel. The store still holds the question, so the sync call shows it again in
        // the new language.
        m_quitConfirmation->disconnect(this);
        delete m_quitConfirmation;
        syncQuitConfirmation();
    }
    if (m_whatsNew) {
        // Same steps as above; the notes do not count as seen, so the updater still has them for
        // the new sheet.
        m_whatsNew->disconnect(this);
        delete m_whatsNew;
        syncWhatsNew();
    }
    Q_EMIT retranslated();
}

void MainWindow::syncQuitConfirmation()
{
    // The store decides whether the question is open. The two branches below cover the cases where
    // the screen disagrees; if both agree, nothing happens.
    const bool wanted = m_store && m_store->confirmingQuit();
    if (wanted && !m_quitConfirmation) {
        QDialog *dialog = makeQuitConfirmation(this, QuitConfirmSheet::sessions(*m_store));
        m_quitConfirmation = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            dialog->deleteLater();
            // Cleared before the store is answered, since the answer may signal a change and run
            // this method again while the handler is still active. The comparison leaves a newer
            // dialog's pointer alone.
            if (m_quitConfirmation == dialog)
                m_quitConfirmation = nullptr;
            // Dismissing the sheet in any way other than the quit button cancels.
            if (!m_store || !m_store->confirmingQuit())
                return;
            // The answer goes to the store, which has deferred the quit until it hears one:
            // Accepted quits, and a rejection by Escape or Cancel calls it off.
            if (result == QDialog::Accepted)
                QuitConfirmSheet::confirm(*m_store);
            else
                QuitConfirmSheet::cancel(*m_store);
        });
        dialog->open();
    } else if (!wanted && m_quitConfirmation) {
        // The question was settled elsewhere. Pointer and connection go first, so taking the
        // dialog off the screen sends no answer to the store.
        QDialog *dialog = m_quitConfirmation;
        m_quitConfirmation = nullptr;
        dialog->disconnect(this);
        dialog->deleteLater();
        dialog->hide();
    }
}

void MainWindow::syncWhatsNew()
{
    // Visibility is part of the condition because the sheet is modal to this window. Notes that
    // arrive while it is hidden wait until showEvent() calls this again.
    const bool wanted = m_updater && m_updater->whatsNew().has_value() && isVisible();
    if (wanted && !m_whatsNew) {
        QDialog *dialog = makeWhatsNewSheet(this, *m_updater->whatsNew());
        m_whatsNew = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            // If the sheet is left with Escape, the notes stay unseen, and a later call shows them
            // again as long as the updater still holds them.
            dialog->deleteLater();
            if (m_whatsNew == dialog)
                m_whatsNew = nullptr;
            // Only "Let's go" reports the notes as seen.
            if (result == QDialog::Accepted && m_updater)
                m_updater->markWhatsNewSeen();
        });
        dialog->open();
    } else if (!wanted && m_whatsNew) {
        QDialog *dialog = m_whatsNew;
        m_whatsNew = nullptr;
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
}

// The configuration page takes the workspace's place while it is open.
void MainWindow::syncPages()
{
    // The page needs both the configuration and the launcher context; while either is missing, the
    // workspace stays in view even if the store asks for the page.
    const bool config = m_store && m_store->showConfig() && m_config && m_launcherContext;
    if (config && !m_configPage) {
        auto *page = new ConfigView(*m_config, *m_launcherContext, m_centre);
        page->setObjectName(QStringLiteral("configPage"));
        // Built on first use and then kept. Closing it only switches the stack back, so opening it
        // again returns to the same widget.
        m_configPage = page;
        m_centre->addWidget(page);
        connect(page, &ConfigView::closeRequested, this, [this] {
            // The page does not hide itself: it asks the store, and the resulting sheetsChanged is
            // what brings the workspace back.
            if (m_store)
                m_store->hideOverlays();
        });
    }
    // The cast gives both branches of the choice the same type, QWidget pointer.
    m_centre->setCurrentWidget(config ? static_cast<QWidget *>(m_configPage) : m_workspace);
}

void MainWindow::syncLauncher()
{
    const bool wanted = m_store && m_store->showLauncher() && m_launcherContext && m_customAgents;
    if (wanted && !m_launcher) {
        auto *sheet = new LauncherSheet(*m_launcherContext, *m_customAgents, this);
        // The sheet is deleted when it closes, so each opening builds a new one.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_launcher = sheet;
        // Asked for at each opening, so the list of tools is not left over from the last time.
        m_launcherContext->refreshTools();
        connect(sheet, &QDialog::finished, this, [this] {
            // When the user closes the sheet the store still says it is open and must be told.
            // When the store closed it, the flag is already false and nothing is sent back.
            if (m_store && m_store->showLauncher())
                m_store->setShowLauncher(false);
        });
        sheet->open();
    } else if (!wanted && m_launcher) {
        m_launcher->close();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and are not a new appearance. The flag also filters a repeated show without a hide between.
    if (event->spontaneous() || m_visibleNow)
        return;
    m_visibleNow = true;
    if (!m_appearedOnce) {
        // Set before the work below, so a show event caused by that work does not start it again.
        // With show, hide, show, the window is configured once but appeared() is emitted twice.
        m_appearedOnce = true;
        WindowConfigurator::configure(this);
        if (m_store)
            m_store->beginRestoreIfPending();
    }
    // Notes that came in while the window was hidden get their chance now.
    syncWhatsNew();
    Q_EMIT appeared();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Minimising leaves the flag set, matching showEvent(), which ignores the spontaneous show
    // that follows.
    if (!event->spontaneous())
        m_visibleNow = false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Without a tray icon a hidden window could not be reached again: closing it quits.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_terminating) {
        event->ignore();
        // Queued, so whoever handles the quit starts after this close event has been fully dealt
        // with. Once m_terminating is set, the close passes through to the base class.
        QMetaObject::invokeMethod(this, &MainWindow::quitRequested, Qt::QueuedConnection);
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The store is told the new width on each resize, so that state depending on it can follow.
    if (m_store)
        m_store->updateWindowWidth(width());
}

} // namespace kavrit
