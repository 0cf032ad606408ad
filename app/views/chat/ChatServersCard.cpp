/*
 * Asks which of the servers named by the chat's folder may be used, and passes one of three
 * answers to the callback given by the owner. The names are read from the session once, while the
 * card is built, and they decide between singular and plural wording. All three buttons lead to
 * choose(), which shows the callback's error text or hides it; the card does not remove itself.
 */
#include "app/views/chat/ChatServersCard.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/chat/ChatSurfaceKit.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/workspace/ShellLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrit {

namespace T = ThemePalette;

ChatServersCard::ChatServersCard(SessionController *session, Answer answer, QWidget *parent)
    : QFrame(parent), m_session(session), m_answer(std::move(answer))
{
    setObjectName(QStringLiteral("chatServersCard"));
    const QStringList names = session ? session->folderServers().asked : QStringList();
    // False for an empty list too, so a card without a session or names takes the plural texts.
    const bool one = names.size() == 1;
    // Adds the ending to the key: "shell.chat.servers.use" becomes "shell.chat.servers.use.one"
    // for one server and "shell.chat.servers.use.many" otherwise. Each key passed through here
    // needs both forms in the string table.
    const auto text = [one](const char *key) { return L((QByteArray(key) + (one ? ".one" : ".many")).constData()); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ChatSurfaceKit::AskingText asking = ChatSurfaceKit::askingText(column, this);
    // Claude's own question, as its terminal asks it.
    asking.line(asking.header, L10n::format(text("shell.chat.servers.title"), {one ? names.front() : QString::number(names.size())}),
                15, T::textPrimary());
    // A lone server is already named in the title. For more, the title holds only the count, so
    // the names follow here, joined by commas.
    if (!one)
        asking.line(asking.block, names.join(QStringLiteral(", ")), 12.5, T::textPrimary())
            ->setFont(T::font(12.5, QFont::Normal, T::Design::monospaced));
    asking.line(asking.block, L("shell.chat.servers.mayRun"), 12.5, T::textSecondary());
    asking.line(asking.block, text("shell.chat.servers.off"), 12.5, T::textSecondary());
    m_failure = asking.line(asking.block, QString(), 12.5, T::red());
    m_failure->hide();

    // Claude's three answers in its order, one a line: the longer ones would not fit beside each
    // other in a narrow pane.
    column->addWidget(ChatSurfaceKit::rule(this));
    auto *answers = new QWidget(this);
    auto *list = new QVBoxLayout(answers);
    list->setContentsMargins(ShellSpace::l, ShellSpace::s, ShellSpace::l, ShellSpace::s);
    list->setSpacing(ShellSpace::xs);
    m_use = new ChatSurfaceKit::PillButton(text("shell.chat.servers.use"), true, answers);
    m_useAll = ChatSurfaceKit::textButton(text("shell.chat.servers.useAll"), answers);
    m_without = ChatSurfaceKit::textButton(text("shell.chat.servers.without"), answers);
    connect(m_use, &QAbstractButton::clicked, this, [this] { choose(ClaudeTrust::ServerAnswer::use); });
    connect(m_useAll, &QAbstractButton::clicked, this, [this] { choose(ClaudeTrust::ServerAnswer::useAll); });
    connect(m_without, &QAbstractButton::clicked, this, [this] { choose(ClaudeTrust::ServerAnswer::without); });
    // Right alignment keeps each button at its own width; without it the layout would stretch them
    // across the card.
    for (QAbstractButton *button : {m_use, m_useAll, m_without})
        list->addWidget(button, 0, Qt::AlignRight);
    column->addWidget(answers);
}

// An empty result means the answer was accepted, and it also hides the message of an earlier
// failed try. The callback must not delete the card while it runs, since m_failure is used
// afterwards.
void ChatServersCard::choose(ClaudeTrust::ServerAnswer answer)
{
    const std::optional<QString> failure = m_answer ? m_answer(answer) : std::nullopt;
    m_failure->setText(failure.value_or(QString()));
    m_failure->setVisible(failure.has_value());
}

void ChatServersCard::paintEvent(QPaintEvent *)
{
    QColor border = T::amber();
    border.setAlphaF(0.35);
    ChatSurfaceKit::paintCardFrame(this, border);
}

} // namespace kavrit
