/*
 * Shows one block of a run: a header, a scrolling body and, in a read-only pane, an action bar.
 * The editable flag is fixed at construction and decides which widgets are built, so later methods
 * test the pointers of the mode-bound ones. New data comes in through setState, which redraws from
 * the pane's copies of block and run, while setNow moves only the clock behind the figures. User
 * input goes the other way, to the service or the host, keyed by block and surface; the pane does
 * not alter its own copies for it.
 */
#include "app/views/orchestrator/board/RevozevDetailPane.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/views/orchestrator/board/RevozevBoardHost.h"
#include "core/git/Worktree.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using Kind = RevozevBlockPhase::Kind;

namespace {

// Folds the phases into four colours. The tests run from the special cases to the rest, so
// whatever is not done, failed, pending or ready counts as being at work and turns blue.
QColor dependencyColor(const RevozevBlockPhase &phase)
{
    if (phase.kind == Kind::done)
        return green();
    if (phase.isFailure())
        return red();
    if (phase.kind == Kind::pending || phase.kind == Kind::ready)
        return textSecondary();
    return blue();
}

// The cases and their order mirror dependencyColor. A phase added to one must be added to the
// other, or a row's word and colour disagree.
QString dependencyText(const RevozevBlockPhase &phase)
{
    if (phase.kind == Kind::done)
        return L("revozev.step.status.done");
    if (phase.isFailure())
        return L("revozev.dep.failed");
    if (phase.kind == Kind::pending || phase.kind == Kind::ready)
        return L("revozev.step.status.waiting");
    return L("revozev.step.status.running");
}

// The content may come without a parent: it is handed to the box here, which then owns it. Callers
// that keep the returned box can hide the heading and the content together.
QWidget *section(const QString &key, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new RevozevSectionLabel(L10n::shared().text(key), box));
    content->setParent(box);
    column->addWidget(content);
    return box;
}

} // namespace

RevozevDependencyChain::RevozevDependencyChain(QWidget *parent) : RevozevCard(parent, 8)
{
    setFill(white(0.025));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 8, 8, 8);
    m_column->setSpacing(0);
}

// Draws the dependencies from top to bottom in the block's own order, each with a short line below
// it, and the block itself as the last row.
void RevozevDependencyChain::set(const RevozevBlockState &state, const RevozevRunState &run)
{
    // One string per row stands for what is drawn, and serves to tell whether anything changed.
    // The phase name is in it because several phases share the text "running" while the glyph is
    // given the phase itself, so a step between two of them must still rebuild the rows.
    QStringList rows;
    // These pointers lead into `run` and are used during this call only. What outlasts it is the
    // strings and the widgets.
    QList<const RevozevBlockState *> deps;
    // An id that the run has no block for gets no row.
    for (const QString &id : state.block.dependsOn)
        if (const RevozevBlockState *dep = run.block(id)) {
            deps.append(dep);
            rows.append(dep->block.title + QLatin1Char('|') + dependencyText(dep->phase) + QLatin1Char('|') + dep->phase.name());
        }
    rows.append(state.block.title);
    // Equal rows keep their widgets, so frequent updates do not rebuild the chain. The block's own
    // title is always among the rows, so the first call never stops here.
    if (rows == m_rows)
        return;
    m_rows = rows;
    // Deleting a widget also takes it out of the column's layout. The list holds just the top
    // widgets of each row; their labels and glyphs die with them and must not be listed too, or
    // they would be deleted twice.
    qDeleteAll(m_widgets);
    m_widgets.clear();
    for (const RevozevBlockState *dep : deps) {
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new RevozevPhaseGlyph(dep->phase, row));
        QLabel *title = RevozevKit::label(dep->block.title, 11, QFont::Normal, textPrimary(), row);
        title->setWordWrap(true);
        line->addWidget(title, 1);
        line->addSpacing(8);
        line->addWidget(RevozevKit::label(dependencyText(dep->phase), 9.5, QFont::DemiBold, dependencyColor(dep->phase), row));
        m_column->addWidget(row);
        auto *connector = new QWidget(this);
        connector->setFixedHeight(10);
        auto *connectorRow = new QHBoxLayout(connector);
        connectorRow->setContentsMargins(8, 0, 0, 0);
        connectorRow->addWidget(RevozevKit::hairline(Qt::Vertical, connector));
        connectorRow->addStretch(1);
        m_column->addWidget(connector);
        m_widgets << row << connector;
    }
    auto *own = new QWidget(this);
    auto *line = new QHBoxLayout(own);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *arrow = new RevozevSymbol(QStringLiteral("arrow.down.to.line"), 9, accent(), own);
    arrow->setFixedWidth(16);
    line->addWidget(arrow);
    QLabel *title = RevozevKit::label(state.block.title, 11, QFont::Normal, accent(), own);
    title->setWordWrap(true);
    line->addWidget(title, 1);
    m_column->addWidget(own);
    m_widgets << own;
}

