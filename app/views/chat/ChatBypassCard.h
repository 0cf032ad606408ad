#pragma once

#include <QFrame>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace kavrit {

// A Claude chat that the user's own settings would start in bypass permissions mode: before
// anything reaches claude, the card says that every command the agent chooses would run
// without asking, as claude's terminal warns. `accept` records the yes and says why it could
// not, shown on the card; `decline`, the "No", runs the chat asking for each command. Both go
// to the chat the card was made for, by its id, as the card asks for it.
class ChatBypassCard : public QFrame {
    Q_OBJECT
public:
    using Accept = std::function<std::optional<QString>()>;
    using Decline = std::function<void()>;
    ChatBypassCard(Accept accept, Decline decline, QWidget *parent = nullptr);

    QAbstractButton *yesButton() const { return m_yes; }
    QAbstractButton *noButton() const { return m_no; }
    QLabel *failureLabel() const { return m_failure; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Accept m_accept;
    Decline m_decline;
    QAbstractButton *m_yes = nullptr;
    QAbstractButton *m_no = nullptr;
    QLabel *m_failure = nullptr;
};

} // namespace kavrit
