#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace kavrit {

class SessionController;
namespace ClaudeTrust {
enum class ServerAnswer;
}

// A Claude chat in a trusted folder whose ".mcp.json" declares servers claude would ask about
// before it starts them: the chat runs without them and asks claude's own question, with its
// three answers. `answer` records the one chosen and says why it could not, shown on the card.
class ChatServersCard : public QFrame {
    Q_OBJECT
public:
    using Answer = std::function<std::optional<QString>(ClaudeTrust::ServerAnswer)>;
    ChatServersCard(SessionController *session, Answer answer, QWidget *parent = nullptr);

    QAbstractButton *useButton() const { return m_use; }
    QAbstractButton *useAllButton() const { return m_useAll; }
    QAbstractButton *withoutButton() const { return m_without; }
    QLabel *failureLabel() const { return m_failure; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose(ClaudeTrust::ServerAnswer answer);

    QPointer<SessionController> m_session;
    Answer m_answer;
    QAbstractButton *m_use = nullptr;
    QAbstractButton *m_useAll = nullptr;
    QAbstractButton *m_without = nullptr;
    QLabel *m_failure = nullptr;
};

} // namespace kavrit
