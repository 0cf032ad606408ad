#pragma once

#include "core/docs/MarkdownBlocks.h"

#include <QScrollArea>

class QVBoxLayout;

namespace kavrit {

// A parsed markdown document, rendered: headings, paragraphs, lists, quotes, coloured code
// blocks and rules as selectable prose, tables as bordered grids, in a column at most 680
// wide centred in the space.
class MarkdownPreview : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columnMaxWidth = 680;

    explicit MarkdownPreview(QWidget *parent = nullptr);
    void setBlocks(const QList<MarkdownBlock> &blocks);
    const QList<MarkdownBlock> &blocks() const { return m_blocks; }
    // The views of the document, top to bottom: prose runs and tables.
    QList<QWidget *> segmentViews() const;

private:
    QList<MarkdownBlock> m_blocks;
    QWidget *m_column;
    QVBoxLayout *m_layout;
};

} // namespace kavrit