QStringList RevozevDependencyChain::rowTexts() const
{
    QStringList texts;
    // Keeps the first two fields and cuts the phase name, which serves only the comparison:
    // "Parser|Done|x" becomes "Parser|Done".
    for (const QString &row : m_rows)
        texts.append(row.section(QLatin1Char('|'), 0, 1));
    return texts;
}

RevozevDetailPane::RevozevDetailPane(const RevozevBoardContext &context, const RevozevBlockState &state,
                                     const RevozevRunState &run, bool editable, QWidget *parent)
    : QWidget(parent), m_context(context), m_state(state), m_run(run), m_now(QDateTime::currentDateTimeUtc()),
      m_editable(editable)
{
    setObjectName(QStringLiteral("detailPane"));
    // Each edit restarts this timer, so a burst of typing ends in one write of the runs file. Keys
    // at 0, 200 and 350 ms lead to a single save at about 750 ms.
    m_save.setSingleShot(true);
    m_save.setInterval(400);
    connect(&m_save, &QTimer::timeout, this, [this] {
        if (m_context.service)
            m_context.service->saveRuns();
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    m_glyph = new RevozevPhaseGlyph(state.phase, header);
    // The stretch below the glyph keeps it beside the first line of a title that wraps onto
    // several.
    auto *glyphBox = new QVBoxLayout;
    glyphBox->setContentsMargins(0, 2, 0, 0);
    glyphBox->addWidget(m_glyph);
    glyphBox->addStretch(1);
    headerRow->addLayout(glyphBox);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    if (editable) {
        m_titleField = new QLineEdit(state.block.title, header);
        m_titleField->setObjectName(QStringLiteral("detailTitle"));
        m_titleField->setFrame(false);
        m_titleField->setFont(ThemePalette::font(15, QFont::DemiBold));
        m_titleField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(cssColor(textPrimary())));
        titles->addWidget(m_titleField);
        // textEdited reports typing only, not text set by the program, so filling the field from
        // code does not write the run.
        connect(m_titleField, &QLineEdit::textEdited, this, &RevozevDetailPane::commit);
        connect(m_titleField, &QLineEdit::returnPressed, this, &RevozevDetailPane::commit);
    } else {
        m_title = RevozevKit::label(state.block.title, 15, QFont::DemiBold, textPrimary(), header);
        m_title->setWordWrap(true);
        titles->addWidget(m_title);
    }
    // The phase, reason and notes labels start empty; the refresh that ends the constructor fills
    // them.
    m_phase = RevozevKit::label(QString(), 11, QFont::Normal, textSecondary(), header);
    titles->addWidget(m_phase);
    m_reason = RevozevKit::label(QString(), 11, QFont::Normal, red(), header);
    m_reason->setObjectName(QStringLiteral("detailReason"));
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(m_reason);
    // What the block went without, and why a review gave no verdict.
    m_notes = RevozevKit::label(QString(), 11, QFont::Normal, amber(), header);
    m_notes->setObjectName(QStringLiteral("detailNotes"));
    m_notes->setWordWrap(true);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(m_notes);
    headerRow->addLayout(titles, 1);
    auto *close = new IconButton(QStringLiteral("xmark"), HelpKey("revozev.detail.close"), false, 22, header);
    close->setObjectName(QStringLiteral("detailClose"));
    headerRow->addWidget(close, 0, Qt::AlignTop);
    connect(close, &Pressable::clicked, this, &RevozevDetailPane::closeRequested);
    outer->addWidget(header);
    outer->addWidget(RevozevKit::hairline(Qt::Horizontal, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RevozevKit::clearScrollArea(scroll);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    if (editable) {
        auto *intent = new QWidget;
        auto *intentColumn = new QVBoxLayout(intent);
        intentColumn->setContentsMargins(0, 0, 0, 0);
        intentColumn->setSpacing(6);
        // The prompt is passed in before textChanged is connected, so building the pane does not
        // count as an edit.
        m_promptField = new QPlainTextEdit(state.block.prompt, intent);
        m_promptField->setObjectName(QStringLiteral("detailPrompt"));
        m_promptField->setMinimumHeight(150);
        m_promptField->setFont(ThemePalette::font(12.5));
        m_promptField->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 8px; }"
                           "QPlainTextEdit:focus { border: 1.5px solid %4; }")
                .arg(cssColor(withOpacity(inset(), 0.7)), cssColor(textPrimary()), cssColor(white(0.07)),
                     cssColor(withOpacity(accent(), 0.6))));
        intentColumn->addWidget(m_promptField);
        QLabel *hint = RevozevKit::label(L("revozev.detail.intentHint"), 9.5, QFont::DemiBold, textSecondary(), intent);
        hint->setWordWrap(true);
        intentColumn->addWidget(hint);
        column->addWidget(section(QStringLiteral("revozev.detail.intent"), intent, body));
        // Unlike the title's textEdited, this signal also fires when code sets the text. Anything
        // that fills the prompt field later would therefore commit it as if the user had typed it.
        connect(m_promptField, &QPlainTextEdit::textChanged, this, &RevozevDetailPane::commit);
    } else {
        m_figures = new QWidget(body);
        m_tileGrid = new QGridLayout(m_figures);
        m_tileGrid->setContentsMargins(0, 0, 0, 0);
        m_tileGrid->setHorizontalSpacing(8);
        m_tileGrid->setVerticalSpacing(8);
        // Four tiles in two columns, one for each figure refreshTiles can show: index 2 lands in
        // row 1, column 0. They are made once and refilled, not rebuilt at every tick of the
        // clock.
        for (int i = 0; i < 4; ++i) {
            auto *tile = new RevozevStatTile(QString(), QString(), QString(), m_figures);
            m_tileGrid->addWidget(tile, i / 2, i % 2);
            m_tiles.append(tile);
        }
        column->addWidget(m_figures);
        m_intent = RevozevKit::label(QString(), 12.5, QFont::Normal, textSecondary());
        m_intent->setWordWrap(true);
        m_intent->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(section(QStringLiteral("revozev.detail.intent"), m_intent, body));
        auto *log = new QWidget;
        auto *logColumn = new QVBoxLayout(log);
        logColumn->setContentsMargins(0, 0, 0, 0);
        logColumn->setSpacing(0);
        m_noLog = RevozevKit::label(L("revozev.detail.noTranscript"), 11, QFont::Normal, textSecondary(), log);
        logColumn->addWidget(m_noLog);
        m_logBox = new RevozevCard(log, 8);
        m_logBox->setFill(withOpacity(inset(), 0.6));
        m_logBox->setStroke(Qt::transparent, 0);
        auto *logLines = new QVBoxLayout(m_logBox);
        logLines->setContentsMargins(8, 8, 8, 8);
        m_log = RevozevKit::machineText(QString(), 10.5, textSecondary(), m_logBox);
        m_log->setObjectName(QStringLiteral("detailLog"));
        logLines->addWidget(m_log);
        logColumn->addWidget(m_logBox);
        column->addWidget(section(QStringLiteral("revozev.detail.transcript"), log, body));
    }
    m_zoneChips = new RevozevChipFlow(QStringLiteral("folder"), textSecondary());
    // The whole section is kept, not only the chips, so that a block without files loses the
    // heading as well. The dependencies below work the same way.
    m_zone = section(QStringLiteral("revozev.detail.zone"), m_zoneChips, body);
    column->addWidget(m_zone);
    m_chain = new RevozevDependencyChain;
    m_dependencies = section(QStringLiteral("revozev.detail.depends"), m_chain, body);
    column->addWidget(m_dependencies);

    auto *agent = new QWidget;
    auto *agentColumn = new QVBoxLayout(agent);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(6);
    // Both forms of the assignment are built, a picker and a plain label, for worker and reviewer
    // alike. refresh shows one or the other as the run allows a change or not.
    m_workerPicker = makeAssignmentPicker(context.service, agent);
    agentColumn->addWidget(m_workerPicker, 0, Qt::AlignLeft);
    m_workerRow = new QWidget(agent);
    auto *workerLine = new QHBoxLayout(m_workerRow);
    workerLine->setContentsMargins(0, 0, 0, 0);
    m_workerLabel = RevozevKit::label(QString(), 11, QFont::Normal, textPrimary(), m_workerRow);
    workerLine->addWidget(m_workerLabel);
    workerLine->addStretch(1);
    agentColumn->addWidget(m_workerRow);
    m_reviewerPickerRow = new QWidget(agent);
    auto *reviewerLine = new QHBoxLayout(m_reviewerPickerRow);
    reviewerLine->setContentsMargins(0, 0, 0, 0);
    reviewerLine->setSpacing(6);
    reviewerLine->addWidget(new RevozevSymbol(QStringLiteral("eye"), 9, textSecondary(), m_reviewerPickerRow));
    m_reviewerPicker = makeAssignmentPicker(context.service, m_reviewerPickerRow);
    reviewerLine->addWidget(m_reviewerPicker);
    reviewerLine->addStretch(1);
    agentColumn->addWidget(m_reviewerPickerRow);
    m_reviewerLabel = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), agent);
    agentColumn->addWidget(m_reviewerLabel);
    column->addWidget(section(QStringLiteral("revozev.detail.agent"), agent, body));
    column->addStretch(1);
    // The scroll area takes ownership of the body, which was made without a parent. The body's
    // layout has to be in place before this call, or the body would not be shown.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The block id is read when the user picks, not when the signal is connected, so after
    // setState has changed the block the choice goes to the one on show.
    connect(m_workerPicker, &RevozevAssignmentPicker::picked, this, [this](const WorkerAssignment &a) {
        if (m_context.service)
            m_context.service->reassign(m_state.id(), m_context.surfaceID, a);
    });
    connect(m_reviewerPicker, &RevozevAssignmentPicker::picked, this, [this](const WorkerAssignment &a) {
        if (m_context.service)
            m_context.service->reassignReviewer(m_state.id(), m_context.surfaceID, a);
    });

    // An editable pane gets no action bar: its pointer stays unset, and refreshActions and
    // shownActions take that as their sign to stop.
    if (!editable) {
        m_actionBar = new QWidget(this);
        auto *bar = new QVBoxLayout(m_actionBar);
        bar->setContentsMargins(0, 0, 0, 0);
        bar->setSpacing(0);
        bar->addWidget(RevozevKit::hairline(Qt::Horizontal, m_actionBar));
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(8);
        using S = RevozevTextButton::Style;
        m_retry = new RevozevPrimaryButton(L("revozev.detail.retry"), QStringLiteral("arrow.clockwise"), m_actionBar);
        m_terminal = new RevozevTextButton(L("revozev.detail.terminal"), S::bordered, accent(), m_actionBar,
                                           QStringLiteral("terminal"), 13);
        m_diff = new RevozevTextButton(L("revozev.detail.diff"), S::bordered, textPrimary(), m_actionBar,
                                       QStringLiteral("arrow.triangle.branch"), 13);
        m_stop = new RevozevTextButton(L("revozev.detail.kill"), S::bordered, red(), m_actionBar, QStringLiteral("stop.fill"), 13);
        // A block waiting after a "No": what the user may do with its work besides a retry, on
        // a row of their own above the usual actions.
        m_holdActions = new QWidget(m_actionBar);
        auto *holdRow = new QHBoxLayout(m_holdActions);
        holdRow->setContentsMargins(16, 12, 16, 0);
        holdRow->setSpacing(8);
        m_mergeHeld = new RevozevTextButton(L("revozev.block.mergeHeld"), S::bordered, accent(), m_holdActions,
                                            QStringLiteral("arrow.triangle.merge"), 13);
        m_drop = new RevozevTextButton(L("revozev.block.drop"), S::bordered, red(), m_holdActions, QStringLiteral("xmark"), 13);
        for (RevozevTextButton *button : {m_mergeHeld, m_drop}) {
            button->setElides(true);
            holdRow->addWidget(button);
        }
        holdRow->addStretch(1);
        bar->addWidget(m_holdActions);
        row->addWidget(m_retry);
        row->addWidget(m_terminal);
        row->addWidget(m_diff);
        row->addStretch(1);
        row->addWidget(m_stop);
        bar->addLayout(row);
        outer->addWidget(m_actionBar);
        connect(m_retry, &Pressable::clicked, this, &RevozevDetailPane::retry);
        connect(m_terminal, &Pressable::clicked, this, &RevozevDetailPane::openTerminal);
        connect(m_diff, &Pressable::clicked, this, &RevozevDetailPane::openDiff);
        connect(m_stop, &Pressable::clicked, this, &RevozevDetailPane::stop);
        connect(m_mergeHeld, &Pressable::clicked, this, &RevozevDetailPane::mergeHeld);
        connect(m_drop, &Pressable::clicked, this, &RevozevDetailPane::drop);
        // The worker's session comes and goes apart from the run's record; a hidden pane looks
        // again when shown.
        const auto follow = [this] {
            if (isVisible())
                refreshActions();
        };
        // Both sources matter to the terminal button: the service names the block's session, and
        // the host tells whether it still has it.
        if (m_context.host)
            connect(m_context.host, &RevozevBoardHost::sessionsChanged, this, follow);
        if (m_context.service)
            connect(m_context.service, &RevozevService::stateChanged, this, follow);
    }
    // Must stay last, since it writes to widgets from every part of the constructor.
    refresh();
}

