/*
 * Shows a run's plan as a card: warnings on top, the decisions and the plan prose in two folding
 * sections, and a feedback row that asks for a revision. Run data enters through setRun, which
 * fills the texts, shows or hides the warnings and remembers what later refreshes need, such as
 * the planner's assignment and the base branch. The careful warning also depends on a background
 * read of the repository's files, repeated when the card is shown or the base branch changes while
 * it is visible. Revising the plan and repeating the critique go to the service as futures, and a
 * flag for each blocks a second request until the first finishes. Without a service both requests
 * return at once and the critic's picker is not built.
 */
#include "app/views/orchestrator/board/RevozevPlanReview.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/Pressable.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/orchestrator/RevozevStepText.h"
#include "app/views/orchestrator/RevozevModelPicker.h"
#include "core/orchestrator/RevozevRouting.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {
// Indexed in step with m_sections: entry 0 heads the decisions and entry 1 the plan prose, the
// same order setArtifacts fills them in. Reordering one means reordering the others.
const char *const sectionKeys[] = {"revozev.gate.decisions", "revozev.gate.plan"};
} // namespace

// The layout stacks parts in the order they are added here. The three warning boxes start hidden,
// and a hidden widget takes no room in the layout, so with no warning the sections sit at the very
// top.
RevozevPlanReview::RevozevPlanReview(const RevozevBoardContext &context, QWidget *parent)
    : RevozevCard(parent, 8), m_context(context)
{
    setObjectName(QStringLiteral("planReview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeCritique());
    m_judgement = warningBox(QStringLiteral("planJudgement"), m_judgementText);
    column->addWidget(m_judgement);
    m_careful = warningBox(QStringLiteral("planCareful"), m_carefulText);
    column->addWidget(m_careful);
    column->addWidget(makeSection(m_sections[0], QStringLiteral("lightbulb")));
    column->addWidget(RevozevKit::hairline(Qt::Horizontal, this));
    column->addWidget(makeSection(m_sections[1], QStringLiteral("list.bullet.rectangle")));
    column->addWidget(RevozevKit::hairline(Qt::Horizontal, this));

    auto *feedback = new QWidget(this);
    auto *row = new QHBoxLayout(feedback);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    m_feedback = new QPlainTextEdit(feedback);
    m_feedback->setObjectName(QStringLiteral("planFeedback"));
    m_feedback->setPlaceholderText(L("revozev.gate.feedback.placeholder"));
    m_feedback->setFrameShape(QFrame::NoFrame);
    m_feedback->setFont(ThemePalette::font(12.5));
    m_feedback->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_feedback->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_feedback->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(cssColor(textPrimary())));
    m_feedback->document()->setDocumentMargin(2);
    row->addWidget(m_feedback, 1);
    m_revise = new RevozevTextButton(L("revozev.gate.revise"), RevozevTextButton::Style::bordered, textPrimary(), feedback);
    m_revise->setObjectName(QStringLiteral("planRevise"));
    row->addWidget(m_revise, 0, Qt::AlignVCenter);
    column->addWidget(feedback);

    // Runs for edits by the user and for the clear() in revise alike, so button and height follow
    // the text whoever changes it.
    connect(m_feedback, &QPlainTextEdit::textChanged, this, [this] {
        refreshButton();
        fitFeedback();
    });
    connect(m_revise, &Pressable::clicked, this, &RevozevPlanReview::revise);
    // Nothing has been typed yet, so textChanged has not fired; these two calls give the empty
    // field its disabled button and its one-line height.
    refreshButton();
    fitFeedback();
}

// Builds one folding section, its clickable header above a scroll area, and stores the widgets in
// `section` for later updates. `section` must be an element of m_sections, because its address
// decides the index.
QWidget *RevozevPlanReview::makeSection(Section &section, const QString &symbol)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new Pressable(box);
    header->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    row->addWidget(new RevozevSymbol(symbol, 11, accent(), header));
    // Anything but the first element counts as index 1. The click handler captures this number by
    // value and looks the section up again through setExpanded.
    const int index = &section == &m_sections[0] ? 0 : 1;
    section.title = RevozevKit::label(L(sectionKeys[index]), 12.5, QFont::Normal, textPrimary(), header);
    row->addWidget(section.title);
    row->addStretch(1);
    section.chevron = new RevozevSymbol(QStringLiteral("chevron.right"), 9, textSecondary(), header);
    row->addWidget(section.chevron);
    column->addWidget(header);
    section.header = header;

    section.body = new QScrollArea(box);
    section.body->setFrameShape(QFrame::NoFrame);
    section.body->setWidgetResizable(true);
    section.body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A short text takes less room; a longer one scrolls inside these 260 pixels instead of
    // stretching the card.
    section.body->setMaximumHeight(260);
    section.body->viewport()->setAutoFillBackground(false);
    RevozevKit::clearScrollArea(section.body);
    // An ellipsis stands in until setArtifacts brings the text, and again whenever that text is
    // empty.
    section.text = RevozevKit::machineText(QStringLiteral("\u2026"), 10.5, textSecondary());
    section.text->setContentsMargins(12, 0, 12, 12);
    section.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    section.text->setAutoFillBackground(false);
    section.body->setWidget(section.text);
    section.body->hide();
    column->addWidget(section.body);
    connect(header, &Pressable::clicked, this, [this, index] { setExpanded(index, !isExpanded(index)); });
    return box;
}

