/*
 * Draws a search field above a scrolling list of session rows and hands the picked session to the
 * ConfirmationContext. Every change of the typed text, the session list or the language ends in
 * refresh, which filters and orders the sessions through results, keeps them in m_shown, and
 * replaces all rows. Return takes the first entry of m_shown and a click takes the row's own
 * session; both go through the context's choose, while Escape in the field asks the context to
 * close the palette.
 */
#include "app/views/confirmations/CommandPalette.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/Theme.h"
#include "app/views/confirmations/ConfirmKit.h"
#include "app/store/integration/ConfirmationContext.h"
#include "app/views/kit/Pressable.h"
#include "app/views/kit/RetiredView.h"
#include "app/views/kit/SessionMarks.h"
#include "app/services/sessions/SessionController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {
namespace {

constexpr int paletteWidth = 520;
constexpr int listMaxHeight = 320;

// One result: status dot, title, project, and the status text at the trailing edge.
class PaletteRow : public Pressable {
public:
    // Both signals only ask for a repaint, since paintEvent reads the status and title afresh each
    // time. The row is the receiver, so the connections end with it.
    PaletteRow(SessionController &session, const QString &project, QWidget *parent)
        : Pressable(parent), m_session(&session), m_project(project)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
        connect(&session, &SessionController::statusChanged, this, qOverload<>(&QWidget::update));
        connect(&session, &SessionController::titleChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_session)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ThemePalette::white(0.05));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const SessionStatus status = m_session->status();
        double x = 12;
        const double mid = height() / 2.0;
        StatusDot::paint(p, QRectF(x, mid - 4, 8, 8), status);
        x += 8 + 10;
        const QString label = statusLabel(status);
        const QFont labelFont = ThemePalette::font(12);
        const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(label);
        // Right limit for title and project: the status text, its 12 px margin and a 10 px gap are
        // taken off first, so the status is never squeezed. In a row 508 px wide with a 50 px
        // status text, right is 436; the title starts at x = 30 and may use 406 px.
        const double right = width() - 12 - labelWidth - 10;
        const QFont titleFont = ThemePalette::font(14, QFont::Medium);
        const QFont projectFont = ThemePalette::font(13);
        const QFontMetricsF titleMetrics(titleFont);
        // In a narrow row right can fall below x, so the width is held at zero or more before
        // eliding.
        const QString title = titleMetrics.elidedText(m_session->displayTitle(), Qt::ElideRight, std::max(0.0, right - x));
        p.setFont(titleFont);
        p.setPen(ThemePalette::textPrimary());
        p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        x += titleMetrics.horizontalAdvance(title) + 10;
        // The project gets only what the title left over. A title that fills its space pushes x
        // past right, and the project is then dropped.
        if (x < right && !m_project.isEmpty()) {
            p.setFont(projectFont);
            p.setPen(ThemePalette::textSecondary());
            p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(projectFont).elidedText(m_project, Qt::ElideRight, right - x));
        }
        p.setFont(labelFont);
        p.setPen(ConfirmKit::statusColor(status));
        p.drawText(QRectF(width() - 12 - labelWidth, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                   label);
    }
    // The highlight in paintEvent depends on underMouse, so entering and leaving must each trigger
    // a repaint.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            update();
        return Pressable::event(event);
    }

private:
    // Becomes null when the session is destroyed, and paintEvent then draws nothing; a row can
    // outlive its session until the next refresh.
    QPointer<SessionController> m_session;
    QString m_project;
};

} // namespace

