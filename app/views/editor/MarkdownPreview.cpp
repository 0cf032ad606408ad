/*
 * Turns a list of parsed markdown blocks into a column of widgets inside a scroll area: one view
 * per segment, either a table or selectable prose. The constructor builds the empty column with a
 * stretch as its last item, and setBlocks replaces whatever stands before that stretch.
 * segmentViews reads the views back from the same layout, so no second list has to be kept in
 * step.
 */
#include "app/views/editor/MarkdownPreview.h"

#include "app/views/chat/prose/ChatProseLayout.h"
#include "app/views/chat/prose/ChatProseView.h"
#include "app/views/chat/prose/ChatSelectionChain.h"
#include "app/views/docs/MarkdownTableView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrit {

MarkdownPreview::MarkdownPreview(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("markdownPreview"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 16, 24, 16);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(columnMaxWidth);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_layout->addStretch(1);
    centre->addStretch(0);
    centre->addWidget(m_column, 1);
    centre->addStretch(0);
    setWidget(page);
}

void MarkdownPreview::setBlocks(const QList<MarkdownBlock> &blocks)
{
    // Equal blocks keep the widgets already built. An empty document has no views, so it passes
    // this check each time, and the refill below then adds nothing.
    if (blocks == m_blocks && !segmentViews().isEmpty())
        return;
    m_blocks = blocks;
    // Stops at one item, the constructor's trailing stretch, which keeps a short document at the
    // top of the page.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const ChatProseSegment &segment : ChatProseSegment::segments(blocks, ChatProseLayout::Style::document())) {
        QWidget *view = nullptr;
        if (segment.isTable()) {
            view = new MarkdownTableView(segment.table(), m_column);
        } else {
            auto *prose = new ChatSelectableProse(m_column);
            prose->setProseLayout(segment.layout());
            prose->setMessageText(segment.layout().plainText());
            view = prose;
        }
        m_layout->insertWidget(at++, view);
    }
}

QList<QWidget *> MarkdownPreview::segmentViews() const
{
    QList<QWidget *> views;
    for (int i = 0; i + 1 < m_layout->count(); ++i)
        if (QWidget *w = m_layout->itemAt(i)->widget())
            views.append(w);
    return views;
}

} // namespace kavrit
