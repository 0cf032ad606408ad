#pragma once

#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <vector>

namespace kavrit {

class SessionController;
class TerminalHosts;

// The one screen of a terminal session. It outlives the panes that show it.
class SessionScreen : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SessionScreen(SessionController &session, QWidget *parent = nullptr);
    SessionController *session() const { return m_session; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void refresh();

    QPointer<SessionController> m_session;
    bool m_refreshPending = false;
};

// A place a pane lends to a session's screen. Clicks inside focus the pane and still reach the
// screen; dropped files are typed into the session as shell words.
class TerminalContainer : public QWidget {
    Q_OBJECT
public:
    TerminalContainer(TerminalHosts &hosts, SessionController &session, QWidget *parent = nullptr);
    ~TerminalContainer() override;
    SessionController *session() const { return m_session; }

    // '/tmp/a b' '/tmp/it'\''s' followed by one space.
    static QString shellQuoted(const QStringList &paths);

Q_SIGNALS:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    // Retired panes are deleted on a later turn, possibly after the hosts.
    QPointer<TerminalHosts> m_hosts;
    QPointer<SessionController> m_session;
};

// Keeps each terminal session's screen and the containers that may show it. The newest
// registered container that is in a window gets the screen; requests within one turn of the
// event loop end in a single reconciliation on the next.
class TerminalHosts : public QObject {
    Q_OBJECT
public:
    explicit TerminalHosts(QObject *parent = nullptr);
    ~TerminalHosts() override;

    // Made on first use, deleted with the session.
    SessionScreen *screen(SessionController &session);
    void attachHost(SessionController &session, TerminalContainer *container);
    void detachHost(SessionController &session, TerminalContainer *container);
    void scheduleReconcile(SessionController &session);
    TerminalContainer *hostView(const SessionController &session) const;
    // On the next turn, the session's screen takes the keyboard focus when it is in a window
    // and does not have it yet.
    void focusScreen(SessionController &session);
    // Runs every pending reconciliation now.
    void reconcileAll();

Q_SIGNALS:
    void hostAttached(const QUuid &sessionID);

private:
    struct Entry {
        QPointer<SessionController> session;
        QPointer<SessionScreen> screen;
        std::vector<QPointer<TerminalContainer>> candidates;   // oldest first
        QPointer<TerminalContainer> host;
        bool pending = false;
    };
    Entry &entry(SessionController &session);
    void reconcile(const QUuid &sessionID);
    static void release(Entry &entry);

    QHash<QUuid, Entry> m_entries;
};

} // namespace kavrit
