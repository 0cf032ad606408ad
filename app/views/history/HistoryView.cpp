/*
 * Shows the recorded sessions as a searchable, filterable, sortable list with a preview pane, and
 * resumes or reveals the chosen one. HistoryService holds the rows, filters and sort order:
 * widgets here call its setters, and its signals lead back to the sync methods, which copy the
 * state into the widgets. The page itself keeps only the selection, as a file path, and passes it
 * to the model for drawing and to the preview for details. The list model stores no rows but reads
 * the service on each call, so it has to be reset whenever the rows change.
 */
#include "app/views/history/HistoryView.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/services/chrome/WindowConfigurator.h"
#include "app/views/kit/Pressable.h"
#include "app/views/kit/RetiredView.h"
#include "app/platform/FileReveal.h"
#include "app/platform/SymbolGlyphs.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QThreadPool>

namespace kavrit {

namespace P = ThemePalette;
using SessionHistory::Provider;
using SessionHistory::SortField;

namespace {

// Widths shared by the header and the rows. Insets, gaps and the four fixed columns take 56 + 40 +
// 344 = 440 pixels, and the title column gets what is left of the line.
constexpr int sideInset = 28;
constexpr int cellGap = 10;
constexpr int projectWidth = 150;
constexpr int agentWidth = 78;
constexpr int whenWidth = 64;
constexpr int messagesWidth = 52;
constexpr int previewWidth = 320;
constexpr int titleStripHeight = 26;

QColor primary() { return P::textPrimary(); }
QColor secondary() { return P::textSecondary(); }

QLabel *label(QWidget *parent, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(parent);
    l->setFont(font);
    setTextColour(l, color);
    return l;
}

QWidget *hairline(QWidget *parent, bool vertical, double opacity = 1.0)
{
    auto *line = new QWidget(parent);
    // The line is drawn as the widget's own background from its palette, so it needs no style
    // sheet and no paint code.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, P::withOpacity(P::hairline(), opacity));
    line->setPalette(pal);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// The right-hand cells of a line, from the trailing edge: messages, when, agent, project.
struct Cells {
    QRect title, project, agent, when, messages;
};

Cells cellsOf(const QRect &line)
{
    Cells c;
    int right = line.right() - sideInset + 1;
    c.messages = QRect(right - messagesWidth, line.top(), messagesWidth, line.height());
    right -= messagesWidth + cellGap;
    c.when = QRect(right - whenWidth, line.top(), whenWidth, line.height());
    right -= whenWidth + cellGap;
    c.agent = QRect(right - agentWidth, line.top(), agentWidth, line.height());
    right -= agentWidth + cellGap;
    c.project = QRect(right - projectWidth, line.top(), projectWidth, line.height());
    right -= projectWidth + cellGap;
    // On a line narrower than the fixed columns the title width would turn negative; it stops at
    // 0.
    c.title = QRect(line.left() + sideInset, line.top(), std::max(0, right - line.left() - sideInset), line.height());
    return c;
}

// A button drawn as text on a capsule: chips, pane buttons, plain text buttons.
class CapsuleButton : public Pressable {
public:
    enum class Look { chip, prominent, plain, text };
    CapsuleButton(Look look, QWidget *parent) : Pressable(parent), m_look(look)
    {
        setCursor(Qt::PointingHandCursor);
        // Prominent and plain buttons stretch to the width of the pane they stand in; chips and
        // text buttons keep the width of their hint.
        setSizePolicy(look == Look::prominent || look == Look::plain ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                      QSizePolicy::Fixed);
    }
    void setText(const QString &text)
    {
        m_text = text;
        // The width depends on the text, so the layout must ask for the size hint again, for
        // example when the language changes.
        updateGeometry();
        update();
    }
    const QString &text() const { return m_text; }
    void setActive(bool active)
    {
        m_active = active;
        update();
    }
    // Stores the colour without a new layout or repaint. The chips get their dot before their
    // first setText, which does both.
    void setDot(const QColor &dot) { m_dot = dot; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(textFont());
        // The dot takes 6 pixels and its gap 5. A chip whose text is 40 wide asks for 40 + 11 + 20
        // = 71, which leaves 10 on each side. paintEvent uses the same 11, so the two must change
        // together.
        const int dot = m_dot.isValid() ? 11 : 0;
        switch (m_look) {
        case Look::chip: return {fm.horizontalAdvance(m_text) + dot + 20, fm.height() + 10};
        case Look::text: return {fm.horizontalAdvance(m_text) + 4, fm.height() + 4};
        default: return {fm.horizontalAdvance(m_text) + 20, fm.height() + 14};
        }
    }

protected:
    // Used for both measuring and painting, so that the size hint fits the text drawn.
    // m_textPoints matters only for the text look.
    QFont textFont() const
    {
        switch (m_look) {
        case Look::chip: return P::font(11.5, QFont::Medium);
        case Look::prominent: return P::font(12.5, QFont::DemiBold);
        case Look::plain: return P::font(12.5, QFont::Medium);
        case Look::text: return P::font(m_textPoints, QFont::Medium);
        }
        return P::font(12);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height as corner radius makes the ends full half circles at any button height.
        const double radius = r.height() / 2;
        QColor fg = primary();
        switch (m_look) {
        case Look::chip:
            p.setBrush(P::white(m_active ? 0.10 : 0.04));
            p.setPen(QPen(m_active ? P::white(0.18) : P::hairline(), 1));
            p.drawRoundedRect(r, radius, radius);
            fg = m_active ? primary() : secondary();
            break;
        case Look::prominent:
            p.setPen(Qt::NoPen);
            p.setBrush(P::gold());
            p.drawRoundedRect(r, radius, radius);
            fg = P::black(1.0);
            break;
        case Look::plain:
            p.setPen(Qt::NoPen);
            p.setBrush(P::white(0.07));
            p.drawRoundedRect(r, radius, radius);
            break;
        case Look::text: fg = P::accent(); break;
        }
        QRectF textRect = rect();
        if (m_dot.isValid()) {
            const QFontMetrics fm(textFont());
            // Dot and text are centred as one group. In a chip 71 wide with text of 40, x is (71 -
            // 51) / 2 = 10, so the dot covers 10 to 16 and the text starts at 21.
            const double total = 11 + fm.horizontalAdvance(m_text);
            const double x = (width() - total) / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(m_dot);
            p.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
            textRect.setLeft(x + 11);
            p.setFont(textFont());
            p.setPen(fg);
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, m_text);
            return;
        }
        p.setFont(textFont());
        p.setPen(fg);
        p.drawText(textRect, Qt::AlignCenter, m_text);
    }

public:
    double m_textPoints = 11.5;

private:
    Look m_look;
    QString m_text;
    bool m_active = false;
    QColor m_dot;
};

class CloseButton : public Pressable {
public:
    explicit CloseButton(QWidget *parent) : Pressable(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        // Asks Qt to send the hover events handled in event(). They trigger the repaint in which
        // underMouse picks the lighter or darker fill.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? P::white(0.12) : P::white(0.07));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        platform::SymbolGlyphs::paint(p, rect(), QStringLiteral("xmark"), primary(), 12);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return Pressable::event(e);
    }
};

// The small indexing spinner: a turning arc, drawn only while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
    {
        setFixedSize(12, 12);
        m_timer->setInterval(50);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only between show and hide, so a hidden spinner causes no wakeups.
    // HistoryView therefore only has to toggle its visibility.
    void showEvent(QShowEvent *) override { m_timer->start(); }
    void hideEvent(QHideEvent *) override { m_timer->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(secondary(), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise. The negative start angle
        // makes the 270 degree arc turn clockwise.
        p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
    }

private:
    QTimer *m_timer;
    int m_angle = 0;
};

// The column headers; the sort column carries the chevron and the primary colour.
class ColumnHeader : public QWidget {
public:
    ColumnHeader(HistoryService &service, QWidget *parent) : QWidget(parent), m_service(service)
    {
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    struct Column {
        const char *key;
        SortField field;
        QRect cell;
        bool trailing;
    };
    // Built anew on each call because the cells depend on the current width. Painting and hit
    // testing both go through it, so they agree on where each label is.
    std::vector<Column> columns() const
    {
        const Cells c = cellsOf(rect());
        return {{"history.col.title", SortField::title, c.title, false},
                {"history.col.project", SortField::project, c.project, false},
                {"history.col.agent", SortField::provider, c.agent, false},
                {"history.col.when", SortField::lastActivity, c.when, true},
                {"history.col.messages", SortField::messages, c.messages, true}};
    }
    // The label's own rectangle: text, gap and chevron.
    QRectF labelRect(const Column &col) const
    {
        const QFontMetricsF fm(P::font(10.5, QFont::DemiBold));
        double w = fm.horizontalAdvance(L(col.key).toUpper());
        if (m_service.sort().field == col.field)
            w += 3 + 8;
        // Trailing labels end at the cell's right edge, over their right-aligned values. For a
        // when cell covering 846 to 910 and a sorted label 40 wide, w is 51, x is 859 and the
        // chevron fills 902 to 910.
        const double x = col.trailing ? col.cell.right() + 1 - w : col.cell.left();
        return QRectF(x, 0, w, height());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(P::font(10.5, QFont::DemiBold));
        for (const Column &col : columns()) {
            const bool sorted = m_service.sort().field == col.field;
            const QRectF r = labelRect(col);
            p.setPen(sorted ? primary() : secondary());
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, L(col.key).toUpper());
            if (sorted)
                platform::SymbolGlyphs::paint(p, QRectF(r.right() - 8, 0, 8, height()),
                                              m_service.sort().ascending ? QStringLiteral("chevron.up")
                                                                         : QStringLiteral("chevron.down"),
                                              primary(), 7);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only the label, over the full header height, reacts to a click; the empty rest of a cell
        // does nothing. The repaint follows from the service's sortChanged signal, which
        // HistoryView connects to this widget.
        for (const Column &col : columns())
            if (labelRect(col).contains(event->position())) {
                m_service.toggleSort(col.field);
                return;
            }
    }

private:
    HistoryService &m_service;
};

class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(HistoryTableModel &model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The view fills its own width, so only the height matters: 36 for the "load more" line
        // and 30 for a session.
        return {100, m_model.isLoadMore(index.row()) ? 36 : 30};
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Each way out of this method has to restore the painter, because the view goes on to
        // paint the next row with it.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect line = option.rect;
        if (m_model.isLoadMore(index.row())) {
            p->setFont(P::font(12, QFont::Medium));
            p->setPen(P::accent());
            p->drawText(line, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        const HistoryService::Row *row = m_model.row(index.row());
        // No row stands behind this index, so nothing is drawn.
        if (!row) {
            p->restore();
            return;
        }
        const SessionRecord &r = row->record;
        // Selection comes from the model's own role, not from option.state, because the list runs
        // with NoSelection and the page tracks the selected file itself.
        if (index.data(HistoryTableModel::SelectedRole).toBool())
            p->fillRect(line, P::white(0.06));
        const Cells c = cellsOf(line);
        const SessionKind kind = HistoryResume::kindOf(r.provider);
        p->setPen(Qt::NoPen);
        p->setBrush(SessionKinds::tint(kind));
        p->drawEllipse(QRectF(c.title.left(), line.center().y() - 2.5, 6, 6));
        // The 6 pixel dot stands at the cell's left edge and the text begins 14 in, which leaves a
        // gap of 8.
        const QRect titleText = c.title.adjusted(14, 0, 0, 0);
        p->setFont(P::font(12.5, QFont::Medium));
        p->setPen(primary());
        p->drawText(titleText, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(r.title, Qt::ElideRight, titleText.width()));
        p->setFont(P::font(12));
        const bool unknown = r.projectPath.isEmpty();
        p->setPen(unknown ? P::withOpacity(secondary(), 0.6) : secondary());
        const QString project = unknown ? L("history.unknownProject") : r.projectName();
        p->drawText(c.project, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(project, Qt::ElideRight, c.project.width()));
        p->setPen(secondary());
        p->drawText(c.agent, Qt::AlignVCenter | Qt::AlignLeft, SessionKinds::displayName(kind));
        p->drawText(c.when, Qt::AlignVCenter | Qt::AlignRight, row->whenLabel);
        p->setFont(P::font(12, QFont::Normal, P::Design::monospaced));
        p->drawText(c.messages, Qt::AlignVCenter | Qt::AlignRight, QString::number(r.messageCount));
        p->restore();
    }

private:
    HistoryTableModel &m_model;
};

// Eight still lines in the table's shape while the first rescan runs.
class IndexingPlaceholder : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            // Lines repeat every 38 pixels, with bars at y 15, 53 and so on down to 281. The bar
            // widths alternate between 260 and 190 so that they look like titles of different
            // length.
            const double y = 4 + i * 38 + 11;
            p.setBrush(P::white(0.06));
            p.drawEllipse(QRectF(sideInset, y + 2, 6, 6));
            p.setBrush(P::white(0.055));
            p.drawRoundedRect(QRectF(sideInset + 16, y, i % 2 == 0 ? 260 : 190, 10), 3, 3);
            p.setBrush(P::white(0.04));
            p.drawRoundedRect(QRectF(width() - sideInset - 110, y, 110, 10), 3, 3);
        }
    }
};

QString dateText(const QDateTime &date)
{
    // Uses the locale of the app's chosen language, which can differ from the system's, and turns
    // the stored time into local time.
    return AppLanguages::locale(L10n::shared().language()).toString(date.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

// ---- model ----------------------------------------------------------------------------------

HistoryTableModel::HistoryTableModel(HistoryService &service, QObject *parent)
    : QAbstractListModel(parent), m_service(service)
{
}

// One extra line stands for "load more" while the service has more matches than it has handed out.
// With 50 rows of 120 matches this returns 51, and index 50 is that line.
int HistoryTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const int rows = int(m_service.rows().size());
    return rows + (m_service.totalMatches() > rows ? 1 : 0);
}

bool HistoryTableModel::isLoadMore(int index) const
{
    // True only for the index just past the last row, and only while matches remain. This must
    // agree with rowCount, or the extra line would appear without content.
    return index == int(m_service.rows().size()) && m_service.totalMatches() > index;
}

// Returns null for an index out of range, which includes the "load more" line. The pointer leads
// into the service's own list, so it holds only until the rows change; copy the row to keep it
// longer.
const HistoryService::Row *HistoryTableModel::row(int index) const
{
    if (index < 0 || index >= int(m_service.rows().size()))
        return nullptr;
    return &m_service.rows()[size_t(index)];
}

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const
{
    // The extra line is answered first, since no row exists behind it. Its text names the matches
    // still to come: 120 - 50 = 70.
    if (isLoadMore(index.row())) {
        if (role == LoadMoreRole)
            return true;
        if (role == Qt::DisplayRole)
            return L10n::format(L("history.loadMore"), {m_service.totalMatches() - qint64(m_service.rows().size())});
        return {};
    }
    const HistoryService::Row *r = row(index.row());
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole: return r->record.title;
    case Qt::UserRole: return r->record.filePath;
    // The file path serves as the identity of a session, so the selection does not depend on the
    // row's position.
    case SelectedRole: return m_selectedID && *m_selectedID == r->record.filePath;
    default: return {};
    }
}

void HistoryTableModel::setSelectedID(const std::optional<QString> &id)
{
    m_selectedID = id;
    // The old and the new selected row can both be anywhere, so all lines are reported, but for
    // SelectedRole only. An empty list is left out because it has no last index.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

// Nothing happens between the two calls, because the rows live in the service and have already
// changed when this runs. The reset only makes the view ask for everything again.
void HistoryTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

// ---- preview pane ---------------------------------------------------------------------------

HistoryPreviewPane::HistoryPreviewPane(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(previewWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = label(this, P::font(14, QFont::DemiBold), primary());
    m_title->setWordWrap(true);
    m_title->setContentsMargins(18, 18, 18, 0);
    column->addWidget(m_title);
    auto *fields = new QWidget(this);
    auto *grid = new QVBoxLayout(fields);
    grid->setContentsMargins(18, 12, 18, 0);
    grid->setSpacing(5);
    for (int i = 0; i < 4; ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        m_fieldLabels[i] = label(fields, P::font(11), secondary());
        m_fieldLabels[i]->setFixedWidth(84);
        m_fieldLabels[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_fieldValues[i] = label(fields, P::font(11), primary());
        m_fieldValues[i]->setWordWrap(true);
        m_fieldValues[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(m_fieldLabels[i]);
        line->addWidget(m_fieldValues[i], 1);
        grid->addLayout(line);
    }
    column->addWidget(fields);
    column->addSpacing(14);
    column->addWidget(hairline(this, false, 0.6));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#historyPrompts { background: transparent; }"));
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("historyPrompts"));
    m_promptColumn = new QVBoxLayout(holder);
    m_promptColumn->setContentsMargins(18, 18, 18, 18);
    m_promptColumn->setSpacing(10);
    // This stretch stays the last item for good. showPrompts inserts cards before it, and it keeps
    // a few cards at the top.
    m_promptColumn->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    column->addWidget(hairline(this, false, 0.6));
    auto *actions = new QWidget(this);
    auto *stack = new QVBoxLayout(actions);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    m_action = new CapsuleButton(CapsuleButton::Look::prominent, actions);
    m_note = label(actions, P::font(11), secondary());
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setContentsMargins(0, 6, 0, 6);
    m_reveal = new CapsuleButton(CapsuleButton::Look::plain, actions);
    stack->addWidget(m_action);
    stack->addWidget(m_note);
    stack->addWidget(m_reveal);
    column->addWidget(actions);
    // The signals carry no record. HistoryView connects them and acts on its own current
    // selection.
    connect(m_action, &Pressable::clicked, this, &HistoryPreviewPane::resumeRequested);
    connect(m_reveal, &Pressable::clicked, this, &HistoryPreviewPane::revealRequested);
}

QString HistoryPreviewPane::actionText() const
{
    return m_action->isVisible() ? static_cast<CapsuleButton *>(m_action)->text() : m_note->text();
}

// Fills the pane for a record. HistoryView calls this on each change of rows, workspace or
// language, not just on a new selection, so it refreshes all texts but reads the session file only
// when the file is a different one.
void HistoryPreviewPane::show(const SessionRecord &record, const HistoryResume::Decision &decision)
{
    // Has to be worked out before m_record is overwritten. The ticket is 0 until the first load,
    // so the first record always loads, even if its path equals that of the initial empty record.
    const bool newFile = record.filePath != m_record.filePath || m_loadTicket == 0;
    m_record = record;
    m_title->setText(record.title);
    static const char *const labels[] = {"history.preview.project", "history.preview.started",
                                         "history.preview.lastActivity", "history.col.messages"};
    for (int i = 0; i < 4; ++i)
        m_fieldLabels[i]->setText(L(labels[i]));
    m_fieldValues[0]->setText(record.projectPath.isEmpty() ? L("history.unknownProject") : record.projectPath);
    m_fieldValues[1]->setText(dateText(record.firstPromptAt));
    m_fieldValues[2]->setText(dateText(record.lastActivityAt));
    m_fieldValues[3]->setText(QString::number(record.messageCount));
    auto *action = static_cast<CapsuleButton *>(m_action);
    using S = HistoryResume::State;
    // Only an open or a resumable session gets the button. The other states show a note in its
    // place: one for an unknown project, one for all the rest.
    const bool button = decision.state == S::open || decision.state == S::resumable;
    action->setVisible(button);
    m_note->setVisible(!button);
    action->setText(L(decision.state == S::open ? "history.open" : "history.resume"));
    m_note->setText(L(decision.state == S::unknownProject ? "history.unknownProject.hint" : "history.projectMissing"));
    static_cast<CapsuleButton *>(m_reveal)->setText(L("history.reveal"));
    // The same file keeps the prompts already shown, so frequent refreshes neither flicker nor
    // start new reads.
    if (newFile)
        loadPrompts();
}

void HistoryPreviewPane::loadPrompts()
{
    // Clears the cards at once, so the previous session's prompts do not stand under the new title
    // while the read is running.
    m_prompts.clear();
    showPrompts();
    // The newest ticket wins. If file A gets ticket 1 and file B ticket 2 before A is read, A's
    // result finds 2 in m_loadTicket and is dropped. The counter is read and written on the GUI
    // thread only.
    const quint64 ticket = ++m_loadTicket;
    // Path and provider are copied for the worker, because m_record can be replaced on the GUI
    // thread while the file is being read.
    const QString path = m_record.filePath;
    const Provider provider = m_record.provider;
    QPointer<HistoryPreviewPane> self(this);
    QThreadPool::globalInstance()->start([self, ticket, path, provider] {
        const auto [head, tail] = HistoryService::readEnds(path);
        const QStringList found = SessionHistory::prompts(head, tail, provider);
        // Queued to the pane's thread, since widgets may be touched only there.
        QMetaObject::invokeMethod(self, [self, ticket, found] {
            // A load that a newer record superseded never shows.
            if (!self || ticket != self->m_loadTicket)
                return;
            self->m_prompts = found;
            self->showPrompts();
            Q_EMIT self->promptsLoaded();
        }, Qt::QueuedConnection);
    });
}

void HistoryPreviewPane::showPrompts()
{
    // Removes all cards but leaves the last item, the stretch from the constructor.
    while (m_promptColumn->count() > 1) {
        QLayoutItem *item = m_promptColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const QString &prompt : std::as_const(m_prompts)) {
        // Created without a parent; insertWidget below hands the label over to the widget that
        // holds the layout.
        auto *card = label(nullptr, P::font(11.5), secondary());
        card->setWordWrap(true);
        card->setText(SessionHistory::condense(prompt, 400));
        // Four lines of text plus the 10 pixel margins above and below. Longer prompts are cut off
        // at that height.
        card->setMaximumHeight(card->fontMetrics().lineSpacing() * 4 + 20);
        card->setContentsMargins(10, 10, 10, 10);
        card->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        card->setStyleSheet(QStringLiteral("background: rgba(255,255,255,9); border-radius: 7px;"));
        m_promptColumn->insertWidget(at++, card);
    }
}

// ---- page -----------------------------------------------------------------------------------

HistoryView::HistoryView(HistoryService &service, HistoryWorkspace &workspace, QWidget *parent)
    : QWidget(parent), m_service(service), m_workspace(workspace)
{
    setObjectName(QStringLiteral("historyPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: title block, search, close.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    // The top margin of 28 keeps the header's contents below the 26 pixel strip that
    // mouseDoubleClickEvent treats as a title bar.
    headerRow->setContentsMargins(sideInset, 28, sideInset, 14);
    headerRow->setSpacing(16);
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    m_title = label(header, P::font(22, QFont::Bold), primary());
    m_spinner = new Spinner(header);
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_spinner);
    titleLine->addStretch(1);
    titleBlock->addLayout(titleLine);
    m_subtitle = label(header, P::font(13), secondary());
    titleBlock->addWidget(m_subtitle);
    headerRow->addLayout(titleBlock, 1);
    auto *searchBox = new QWidget(header);
    searchBox->setObjectName(QStringLiteral("historySearchBox"));
    searchBox->setStyleSheet(QStringLiteral("#historySearchBox { background: rgba(0,0,0,46); border-radius: 8px; }"));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 6, 10, 6);
    searchRow->setSpacing(6);
    auto *glass = new QLabel(searchBox);
    glass->setFixedSize(12, 12);
    glass->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("magnifyingglass"), secondary(), 12, 11));
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setFixedWidth(200);
    m_search->setFont(P::font(12));
    m_search->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(primary().name()));
    // A search still held by the service shows up again when the page is rebuilt.
    m_search->setText(service.searchText());
    searchRow->addWidget(glass);
    searchRow->addWidget(m_search);
    headerRow->addWidget(searchBox, 0, Qt::AlignTop);
    auto *close = new CloseButton(header);
    headerRow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);

