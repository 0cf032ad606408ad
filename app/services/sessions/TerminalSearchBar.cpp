/*
 * Builds a find row and drives the search of a session's terminal view with it. A changed text
 * goes to runSearch, Return and the arrows to step; both let the view search, then copy its match
 * summary into the index and total from which showCounts sets the label and the arrows. The
 * session is held by a weak pointer and its view is fetched anew for each use, so the code copes
 * with either being absent. Highlighting lives in the view, so it is cleared on closing, hiding
 * and destruction.
 */
#include "app/services/sessions/TerminalSearchBar.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "core/sessions/TerminalSearchBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace kavrit {
namespace {

namespace Rules = sessions::TerminalSearchBar;
namespace P = ThemePalette;


// The colour name includes alpha, which a plain name would lose: red at alpha 128 becomes
// #80ff0000.
QString colourStyle(const QColor &colour)
{
    return QStringLiteral("color: %1; background: transparent; border: none;").arg(colour.name(QColor::HexArgb));
}

QToolButton *plainButton(const QString &glyph, double points, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setFont(P::font(points, QFont::DemiBold));
    button->setStyleSheet(colourStyle(P::textSecondary()));
    button->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus in the search field, so typing and Return go on working
    // after it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TerminalSearchBar::TerminalSearchBar(SessionController *session, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("terminalSearchBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);

    auto *glass = new QLabel(QStringLiteral("\u2315"), this);
    glass->setFont(P::font(10.5));
    glass->setStyleSheet(colourStyle(P::textSecondary()));
    row->addWidget(glass);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(L("search.placeholder"));
    m_field->setFrame(false);
    m_field->setFont(P::font(12));
    m_field->setStyleSheet(colourStyle(P::textPrimary()));
    // The filter sees the field's keys before the field does, which is what lets Escape and
    // Shift+Return be taken away from it.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, &TerminalSearchBar::runSearch);
    connect(m_field, &QLineEdit::returnPressed, this, &TerminalSearchBar::stepForward);
    row->addWidget(m_field, 1);

    m_label = new QLabel(this);
    QFont labelFont = P::font(10.5, QFont::Medium, P::Design::monospaced);
    m_label->setFont(labelFont);
    m_label->hide();
    row->addWidget(m_label);

    m_case = plainButton(QStringLiteral("Aa"), 10.5, this);
    m_case->setToolTip(L("search.caseSensitive"));
    connect(m_case, &QToolButton::clicked, this, &TerminalSearchBar::toggleCase);
    row->addWidget(m_case);

    m_previous = plainButton(QStringLiteral("\u2303"), 10, this);
    connect(m_previous, &QToolButton::clicked, this, &TerminalSearchBar::stepBackward);
    row->addWidget(m_previous);
    m_next = plainButton(QStringLiteral("\u2304"), 10, this);
    connect(m_next, &QToolButton::clicked, this, &TerminalSearchBar::stepForward);
    row->addWidget(m_next);
    m_close = plainButton(QStringLiteral("\u2715"), 9.5, this);
    connect(m_close, &QToolButton::clicked, this, &TerminalSearchBar::closeBar);
    row->addWidget(m_close);
    // Comes last because it sets the label and both arrows, which must exist by then.
    showCounts();
}

TerminalSearchBar::~TerminalSearchBar()
{
    // A host may delete the bar without closing it; the view would otherwise keep the
    // highlighting.
    clearTerminalSearch();
}

QString TerminalSearchBar::query() const
{
    return m_field->text();
}

// The field's textChanged signal starts the search. Setting the text it already holds emits
// nothing and so searches nothing.
void TerminalSearchBar::setQuery(const QString &query)
{
    m_field->setText(query);
}

QString TerminalSearchBar::matchLabel() const
{
    return Rules::matchLabel(query(), m_matchIndex, m_matchTotal, L("search.none"));
}

void TerminalSearchBar::toggleCase()
{
    m_caseSensitive = !m_caseSensitive;
    m_case->setStyleSheet(colourStyle(m_caseSensitive ? P::accent() : P::textSecondary()));
    // The matches depend on the case option, so the current query is searched again and its counts
    // are replaced.
    runSearch();
}

// The bar does not hide itself: that is left to whoever receives closeRequested.
void TerminalSearchBar::closeBar()
{
    clearTerminalSearch();
    Q_EMIT closeRequested();
    if (m_session && m_session->terminalView()) {
        SessionTerminalView *view = m_session->terminalView();
        // Focus is moved only in a visible window, and not if the view already has it.
        if (view->window() && view->window()->isVisible() && !view->hasFocus())
            view->setFocus(Qt::OtherFocusReason);
    }
}

// An empty query clears the view's search and zeroes the counts here, without asking the view for
// a summary.
void TerminalSearchBar::runSearch()
{
    SessionTerminalView *view = m_session ? m_session->terminalView() : nullptr;
    if (query().isEmpty()) {
        if (view)
            view->clearSearch();
        m_matchIndex = 0;
        m_matchTotal = 0;
        showCounts();
        return;
    }
    if (view)
        view->findNext(query(), {m_caseSensitive, false, false}, true);
    refreshSummary();
}

// After the move both index and total are read again, since new output can change the number of
// matches between two steps.
void TerminalSearchBar::step(bool forward)
{
    SessionTerminalView *view = m_session ? m_session->terminalView() : nullptr;
    if (query().isEmpty() || !view)
        return;
    const platform::TerminalSearchOptions options{m_caseSensitive, false, false};
    if (forward)
        view->findNext(query(), options, true);
    else
        view->findPrevious(query(), options, true);
    refreshSummary();
}

// Without a view the last counts stay, but the label and arrows are still brought up to date.
void TerminalSearchBar::refreshSummary()
{
    SessionTerminalView *view = m_session ? m_session->terminalView() : nullptr;
    if (view) {
        const platform::TerminalMatchSummary summary =
            view->matchSummary(query(), {m_caseSensitive, false, false}, Rules::kMatchLimit);
        m_matchIndex = summary.current;
        m_matchTotal = summary.total;
    }
    showCounts();
}

// Must run after every change of the query or the counts, since nothing else updates the label and
// the arrows.
void TerminalSearchBar::showCounts()
{
    const QString text = matchLabel();
    m_label->setText(text);
    m_label->setVisible(!text.isEmpty());
    m_label->setStyleSheet(colourStyle(m_matchTotal == 0 ? P::red() : P::textSecondary()));
    const bool canStep = Rules::canStep(query(), m_matchTotal);
    m_previous->setEnabled(canStep);
    m_next->setEnabled(canStep);
}

void TerminalSearchBar::clearTerminalSearch()
{
    if (m_session && m_session->terminalView())
        m_session->terminalView()->clearSearch();
}

void TerminalSearchBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The user can type the query as soon as the bar appears, without clicking the field.
    m_field->setFocus(Qt::OtherFocusReason);
}

void TerminalSearchBar::hideEvent(QHideEvent *event)
{
    // A bar that its host hides without closeBar leaves no highlighting behind; the text in the
    // field stays.
    clearTerminalSearch();
    QWidget::hideEvent(event);
}

// Returning true keeps the key from the field. Plain Return is passed on and comes back as
// returnPressed, which steps forward.
bool TerminalSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            closeBar();
            return true;
        }
        // Shift+Return is consumed even with no matches, since the field would otherwise emit
        // returnPressed for it and step forward.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ShiftModifier)) {
            // This path bypasses the arrow button and its disabled state, so the total is tested
            // here.
            if (m_matchTotal != 0)
                stepBackward();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles an Escape that reaches the bar itself; one typed in the field has already been consumed
// by eventFilter.
void TerminalSearchBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalSearchBar::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), P::black(0.35));
    // The separator fills the bottom pixel row: y = 31 for a height of 32.
    painter.fillRect(QRect(0, height() - 1, width(), 1), P::hairline());
}

} // namespace kavrit
