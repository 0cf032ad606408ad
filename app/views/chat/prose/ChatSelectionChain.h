#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>

namespace kavrit {

class ChatSelectableProse;

// Links the prose views of one conversation, so a selection dragged out of one message
// runs on through the messages above or below it, and copying takes the selected text of
// every message in screen order.
class ChatSelectionChain : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void registerView(ChatSelectableProse *view);
    void unregisterView(ChatSelectableProse *view);

    // The whole conversation as text, for "Copy conversation"; the chat thread sets it.
    void setConversation(std::function<QString()> conversation) { m_conversation = std::move(conversation); }
    bool hasConversation() const { return bool(m_conversation); }
    QString conversation() const { return m_conversation ? m_conversation() : QString(); }

    // The shown views, top of the screen first.
    QList<ChatSelectableProse *> orderedViews() const;
    // The view vertically nearest to a point in global coordinates.
    ChatSelectableProse *nearestView(QWidget *window, const QPoint &globalPos) const;

    // A press in a view: it becomes the anchor and every other view loses its selection.
    void begin(ChatSelectableProse *view, int index);
    // A drag: true when the pointer left the anchor and the chain selected across views.
    bool extendDrag(const QPoint &globalPos);

    bool hasSelection() const;
    // The selected texts of the views, top to bottom, an empty line between messages.
    QString selectedText() const;

    ChatSelectableProse *anchorView() const { return m_anchor; }
    int anchorIndex() const { return m_anchorIndex; }

private:
    QList<QPointer<ChatSelectableProse>> m_views;
    QPointer<ChatSelectableProse> m_anchor;
    int m_anchorIndex = 0;
    std::function<QString()> m_conversation;
};

} // namespace kavrit