// A warning's row on the card: its sign and its wrapped, selectable words.
QHBoxLayout *RevozevPlanReview::warningLine(QWidget *owner, QLabel *&text)
{
    // Created without a parent: the caller must add it to a layout of `owner`, which then takes it
    // over. The symbol and the label are children of `owner` from the start.
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new RevozevSymbol(QStringLiteral("exclamationmark.triangle.fill"), 11, amber(), owner), 0, Qt::AlignTop);
    text = RevozevKit::label(QString(), 12.5, QFont::Normal, amber(), owner);
    text->setWordWrap(true);
    // As wide as the card gives, however long its words: a long warning wraps in it.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(text, 1);
    return line;
}

// Builds the hidden box for a failed critique, with the note above and the picker and the retry
// button below. setRun decides when it shows.
QWidget *RevozevPlanReview::makeCritique()
{
    m_critique = new QWidget(this);
    m_critique->setObjectName(QStringLiteral("planCritique"));
    auto *column = new QVBoxLayout(m_critique);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addLayout(warningLine(m_critique, m_critiqueText));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    // Another critic for the next try only: the settings' reviewer stays as the user set it.
    if (m_context.service) {
        m_reviewer = new RevozevModelPickerChip(*m_context.service, m_critique);
        m_reviewer->setObjectName(QStringLiteral("critiqueReviewer"));
        connect(m_reviewer, &RevozevModelPickerChip::picked, this, [this](const std::optional<WorkerAssignment> &pick) {
            // Two levels of optional matter here. An empty m_critic means nothing was picked, so
            // the settings' reviewer applies; a CriticChoice holding an empty assignment is still
            // a pick and overrides a pinned reviewer.
            m_critic = RevozevService::CriticChoice{pick};
            showCritic();
        });
        actions->addWidget(m_reviewer, 0, Qt::AlignVCenter);
    }
    m_critiqueAgain = new RevozevTextButton(L("revozev.gate.critiqueAgain"), RevozevTextButton::Style::bordered,
                                            textPrimary(), m_critique, QStringLiteral("arrow.clockwise"));
    m_critiqueAgain->setObjectName(QStringLiteral("critiqueAgain"));
    actions->addWidget(m_critiqueAgain, 0, Qt::AlignVCenter);
    column->addLayout(actions);
    connect(m_critiqueAgain, &Pressable::clicked, this, &RevozevPlanReview::critiqueAgain);
    m_critique->hide();
    return m_critique;
}

// Hands the label back through `text`, so the caller can change the words later while the returned
// box is shown or hidden as a whole.
QWidget *RevozevPlanReview::warningBox(const QString &name, QLabel *&text)
{
    auto *box = new QWidget(this);
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->addLayout(warningLine(box, text));
    box->hide();
    return box;
}

