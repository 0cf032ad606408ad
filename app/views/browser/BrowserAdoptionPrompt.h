#pragma once

#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUuid>


namespace kavrit {

class BrowserBridge;

// Asks the user before an agent takes over their browser tab, and hands the answer back to
// the bridge. One question per request; closing the question refuses.
class BrowserAdoptionPrompt : public QObject {
    Q_OBJECT
public:
    BrowserAdoptionPrompt(BrowserBridge &bridge, QWidget *window);

    // The open question of a request (tests answer it).
    QMessageBox *question(quint64 request) const { return m_open.value(request); }

signals:
    void asked(quint64 request);

private:
    void ask(quint64 request, const QUuid &project, const QUuid &surface);

    BrowserBridge &m_bridge;
    QPointer<QWidget> m_window;
    QHash<quint64, QPointer<QMessageBox>> m_open;
};

} // namespace kavrit