void RevozevDetailPane::setState(const RevozevBlockState &state, const RevozevRunState &run, const QDateTime &now)
{
    m_now = now;
    // All blocks are compared, not just this one, because the dependency chain shows the phases of
    // others. When nothing differs only the time can have moved, so the figures alone are redrawn.
    if (state == m_state && run.phase == m_run.phase && run.blocks == m_run.blocks) {
        refreshTiles();
        return;
    }
    m_state = state;
    m_run = run;
    refresh();
}

void RevozevDetailPane::setNow(const QDateTime &now)
{
    m_now = now;
    refreshTiles();
}

// Lists the figures that have something to say and packs them into the tiles from the front. An
// editable pane has no grid and leaves at once.
void RevozevDetailPane::refreshTiles()
{
    if (!m_tileGrid)
        return;
    QList<std::pair<QString, QString>> shown;
    // Every attempt counts; the clock runs only while an agent is at work on it.
    const bool live = RevozevBoard::isLive(m_state.phase, m_run.phase);
    // A block that never started gets no duration. With no live agent the clock argument is empty,
    // so the current time does not enter the sum and the figure stands still.
    if (m_state.startedAt || !m_state.attempts.isEmpty())
        shown.append({RevozevBoard::elapsedText(RevozevRunMetrics::blockSeconds(
                          m_state, live ? std::optional(m_now) : std::nullopt)),
                      L("revozev.detail.metric.duration")});
    if (m_state.costUSD > 0)
        shown.append({RevozevBoard::costText(m_state.costUSD), L("revozev.counter.cost")});
    if (m_state.tokens >= 1)
        shown.append({RevozevBoard::tokensText(m_state.tokens), L("revozev.counter.tokens")});
    if (m_state.fixCount >= 1)
        shown.append({QString::number(m_state.fixCount), L("revozev.detail.metric.fixes")});
    // Figures close up over missing ones: with a duration and tokens but no cost, tokens take tile
    // 1 and tiles 2 and 3 are hidden. A fifth kind of figure would need a fifth tile, or the last
    // one would be dropped.
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setVisible(i < shown.size());
        if (i < shown.size())
            m_tiles[i]->set(shown[i].first, shown[i].second);
    }
    // Hiding the holder too spares the column an empty gap when there is no figure.
    m_figures->setVisible(!shown.isEmpty());
}

