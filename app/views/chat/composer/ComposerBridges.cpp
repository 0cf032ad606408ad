/*
 * Sits between the composer's text editor and the rest of the composer: it filters the editor's
 * keys, colours its text and turns off its own drop handling. A key press is first mapped by
 * ChatRules::composerKey, then offered to the handler, whose answer decides whether the editor
 * still gets it. Colouring runs block by block and starts over when the command length changes.
 */
#include "app/views/chat/composer/ComposerBridges.h"

#include "app/services/chrome/Theme.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QTextDocument>
#include <QWidget>

namespace kavrit {

ComposerKeyCatcher::ComposerKeyCatcher(QWidget *editor) : QObject(editor), m_editor(editor)
{
    if (editor)
        editor->installEventFilter(this);
}

ComposerKeyCatcher::~ComposerKeyCatcher() { dismantle(); }

void ComposerKeyCatcher::dismantle()
{
    // The QPointer clears itself when the editor goes first, and a second call finds null, so
    // calling this before the destructor does no harm.
    if (m_editor)
        m_editor->removeEventFilter(this);
    m_editor = nullptr;
}

bool ComposerKeyCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    const auto key = ChatRules::composerKey(keyEvent->key(), keyEvent->modifiers());
    if (!key || !m_enabled || !m_handler || watched != m_editor)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so no window shortcut takes it first; the press decides.
        event->accept();
        return false;
    }
    return m_handler(*key);
}

SlashCommandHighlighter::SlashCommandHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

void SlashCommandHighlighter::setCommandLength(qsizetype length)
{
    if (length == m_commandLength)
        return;
    m_commandLength = length;
    rehighlight();
}

void SlashCommandHighlighter::highlightBlock(const QString &text)
{
    if (text.isEmpty())
        return;
    setFormat(0, int(text.size()), ThemePalette::textPrimary());
    // Only the first block can hold the command; later ones keep the primary colour set above.
    if (currentBlock().blockNumber() != 0)
        return;
    const qsizetype accent = ChatRules::commandHighlightLength(text.size(), m_commandLength);
    if (accent > 0)
        setFormat(0, int(accent), ThemePalette::accent());
}

void suppressEditorDrops(QWidget *editor)
{
    if (!editor)
        return;
    editor->setAcceptDrops(false);
    // A scroll area receives drops on its viewport, so both widgets must refuse them.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(editor))
        area->viewport()->setAcceptDrops(false);
}

} // namespace kavrit