    // Filter bar: project menu, provider chips, clear.
    auto *filters = new QWidget(this);
    auto *filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(sideInset, 0, sideInset, 12);
    filterRow->setSpacing(8);
    m_projectMenu = new QToolButton(filters);
    m_projectMenu->setPopupMode(QToolButton::InstantPopup);
    m_projectMenu->setMenu(new QMenu(m_projectMenu));
    m_projectMenu->setFont(P::font(11.5, QFont::Medium));
    m_projectMenu->setCursor(Qt::PointingHandCursor);
    m_projectMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_projectMenu->setIcon(QIcon(platform::SymbolGlyphs::pixmap(QStringLiteral("folder"), secondary(), 12, 9.5)));
    m_projectMenu->setIconSize(QSize(12, 12));
    filterRow->addWidget(m_projectMenu);
    for (Provider provider : SessionHistory::Providers::all()) {
        auto *chip = new CapsuleButton(CapsuleButton::Look::chip, filters);
        chip->setDot(SessionKinds::tint(HistoryResume::kindOf(provider)));
        chip->setObjectName(QStringLiteral("chip.") + SessionHistory::Providers::toRaw(provider));
        connect(chip, &Pressable::clicked, this, [this, provider] { m_service.toggleProvider(provider); });
        filterRow->addWidget(chip);
        // Chips are kept in the order of Providers::all(). retranslate and syncFilters match the
        // two by index, so chips must not be left out or reordered here.
        m_chips.push_back(chip);
    }
    m_clear = new CapsuleButton(CapsuleButton::Look::text, filters);
    filterRow->addWidget(m_clear);
    filterRow->addStretch(1);
    column->addWidget(filters);
    column->addWidget(hairline(this, false));