// Writes the whole stored state into the widgets and sets what is visible, so it can run again at
// any time after construction.
void RevozevDetailPane::refresh()
{
    m_glyph->setPhase(m_state.phase);
    // Only the read-only label follows the state. The title and prompt fields are left as they
    // are, so a refresh during typing neither moves the cursor nor puts back older text.
    if (m_title)
        RevozevKit::setText(m_title, m_state.block.title);
    // Waiting for the user and dropped are asked before the phase, whose general label would hide
    // them.
    RevozevKit::setText(m_phase, m_state.waitsForUser() ? L("revozev.block.waitsForYou")
                                 : m_state.isDropped()   ? L("revozev.block.dropped")
                                                         : RevozevBoard::blockPhaseLabel(m_state.phase));
    // The phase's text is taken as a reason for a failed block only; text that goes with another
    // phase is not shown in this place.
    const QString reason = m_state.phase.kind == Kind::failed ? m_state.phase.text : QString();
    RevozevKit::setText(m_reason, reason);
    // Set on every refresh, since the same label may pass from amber to red when the block's
    // standing changes.
    RevozevKit::setColor(m_reason, m_state.waitsForUser() || m_state.isDropped() ? amber() : red());
    m_reason->setVisible(!reason.isEmpty());
    QStringList notes;
    // What the user turned down, which its work goes without.
    for (const QString &what : m_state.declined)
        notes.append(L10n::format(L("revozev.block.declined"), {what}));
    notes += RevozevBoard::leftOutLines(m_state);
    // An unset delivery flag counts as not delivered, so the note appears for a done block with
    // the flag unset or false. With the flag true it stays out even if a note is stored.
    if (m_state.phase.kind == Kind::done && !m_state.reviewDelivered.value_or(false) && m_state.reviewNote)
        notes.append(*m_state.reviewNote);
    RevozevKit::setText(m_notes, notes.join(u'\n'));
    m_notes->setVisible(!notes.isEmpty());
    if (!m_editable) {
        refreshTiles();
        RevozevKit::setText(m_intent, m_state.block.prompt);
        // Shows the last 40 lines: of 100 it starts at index 60; with 12 the difference is -28,
        // which the maximum turns into 0, so all 12 appear. The size is signed, and this relies on
        // it.
        const QStringList lines = m_state.transcript.mid(std::max<qsizetype>(0, m_state.transcript.size() - 40));
        RevozevKit::setText(m_log, lines.join(QLatin1Char('\n')));
        m_noLog->setVisible(lines.isEmpty());
        m_logBox->setVisible(!lines.isEmpty());
    }
    m_zoneChips->setItems(m_state.block.files);
    m_zone->setVisible(!m_state.block.files.isEmpty());
    m_chain->set(m_state, m_run);
    m_dependencies->setVisible(!m_state.block.dependsOn.isEmpty());

    // Gives three cases for the worker and the reviewer: a picker while a change is allowed, a
    // label when it is not but someone is assigned, and nothing when nobody is.
    const bool reassignable = m_run.canReassign(m_state.id());
    RevozevService *service = m_context.service;
    m_workerPicker->setVisible(reassignable);
    m_workerPicker->setCurrent(m_state.assignment);
    m_workerRow->setVisible(!reassignable && m_state.assignment);
    // The display name comes from the service, so without one the label keeps the text it had.
    if (m_state.assignment && service)
        RevozevKit::setText(m_workerLabel, service->label(*m_state.assignment));
    m_reviewerPickerRow->setVisible(reassignable);
    m_reviewerPicker->setCurrent(m_state.reviewer);
    m_reviewerLabel->setVisible(!reassignable && m_state.reviewer);
    if (m_state.reviewer && service)
        RevozevKit::setText(m_reviewerLabel, L10n::format(L("revozev.detail.reviewer"), {service->label(*m_state.reviewer)}));

    refreshActions();
}

// Maps the board's rules for this phase onto the buttons. It stands apart from refresh because a
// session or worktree can appear or vanish while block and run stay equal, which setState would
// not notice.
void RevozevDetailPane::refreshActions()
{
    if (!m_actionBar)
        return;
    const RevozevBoard::DetailActions actions = RevozevBoard::detailActions(m_state, m_run.phase);
    m_retry->setVisible(actions.retry);
    m_mergeHeld->setVisible(actions.merge);
    m_drop->setVisible(actions.drop);
    // The row is hidden as a whole, or its 12-pixel top margin would remain as a gap above the
    // usual buttons.
    m_holdActions->setVisible(actions.merge || actions.drop);
    // Offered only with something to open: the worker's own screen, else its worktree.
    m_terminal->setVisible(actions.terminal && (session() || worktree()));
    m_diff->setVisible(actions.diff);
    m_stop->setVisible(actions.stop);
}

// Needs two answers: the service must have a session id for the block, and the host must still
// report a status for it. An id the host no longer knows gives none, which sends openTerminal on
// to the worktree.
std::optional<QUuid> RevozevDetailPane::session() const
{
    const auto id = m_context.service ? m_context.service->workerSession(m_state.id(), m_context.surfaceID)
                                      : std::nullopt;
    if (id && m_context.host && m_context.host->sessionStatus(*id))
        return id;
    return std::nullopt;
}

