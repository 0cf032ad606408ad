/*
 * Asks whether a folder's commands may run and passes the yes or no to the service. The
 * constructor builds empty labels and buttons; retranslate() fills them from two pieces of state,
 * the current question and whether an answer is under way. A new question, a click, a finished
 * answer and a language change all go through it, so the card is drawn in one place.
 */
#include "app/views/orchestrator/board/RevozevTrustCard.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "core/orchestrator/WorkerCLI.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Returns the label it was given, so a call can wrap the creation of a label inside an assignment.
QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

RevozevTrustCard::RevozevTrustCard(const RevozevBoardContext &context, QWidget *parent)
    : RevozevCard(parent, 8), m_context(context)
{
    setObjectName(QStringLiteral("runTrustCard"));
    setFill(white(0.055));
    setStroke(withOpacity(amber(), 0.35));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new RevozevSymbol(QStringLiteral("exclamationmark.triangle.fill"), 11, amber(), this));
    m_title = RevozevKit::label(QString(), 15, QFont::Normal, textPrimary(), this);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    m_folder = wrapping(RevozevKit::label(QString(), 12.5, QFont::Normal, textPrimary(), this, true));
    column->addWidget(m_folder);
    m_runsCode = wrapping(RevozevKit::label(QString(), 14, QFont::Normal, textPrimary(), this));
    column->addWidget(m_runsCode);
    m_runs = wrapping(RevozevKit::label(QString(), 12.5, QFont::Normal, textSecondary(), this));
    m_runs->setObjectName(QStringLiteral("trustRuns"));
    column->addWidget(m_runs);
    m_notNowText = wrapping(RevozevKit::label(QString(), 12.5, QFont::Normal, textSecondary(), this));
    column->addWidget(m_notNowText);
    m_keptBy = wrapping(RevozevKit::label(QString(), 12, QFont::Normal, textSecondary(), this));
    column->addWidget(m_keptBy);
    m_failure = wrapping(RevozevKit::label(QString(), 12.5, QFont::Normal, red(), this));
    m_failure->setObjectName(QStringLiteral("trustFailure"));
    m_failure->hide();
    column->addWidget(m_failure);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_notNow = new RevozevTextButton(QString(), RevozevTextButton::Style::bordered, textPrimary(), this);
    m_notNow->setObjectName(QStringLiteral("trustNotNow"));
    buttons->addWidget(m_notNow);
    m_yes = new RevozevPrimaryButton(QString(), QString(), this);
    m_yes->setObjectName(QStringLiteral("trustYes"));
    buttons->addWidget(m_yes);
    column->addLayout(buttons);
    connect(m_notNow, &Pressable::clicked, this, [this] { answer(false); });
    connect(m_yes, &Pressable::clicked, this, [this] { answer(true); });
    retranslate();
}

void RevozevTrustCard::setQuestion(const RevozevService::TrustQuestion &question)
{
    // Before the first question the optional is empty and equals no question, so the first one is
    // always taken, even one with default values.
    if (m_question == question)
        return;
    m_question = question;
    retranslate();
}

void RevozevTrustCard::retranslate()
{
    // The chat's own card, as claude's terminal asks it.
    RevozevKit::setText(m_title, L("shell.chat.trust.title.repository"));
    RevozevKit::setText(m_runsCode, L("shell.chat.trust.runsCode"));
    m_notNow->setTitle(L("shell.chat.trust.notNow"));
    m_yes->setTitle(L("shell.chat.trust.yes.repository"));
    // Until a question is set, a default one stands in, so the constructor can call this to give
    // the card its fixed texts.
    const RevozevService::TrustQuestion question = m_question.value_or(RevozevService::TrustQuestion{});
    // After "Not now" the run goes on without, and asks no more than a yes.
    RevozevKit::setText(m_notNowText, L(question.declined ? "revozev.trust.later" : "revozev.trust.notNow"));
    m_notNow->setVisible(!question.declined);
    // On the live board it leaves the workers' cards their room.
    m_runsCode->setVisible(!question.declined);
    RevozevKit::setText(m_folder, question.folder);
    // A copy, because the agents' entry is appended for display only. Commands "a" and "b" with
    // workerCommands set give "a · b · " followed by the translated agent text.
    QStringList runs = question.commands;
    if (question.workerCommands)
        runs.append(L("revozev.trust.agentCommands"));
    RevozevKit::setText(m_runs, L10n::format(L("revozev.trust.wouldRun"), {runs.join(QStringLiteral(" \u00B7 "))}));
    QStringList names;
    for (const QString &id : question.clis) {
        const auto cli = WorkerCatalog::cli(id);
        // An id the catalog doesn't know is shown as it is, so the list still names every entry of
        // clis.
        names.append(cli ? cli->name : id);
    }
    RevozevKit::setText(m_keptBy, L10n::format(L("revozev.trust.keptBy"), {names.join(QStringLiteral(", "))}));
    RevozevKit::setText(m_failure, question.failure.value_or(QString()));
    // Whether a failure is present decides this, not its text: an empty message would still show
    // the label.
    m_failure->setVisible(question.failure.has_value());
    // Both buttons follow m_answering, so whoever changes that flag must call retranslate()
    // afterwards for them to catch up.
    m_notNow->setEnabled(!m_answering);
    m_yes->setEnabled(!m_answering);
}

// Sends one answer at a time: a click while another is pending, without a service or before a
// question is dropped. The question itself stays as it was; a changed one, with its declined or
// failure state, reaches the card through setQuestion().
void RevozevTrustCard::answer(bool trusted)
{
    if (m_answering || !m_context.service || !m_question)
        return;
    m_answering = true;
    retranslate();
    // The card owns the watcher, so if the card is destroyed first the watcher goes with it and
    // the handler never runs on a dead card.
    auto *watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so the finish of a future that is already done isn't missed.
    // The handler reads no result; it only frees the watcher and enables the buttons again.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_answering = false;
        retranslate();
    });
    watcher->setFuture(m_context.service->answerTrust(m_context.surfaceID, m_context.project, trusted));
}

QString RevozevTrustCard::folderText() const { return m_folder->text(); }
QString RevozevTrustCard::runsText() const { return m_runs->text(); }
// isVisibleTo(this) leaves out whether the card itself is on screen, so a failure is reported even
// while the card or its window is hidden.
QString RevozevTrustCard::failureText() const { return m_failure->isVisibleTo(this) ? m_failure->text() : QString(); }

void RevozevTrustCard::changeEvent(QEvent *event)
{
    RevozevCard::changeEvent(event);
    // L() looks a text up at the moment of the call, so labels keep the old language until they
    // are set again.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace kavrit
