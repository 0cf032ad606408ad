#pragma once

#include "app/services/chrome/PopoverPlacement.h"
#include "core/browser/ServerScan.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class PopoverActionRow;
class ServerMonitor;
class ServersContext;
class ServerRow;

// The servers page: every dev server the monitor lists, grouped by the project it runs in,
// then those outside every project and the background tools of the agent CLIs; each row
// opens, copies or (after asking) stops its server.
class ServersView : public QWidget {
    Q_OBJECT
public:
    // `closeButton` goes into the header; the window connects it.
    ServersView(ServerMonitor &monitor, ServersContext &context, QWidget *closeButton, QWidget *parent = nullptr);

    // The group titles shown, top to bottom, and the rows by server id.
    QStringList groupTitles() const;
    ServerRow *row(const QString &serverID) const { return m_rows.value(serverID); }
    bool showsEmptyState() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void retranslate();

    ServerMonitor &m_monitor;
    ServersContext &m_context;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyBody = nullptr;
    QVBoxLayout *m_groups = nullptr;
    QList<QWidget *> m_cards;
    QStringList m_titles;
    QHash<QString, ServerRow *> m_rows;
    // A change while the page is hidden waits for it to show.
    bool m_built = false;
    bool m_stale = false;
};

// One server of the page.
class ServerRow : public QWidget {
    Q_OBJECT
public:
    ServerRow(const LocalServer &server, QWidget *parent = nullptr);
    const LocalServer &server() const { return m_server; }
    bool isHovering() const { return m_hovering; }
    // Shows the stop question at the stop button.
    void confirmStop();
    class StopServerPopover *stopQuestion() const { return m_question; }

Q_SIGNALS:
    void stopConfirmed(const LocalServer &server);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF openButton() const;
    QRectF copyButton() const;
    QRectF stopButton() const;

    LocalServer m_server;
    bool m_hovering = false;
    QPointer<class StopServerPopover> m_question;
    QLabel *m_command = nullptr;
};

// "Stop this server?": keep it running, or stop it.
class StopServerPopover : public QFrame {
    Q_OBJECT
public:
    explicit StopServerPopover(const LocalServer &server, QWidget *parent = nullptr);
    // Beside the row's stop button by default; below a chip.
    void popUp(QWidget *anchor, const QRect &at,
               PopoverPlacement placement = {PopoverPlacement::Side::right, PopoverPlacement::Align::centre, 6});
    PopoverActionRow *keepRow() const { return m_keep; }
    PopoverActionRow *stopRow() const { return m_stop; }

Q_SIGNALS:
    void stopChosen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PopoverActionRow *m_keep;
    PopoverActionRow *m_stop;
};

} // namespace kavrit