// Stores the edit in the service's run. Both fields are sent each time, so it does not matter
// which of them changed.
void RevozevDetailPane::commit()
{
    RevozevService *service = m_context.service;
    if (!service)
        return;
    // Starts from the service's current run, not from the pane's copy, which may lag behind:
    // writing that one back would undo what changed since. Without a run nothing is stored and no
    // save is scheduled.
    std::optional<RevozevRunState> run = service->run(m_context.surfaceID);
    if (!run)
        return;
    run->edit(m_state.id(), m_titleField ? std::optional<QString>(m_titleField->text()) : std::nullopt,
              m_promptField ? std::optional<QString>(m_promptField->toPlainText()) : std::nullopt);
    // The edit above touched a local copy only; this puts it back where the rest of the program
    // sees it.
    service->insertRun(m_context.surfaceID, *run);
    // A quit or a crash keeps the edit: the runs file is written shortly after the last one.
    m_save.start();
}

void RevozevDetailPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshActions();
}

RevozevDetailPane::~RevozevDetailPane()
{
    // The timer dies with the pane, so closing it within 400 ms of the last key would lose the
    // pending write. An inactive timer means nothing is waiting, and the file is left alone.
    if (m_save.isActive() && m_context.service)
        m_context.service->saveRuns();
}

// Derives the block's branch from the integration branch and the block id, then the folder from
// that branch. The disk is asked on every call, so a path is returned only while the folder
// exists; a run without an integration branch has none.
std::optional<QString> RevozevDetailPane::worktree() const
{
    if (m_run.integrationBranch.isEmpty())
        return std::nullopt;
    const QString branch = RevozevService::blockBranch(m_run.integrationBranch, m_state.id());
    const QString path = Worktree::worktreePath(m_context.project.path, branch, std::nullopt);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

// Like the other actions, this only passes the request on. The pane shows the outcome once
// setState brings the new phase.
void RevozevDetailPane::retry()
{
    if (m_context.service)
        m_context.service->retry(m_state.id(), m_context.surfaceID, m_context.project);
}

void RevozevDetailPane::mergeHeld()
{
    if (m_context.service)
        m_context.service->mergeHeld(m_state.id(), m_context.surfaceID, m_context.project);
}

void RevozevDetailPane::drop()
{
    if (m_context.service)
        m_context.service->dropHeld(m_state.id(), m_context.surfaceID, m_context.project);
}

void RevozevDetailPane::stop()
{
    if (m_context.service)
        m_context.service->stop(m_state.id(), m_context.surfaceID);
}

// Looks up the session and the worktree again at the click, since either may have gone after the
// button was last shown. With neither left, nothing opens.
void RevozevDetailPane::openTerminal()
{
    if (!m_context.host)
        return;
    // The block's own worker session while it is kept (until a retry or the run's end): the
    // screen it worked or failed on, with its scrollback. Else a shell in its worktree.
    if (const auto id = session()) {
        m_context.host->showSession(m_context.project, *id, m_state.block.title);
        return;
    }
    if (const auto path = worktree())
        m_context.host->startShell(m_context.project, m_state.block.title, *path);
}

void RevozevDetailPane::openDiff()
{
    // The block's own worktree against the integration branch; the changes panel's folder
    // and base branch stay as they are.
    if (const auto path = worktree(); path && m_context.host)
        m_context.host->openCheckoutDiff(m_context.project, m_state.block.title, *path, m_run.integrationBranch);
}

QString RevozevDetailPane::phaseText() const { return m_phase->text(); }

// Visibility is asked relative to the pane, so the answer holds even while the pane itself is
// hidden. Hidden tiles must be skipped, because they keep the value they last showed.
QStringList RevozevDetailPane::tileTexts() const
{
    QStringList texts;
    for (RevozevStatTile *tile : m_tiles)
        if (tile->isVisibleTo(this))
            texts.append(tile->value());
    return texts;
}

QStringList RevozevDetailPane::logLines() const
{
    // A hidden log gives an empty list. Splitting its empty text instead would give a list with
    // one empty line.
    return m_log && m_logBox->isVisibleTo(this) ? m_log->text().split(QLatin1Char('\n')) : QStringList();
}

bool RevozevDetailPane::showsLogPlaceholder() const { return m_noLog && m_noLog->isVisibleTo(this); }
bool RevozevDetailPane::showsZone() const { return m_zone->isVisibleTo(this); }
bool RevozevDetailPane::showsDependencies() const { return m_dependencies->isVisibleTo(this); }
// The worker's picker answers for both, as refresh gives the reviewer's row the same visibility.
bool RevozevDetailPane::showsPickers() const { return m_workerPicker->isVisibleTo(this); }
QString RevozevDetailPane::reviewerText() const
{
    // The hidden label may still hold an earlier reviewer's name, so its text counts only while it
    // shows.
    return m_reviewerLabel->isVisibleTo(this) ? m_reviewerLabel->text() : QString();
}

RevozevBoard::DetailActions RevozevDetailPane::shownActions() const
{
    // All six are spelled out because a default DetailActions has terminal set to true, which
    // would be wrong for a pane without a bar.
    RevozevBoard::DetailActions actions{false, false, false, false, false, false};
    if (!m_actionBar)
        return actions;
    actions.retry = m_retry->isVisibleTo(this);
    // Merge and drop sit in a row of their own, and visibility relative to the pane takes that row
    // into account too.
    actions.merge = m_mergeHeld->isVisibleTo(this);
    actions.drop = m_drop->isVisibleTo(this);
    actions.terminal = m_terminal->isVisibleTo(this);
    actions.diff = m_diff->isVisibleTo(this);
    actions.stop = m_stop->isVisibleTo(this);
    return actions;
}

} // namespace kavrit