    // Content.
    m_content = new QStackedWidget(this);
    m_placeholder = new IndexingPlaceholder(m_content);
    m_content->addWidget(m_placeholder);
    m_empty = new QWidget(m_content);
    {
        auto *stack = new QVBoxLayout(m_empty);
        stack->setSpacing(8);
        stack->addStretch(1);
        auto *icon = new QLabel(m_empty);
        icon->setPixmap(platform::SymbolGlyphs::pixmap(QStringLiteral("clock.arrow.circlepath"),
                                                       P::withOpacity(secondary(), 0.6), 32, 28));
        icon->setAlignment(Qt::AlignCenter);
        stack->addWidget(icon);
        m_emptyTitle = label(m_empty, P::font(14, QFont::Medium), primary());
        m_emptyTitle->setAlignment(Qt::AlignCenter);
        m_emptyBody = label(m_empty, P::font(12), secondary());
        m_emptyBody->setAlignment(Qt::AlignCenter);
        m_emptyBody->setWordWrap(true);
        stack->addWidget(m_emptyTitle);
        stack->addWidget(m_emptyBody);
        stack->addStretch(1);
    }
    m_content->addWidget(m_empty);
    m_noResults = new QWidget(m_content);
    {
        auto *stack = new QVBoxLayout(m_noResults);
        stack->setSpacing(10);
        stack->addStretch(1);
        m_noResultsTitle = label(m_noResults, P::font(13, QFont::Medium), primary());
        m_noResultsTitle->setAlignment(Qt::AlignCenter);
        stack->addWidget(m_noResultsTitle);
        auto *clear = new CapsuleButton(CapsuleButton::Look::text, m_noResults);
        clear->m_textPoints = 12;
        m_noResultsClear = clear;
        stack->addWidget(clear, 0, Qt::AlignHCenter);
        stack->addStretch(1);
        connect(clear, &Pressable::clicked, this, [this] { m_service.clearFilters(); });
    }
    m_content->addWidget(m_noResults);
    m_split = new QWidget(m_content);
    {
        auto *row = new QHBoxLayout(m_split);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *table = new QWidget(m_split);
        auto *tableColumn = new QVBoxLayout(table);
        tableColumn->setContentsMargins(0, 0, 0, 0);
        tableColumn->setSpacing(0);
        m_columns = new ColumnHeader(service, table);
        tableColumn->addWidget(m_columns);
        tableColumn->addWidget(hairline(table, false, 0.6));
        m_model = new HistoryTableModel(service, this);
        m_list = new QListView(table);
        m_list->setModel(m_model);
        m_list->setItemDelegate(new RowDelegate(*m_model, m_list));
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->setFocusPolicy(Qt::StrongFocus);
        m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; outline: none; }"));
        m_list->viewport()->setAutoFillBackground(false);
        // Both the list and its viewport are watched, because key events reach the list itself
        // while mouse presses reach the viewport.
        m_list->installEventFilter(this);
        m_list->viewport()->installEventFilter(this);
        tableColumn->addWidget(m_list, 1);
        row->addWidget(table, 1);
        m_previewDivider = hairline(m_split, true);
        row->addWidget(m_previewDivider);
        m_preview = new HistoryPreviewPane(m_split);
        row->addWidget(m_preview);
    }
    m_content->addWidget(m_split);
    column->addWidget(m_content, 1);

