#pragma once

#include "core/browser/ServerScan.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace kavrit {

class ServerMonitor;
class ServersContext;
class ServerChip;
class MoreServersButton;

// The thin bar at the top of the workspace: the selected project's dev servers as chips
// (open, copy, stop) and, when the monitor knows others, a "+N" capsule that opens the
// servers page. Hidden while the selected project has none.
class ServersStrip : public QWidget {
    Q_OBJECT
public:
    ServersStrip(ServerMonitor &monitor, ServersContext &context, QWidget *parent = nullptr);

    void setTitlebarGutter(double gutter);
    QList<LocalServer> visibleServers() const;
    QList<ServerChip *> chips() const { return m_chips; }
    MoreServersButton *moreButton() const { return m_more; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void retranslate();

    ServerMonitor &m_monitor;
    ServersContext &m_context;
    QHBoxLayout *m_chipRow = nullptr;
    QHBoxLayout *m_row = nullptr;
    QList<ServerChip *> m_chips;
    MoreServersButton *m_more = nullptr;
};

// One server: a green dot, "localhost:<port>", the framework label and an arrow on hover;
// its menu opens, copies or (after asking) stops it.
class ServerChip : public QWidget {
    Q_OBJECT
public:
    ServerChip(const LocalServer &server, QWidget *parent = nullptr);
    const LocalServer &server() const { return m_server; }
    QSize sizeHint() const override;
    // Shows the stop question below the chip; a yes asks the monitor to stop the server.
    void confirmStop();
    class StopServerPopover *stopQuestion() const;

Q_SIGNALS:
    void stopRequested(const LocalServer &server);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    LocalServer m_server;
    bool m_hovering = false;
    QPointer<class StopServerPopover> m_question;
};

// "+N": the servers not shown as chips; opens the servers page.
class MoreServersButton : public QWidget {
    Q_OBJECT
public:
    explicit MoreServersButton(QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_count = 0;
    bool m_hovering = false;
};

} // namespace kavrit
