#include "app/workspace/MainWindow.h"

#include "app/chrome/WindowConfigurator.h"
#include "app/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/L10n.h"
#include "app/store/AppStore.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace kavrit {
namespace {

// The in-window quit confirmation: what will be stopped, then cancel or quit.
QDialog *makeQuitConfirmation(QWidget *parent, const QList<SessionController *> &live)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("quitConfirmation"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(L("quit.title"));
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(L("quit.title"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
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
                                   + s->status().label(),
                               dialog);
        row->setTextFormat(Qt::PlainText);
        layout->addWidget(row);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(L("common.cancel"), QDialogButtonBox::RejectRole);
    QPushButton *quit = buttons->addButton(L("quit.confirm"), QDialogButtonBox::AcceptRole);
    quit->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

MainWindow::MainWindow(AppStore *store, AppDelegate *delegate, QWidget *parent)
    : QMainWindow(parent), m_store(store), m_delegate(delegate)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavrit"));
    resize(1280, 800);
    m_menus = std::make_unique<CommandMenus>(menuBar(), store, delegate);
    rebuildContent();
    connect(&L10n::shared(), &L10n::languageChanged, this, &MainWindow::rebuildContent);
    if (m_store)
        connect(m_store, &AppStore::sheetsChanged, this, &MainWindow::syncQuitConfirmation);
}

MainWindow::~MainWindow() = default;

void MainWindow::rebuildContent()
{
    // The menus rebuild themselves on the same signal.
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("workspace"));
    setCentralWidget(content);  // deletes the previous content
    m_workspace = content;
    if (m_quitConfirmation) {
        // Shown again with the new texts.
        m_quitConfirmation->disconnect(this);
        delete m_quitConfirmation;
        syncQuitConfirmation();
    }
    Q_EMIT contentRebuilt();
}

void MainWindow::syncQuitConfirmation()
{
    const bool wanted = m_store && m_store->confirmingQuit();
    if (wanted && !m_quitConfirmation) {
        QDialog *dialog = makeQuitConfirmation(this, m_store->liveSessionsForQuit());
        m_quitConfirmation = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            dialog->deleteLater();
            if (m_quitConfirmation == dialog)
                m_quitConfirmation = nullptr;
            // Dismissing the sheet in any way other than the quit button cancels.
            if (m_store && m_store->confirmingQuit())
                m_store->answerQuitConfirmation(result == QDialog::Accepted);
        });
        dialog->open();
    } else if (!wanted && m_quitConfirmation) {
        QDialog *dialog = m_quitConfirmation;
        m_quitConfirmation = nullptr;
        dialog->disconnect(this);
        dialog->deleteLater();
        dialog->hide();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous() || m_visibleNow)
        return;
    m_visibleNow = true;
    if (!m_appearedOnce) {
        m_appearedOnce = true;
        WindowConfigurator::configure(this);
        if (m_store)
            m_store->beginRestoreIfPending();
    }
    Q_EMIT appeared();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        m_visibleNow = false;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Without a tray icon a hidden window could not be reached again: closing it quits.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && m_delegate && !m_delegate->isTerminating()) {
        event->ignore();
        QMetaObject::invokeMethod(m_delegate, &AppDelegate::requestQuit, Qt::QueuedConnection);
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_store)
        m_store->updateWindowWidth(width());
}

} // namespace kavrit