    connect(close, &Pressable::clicked, this, &HistoryView::closeRequested);
    // textEdited reports typing only, so the setText in syncFilters does not send the text back to
    // the service.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_service.setSearchText(text); });
    connect(m_clear, &Pressable::clicked, this, [this] { m_service.clearFilters(); });
    connect(m_preview, &HistoryPreviewPane::resumeRequested, this, [this] {
        if (const auto row = selectedRow())
            resume(row->record);
    });
    connect(m_preview, &HistoryPreviewPane::revealRequested, this, [this] {
        if (const auto row = selectedRow())
            revealFileInFileManager(row->record.filePath);
    });
    // Double-clicking the "load more" line gives a null row here and resumes nothing.
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const HistoryService::Row *row = m_model->row(index.row()))
            resume(row->record);
    });
    connect(&service, &HistoryService::rowsChanged, this, [this] {
        // More rows after "show more" keep the place the list was scrolled to.
        const int scrolled = m_list->verticalScrollBar()->value();
        m_model->reload();
        m_list->verticalScrollBar()->setValue(scrolled);
        // The page's path outlives the reset, so the same session is marked again wherever its row
        // now stands.
        m_model->setSelectedID(m_selectedID);
        syncContent();
    });
    connect(&service, &HistoryService::recordsChanged, this, [this] {
        syncHeader();
        syncContent();
    });
    connect(&service, &HistoryService::indexingChanged, this, [this] {
        syncHeader();
        syncContent();
    });
    connect(&service, &HistoryService::projectOptionsChanged, this, &HistoryView::rebuildProjectMenu);
    connect(&service, &HistoryService::filtersChanged, this, &HistoryView::syncFilters);
    connect(&service, &HistoryService::sortChanged, m_columns, qOverload<>(&QWidget::update));
    // What the preview offers depends on the workspace as well as on the record, so it is decided
    // anew when the workspace changes.
    connect(&workspace, &HistoryWorkspace::changed, this, &HistoryView::syncPreview);
    connect(&L10n::shared(), &L10n::languageChanged, this, &HistoryView::retranslate);
    m_model->reload();
    retranslate();
    syncContent();
}