CommandPalette::CommandPalette(ConfirmationContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_field(new QLineEdit(this)), m_scroll(new QScrollArea(this)),
      m_list(new QWidget), m_rows(new QVBoxLayout(m_list))
{
    setObjectName(QStringLiteral("commandPalette"));
    setFixedWidth(paletteWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(ThemePalette::windowPalette());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_field->setObjectName(QStringLiteral("paletteField"));
    m_field->setPlaceholderText(L("palette.placeholder"));
    m_field->setFrame(false);
    m_field->setFont(ThemePalette::font(17.5));
    m_field->setTextMargins(14, 14, 14, 14);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                               .arg(cssColor(ThemePalette::textPrimary())));
    // The filter sees key presses before the line edit does, which lets eventFilter take Escape
    // while the field has the focus.
    m_field->installEventFilter(this);
    column->addWidget(m_field);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, ThemePalette::white(0.055));
    divider->setPalette(line);
    column->addWidget(divider);

    m_rows->setContentsMargins(6, 6, 6, 6);
    m_rows->setSpacing(2);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    // m_list was made without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_list);
    // The scroll area fills what it holds; the palette draws its own ground.
    m_list->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(m_scroll);

    connect(m_field, &QLineEdit::textChanged, this, &CommandPalette::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &CommandPalette::chooseFirst);
    connect(&context, &ConfirmationContext::sessionsChanged, this, &CommandPalette::refresh);
    // The placeholder is stored as finished text, so a language change has to set it again;
    // refresh then filters and builds the rows anew.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        m_field->setPlaceholderText(L("palette.placeholder"));
        refresh();
    });
    // Comes last because refresh needs the field, the row layout and the scroll area already set
    // up.
    refresh();
}

QList<SessionController *> CommandPalette::results(const QList<SessionController *> &sessions, const QString &query,
                                                   const std::function<QString(const SessionController &)> &projectName)
{
    QList<SessionController *> sorted = sessions;
    // Stable, so sessions that compare equal keep their incoming order. With B and D needing
    // attention, A, B, C, D becomes B, D, A, C.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SessionController *a, const SessionController *b) {
        return a->needsAttention() && !b->needsAttention();
    });
    if (query.isEmpty())
        return sorted;
    QList<SessionController *> kept;
    for (SessionController *s : std::as_const(sorted)) {
        if (s->displayTitle().contains(query, Qt::CaseInsensitive)
            || projectName(*s).contains(query, Qt::CaseInsensitive)
            || SessionKinds::displayName(s->kind()).contains(query, Qt::CaseInsensitive))
            kept.append(s);
    }
    return kept;
}

void CommandPalette::refresh()
{
    // Rows are built from this same list in this order, so the session chooseFirst takes is the
    // one in the top row.
    m_shown = results(m_context.sessions(), m_field->text(),
                      [this](const SessionController &s) { return m_context.projectName(s); });
    // The row chosen may still be in its click when the choice changes the list.
    retireItems(m_rows);
    for (SessionController *s : std::as_const(m_shown)) {
        auto *row = new PaletteRow(*s, m_context.projectName(*s), m_list);
        // The click handler holds a guarded pointer: if the session is destroyed before the click,
        // the click does nothing.
        QPointer<SessionController> target(s);
        connect(row, &Pressable::clicked, this, [this, target] {
            if (target)
                m_context.choose(target);
        });
        m_rows->addWidget(row);
    }
    // Must match the 36 px row height, the 2 px spacing and the 6 px margins above and below.
    // Three rows give 108 + 4 + 12 = 124. Eight rows need 314 and still fit under the 320 limit;
    // nine need 352, so the list stops at 320 and the scroll bar appears. With no results the list
    // collapses to nothing, leaving the field and divider.
    const int rowsHeight = m_shown.isEmpty() ? 0 : int(m_shown.size()) * 36 + (int(m_shown.size()) - 1) * 2 + 12;
    m_scroll->setFixedHeight(std::min(rowsHeight, listMaxHeight));
    m_scroll->setVerticalScrollBarPolicy(rowsHeight > listMaxHeight ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The list height has just changed, so the palette is resized to its new size hint; its width
    // stays fixed.
    adjustSize();
}

void CommandPalette::chooseFirst()
{
    if (!m_shown.isEmpty())
        m_context.choose(m_shown.first());
}

void CommandPalette::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is requested on the next pass of the event loop, once the show event has been handled.
    // With the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

void CommandPalette::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // Only the rounded shape is filled; the corners outside it stay see-through because of
    // WA_TranslucentBackground.
    p.fillPath(shape, ThemePalette::raised());
}

bool CommandPalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_context.closePalette();
        // Returning true stops Escape here, so neither the field nor a parent widget handles it as
        // well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavrit
