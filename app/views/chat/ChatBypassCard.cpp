/*
 * Puts a yes-or-no question about bypassing approvals on a card and hands the answer to two
 * callbacks given at construction. Accepting can fail, and the card then shows the returned
 * message in red. It never closes or hides itself, so that is left to its owner.
 */
#include "app/views/chat/ChatBypassCard.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/chat/ChatSurfaceKit.h"
#include "core/workspace/ShellLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrit {

namespace T = ThemePalette;

ChatBypassCard::ChatBypassCard(Accept accept, Decline decline, QWidget *parent)
    : QFrame(parent), m_accept(std::move(accept)), m_decline(std::move(decline))
{
    setObjectName(QStringLiteral("chatBypassCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ChatSurfaceKit::AskingText text = ChatSurfaceKit::askingText(column, this);
    text.line(text.header, L("shell.chat.bypass.title"), 15, T::textPrimary());
    text.line(text.block, L("shell.chat.bypass.everyCommand"), 14, T::textPrimary());
    text.line(text.block, L("shell.chat.bypass.sandbox"), 12.5, T::textSecondary());
    text.line(text.block, L("shell.chat.bypass.kept"), 12.5, T::textSecondary());
    // Created empty and hidden, so it shows only once an accept has failed.
    m_failure = text.line(text.block, QString(), 12.5, T::red());
    m_failure->hide();

    auto *bar = new QWidget(this);
    QHBoxLayout *rowLayout = ChatSurfaceKit::cardBar(bar);
    QWidget *row = rowLayout->parentWidget();
    rowLayout->addStretch(1);
    // The answer that keeps every approval is the prominent one, as claude's terminal puts its
    // pointer on "No".
    m_yes = ChatSurfaceKit::textButton(L("shell.chat.bypass.yes"), row);
    connect(m_yes, &QAbstractButton::clicked, this, [this] {
        // An empty optional means success, as does a missing callback. Each click resets the line,
        // so a failed attempt followed by a successful one clears the old message.
        const std::optional<QString> failure = m_accept ? m_accept() : std::nullopt;
        m_failure->setText(failure.value_or(QString()));
        m_failure->setVisible(failure.has_value());
    });
    rowLayout->addWidget(m_yes);
    m_no = new ChatSurfaceKit::PillButton(L("shell.chat.bypass.no"), true, row);
    connect(m_no, &QAbstractButton::clicked, this, [this] {
        if (m_decline)
            m_decline();
    });
    rowLayout->addWidget(m_no);
    column->addWidget(bar);
}

// Draws the shared card frame with a half-transparent amber border.
void ChatBypassCard::paintEvent(QPaintEvent *)
{
    QColor border = T::amber();
    border.setAlphaF(0.5);
    ChatSurfaceKit::paintCardFrame(this, border);
}

} // namespace kavrit