// Sets every text that is stored in a widget, and repaints the header and the list, which look up
// their texts while painting. It also runs once from the constructor to give the page its first
// texts.
void HistoryView::retranslate()
{
    m_title->setText(L("history.title"));
    m_search->setPlaceholderText(L("history.search"));
    for (size_t i = 0; i < m_chips.size(); ++i)
        static_cast<CapsuleButton *>(m_chips[i])
            ->setText(SessionKinds::displayName(HistoryResume::kindOf(SessionHistory::Providers::all()[i])));
    static_cast<CapsuleButton *>(m_clear)->setText(L("history.filter.clear"));
    static_cast<CapsuleButton *>(m_noResultsClear)->setText(L("history.filter.clear"));
    m_emptyTitle->setText(L("history.empty"));
    m_emptyBody->setText(L("history.empty.body"));
    m_noResultsTitle->setText(L("history.noResults"));
    syncHeader();
    syncFilters();
    rebuildProjectMenu();
    m_columns->update();
    m_list->viewport()->update();
    syncPreview();
}

void HistoryView::syncHeader()
{
    m_subtitle->setText(L10n::format(L("history.subtitle"), {qint64(m_service.records().size())}));
    m_spinner->setVisible(m_service.indexing());
}

void HistoryView::syncFilters()
{
    // setText moves the cursor to the end and drops the undo history, so it is skipped while the
    // field already agrees, as it does when the change came from typing.
    if (m_search->text() != m_service.searchText())
        m_search->setText(m_service.searchText());
    for (size_t i = 0; i < m_chips.size(); ++i)
        static_cast<CapsuleButton *>(m_chips[i])
            ->setActive(m_service.providerFilter().contains(SessionHistory::Providers::all()[i]));
    m_clear->setVisible(m_service.hasActiveFilters());
    m_noResultsClear->setVisible(m_service.hasActiveFilters());
    // The menu's label.
    QString text = L("history.filter.allProjects");
    if (const auto &filter = m_service.projectFilter()) {
        text.clear();
        for (const auto &option : m_service.projectOptions())
            if (option.path == *filter) {
                text = option.name;
                break;
            }
        // The filtered project may be missing from the options. Its name is then derived from the
        // path through a temporary record, so the button still tells which filter is on.
        if (text.isEmpty()) {
            SessionRecord probe;
            probe.projectPath = *filter;
            text = probe.projectName();
        }
    }
    // The arrow is part of the text, since the style sheet below hides the tool button's own menu
    // indicator.
    m_projectMenu->setText(text + QStringLiteral("  \u25be"));
    const bool active = m_service.projectFilter().has_value();
    m_projectMenu->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: rgba(255,255,255,%2); border: 1px solid rgba(255,255,255,%3);"
                       " border-radius: 11px; padding: 3px 10px; } QToolButton::menu-indicator { image: none; width: 0; }")
            .arg((active ? primary() : secondary()).name())
            .arg(active ? 26 : 10)
            .arg(active ? 46 : 18));
}