// Rebuilds the warning from the stored flags and the last files read, so it can be called whenever
// one of them changes. With careful autonomy and both CLIs at work but no files found, only the
// general Codex sentence appears; Gemini adds a sentence only when it has files to name.
void RevozevPlanReview::showCareful()
{
    const bool careful = m_context.service && m_context.service->config().autonomy == WorkerCLI::Autonomy::careful;
    const auto of = [this](const char *cli) {
        QList<UnaskedCommands> files;
        for (const UnaskedCommands &file : std::as_const(m_unasked))
            if (file.cli == QLatin1String(cli))
                files << file;
        return files;
    };
    QStringList text;
    if (careful && m_codexWorks) {
        text << L("revozev.gate.carefulCodex");
        if (const QList<UnaskedCommands> rules = of("codex"); !rules.isEmpty())
            text << L10n::format(L("revozev.gate.unaskedRules"), {revozev::unaskedItems(rules)});
    }
    if (careful && m_geminiWorks)
        if (const QList<UnaskedCommands> settings = of("gemini"); !settings.isEmpty())
            text << L10n::format(L("revozev.gate.unaskedGemini"), {revozev::unaskedItems(settings)});
    RevozevKit::setText(m_carefulText, text.join(u' '));
    m_careful->setVisible(!text.isEmpty());
}

QString RevozevPlanReview::carefulText() const
{
    // isVisibleTo asks whether the box would show if the card did, so the text is reported even
    // while the card itself is hidden.
    return m_careful->isVisibleTo(this) ? m_carefulText->text() : QString();
}

void RevozevPlanReview::showEvent(QShowEvent *event)
{
    RevozevCard::showEvent(event);
    readUnasked();
}

// Reads in the background and updates the warning on completion; until then the previous result
// stays in use. The watcher is a child of the card, so if the card is destroyed first, the
// callback never runs.
void RevozevPlanReview::readUnasked()
{
    // The repository's files as they are now, in the commit the worktrees start from: the user
    // may have changed them since.
    auto *watcher = new QFutureWatcher<QList<UnaskedCommands>>(this);
    // Connected before setFuture, so a future that has already finished is still noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_unasked = watcher->future().result();
        showCareful();
    });
    // Before a run has supplied a base branch, the read falls back to HEAD.
    watcher->setFuture(unaskedCommands(m_context.project.path, m_baseBranch.isEmpty() ? QStringLiteral("HEAD") : m_baseBranch));
}

// Shows on the chip the critic in force and the one automatic routing would choose. Routing starts
// from the planner's assignment, so nothing is shown until setRun has stored one.
void RevozevPlanReview::showCritic()
{
    if (!m_reviewer || !m_context.service || !m_plannerAssignment)
        return;
    const RevozevService &service = *m_context.service;
    RevozevConfig config = service.config();
    // Must be read before the reset below, which clears the pin it may come from. The pin is
    // cleared so that routing works out its own choice; `config` is a local copy, so the settings
    // keep theirs.
    const std::optional<WorkerAssignment> current = m_critic ? m_critic->pinned : config.reviewerPinned;
    config.reviewerPinned.reset();
    const std::optional<WorkerAssignment> autoPick = RevozevRouting::reviewer(
        *m_plannerAssignment, config, service.availableWorkers(), service.quotaRemaining(), service.modelCatalog());
    m_reviewer->setAssignment(current, autoPick, true);
}

// Brings the whole card up to date with `run` and may be called repeatedly. The critic's pick is
// dropped and the planner's assignment stored before showCritic, which reads both.
void RevozevPlanReview::setRun(const RevozevRunState &run)
{
    if (run.artifacts)
        setArtifacts(*run.artifacts);
    const QString note = run.critiqueNote ? L10n::format(L("revozev.gate.critiqueFailed"), {*run.critiqueNote}) : QString();
    RevozevKit::setText(m_critiqueText, note);
    // Visibility follows the presence of the note, not its words, so an empty note still shows the
    // box.
    m_critique->setVisible(run.critiqueNote.has_value());
    // A pick belongs to the critique it was made for; a plan that reads well again drops it.
    if (!run.critiqueNote)
        m_critic.reset();
    m_plannerAssignment = run.plannerAssignment;
    if (run.critiqueNote)
        showCritic();
    const QString judged = run.judgeNote ? L10n::format(L("revozev.gate.judgeFailed"), {*run.judgeNote}) : QString();
    RevozevKit::setText(m_judgementText, judged);
    m_judgement->setVisible(run.judgeNote.has_value());
    // A block without an assignment counts for neither CLI.
    const auto works = [&run](const char *cli) {
        return std::any_of(run.blocks.cbegin(), run.blocks.cend(), [cli](const RevozevBlockState &block) {
            return block.assignment && block.assignment->cli == QLatin1String(cli);
        });
    };
    m_codexWorks = works("codex");
    m_geminiWorks = works("gemini");
    if (run.baseBranch != m_baseBranch) {
        m_baseBranch = run.baseBranch;
        // A hidden card needs no read now, since showEvent starts one with the new branch when it
        // appears.
        if (isVisible())
            readUnasked();
    }
    showCareful();
    // Checks m_critiquing as well, so an update arriving during a retry does not enable the button
    // again.
    m_critiqueAgain->setEnabled(!m_critiquing && !(m_context.service && m_context.service->isBusy(m_context.surfaceID)));
}

