#pragma once

#include "app/views/chat/prose/ChatProseLayout.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;

namespace kavrit {

class ChatSelectionChain;

// One text segment of a chat message: read-only, selectable prose drawn from a shared
// document, with a panel behind each code block, a bar beside each quote and a hairline for
// each rule. A layout that is the same document as the one installed changes nothing, and
// the document is laid out again only when the width changes.
class ChatSelectableProse : public QWidget {
    Q_OBJECT
public:
    // Only web links open; any other scheme (file, javascript, a custom handler) stays text.
    static bool opensLink(const QString &link);
    explicit ChatSelectableProse(QWidget *parent = nullptr);
    ~ChatSelectableProse() override;

    // Installs the layout unless it is the document already shown.
    void setProseLayout(const ChatProseLayout &layout);
    const ChatProseLayout &proseLayout() const { return m_layout; }
    void setMessageText(const QString &text) { m_messageText = text; }
    const QString &messageText() const { return m_messageText; }
    void setChain(ChatSelectionChain *chain);
    ChatSelectionChain *chain() const { return m_chain; }

    int textLength() const;
    // The character index for a point in the view's coordinates.
    int indexAt(const QPoint &pos) const;
    void setSelection(int start, int length);
    std::pair<int, int> selection() const { return {m_selStart, m_selLength}; }
    // The view's own selected text; none when empty or past the end of the text.
    std::optional<QString> selectedText() const;

    // The menu of a right click; null when it would hold nothing.
    QMenu *buildContextMenu();
    void copy();
    void copyMessage();
    void copyConversation();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // How many times a document of any prose view was laid out for a new width.
    static int layoutPasses();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ensureWidth(int width) const;
    QRectF rangeRect(const ChatProseLayout::Range &range) const;
    int topInset() const;
    QString anchorAt(const QPoint &pos) const;

    ChatProseLayout m_layout;
    QString m_messageText;
    QPointer<ChatSelectionChain> m_chain;
    int m_selStart = 0;
    int m_selLength = 0;
    int m_pressIndex = -1;
    QString m_pressedLink;
    bool m_dragged = false;
};

} // namespace kavrit