void HistoryView::rebuildProjectMenu()
{
    QMenu *menu = m_projectMenu->menu();
    // A filter chosen here may refill the menu while its entry is still running.
    retireActions(menu);
    menu->addAction(L("history.filter.allProjects"), this, [this] { m_service.setProjectFilter(std::nullopt); });
    menu->addSeparator();
    for (const auto &option : m_service.projectOptions()) {
        // The entry keeps its own copy of the path, because the service may replace its options
        // before the entry is chosen.
        const QString path = option.path;
        menu->addAction(option.name + QStringLiteral("  \u00b7  ") + QString::number(option.count), this,
                        [this, path] { m_service.setProjectFilter(path); });
    }
    // The button's label takes the project's name from the options, so it is refreshed along with
    // them.
    syncFilters();
}

QString HistoryView::contentShown() const
{
    QWidget *shown = m_content->currentWidget();
    if (shown == m_placeholder)
        return QStringLiteral("placeholder");
    if (shown == m_empty)
        return QStringLiteral("empty");
    if (shown == m_noResults)
        return QStringLiteral("noResults");
    return QStringLiteral("table");
}

// Picks the page from two questions: are there records at all, and do any pass the filters. With
// 200 records and a search that matches none, noResults shows. The placeholder appears only while
// nothing is known yet, so a later rescan keeps the table in view.
void HistoryView::syncContent()
{
    if (m_service.records().empty())
        m_content->setCurrentWidget(m_service.indexing() ? m_placeholder : m_empty);
    else if (m_service.rows().empty())
        m_content->setCurrentWidget(m_noResults);
    else
        m_content->setCurrentWidget(m_split);
    syncFilters();
    syncPreview();
}