QString RevozevPlanReview::critiqueText() const
{
    return m_critique->isVisibleTo(this) ? m_critiqueText->text() : QString();
}

QString RevozevPlanReview::judgementText() const
{
    return m_judgement->isVisibleTo(this) ? m_judgementText->text() : QString();
}

// Passes the current pick along without clearing it: if the next critique fails too, the chip
// still shows that critic. The pick ends when setRun gets a run without a critique note.
void RevozevPlanReview::critiqueAgain()
{
    if (m_critiquing || !m_context.service)
        return;
    m_critiquing = true;
    m_critiqueAgain->setEnabled(false);
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_critiquing = false;
        m_critiqueAgain->setEnabled(true);
    });
    watcher->setFuture(m_context.service->retryCritique(m_context.surfaceID, m_context.project, m_critic));
}

void RevozevPlanReview::setArtifacts(const RevozevPlanningArtifacts &artifacts)
{
    const QString texts[] = {artifacts.decisions, artifacts.planProse};
    for (int i = 0; i < 2; ++i)
        RevozevKit::setText(m_sections[i].text, texts[i].isEmpty() ? QStringLiteral("\u2026") : texts[i]);
}

void RevozevPlanReview::setExpanded(int section, bool expanded)
{
    // Out-of-range indexes are clamped, so -1 acts on the decisions and 5 on the plan.
    Section &s = m_sections[std::clamp(section, 0, 1)];
    s.expanded = expanded;
    s.body->setVisible(expanded);
    s.chevron->setRotation(expanded ? 90 : 0);
}

bool RevozevPlanReview::isExpanded(int section) const
{
    return m_sections[std::clamp(section, 0, 1)].expanded;
}

QString RevozevPlanReview::sectionText(int section) const
{
    return m_sections[std::clamp(section, 0, 1)].text->text();
}

void RevozevPlanReview::refreshButton()
{
    // Feedback of spaces or line breaks alone counts as empty, the same test revise applies.
    m_revise->setEnabled(!m_revising && !m_feedback->toPlainText().trimmed().isEmpty());
}

void RevozevPlanReview::fitFeedback()
{
    // One to four lines, growing with the text.
    const int lines = std::clamp(int(m_feedback->document()->size().height()), 1, 4);
    const int lineHeight = QFontMetrics(m_feedback->font()).lineSpacing();
    m_feedback->setFixedHeight(lines * lineHeight + 8);
}

// Sends the feedback as typed, untrimmed. The text is copied before the field is cleared, and the
// field stays editable, so the next feedback can be written while the revision runs.
void RevozevPlanReview::revise()
{
    const QString feedback = m_feedback->toPlainText();
    if (feedback.trimmed().isEmpty() || m_revising || !m_context.service)
        return;
    m_feedback->clear();
    m_revising = true;
    refreshButton();
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_revising = false;
        // Enables the button only if new text was typed in the meantime; otherwise it stays
        // disabled.
        refreshButton();
    });
    watcher->setFuture(m_context.service->revisePlan(feedback, m_context.surfaceID, m_context.project));
}

// Sets the fixed labels again in the new language and lets showCareful compose its warning anew
// from stored state, without another read of the files.
void RevozevPlanReview::changeEvent(QEvent *event)
{
    RevozevCard::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    for (int i = 0; i < 2; ++i)
        m_sections[i].title->setText(L(sectionKeys[i]));
    m_feedback->setPlaceholderText(L("revozev.gate.feedback.placeholder"));
    m_revise->setTitle(L("revozev.gate.revise"));
    m_critiqueAgain->setTitle(L("revozev.gate.critiqueAgain"));
    showCareful();
}

} // namespace kavrit
