#pragma once

#include "core/docs/MarkdownBlocks.h"

#include <QScrollArea>

class QLabel;

namespace kavrit {

// Inline markdown as rich text for a label: emphasis, strong text, code spans and links,
// everything else escaped.
QString inlineMarkdownHtml(const QString &source);

// One markdown table as a bordered grid: a header row, zebra stripes, hairlines between rows
// and columns, inline markdown in the cells; scrolls sideways when wider than its space and
// is always as tall as the whole table. Rows may be shorter or longer than the header.
class MarkdownTableView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int cellMinWidth = 96;
    static constexpr int cellMaxWidth = 240;
    static constexpr int cellMaxLines = 4;

    explicit MarkdownTableView(const MarkdownTable &table, QWidget *parent = nullptr);

    const MarkdownTable &table() const { return m_table; }
    // The label of a cell: row 0 is the header; null where the row has no such cell.
    QLabel *cell(int row, int column) const;
    int columnCount() const { return m_columns; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MarkdownTable m_table;
    QList<QList<QLabel *>> m_cells;
    int m_columns = 0;
};

} // namespace kavrit
