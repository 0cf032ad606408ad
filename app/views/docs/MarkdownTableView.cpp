/*
 * Shows a parsed Markdown table as a grid of rich-text labels that scrolls sideways but not up and
 * down. Each cell turns its inline Markdown into HTML, measures it, and sets its own size limits,
 * from which the grid layout derives the columns and rows. The grid is built once in the
 * constructor and then keeps its size. Later resizing changes only the height of the surrounding
 * scroll area, to make room for the horizontal bar.
 */
#include "app/views/docs/MarkdownTableView.h"

#include "app/services/chrome/Theme.h"
#include "core/chat/InlineMarkdown.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>

namespace kavrit {

// Walks the runs with a cursor and copies the text between them as plain text. For "a b c" with a
// strong run at 2 of length 1 it adds "a ", then the bold "b", moves the cursor to 3 and ends with
// " c". This relies on runs that are in ascending order and do not overlap.
QString inlineMarkdownHtml(const QString &source)
{
    const InlineMarkdown parsed = InlineMarkdown::parse(source);
    QString html;
    qsizetype at = 0;
    const auto plain = [&](qsizetype until) {
        if (until > at)
            html += parsed.text.mid(at, until - at).toHtmlEscaped();
    };
    for (const InlineMarkdown::Run &run : parsed.runs) {
        plain(run.start);
        // The text is escaped before any tag is put around it; escaping later would turn the tags
        // themselves into visible text.
        QString piece = parsed.text.mid(run.start, run.length).toHtmlEscaped();
        // The styles nest from the inside out: code, italic, bold, link. Passing the strings to
        // one arg call fills all the markers in a single pass, so a "%1" inside the cell's text is
        // left alone.
        if (run.code)
            piece = QStringLiteral("<code style=\"color:%1\">%2</code>").arg(ThemePalette::accent().name(), piece);
        if (run.emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (run.link)
            piece = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                        .arg(run.link->toHtmlEscaped(), ThemePalette::accent().name(), piece);
        html += piece;
        at = run.start + run.length;
    }
    // Adds what follows the last run, or the whole text if there are no runs.
    plain(parsed.text.size());
    // HTML treats a newline as a space, so line breaks have to become tags.
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

namespace {

constexpr int padX = 12;
constexpr int padY = 8;
constexpr double corner = 6;

// One cell: its own fill and the hairlines on its trailing and bottom edges.
class TableCell final : public QLabel {
public:
    TableCell(const QString &text, bool header, int rowNumber, bool trailingRule, bool bottomRule, QWidget *parent)
        : QLabel(parent), m_header(header), m_rowNumber(rowNumber), m_trailingRule(trailingRule), m_bottomRule(bottomRule)
    {
        setTextFormat(Qt::RichText);
        setText(inlineMarkdownHtml(text));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setContentsMargins(padX, padY, padX, padY);
        setFont(ThemePalette::font(12.5, header ? QFont::DemiBold : QFont::Normal));
        setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                          .arg(cssColor(header ? ThemePalette::textPrimary() : ThemePalette::textSecondary())));
        // The column is as wide as its widest cell, within the bounds; at most four lines.
        QTextDocument doc;
        // The measurement uses the label's own font and HTML, so both must be set before this
        // point.
        doc.setDefaultFont(font());
        doc.setHtml(this->text());
        // A text document has a margin by default, which would be counted in addition to the
        // cell's padding.
        doc.setDocumentMargin(0);
        const int natural = int(std::ceil(doc.idealWidth()));
        // One pixel more than the ideal width, kept within the bounds. A natural width of 100
        // gives 101 if the bounds allow it, and a minimum of 125 with the padding on both sides.
        const int width = std::clamp(natural + 1, MarkdownTableView::cellMinWidth, MarkdownTableView::cellMaxWidth);
        // The height is known only after the text has been wrapped at the chosen width, so this
        // must come before doc.size() is read.
        doc.setTextWidth(width);
        const int lineHeight = fontMetrics().lineSpacing();
        const int height = std::min(int(std::ceil(doc.size().height())), MarkdownTableView::cellMaxLines * lineHeight);
        // The minimum is what this cell needs and the maximum is the same for all cells, so a
        // narrow cell can stretch to the width of the widest one in its column. The heights work
        // the same way within a row.
        setMinimumWidth(width + 2 * padX);
        setMaximumWidth(MarkdownTableView::cellMaxWidth + 2 * padX);
        setMinimumHeight(height + 2 * padY);
        setMaximumHeight(MarkdownTableView::cellMaxLines * lineHeight + 2 * padY);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent starts its own, as a
            // widget can have only one active painter at a time. The text then lands on top of the
            // fill and the lines.
            QPainter p(this);
            // The header is row 0 and would pass the even test too, so it is checked first. Of the
            // body rows, 2, 4 and so on get the faint stripe.
            if (m_header)
                p.fillRect(rect(), ThemePalette::white(0.055));
            else if (m_rowNumber % 2 == 0)
                p.fillRect(rect(), ThemePalette::white(0.05 * 0.35));
            if (m_trailingRule)
                p.fillRect(QRect(width() - 1, 0, 1, height()), ThemePalette::divider());
            if (m_bottomRule)
                p.fillRect(QRect(0, height() - 1, width(), 1), ThemePalette::divider());
        }
        QLabel::paintEvent(event);
    }

private:
    bool m_header;
    int m_rowNumber;
    bool m_trailingRule;
    bool m_bottomRule;
};

// The grid with its rounded ground and border.
class TableGrid final : public QWidget {
public:
    explicit TableGrid(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
        p.fillPath(path, ThemePalette::white(0.05 * 0.55));
    }
};

// The border goes over the cells, so it is drawn by a transparent sheet above them.
class TableBorder final : public QWidget {
public:
    // The sheet covers the whole grid; without this attribute it would take the mouse from the
    // cells, whose text can be selected.
    explicit TableBorder(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath inside;
        // The half-pixel inset keeps the one-pixel line inside the widget: at a width of 100 the
        // path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        inside.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
        p.setPen(QPen(ThemePalette::hairline(), 1));
        p.drawPath(inside);
    }
};

} // namespace

MarkdownTableView::MarkdownTableView(const MarkdownTable &table, QWidget *parent) : QScrollArea(parent), m_table(table)
{
    setObjectName(QStringLiteral("markdownTable"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The grid keeps its own size instead of being fitted to the viewport, so a table that is too
    // wide scrolls.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    auto *grid = new TableGrid(this);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const int bodyRows = int(table.rows.size());
    const auto addRow = [&](const QStringList &cells, int rowNumber) {
        QList<QLabel *> labels;
        const bool header = rowNumber == 0;
        // The last body row has no rule because the outer border runs there. With three body rows,
        // rows 0 to 2 get one and row 3 does not; the header keeps its rule even without a body.
        const bool bottomRule = header || rowNumber < bodyRows;
        for (int c = 0; c < cells.size(); ++c) {
            // A column without a stated alignment is treated as leading, so a row may have more
            // cells than there are alignments.
            const auto alignment = c < table.alignments.size() ? table.alignments.at(c) : MarkdownTableAlignment::leading;
            auto *cell = new TableCell(cells.at(c), header, rowNumber, c < cells.size() - 1, bottomRule, grid);
            const Qt::Alignment horizontal = alignment == MarkdownTableAlignment::center     ? Qt::AlignHCenter
                                             : alignment == MarkdownTableAlignment::trailing ? Qt::AlignRight
                                                                                              : Qt::AlignLeft;
            cell->setAlignment(horizontal | Qt::AlignVCenter);
            layout->addWidget(cell, rowNumber, c);
            labels.append(cell);
        }
        // Rows may differ in length, so the widest one counts.
        m_columns = std::max(m_columns, int(cells.size()));
        m_cells.append(labels);
    };
    addRow(table.headers, 0);
    // Body row r goes to grid row r + 1, since the header occupies row 0 both in the layout and in
    // m_cells.
    for (int r = 0; r < bodyRows; ++r)
        addRow(table.rows.at(r), r + 1);
    auto *border = new TableBorder(grid);
    // The size must be final here: the border, the mask and the height of the view are all taken
    // from it. The border is not part of the layout, so it is placed by hand.
    grid->adjustSize();
    border->setGeometry(grid->rect());
    border->raise();
    // The cells are clipped to the rounded edge.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(grid->rect()), corner, corner);
    grid->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    setWidget(grid);
    // The scroll area fills its widget's background; the table draws its own.
    grid->setAutoFillBackground(false);
    setFixedHeight(grid->height());
}

// Row 0 is the header. The column is checked against that row's own length, and a position outside
// the table gives null.
QLabel *MarkdownTableView::cell(int row, int column) const
{
    if (row < 0 || row >= m_cells.size() || column < 0 || column >= m_cells.at(row).size())
        return nullptr;
    return m_cells.at(row).at(column);
}

QSize MarkdownTableView::sizeHint() const
{
    return widget() ? QSize(widget()->width(), height()) : QScrollArea::sizeHint();
}

// A minimum width of 0 lets a narrow parent shrink the view below the width of the table, which
// then scrolls.
QSize MarkdownTableView::minimumSizeHint() const
{
    return {0, height()};
}

void MarkdownTableView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A resize can arrive before the constructor has set the grid.
    if (!widget())
        return;
    // Never scrolls up and down itself: as tall as the table, plus the sideways bar it needs.
    const bool sideways = widget()->width() > event->size().width();
    // A table 500 wide and 120 high in a viewport of 400 needs the bar; if that is 15 high, the
    // view becomes 135. From a width of 500 on it is 120 again.
    const int wanted = widget()->height() + (sideways ? horizontalScrollBar()->sizeHint().height() : 0);
    // Setting the height causes another resize. The wanted height depends on the width alone, so
    // the second pass finds it already in place and stops.
    if (height() != wanted)
        setFixedHeight(wanted);
}

} // namespace kavrit
