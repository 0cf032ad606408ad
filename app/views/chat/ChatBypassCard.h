#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace kavrit {

class SessionController;

// A Claude chat that the user's own settings would start in bypass permissions mode: before
// anything reaches claude, the card says that every command the agent chooses would run
// without asking, as claude's terminal warns. `accept` records the yes and says why it could
// not, shown on the card; "No" runs the chat asking for each command.
class ChatBypassCard : public QFrame {
    Q_OBJECT
public:
    using Accept = std::function<std::optional<QString>()>;
    ChatBypassCard(SessionController *session, Accept accept, QWidget *parent = nullptr);

    QAbstractButton *yesButton() const { return m_yes; }
    QAbstractButton *noButton() const { return m_no; }
    QLabel *failureLabel() const { return m_failure; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<SessionController> m_session;
    Accept m_accept;
    QAbstractButton *m_yes = nullptr;
    QAbstractButton *m_no = nullptr;
    QLabel *m_failure = nullptr;
};

} // namespace kavrit
