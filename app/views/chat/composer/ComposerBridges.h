#pragma once

#include "core/chatsurface/ChatRules.h"

#include <QObject>
#include <QPointer>
#include <QSyntaxHighlighter>

#include <functional>

class QTextDocument;
class QWidget;

namespace kavrit {

// Hands the composer arrow up and down, Return, Escape and the image paste before its text
// editor sees them. Installed on the editor itself, so only the window that has the key sees
// it. A handler that returns false lets the key through.
class ComposerKeyCatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(ChatRules::ComposerKey)>;
    explicit ComposerKeyCatcher(QWidget *editor);
    ~ComposerKeyCatcher() override;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool enabled() const { return m_enabled; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Stops catching: the filter comes off the editor.
    void dismantle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_editor;
    bool m_enabled = false;
    Handler m_handler;
};

// Colours the composer's text in the primary colour and a leading slash command in the
// accent colour.
class SlashCommandHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SlashCommandHighlighter(QTextDocument *document);
    void setCommandLength(qsizetype length);
    qsizetype commandLength() const { return m_commandLength; }

protected:
    void highlightBlock(const QString &text) override;

private:
    qsizetype m_commandLength = 0;
};

// Lets dragged files reach the composer's own drop handling instead of the text editor.
void suppressEditorDrops(QWidget *editor);

} // namespace kavrit