// Looks the selected path up in the current rows and returns a copy, which stays usable after the
// rows change. If a filter hides the session the result is empty, but m_selectedID stays, so the
// selection returns with the row.
std::optional<HistoryService::Row> HistoryView::selectedRow() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const HistoryService::Row &row : m_service.rows())
        if (row.record.filePath == *m_selectedID)
            return row;
    return std::nullopt;
}

// The single way to change the selection on this page: it keeps the field, the model's highlight
// and the preview in step. Passing nullopt clears all three.
void HistoryView::setSelectedID(const std::optional<QString> &id)
{
    m_selectedID = id;
    m_model->setSelectedID(id);
    syncPreview();
}

// The pane and its divider show only while the selected session is among the rows; otherwise the
// table takes the full width.
void HistoryView::syncPreview()
{
    const auto row = selectedRow();
    m_preview->setVisible(row.has_value());
    m_previewDivider->setVisible(row.has_value());
    if (row)
        m_preview->show(row->record, resumeState(row->record));
}

HistoryResume::Decision HistoryView::resumeState(const SessionRecord &record) const
{
    // resume passes the same directory check, so the state shown in the pane and the action itself
    // judge a project's folder alike.
    return HistoryResume::decide(m_workspace, record, HistoryResume::isDirectory);
}

