/*
 * Builds and runs three modal questions: quitting with work in progress, closing a session, and
 * closing a tab that may own a worktree or a run. Each constructor lays out its widgets, registers
 * a cancel action and connects its buttons, and the answer goes back through the
 * ConfirmationContext. A confirming button wraps its answer in finish(), so the cancel action does
 * not follow it, while the Cancel button goes through reject(). The sheets stay live while open:
 * signals from the context or a session update texts and rows, and the tab sheet also waits for a
 * loss count before its delete button works. The helpers at the top make the labels, tiles and
 * session card that the sheets place.
 */
#include "app/views/confirmations/ConfirmSheets.h"

#include "app/base/L10n.h"
#include "app/base/SessionText.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/SurfaceTitles.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/SessionMarks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/usage/ElidedLabel.h"
#include "app/services/worktrees/DiscardText.h"
#include "core/shell/HexColor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {
namespace {

using ConfirmKit::label;

const QColor destructiveFill = QColor::fromRgbF(0.82f, 0.3f, 0.28f);

// Makes a label that shortens its text at the right end when the row is too narrow. The colour
// goes in through a copy of the label's palette, which takes effect when it is set back.
ElidedLabel *elided(const QString &text, double points, const QColor &color, QWidget *parent)
{
    auto *l = new ElidedLabel(text, Qt::ElideRight, parent);
    l->setFont(ThemePalette::font(points));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// Returns the label it was given, so a call can wrap label(...) inline and still assign or add the
// result.
QLabel *wrapping(QLabel *l)
{
    l->setWordWrap(true);
    return l;
}

// A symbol on a faint tile (the card's icon), or a brand icon on its tinted tile.
class Tile : public QWidget {
public:
    // This constructor leaves m_icon unset and the other leaves m_symbol empty. paintEvent() tells
    // the two uses apart by m_icon alone.
    Tile(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol) { setFixedSize(30, 30); }
    Tile(const BrandIcon &icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r(rect());
        if (m_icon) {
            // The fallback tint, kept when the icon has a spec whose colour string does not parse.
            // An icon without a spec takes the colour of its own plan, and one with a readable hex
            // colour takes that.
            QColor tint = ThemePalette::textSecondary();
            if (!m_icon->spec)
                tint = m_icon->plan().color;
            else if (const auto rgb = parseHexColor(m_icon->spec->colorHex))
                tint = QColor::fromRgbF(float(rgb->red), float(rgb->green), float(rgb->blue));
            p.setBrush(ThemePalette::withOpacity(tint, 0.14));
            p.drawRoundedRect(r, 8, 8);
            // A 14 pixel icon centred on the 30 pixel tile: (30 - 14) / 2 = 8 on each side.
            // Changing the tile's fixed size means changing this rectangle as well.
            m_icon->paint(p, QRectF(8, 8, 14, 14));
            return;
        }
        p.setBrush(ThemePalette::white(0.05));
        p.drawRoundedRect(r, 8, 8);
        platform::SymbolGlyphs::paint(p, r, m_symbol, ThemePalette::textPrimary(), symbolPixels(14));
    }

private:
    QString m_symbol;
    std::optional<BrandIcon> m_icon;
};

// The symbol drawn on a red disc: the quit sheet's badge.
class Badge : public QWidget {
public:
    explicit Badge(QWidget *parent) : QWidget(parent) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemePalette::withOpacity(ThemePalette::red(), 0.12));
        p.drawEllipse(QRectF(rect()));
        platform::SymbolGlyphs::paint(p, QRectF(rect()), QStringLiteral("power"), ThemePalette::red(),
                                      symbolPixels(17.5));
    }
};

// The row is made without a parent and belongs to the sheet once addLayout() puts it in the
// column. Its margins are zero because the column already has the sheet's.
QHBoxLayout *buttonRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    return row;
}

