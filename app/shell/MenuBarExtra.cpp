/*
 * Keeps a system tray icon and its menu in step with the store. Store signals reach two
 * independent listeners: MenuBarContent::rebuild() remakes the menu from the session list, while
 * MenuBarExtra::refresh() redraws the icon and tooltip from the attention count. The menu is built
 * even when there is no tray to show it. Menu actions call back into the store or the delegate,
 * both held through QPointer because either may go first.
 */
#include "app/shell/MenuBarExtra.h"

#include "app/services/chrome/Theme.h"
#include "app/services/chrome/TrayMark.h"
#include "app/services/sessions/SessionController.h"
#include "app/shell/AppDelegate.h"
#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/store/AppStore.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include <cmath>

namespace kavrit {

MenuBarContent::MenuBarContent(AppStore *store, AppDelegate *delegate, QObject *parent)
    : QObject(parent), m_store(store), m_delegate(delegate), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // Rebuilding just before display also picks up session state whose change raised none of the
    // store signals connected below.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarContent::rebuild);
    connect(&L10n::shared(), &L10n::languageChanged, this, &MenuBarContent::rebuild);
    if (m_store) {
        connect(m_store, &AppStore::sessionsChanged, this, &MenuBarContent::rebuild);
        connect(m_store, &AppStore::storeChanged, this, &MenuBarContent::rebuild);
        connect(m_store, &AppStore::projectsChanged, this, &MenuBarContent::rebuild);
    }
    rebuild();
}

MenuBarContent::~MenuBarContent() = default;

QString MenuBarContent::entryTitle(bool needsAttention, const QString &displayTitle,
                                   const std::optional<QString> &projectName,
                                   const QString &statusLabel)
{
    // An unknown project still leaves both separators: (true, "Fix", nullopt, "Idle") gives "● Fix
    // ·  · Idle".
    QString out;
    if (needsAttention)
        out += QStringLiteral("● ");
    out += displayTitle;
    out += QStringLiteral(" · ") + projectName.value_or(QString());
    out += QStringLiteral(" · ") + statusLabel;
    return out;
}

void MenuBarContent::rebuild()
{
    // Clearing deletes the actions the menu owns, and their connections with them, so repeated
    // rebuilds do not pile up handlers.
    m_menu->clear();
    // A missing store counts as no sessions. The loop below then never runs, which is why it may
    // use m_store without a check.
    const QList<SessionController *> sessions = m_store ? m_store->sessions() : QList<SessionController *>();
    if (sessions.isEmpty()) {
        QAction *none = m_menu->addAction(L("menubar.noSession"));
        none->setObjectName(QStringLiteral("tray.noSession"));
        none->setEnabled(false);
    }
    for (SessionController *session : sessions) {
        std::optional<QString> projectName;
        if (const auto project = m_store->project(session))
            projectName = project->name;
        // Menu texts treat "&" as a mnemonic marker; titles come from users and agents.
        QString title = entryTitle(session->needsAttention(), session->displayTitle(), projectName,
                                   statusLabel(session->status()));
        // Escaped after the title is put together, so the project name and status are covered too:
        // "R&D" becomes "R&&D".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *entry = m_menu->addAction(title);
        entry->setObjectName(QStringLiteral("tray.session.") + session->id().toString(QUuid::WithoutBraces));
        // The session may be destroyed between this build and the click. The pointer is then null
        // and the click only brings the application forward.
        QPointer<SessionController> target(session);
        connect(entry, &QAction::triggered, this, [this, target] {
            AppDelegate::activateApplication();
            if (m_store && target)
                m_store->select(target.data());
        });
    }
    m_menu->addSeparator();
    QAction *newSession = m_menu->addAction(L("common.newSession"));
    newSession->setObjectName(QStringLiteral("tray.newSession"));
    connect(newSession, &QAction::triggered, this, [this] {
        AppDelegate::activateApplication();
        if (m_store)
            m_store->setShowLauncher(true);
    });
    QAction *quit = m_menu->addAction(L("menubar.quit"));
    quit->setObjectName(QStringLiteral("tray.quit"));
    // Queued: the quit decision may open a modal alert, which must not run inside the menu.
    connect(quit, &QAction::triggered, this, [this] {
        if (m_delegate)
            QMetaObject::invokeMethod(m_delegate, &AppDelegate::requestQuit, Qt::QueuedConnection);
    });
}

MenuBarExtra::MenuBarExtra(AppStore *store, AppDelegate *delegate, QObject *parent)
    : QObject(parent), m_store(store),
      m_content(std::make_unique<MenuBarContent>(store, delegate))
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        // The tray icon does not take ownership of the menu. m_content is declared before m_tray,
        // so the icon is destroyed first and never points to a deleted menu.
        m_tray->setContextMenu(m_content->menu());
        QPointer<AppDelegate> d(delegate);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [d](QSystemTrayIcon::ActivationReason reason) {
                    // Only a plain click reopens the window; the other activation reasons, such as
                    // the context-menu request, are ignored here.
                    if (d && reason == QSystemTrayIcon::Trigger)
                        d->applicationShouldHandleReopen();
                });
    }
    if (m_store) {
        connect(m_store, &AppStore::sessionsChanged, this, &MenuBarExtra::refresh);
        connect(m_store, &AppStore::storeChanged, this, &MenuBarExtra::refresh);
    }
    // Runs before show() so that the icon has an image when it appears. m_shownCount is still
    // empty, so even a count of 0 gets past the early return.
    refresh();
    if (m_tray)
        m_tray->show();
}

MenuBarExtra::~MenuBarExtra() = default;

MenuBarExtra::Label MenuBarExtra::label(int attentionCount)
{
    if (attentionCount <= 0)
        return {QStringLiteral("circle.hexagongrid.circle"), std::nullopt};
    return {QStringLiteral("circle.hexagongrid.circle.fill"), attentionCount};
}

QIcon MenuBarExtra::labelIcon(int attentionCount)
{
    const Label l = label(attentionCount);
    // The presence of a count doubles as the filled flag: 3 draws the filled mark with the number,
    // 0 the plain mark without one.
    const bool filled = l.count.has_value();
    QIcon icon;
    // One drawing per size lets the icon pick a close match instead of scaling a single pixmap.
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(TrayMark::draw(side, filled, l.count));
    return icon;
}

void MenuBarExtra::refresh()
{
    const int count = m_store ? m_store->attentionCount() : 0;
    // Store signals can arrive without the count having changed; this avoids drawing six pixmaps
    // again for nothing.
    if (m_shownCount == count)
        return;
    m_shownCount = count;
    if (!m_tray)
        return;
    m_tray->setIcon(labelIcon(count));
    m_tray->setToolTip(count > 0 ? QStringLiteral("Kavrit (%1)").arg(count) : QStringLiteral("Kavrit"));
}

} // namespace kavrit
