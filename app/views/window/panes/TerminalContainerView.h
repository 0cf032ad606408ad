#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QMimeData;

namespace kavrit {

class SessionController;

// A place a pane lends to one session's terminal. While shown it is one of the session's
// hosts; the session puts its one terminal view into the newest host that is in a window. Clicks
// inside report `clicked` and still reach the terminal; dropped files are typed into the
// session as shell words. Going away never stops the session.
class TerminalContainerView : public QWidget {
    Q_OBJECT
    // The frame the terminal is given, inside the pane's margin (what the self-test holds it to).
    Q_PROPERTY(QRect contentFrame READ terminalRect)
public:
    explicit TerminalContainerView(SessionController &session, QWidget *parent = nullptr);
    ~TerminalContainerView() override;
    SessionController *session() const { return m_session; }
    // True while the session's terminal view sits in this container.
    bool holdsTerminal() const;

    // On the next turn, the terminal takes the keyboard focus when this container holds it,
    // it is shown and it does not have the focus yet.
    void focusTerminal();

    // '/tmp/a b' '/tmp/it'\''s' followed by one space.
    static QString shellQuoted(const QStringList &paths);
    // The local files a drag carries; empty when it carries none or anything that is not one.
    static QStringList fileURLs(const QMimeData *mime);

Q_SIGNALS:
    void clicked();
    // The session's terminal view has just moved into this container.
    void terminalArrived();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    QRect terminalRect() const;

    QPointer<SessionController> m_session;
    bool m_dragAccepted = false;
    bool m_held = false;
};

} // namespace kavrit