void HistoryView::resume(const SessionRecord &record)
{
    HistoryResume::resume(m_workspace, record, HistoryResume::isDirectory);
}

// Moves the selection by step rows and scrolls it into view. It returns true even at either end,
// which keeps the key from the list's own handling; only an empty list returns false.
bool HistoryView::moveSelection(int step)
{
    const auto &rows = m_service.rows();
    if (rows.empty())
        return false;
    // With nothing selected, or a selection the filters have hidden, either arrow key goes to the
    // first row.
    int target = 0;
    if (m_selectedID) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].record.filePath == *m_selectedID) {
                // Clamped to real rows: in a list of 10, Down on index 9 stays at 9. The arrow
                // keys therefore never land on the "load more" line.
                target = std::clamp(int(i) + step, 0, int(rows.size()) - 1);
                break;
            }
    }
    setSelectedID(rows[size_t(target)].record.filePath);
    m_list->scrollTo(m_model->index(target), QAbstractItemView::EnsureVisible);
    return true;
}

bool HistoryView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape clears the selection before the window's Escape (close the page) sees it.
    if (watched == m_list && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_selectedID) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press instead of a
        // shortcut, and the Key_Escape case below then clears the selection. With nothing selected
        // the event is left alone and the shortcut can act.
        event->accept();
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up: return moveSelection(-1);
        case Qt::Key_Down: return moveSelection(1);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Uses the row, not just the stored path, so Enter does nothing for a session that the
            // filters hide.
            if (const auto row = selectedRow()) {
                resume(row->record);
                return true;
            }
            return false;
        case Qt::Key_Escape:
            if (m_selectedID) {
                setSelectedID(std::nullopt);
                return true;
            }
            return false;
        default: return false;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (!index.isValid())
            return false;
        // The "load more" line is not a session: a left click asks for more rows, and a press of
        // any button on it ends here.
        if (m_model->isLoadMore(index.row())) {
            if (mouse->button() == Qt::LeftButton)
                m_service.loadMore();
            return true;
        }
        const HistoryService::Row *row = m_model->row(index.row());
        if (!row)
            return false;
        // A copy, because the pointer leads into the service's rows, and the context menu below
        // runs its own event loop, during which those rows can be replaced.
        const SessionRecord record = row->record;
        if (mouse->button() == Qt::LeftButton) {
            setSelectedID(record.filePath);
            m_list->setFocus();
        } else if (mouse->button() == Qt::RightButton) {
            // The menu opens for the row under the mouse and leaves the selection as it was.
            QMenu menu;
            menu.addAction(L("history.reveal"), [path = record.filePath] { revealFileInFileManager(path); });
            menu.exec(mouse->globalPosition().toPoint());
            return true;
        }
        // The press goes on to the list, which needs it to recognise the double click connected in
        // the constructor.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. Only a show from within the app refreshes the records and moves the focus.
    if (event->spontaneous())
        return;
    m_service.refresh();
    // Gives the list the keyboard, so that arrows, Enter and Escape work as soon as the page
    // opens.
    m_list->setFocus();
}

void HistoryView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

void HistoryView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The top 26 pixels of the page act as the window's title bar. Double clicks that the header
    // does not use travel up to here, with the position already in page coordinates.
    if (event->position().y() < titleStripHeight) {
        WindowConfigurator::performTitlebarDoubleClick(window());
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace kavrit
