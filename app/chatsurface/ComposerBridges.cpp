/*
 * Connects Qt editors and scroll areas to the shared ChatRules decisions. Key events pass through
 * a filter that first claims a composer key and then hands the press to a handler, the highlighter
 * colours text block by block, and the scroll observer turns scroll bar changes into a signal when
 * the bottom is reached or left.
 */
#include "app/chatsurface/ComposerBridges.h"

#include "app/chatsurface/ChatLabels.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>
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
    // Returning false passes the event on to the editor, so unclaimed keys type as usual. After
    // dismantle() m_editor is null and nothing matches.
    if (!key || !m_enabled || !m_handler || watched != m_editor)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so no window shortcut takes it first; the press decides.
        event->accept();
        return false;
    }
    // The handler's result decides: true swallows the key press, false lets the editor process it.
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
    // The whole block gets the base colour first, because the later setFormat overrides it for the
    // command prefix. Only block 0 can hold that prefix.
    setFormat(0, int(text.size()), permissionModeTint(QString()));
    if (currentBlock().blockNumber() != 0)
        return;
    const qsizetype lime = ChatRules::commandHighlightLength(text.size(), m_commandLength);
    if (lime > 0)
        setFormat(0, int(lime), permissionModeTint(QStringLiteral("plan")));
}

void suppressEditorDrops(QWidget *editor)
{
    if (!editor)
        return;
    // A scroll area receives drops on its viewport, so switching off the outer widget alone is not
    // enough.
    editor->setAcceptDrops(false);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(editor))
        area->viewport()->setAcceptDrops(false);
}

ChatScrollEdgeObserver::ChatScrollEdgeObserver(QObject *parent) : QObject(parent) {}

void ChatScrollEdgeObserver::observe(QAbstractScrollArea *area)
{
    if (!area)
        return;
    if (area == m_area) {
        evaluate();
        return;
    }
    // The old bar's connections must go first, or its movements would still trigger evaluations of
    // the new area.
    detach();
    m_area = area;
    QScrollBar *bar = area->verticalScrollBar();
    m_connections << connect(bar, &QScrollBar::valueChanged, this, &ChatScrollEdgeObserver::evaluate)
                  << connect(bar, &QScrollBar::rangeChanged, this, &ChatScrollEdgeObserver::evaluate);
    evaluate();
}

void ChatScrollEdgeObserver::detach()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_area = nullptr;
}

void ChatScrollEdgeObserver::evaluate()
{
    if (!m_area)
        return;
    const QScrollBar *bar = m_area->verticalScrollBar();
    const double view = bar->pageStep();
    // The full content height is the scroll range plus one page: a range of 0 to 900 with a page
    // of 300 gives 1200.
    const double content = bar->maximum() - bar->minimum() + view;
    const bool bottom = ChatRules::isAtBottom(bar->maximum() - bar->value(), content, view);
    // m_last survives detach(), so a newly observed area signals only if its state differs from
    // the last one reported.
    if (m_last == bottom)
        return;
    m_last = bottom;
    emit atBottomChanged(bottom);
}

} // namespace kavrit