// Builds the card from the session's present state, then keeps the dot, the status word and its
// colour in step with statusChanged. The title and project name are read once and do not follow
// later changes.
SheetCard *sessionCard(ConfirmationContext &context, SessionController &session, QWidget *parent)
{
    auto *card = new SheetCard(0.04, 10, parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(11);
    row->addWidget(new Tile(BrandIcon{session.kind(), 14, session.agentSpec()}, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(session.displayTitle(), 14, QFont::Medium, ThemePalette::textPrimary(), card));
    // A session without a project name gets no second line, rather than an empty label that would
    // still take up height.
    const QString project = context.projectName(session);
    if (!project.isEmpty())
        texts->addWidget(label(project, 12, QFont::Normal, ThemePalette::textSecondary(), card));
    row->addLayout(texts);
    row->addStretch(1);
    row->addSpacing(12);
    auto *dot = new StatusDot(session.status(), 8, card);
    QLabel *status = label(statusLabel(session.status(), session.failureText()), 11.5, QFont::Medium,
                           ConfirmKit::statusColor(session.status()), card);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    statusRow->addWidget(dot);
    statusRow->addWidget(status);
    row->addLayout(statusRow);
    // The card is the context object, so the connection ends with it and the captured dot and
    // label are not touched after they are deleted. The raw session pointer is used just while
    // that session is emitting, so it is alive then.
    QObject::connect(&session, &SessionController::statusChanged, card, [dot, status, s = &session] {
        dot->setStatus(s->status());
        status->setText(statusLabel(s->status(), s->failureText()));
        QPalette palette = status->palette();
        palette.setColor(QPalette::WindowText, ConfirmKit::statusColor(s->status()));
        status->setPalette(palette);
    });
    return card;
}

// An isolated tab shows the branch symbol whatever its kind; the kind chooses the symbol for the
// rest.
QString symbolFor(const SurfaceCloseRequest &request, bool isolated)
{
    return isolated ? QStringLiteral("arrow.triangle.branch") : surfaceSymbol(request.kind);
}

// Recolours a label that already exists, for texts whose meaning changes while the sheet is open.
// Working on a palette copy leaves the label's other colour roles as they were.
void setColor(QLabel *l, const QColor &color)
{
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
}

} // namespace

// ---- QuitConfirmSheet ------------------------------------------------------------------------

QuitConfirmSheet::QuitConfirmSheet(ConfirmationContext &context, QWidget *parent)
    : SheetBackground(parent), m_context(context)
{
    setObjectName(QStringLiteral("quitConfirmation"));
    setWindowTitle(L("quit.title"));
    setMinimumWidth(400);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new Badge(this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(L("quit.title"), 16, QFont::DemiBold, ThemePalette::textPrimary(), this));
    // Created empty; refresh() fills it at the end of the constructor and hides it when there are
    // no live sessions.
    m_subtitle = wrapping(label(QString(), 13, QFont::Normal, ThemePalette::textSecondary(), this));
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    // A planner stops at the quit, and what it drafted does not come back: said by name.
    m_planning = wrapping(label(QString(), 13, QFont::Medium, ThemePalette::amber(), this));
    m_planning->setObjectName(QStringLiteral("quitPlanning"));
    column->addWidget(m_planning);
    // A quit that would lose what could not be saved says so, sessions or not.
    const QString unsaved = context.unsavedText();
    // The unsaved text is read once, here, and unlike the sessions and planning runs it is not
    // refreshed. The quit button's wording below comes from the same reading, so the line and the
    // button agree.
    m_unsaved = wrapping(label(unsaved.isEmpty() ? QString() : unsaved + u' ' + L("quit.unsavedLost"), 13,
                               QFont::Medium, ThemePalette::warning(), this));
    m_unsaved->setObjectName(QStringLiteral("quitUnsaved"));
    m_unsaved->setVisible(!unsaved.isEmpty());
    column->addWidget(m_unsaved);

    auto *card = new SheetCard(0.025, 8, this);
    m_sessionCard = card;
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    auto *scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the viewport's width, so the rows stretch and their elided labels know
    // how much room they have. With the horizontal bar off, a long name is cut instead of scrolled
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Has no parent here; setWidget() below makes the scroll area its owner.
    auto *list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    // The list needs its layout before it is handed to the scroll area. refresh() later empties
    // and refills this same layout, so the pointer stays good for the sheet's life.
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    scroll->setWidget(list);
    // Has to come after setWidget(), which turns the automatic background on. Set earlier, it
    // would be undone and the list would cover the card's faint fill.
    list->setAutoFillBackground(false);
    cardLayout->addWidget(scroll);
    column->addWidget(card);

    auto *buttons = buttonRow();
    buttons->addStretch(1);
    auto *cancel = new CapsuleButton(L("common.cancel"), ThemePalette::white(0.07), ThemePalette::textPrimary(),
                                     QFont::Medium, this);
    cancel->setObjectName(QStringLiteral("quitCancel"));
    auto *quit = new CapsuleButton(unsaved.isEmpty() ? L("quit.confirm") : L("quit.withoutSaving"),
                                   ThemePalette::withOpacity(ThemePalette::red(), 0.22),
                                   ThemePalette::red(), QFont::DemiBold, this, QStringLiteral("power"));
    quit->setObjectName(QStringLiteral("quitConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(quit);
    column->addLayout(buttons);

    // Every way of closing the sheet but the quit button cancels.
    setCancelAction([this] { m_context.answerQuit(false); });
    // Names QDialog::reject, but the function is virtual, so the call lands in SheetBackground's
    // override and the cancel action runs. No default action is set on this sheet, which is what
    // makes Return cancel.
    connect(cancel, &Pressable::clicked, this, &QDialog::reject);
    connect(quit, &Pressable::clicked, this, &QuitConfirmSheet::confirm);
    // Sessions and planning runs have separate signals and separate handlers, so a change in the
    // runs does not rebuild the session rows.
    connect(&context, &ConfirmationContext::sessionsChanged, this, &QuitConfirmSheet::refresh);
    connect(&context, &ConfirmationContext::runsChanged, this, &QuitConfirmSheet::showPlanning);
    // Filled before refresh(), because refresh() ends by sizing the sheet and should count these
    // lines.
    showPlanning();
    refresh();
}

// The title and then the project fill the placeholders, so a translation must expect them in that
// order. A run that revises a plan gets a different sentence from one drafting its first.
QString QuitConfirmSheet::planningLine(const QuitPlanningRun &run)
{
    return L10n::format(L(run.revises ? "quit.revising" : "quit.planning"), {run.title, run.project});
}

// isVisibleTo() asks whether the label would show if the sheet did, so the answer is right even
// before the sheet is on screen. isVisible() would be false until then.
QString QuitConfirmSheet::planningText() const { return m_planning->isVisibleTo(this) ? m_planning->text() : QString(); }

// Puts one line per planning run into a single label. With no runs the label is hidden, so it
// leaves no gap in the column and planningText() returns an empty string.
void QuitConfirmSheet::showPlanning()
{
    QStringList lines;
    for (const QuitPlanningRun &run : m_context.planningRunsForQuit())
        lines.append(planningLine(run));
    m_planning->setText(lines.join(u'\n'));
    m_planning->setVisible(!lines.isEmpty());
}

// Goes through finish() so that closing the sheet does not also run the cancel action, which would
// answer false after this true.
void QuitConfirmSheet::confirm()
{
    finish([this] { m_context.answerQuit(true); });
}

// Sorts a copy and leaves the caller's list alone. The sort must be stable to keep the given order
// within each group: idle A, working B, idle C, working D becomes B, D, A, C.
QList<SessionController *> QuitConfirmSheet::ordered(const QList<SessionController *> &live)
{
    QList<SessionController *> sorted = live;
    const auto working = [](const SessionController *s) { return s->status().value == SessionStatus::Case::working; };
    // The comparison is true just for a working session against one that is not. Two sessions of
    // the same group compare as equal, which the sort requires.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const SessionController *a, const SessionController *b) { return working(a) && !working(b); });
    return sorted;
}

// Starts with the count of sessions and adds a part about those still working. One session that
// works gets its own wording; three sessions with two working give the plural for 3 followed by
// the plural for 2; with none working nothing is added. The parts are joined without a separator,
// so any space between them has to be in the translated strings.
QString QuitConfirmSheet::subtitle(const QList<SessionController *> &live)
{
    const qint64 working = std::count_if(live.begin(), live.end(), [](const SessionController *s) {
        return s->status().value == SessionStatus::Case::working;
    });
    QString text = L10n::plural(QStringLiteral("quit.subtitle"), live.size());
    if (live.size() == 1 && working == 1)
        text += L("quit.working.only");
    else if (working >= 1)
        text += L10n::plural(QStringLiteral("quit.working"), working);
    return text;
}

QString QuitConfirmSheet::subtitleText() const { return m_subtitle->text(); }

QString QuitConfirmSheet::unsavedText() const { return m_unsaved->isVisibleTo(this) ? m_unsaved->text() : QString(); }

// Rebuilds the whole list from the context instead of patching it, then sets the sheet's width and
// the list's height from the new rows. It runs once from the constructor and again on each
// sessionsChanged.
void QuitConfirmSheet::refresh()
{
    const QList<SessionController *> live = ordered(m_context.liveSessionsForQuit());
    m_subtitle->setText(live.isEmpty() ? QString() : subtitle(live));
    m_subtitle->setVisible(!live.isEmpty());
    m_sessionCard->setVisible(!live.isEmpty());
    // takeAt() gives null once the layout is empty, which ends the loop, and it passes the item to
    // the caller, who must delete it. Deleting the row also drops its statusChanged connection, so
    // rebuilding does not pile up handlers. The stretch at the end has no widget, and deleting
    // null does nothing.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (SessionController *s : live) {
        // Has no parent until addWidget() below places it in the list, which then owns it. The
        // row's labels and marks are its children and are deleted with it.
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("quitRow"));
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(8, 5, 8, 5);
        lines->setSpacing(1);
        auto *h = new QHBoxLayout;
        h->setSpacing(8);
        lines->addLayout(h);
        auto *dot = new StatusDot(s->status(), 8, row);
        auto *icon = new BrandIconView(BrandIcon{s->kind(), 12, s->agentSpec()}, row);
        icon->setFixedWidth(12);
        h->addWidget(dot);
        h->addWidget(icon);
        // A long title or project name gives way at its end; the status word stays whole.
        h->addWidget(elided(s->displayTitle(), 13, ThemePalette::textPrimary(), row), 1);
        const QString project = m_context.projectName(*s);
        if (!project.isEmpty())
            h->addWidget(elided(project, 11.5, ThemePalette::textSecondary(), row));
        QLabel *status = label(statusLabel(s->status()), 11, QFont::Medium, ConfirmKit::statusColor(s->status()), row);
        status->setObjectName(QStringLiteral("quitRowStatus"));
        status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        h->addWidget(status);
        // A failure's reason, as long as the child made it, goes under the name, cut to the
        // row and whole in its tip: beside it, it took the name's place and widened the list.
        auto *because = new QHBoxLayout;
        // Indents the reason to where the title starts: dot 8, gap 8, icon 12, gap 8, together 36.
        // A change to the icon width or the spacing above has to be repeated here.
        because->addSpacing(8 + 8 + 12 + 8);
        ElidedLabel *reason = elided(QString(), 11.5, ConfirmKit::statusColor(s->status()), row);
        reason->setObjectName(QStringLiteral("quitRowReason"));
        because->addWidget(reason, 1);
        lines->addLayout(because);
        // The one place that writes a row's changing parts, used for the first fill and for later
        // changes so the two cannot drift apart. It copies the pointers, because it outlives this
        // pass of the loop.
        const auto showStatus = [row, dot, status, reason, s] {
            dot->setStatus(s->status());
            status->setText(statusLabel(s->status()));
            setColor(status, ConfirmKit::statusColor(s->status()));
            // A failed session whose reason is blank or just whitespace counts as having none, so
            // no empty second line appears.
            const bool failed = s->status().value == SessionStatus::Case::failed && !s->failureText().trimmed().isEmpty();
            // simplified() turns line breaks and runs of spaces into single spaces, so "exit 1", a
            // line break and "timeout" read as "exit 1 timeout" on one line. The tip below gets
            // the failure text without this step.
            reason->setFullText(failed ? s->failureText().simplified() : QString());
            reason->setVisible(failed);
            row->setToolTip(s->displayTitle() + QStringLiteral(" \u00B7 ") + statusLabel(s->status(), s->failureText()));
        };
        showStatus();
        // The row is the context object, so the handler goes when refresh() deletes the row. It
        // updates the row in place and recounts the subtitle, but does not move the row: a session
        // that starts working takes its place among the first at the next refresh().
        connect(s, &SessionController::statusChanged, row, [this, showStatus] {
            showStatus();
            m_subtitle->setText(subtitle(ordered(m_context.liveSessionsForQuit())));
        });
        m_rows->addWidget(row);
        // Shown now, not when the layout gets to it: while the sheet shows, a row still hidden
        // takes no room in the height worked out below.
        row->show();
    }
    // Keeps the rows at the top when there is spare height. This item has no widget, which is why
    // the width loop below tests for one.
    m_rows->addStretch(1);
    // At most 200 high; more rows scroll. As wide as the rows want, up to 560.
    if (auto *scroll = findChild<QScrollArea *>()) {
        // The widest row decides the sheet's minimum width, within limits. The margins add 36 + 12
        // = 48: a row of 300 gives 348, raised to 400; a row of 500 gives 548; a row of 700 counts
        // as 560 and gives 608.
        int widest = 0;
        for (int i = 0; i < m_rows->count(); ++i)
            if (QWidget *row = m_rows->itemAt(i)->widget())
                widest = std::max(widest, row->sizeHint().width());
        // The sheet's own margins and the card's around the rows.
        setMinimumWidth(std::max(400, std::min(widest, 560) + 2 * 18 + 2 * 6));
        // Rows wanting 120 get a height of 120 and no scroll bar; rows wanting 260 get 200 and a
        // bar that stays on. Exactly 200 still fits without one.
        const int wanted = m_rows->sizeHint().height();
        scroll->setFixedHeight(std::min(wanted, 200));
        scroll->setVerticalScrollBarPolicy(wanted > 200 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    // Comes last, since it sizes the sheet from the width and height limits just set.
    adjustSize();
}

// ---- CloseSessionSheet -----------------------------------------------------------------------

CloseSessionSheet::CloseSessionSheet(ConfirmationContext &context, SessionController &session, QWidget *parent)
    : SheetBackground(parent), m_context(context), m_session(&session)
{
    setObjectName(QStringLiteral("closeSessionSheet"));
    setWindowTitle(L("close.title"));
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(L("close.title"), 17.5, QFont::DemiBold, ThemePalette::textPrimary(), this));
    // The first text comes from the status at opening. The connection below replaces it when the
    // session starts or stops working while the sheet is open.
    QLabel *warningLine = wrapping(label(warning(session.status()), 13, QFont::Normal, ThemePalette::textSecondary(), this));
    header->addWidget(warningLine);
    column->addLayout(header);
    column->addWidget(sessionCard(context, session, this));
    connect(&session, &SessionController::statusChanged, warningLine,
            [warningLine, s = &session] { warningLine->setText(warning(s->status())); });

    auto *buttons = buttonRow();
    // This button is also a yes: it closes the session as the red button does, and passes true so
    // the context learns not to ask again.
    auto *quiet = new QuietTextButton(L("close.dontAskAgain"), L("close.dontAskAgainHelp"), this);
    quiet->setObjectName(QStringLiteral("closeDontAsk"));
    buttons->addWidget(quiet);
    buttons->addStretch(1);
    auto *cancel = new CapsuleButton(L("common.cancel"), ThemePalette::white(0.07), ThemePalette::textPrimary(),
                                     QFont::Medium, this);
    auto *close = new CapsuleButton(L("close.confirm"), destructiveFill, Qt::white, QFont::DemiBold, this);
    close->setObjectName(QStringLiteral("closeConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(close);
    column->addLayout(buttons);

    setCancelAction([this] { m_context.cancelSessionClose(); });
    connect(quiet, &Pressable::clicked, this, [this] { closeSession(true); });
    connect(cancel, &Pressable::clicked, this, &QDialog::reject);
    connect(close, &Pressable::clicked, this, [this] { closeSession(false); });
}

// Null once the session has been destroyed, because m_session is a QPointer that clears itself.
SessionController *CloseSessionSheet::session() const { return m_session; }

// Separates working from everything else, so a failed or finished session gets the idle wording
// too.
QString CloseSessionSheet::warning(const SessionStatus &status)
{
    return status.value == SessionStatus::Case::working ? L("kill.warningWorking") : L("kill.warningIdle");
}

// m_session is read when the action runs, not when the sheet opened. If the session was destroyed
// in between, the context receives null and not a dangling pointer.
void CloseSessionSheet::closeSession(bool dontAskAgain)
{
    finish([this, dontAskAgain] { m_context.closeSession(m_session, dontAskAgain); });
}

// ---- CloseSurfaceSheet -----------------------------------------------------------------------

CloseSurfaceSheet::CloseSurfaceSheet(ConfirmationContext &context, const SurfaceCloseRequest &request,
                                     QWidget *parent)
    : SheetBackground(parent), m_context(context), m_request(request)
{
    setObjectName(QStringLiteral("closeSurfaceSheet"));
    setWindowTitle(request.title);
    setMinimumWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    // The title and body start empty and are filled by refresh(), which picks their texts by
    // whether the tab is isolated.
    m_title = label(QString(), 17.5, QFont::DemiBold, ThemePalette::textPrimary(), this);
    header->addWidget(m_title);
    m_body = wrapping(label(QString(), 13, QFont::Normal, ThemePalette::textSecondary(), this));
    m_body->setObjectName(QStringLiteral("closeSurfaceBody"));
    header->addWidget(m_body);
    if (isolated()) {
        // The one question names what the delete ends.
        const QString ends = DiscardText::ends(context.sessionsWorkingIn(*request.worktreePath),
                                               DiscardText::Ending::deleting);
        if (!ends.isEmpty()) {
            // Added just when there is something to name, and fixed from then on: it tells what
            // was at work in the worktree when the sheet opened.
            QLabel *ending = wrapping(label(ends, 13, QFont::Normal, ThemePalette::amber(), this));
            ending->setObjectName(QStringLiteral("closeSurfaceEnds"));
            ending->setContentsMargins(0, 2, 0, 0);
            header->addWidget(ending);
        }
        // It names the section and the panel as the window does.
        m_hint = wrapping(label(L10n::format(L("workspace.close.keepHint"), {L("worktrees.title"), L("shell.panel.changes")}),
                                13, QFont::Normal, ThemePalette::textSecondary(), this));
        m_hint->setContentsMargins(0, 2, 0, 0);
        header->addWidget(m_hint);
    }
    // An orchestrator tab's sessions end with its run: the sheet says what becomes of the run,
    // in the body, or under the worktree's count.
    // Closing a run that is not over stops or drops it: then Return cancels, as Escape does.
    if (request.kind == SurfaceKind::revozev) {
        // Without a phase there is no run: the run text stays empty, m_endsRun stays false and
        // Return keeps its closing action.
        const std::optional<RevozevRunPhase> phase = context.runPhase(request.surfaceID);
        const bool resumable = phase && context.runCanResume(request.surfaceID);
        m_runText = runText(phase, resumable);
        // A run that could be resumed counts as not over even if its phase alone would not ask,
        // because closing the tab takes that chance away.
        m_endsRun = phase && (RevozevRunPhases::asksBeforeClose(*phase) || resumable);
    }
    const bool endsRun = m_endsRun;
    if (isolated() && !m_runText.isEmpty()) {
        // An isolated tab's body is taken by the loss count, so the run's sentence needs a line of
        // its own. On other tabs refresh() puts it in the body.
        QLabel *warningLine = wrapping(label(m_runText, 13, QFont::Normal, ThemePalette::amber(), this));
        warningLine->setObjectName(QStringLiteral("closeSurfaceRun"));
        warningLine->setContentsMargins(0, 2, 0, 0);
        header->addWidget(warningLine);
    }
    column->addLayout(header);

    auto *card = new SheetCard(0.04, 10, this);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(11);
    cardRow->addWidget(new Tile(symbolFor(request, isolated()), card));
    cardRow->addWidget(label(request.title, 14, QFont::Medium, ThemePalette::textPrimary(), card));
    cardRow->addStretch(1);
    column->addWidget(card);

    auto *buttons = buttonRow();
    buttons->addStretch(1);
    auto *cancel = new CapsuleButton(L("common.cancel"), ThemePalette::white(0.07), ThemePalette::textPrimary(),
                                     QFont::Medium, this);
    buttons->addWidget(cancel);
    connect(cancel, &Pressable::clicked, this, &QDialog::reject);
    setCancelAction([this] { m_context.answerSurfaceClose(CloseSurfaceAnswer::dismiss); });
    if (isolated()) {
        // Created enabled, then disabled by the refresh() at the end of the constructor if the
        // count has not arrived by then.
        m_delete = new CapsuleButton(L("workspace.close.delete"), destructiveFill, Qt::white, QFont::DemiBold, this);
        m_delete->setObjectName(QStringLiteral("closeSurfaceDelete"));
        m_keep = new CapsuleButton(L("workspace.close.keep"), ThemePalette::withOpacity(ThemePalette::accent(), 0.22),
                                   ThemePalette::textPrimary(), QFont::DemiBold, this);
        m_keep->setObjectName(QStringLiteral("closeSurfaceKeep"));
        buttons->addWidget(m_delete);
        buttons->addWidget(m_keep);
        connect(m_delete, &Pressable::clicked, this, &CloseSurfaceSheet::closeAndDelete);
        connect(m_keep, &Pressable::clicked, this, &CloseSurfaceSheet::keepBranch);
        if (!endsRun)
            setDefaultAction([this] { m_context.answerSurfaceClose(CloseSurfaceAnswer::close); });
        // The count may arrive after the sheet is gone; the guarded pointer is then null and the
        // result is dropped.
        const QPointer<CloseSurfaceSheet> self(this);
        // Started after the title, body and delete button exist, since the answer leads through
        // showCount() to refresh(), which uses all three without a null check. This order holds
        // even if the answer comes before countLoss() returns.
        context.countLoss(request, this, [self](const std::optional<WorkspaceIntegration::Loss> &loss) {
            if (self)
                self->showCount(loss);
        });
    } else {
        auto *close = new CapsuleButton(L("shell.tab.close"), destructiveFill, Qt::white, QFont::DemiBold, this);
        close->setObjectName(QStringLiteral("closeSurfaceClose"));
        buttons->addWidget(close);
        if (!endsRun)
            setDefaultAction([this] { m_context.answerSurfaceClose(CloseSurfaceAnswer::close); });
        connect(close, &Pressable::clicked, this,
                [this] { finish([this] { m_context.answerSurfaceClose(CloseSurfaceAnswer::close); }); });
    }
    column->addLayout(buttons);
    // Gives the title and body their first texts, so it must follow everything that sets
    // m_runText, m_endsRun and m_delete.
    refresh();
}

QString CloseSurfaceSheet::runText(const std::optional<RevozevRunPhase> &phase, bool resumable)
{
    if (!phase)
        return {};
    // Must stand before the switch, which would give a cancelled or failed run the board text. A
    // failed run that can resume gets the resumable text, one that cannot gets the board text, and
    // a running one gets the warning even if `resumable` is true.
    if (resumable && (*phase == RevozevRunPhase::cancelled || *phase == RevozevRunPhase::failed))
        return L("revozev.close.resumable");
    // Has no default case, so a compiler can warn when a new phase is added without a text. The
    // return after it covers a value outside the list.
    switch (*phase) {
    case RevozevRunPhase::planning: return L("revozev.close.planning");
    case RevozevRunPhase::running:
    case RevozevRunPhase::merging: return L("revozev.close.warning");
    case RevozevRunPhase::planGate: return L("revozev.close.plan");
    case RevozevRunPhase::finalGate:
    case RevozevRunPhase::interrupted: return L("revozev.close.abandon");
    case RevozevRunPhase::done:
    case RevozevRunPhase::failed:
    case RevozevRunPhase::cancelled: return L("revozev.close.board");
    }
    return {};
}

// Needs both the path and the branch. The constructor relies on this when it reads the path
// without a further test, and m_delete and m_keep exist just for tabs that pass it.
bool CloseSurfaceSheet::isolated() const { return m_request.worktreePath && m_request.worktreeBranch; }

// `counted` is needed because an empty `loss` has two meanings: not counted yet, or counted and
// failed. The pair (empty, false) gives the counting text, (empty, true) the failure text with the
// branch name, and a loss gives its description.
QString CloseSurfaceSheet::lossText(const std::optional<WorkspaceIntegration::Loss> &loss, bool counted,
                                    const QString &branch)
{
    if (!counted)
        return L("workspace.close.counting");
    if (!loss)
        return L10n::format(L("workspace.close.countFailed"), {branch});
    return DiscardText::loss(*loss, branch);
}

QString CloseSurfaceSheet::bodyText() const { return m_body->text(); }

// False for a tab that is not isolated, where the button was never made.
bool CloseSurfaceSheet::deleteEnabled() const { return m_delete && m_delete->isEnabled(); }

// Sets both the result and the flag before refresh(), which reads them together. An empty result
// still sets the flag, so a failed count is shown as such instead of counting forever.
void CloseSurfaceSheet::showCount(const std::optional<WorkspaceIntegration::Loss> &loss)
{
    m_loss = loss;
    m_counted = true;
    refresh();
}

void CloseSurfaceSheet::keepBranch()
{
    finish([this] { m_context.answerSurfaceClose(CloseSurfaceAnswer::close); });
}

// The early return repeats the button's disabled state for callers that reach this public method
// directly. A failed count does not block deletion, because m_counted is true then as well.
void CloseSurfaceSheet::closeAndDelete()
{
    // One question per close: the sheet said what deleting loses and what it ends.
    if (!m_counted)
        return;
    finish([this] { m_context.answerSurfaceClose(CloseSurfaceAnswer::closeAndDeleteWorktree); });
}

// Writes the texts, colours and button state from the stored fields, so it can run again whenever
// one changes. The branch for plain tabs returns early because the code after it uses m_delete,
// which they do not have.
void CloseSurfaceSheet::refresh()
{
    const QString branch = m_request.worktreeBranch.value_or(QString());
    if (!isolated()) {
        m_title->setText(L("shell.tab.closeConfirmTitle"));
        m_body->setText(m_runText.isEmpty() ? L("shell.tab.closeConfirmBody") : m_runText);
        // Agents at work are stopped, a run's work dropped or its Resume lost: said in the
        // warning's colour.
        setColor(m_body, m_endsRun ? ThemePalette::amber() : ThemePalette::textSecondary());
        return;
    }
    m_title->setText(L("workspace.close.title"));
    m_body->setText(lossText(m_loss, m_counted, branch));
    // The secondary colour stays while counting and when the count finds nothing to lose. Red
    // marks a count that failed, amber a loss that is not empty.
    QColor bodyColor = ThemePalette::textSecondary();
    if (m_counted && !m_loss)
        bodyColor = ThemePalette::red();
    else if (m_loss && !m_loss->isEmpty())
        bodyColor = ThemePalette::amber();
    setColor(m_body, bodyColor);
    // Follows m_counted and not the result, so the button opens after a failed count too, with the
    // red body saying that the loss is unknown.
    m_delete->setEnabled(m_counted);
    adjustSize();
    fitHeight();
}

// Resizes the sheet to its contents. The width can grow but is not reduced here, so the buttons do
// not shift inwards when a text gets shorter; the height can go either way.
void CloseSurfaceSheet::fitHeight()
{
    // As wide as its buttons need and as tall as its wrapped lines need at that width: the
    // count arrives after the sheet was sized for the shorter "counting" line.
    layout()->activate();
    // The width is settled first because the height of wrapped text depends on it. A sheet 440
    // wide whose layout needs 470 becomes 470, and the height is then worked out for 470.
    const int width = std::max(this->width(), layout()->totalMinimumSize().width());
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : this->height();
    // Resizes just on a real difference, so a layout that has settled does not set off another
    // resize through event().
    if (width != this->width() || height != this->height())
        resize(width, height);
}

// Qt sends LayoutRequest when the layout's needs change, for example after a label gets a longer
// text. The base class handles the event first, then the sheet is fitted, and the base's result is
// returned unchanged.
bool CloseSurfaceSheet::event(QEvent *event)
{
    const bool handled = SheetBackground::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

} // namespace kavrit
