/*
 * Builds the plan, question and trust cards of a chat and carries the user's decision back to the
 * session. The plan and question cards send a decision one of two ways, picked by m_source: as an
 * answer to the waiting request named by m_approvalID, or as a new prompt. Visibility is derived
 * state: a change to m_actionable, m_revising, the picks or the typed text is followed by
 * updateBar(), which works out the buttons afresh. Nothing here clears m_actionable after a
 * decision, so the owner must call setActionable(). The session and PlanActions are QPointers that
 * may become null, hence the tests before use.
 */
#include "app/views/chat/ChatCards.h"

#include "app/base/L10n.h"
#include "app/services/sessions/SessionController.h"
#include "app/views/chat/ChatSurfaceKit.h"
#include "app/services/chrome/Theme.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/chat/surface/PlanActions.h"
#include "core/chatsurface/ChatSurfaceRules.h"
#include "core/workspace/PlanRecord.h"
#include "core/workspace/ShellLayout.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavrit {
namespace {

namespace T = ThemePalette;
using ChatSurfaceKit::css;
using ChatSurfaceKit::label;

using ChatSurfaceKit::cardBar;
using ChatSurfaceKit::paintCardFrame;
using ChatSurfaceKit::waitingDot;

// Leaves background and padding to the caller, since each card sets its own style sheet on the
// field.
QLineEdit *plainField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(T::font(12.5));
    field->setFrame(false);
    return field;
}

// One option drawn as a full-width button. It knows nothing of the picks: Qt flips its checked
// state on a click, then the card's toggle() sets the state of the rows again from m_picks, which
// is the record that counts.
class OptionRow : public QAbstractButton {
public:
    OptionRow(const ChatQuestion::Option &option, bool multiSelect, QWidget *parent)
        : QAbstractButton(parent), m_option(option), m_multi(multiSelect)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // A fixed vertical policy makes the height from sizeHint() binding, so that sum has to
        // match what paintEvent() draws.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // One title line, plus a gap of 2 and one smaller line when there is a description, plus 8
        // above and 8 below. With line heights of 18 and 15 that gives 18 + 2 + 15 + 16 = 51, or
        // 34 without a description.
        const int textHeight = QFontMetrics(T::font(12.5, QFont::DemiBold)).height()
                               + (m_option.description.isEmpty() ? 0 : 2 + QFontMetrics(T::font(11)).height());
        return {240, textHeight + 16};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the centre of the 1-pixel outline inside the widget, so its
        // outer half is not cut off at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShellRadius::row, ShellRadius::row);
        const bool on = isChecked();
        p.fillPath(path, on ? T::withOpacity(T::accent(), 0.12) : T::white(isDown() ? 0.09 : 0.05));
        if (on) {
            p.setPen(QPen(T::withOpacity(T::accent(), 0.5), 1));
            p.drawPath(path);
        }
        const QFont title = T::font(12.5, QFont::DemiBold);
        const int lineHeight = QFontMetrics(title).height();
        // The mark's box is as tall as the title line, not the row, so the mark stays level with
        // the title when a description follows below.
        paintMark(p, QRectF(8, 8, 16, lineHeight), on);
        // Text starts at x = 32: a margin of 8, the 16 of the mark's box, and a gap of 8.
        const QRect textRect = rect().adjusted(8 + 16 + 8, 8, -8, -8);
        p.setFont(title);
        p.setPen(T::textPrimary());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, m_option.label);
        if (!m_option.description.isEmpty()) {
            p.setFont(T::font(11));
            p.setPen(T::textSecondary());
            // Starts below the title by the same gap of 2 that sizeHint() counts. The text is
            // elided to the row's width because only one line of height is reserved for it.
            p.drawText(textRect.adjusted(0, lineHeight + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QFontMetrics(T::font(11)).elidedText(m_option.description, Qt::ElideRight, textRect.width()));
        }
    }

private:
    // A ring (or a square for multiple choice), filled in the accent colour when picked.
    void paintMark(QPainter &p, const QRectF &box, bool on) const
    {
        // Centres a 12 by 12 mark in the box. For a box at (8, 8) sized 16 by 18 the centre is
        // (16, 17), so the mark runs from (10, 11) to (22, 23).
        const QRectF mark(box.center().x() - 6, box.center().y() - 6, 12, 12);
        const QColor colour = on ? T::accent() : T::textSecondary();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, 1.4));
        if (m_multi) {
            p.setBrush(on ? colour : QColor(Qt::transparent));
            p.drawRoundedRect(mark, 2.5, 2.5);
            if (on) {
                p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // Three points measured from the mark's edges, so the tick moves with it. For a
                // mark from (10, 11) to (22, 23) they are (13, 17), (15.5, 20) and (19.5, 14):
                // down to the low point, then up to the right.
                const QPointF tick[] = {{mark.left() + 3, mark.center().y()}, {mark.center().x() - 0.5, mark.bottom() - 3},
                                        {mark.right() - 2.5, mark.top() + 3}};
                p.drawPolyline(tick, 3);
            }
            return;
        }
        p.drawEllipse(mark);
        if (on) {
            // The pen is dropped so that the dot keeps its radius of 3.2; the ring's 1.4 pen would
            // otherwise widen it.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(mark.center(), 3.2, 3.2);
        }
    }

    // A copy, so the row does not depend on the lifetime of the option it was built from.
    ChatQuestion::Option m_option;
    bool m_multi;
};

} // namespace

// ---- plan card

ChatPlanCard::ChatPlanCard(PlanActions *plans, SessionController *session, const Project &project, const QString &approvalID,
                           const ChatPlan &plan, ChatCardSource source, bool actionable, QWidget *parent)
    : QFrame(parent), m_plans(plans), m_session(session), m_project(project), m_approvalID(approvalID), m_plan(plan),
      m_source(source), m_actionable(actionable)
{
    setObjectName(QStringLiteral("chatPlanCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    contentLayout->setSpacing(ShellSpace::s);
    auto *header = new QHBoxLayout;
    header->setSpacing(ShellSpace::s);
    header->addWidget(new ChatSurfaceKit::SymbolView(QStringLiteral("list.bullet.rectangle"), 11, T::accent()));
    header->addWidget(label(L("shell.chat.plan.header"), 11, QFont::Normal, T::textSecondary()));
    header->addStretch();
    contentLayout->addLayout(header);
    auto *title = label(plan.title, 15, QFont::Normal, T::textPrimary());
    title->setWordWrap(true);
    contentLayout->addWidget(title);
    m_summary = label(plan.summary, 14, QFont::Normal, T::textSecondary());
    m_summary->setWordWrap(true);
    // Caps the wrapped summary at three lines, for example 51 pixels at a line spacing of 17. A
    // longer summary is cut there; View plan opens the whole plan.
    m_summary->setMaximumHeight(m_summary->fontMetrics().lineSpacing() * 3);
    m_summary->setVisible(!plan.summary.isEmpty());
    contentLayout->addWidget(m_summary);
    m_feedback = plainField(L("shell.chat.plan.feedbackPlaceholder"), content);
    m_feedback->setFixedHeight(30);
    m_feedback->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 6px; padding: 0 8px; color: %2; }")
                                  .arg(css(T::white(0.05)), css(T::textPrimary())));
    // Stays hidden until setRevising(true) shows it.
    m_feedback->hide();
    connect(m_feedback, &QLineEdit::returnPressed, this, &ChatPlanCard::sendFeedback);
    contentLayout->addWidget(m_feedback);
    column->addWidget(content);
    column->addWidget(ChatSurfaceKit::rule(this));

    auto *bar = new QWidget(this);
    bar->setMinimumHeight(44);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    barLayout->setSpacing(ShellSpace::s);
    auto *view = ChatSurfaceKit::textButton(L("shell.chat.plan.view"), bar);
    connect(view, &QAbstractButton::clicked, this, &ChatPlanCard::viewPlan);
    barLayout->addWidget(view);
    barLayout->addStretch();
    m_cancel = ChatSurfaceKit::textButton(L("common.cancel"), bar);
    // Cancel only leaves revising mode. The typed feedback is not cleared, so it is there again
    // when Revise is pressed next.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { setRevising(false); });
    barLayout->addWidget(m_cancel);
    m_send = new ChatSurfaceKit::PillButton(L("shell.chat.plan.sendFeedback"), true, bar);
    connect(m_send, &QAbstractButton::clicked, this, &ChatPlanCard::sendFeedback);
    barLayout->addWidget(m_send);
    m_revise = new ChatSurfaceKit::PillButton(L("shell.chat.plan.revise"), false, bar);
    connect(m_revise, &QAbstractButton::clicked, this, [this] { setRevising(true); });
    barLayout->addWidget(m_revise);
    m_build = new QToolButton(bar);
    m_build->setText(L("shell.chat.plan.build"));
    // Splits the button in two: a click on the main part emits clicked and approves at once, while
    // the arrow opens the menu with both ways to build.
    m_build->setPopupMode(QToolButton::MenuButtonPopup);
    m_build->setCursor(Qt::PointingHandCursor);
    m_build->setFont(T::font(12.5, QFont::DemiBold));
    m_build->setFixedHeight(28);
    // The right padding of 26 keeps the text clear of the 20-pixel menu arrow, which is drawn
    // inside the same button.
    m_build->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: black; border: none; border-radius: 6px; "
                                          "padding: 0 26px 0 12px; }"
                                          "QToolButton::menu-button { border: none; width: 20px; }")
                               .arg(css(T::accent())));
    auto *menu = new QMenu(m_build);
    menu->addAction(L("shell.plan.buildHere"), this, &ChatPlanCard::approve);
    menu->addAction(L("shell.plan.buildAsTeam"), this, &ChatPlanCard::handToTeam);
    m_build->setMenu(menu);
    connect(m_build, &QToolButton::clicked, this, &ChatPlanCard::approve);
    barLayout->addWidget(m_build);
    column->addWidget(bar);
    // Has to come after the four buttons are made, because updateBar() uses them without a null
    // test.
    updateBar();
    // The plan is handed over as soon as the card exists, before any button is pressed.
    registerPlan();
}

// The key ties this card to its stored draft, so every call on m_plans about this plan must use
// it. It is worked out on each call; without a session the id part is a null QUuid.
QString ChatPlanCard::key() const
{
    const QUuid session = m_session ? m_session->id() : QUuid();
    return ChatSurface::planKey(session, m_approvalID);
}

// These getters are defined here because the header only forward-declares PillButton and
// QToolButton, and turning those pointers into QAbstractButton needs the full types.
QAbstractButton *ChatPlanCard::reviseButton() const { return m_revise; }
QAbstractButton *ChatPlanCard::buildButton() const { return m_build; }
QAbstractButton *ChatPlanCard::sendButton() const { return m_send; }

// Leaves m_revising alone: a card switched off while revising comes back with Cancel and Send, not
// Revise and Build.
void ChatPlanCard::setActionable(bool actionable)
{
    m_actionable = actionable;
    updateBar();
}

void ChatPlanCard::setRevising(bool revising)
{
    m_revising = revising;
    // The field is shown before it is given the focus, so the user can type straight away.
    m_feedback->setVisible(revising);
    if (revising)
        m_feedback->setFocus();
    updateBar();
}

// The buttons form two pairs that never show together: Cancel and Send while revising, Revise and
// Build otherwise. When the card is not actionable all four are hidden and only View plan is left.
void ChatPlanCard::updateBar()
{
    m_cancel->setVisible(m_actionable && m_revising);
    m_send->setVisible(m_actionable && m_revising);
    m_revise->setVisible(m_actionable && !m_revising);
    m_build->setVisible(m_actionable && !m_revising);
}

// Runs again at the start of each action, so a draft is there before its outcome or text is asked
// for. This relies on keepPlan leaving an existing draft as it is: approve() reads the user's
// edits right afterwards, and an overwrite with m_plan would lose them.
void ChatPlanCard::registerPlan()
{
    if (!m_plans)
        return;
    const QUuid session = m_session ? m_session->id() : QUuid();
    m_plans->keepPlan(key(), m_plan, session, m_project.id);
}

void ChatPlanCard::approve()
{
    if (!m_actionable || !m_plans || !m_session)
        return;
    registerPlan();
    // Holds no value when there is no edited text. The tool path passes that on as it is, while
    // the message path has to put a text in the prompt and falls back to the plan's own markdown.
    const auto edited = m_plans->editedPlanText(key());
    const bool delivered = m_source == ChatCardSource::tool
                               ? m_session->approvePlan(m_approvalID, edited)
                               : m_session->submitPrompt(ChatSurface::planApprovalPrompt(edited.value_or(m_plan.markdown)),
                                                      std::nullopt);
    // The outcome is recorded only after delivery. If the session refuses, the draft is not marked
    // as built and the card can be used again.
    if (delivered)
        m_plans->setPlanOutcome(key(), PlanRecord::Outcome::built);
}

// Needs no session, unlike approve(): a plan found in a message has no waiting request to answer
// and can go to the team by its key alone.
void ChatPlanCard::handToTeam()
{
    if (!m_actionable || !m_plans)
        return;
    registerPlan();
    // The agent's request is still waiting, so it is answered first, as a revision whose text says
    // the plan was handed over. The agent therefore does not get an approval and start building
    // the plan too.
    if (m_source == ChatCardSource::tool && m_session)
        m_session->revisePlan(m_approvalID, L("shell.plan.handedToTeam"));
    m_plans->handPlanToRevozev(key());
}

// Reached from both the Send button and Return in the field, so the conditions are tested here and
// not where the signals are connected.
void ChatPlanCard::sendFeedback()
{
    if (!m_actionable || !m_plans || !m_session)
        return;
    registerPlan();
    const QString feedback = m_feedback->text();
    const bool delivered = m_source == ChatCardSource::tool
                               ? m_session->revisePlan(m_approvalID, feedback)
                               : m_session->submitPrompt(ChatPlanMarker::revisionMessage(feedback), std::nullopt);
    // Leaving early keeps the typed text and the revising mode, so the user can send again without
    // retyping.
    if (!delivered)
        return;
    m_plans->setPlanOutcome(key(), PlanRecord::Outcome::revised);
    // Cleared before the field is hidden, so the next Revise starts empty.
    m_feedback->clear();
    setRevising(false);
}

// Does not ask for m_actionable or a session, so a plan that was already decided can still be
// opened and read.
void ChatPlanCard::viewPlan()
{
    if (!m_plans)
        return;
    registerPlan();
    const QUuid session = m_session ? m_session->id() : QUuid();
    m_plans->openPlan(m_plan, key(), session, m_project.id);
}

void ChatPlanCard::paintEvent(QPaintEvent *)
{
    paintCardFrame(this, T::withOpacity(T::accent(), 0.35));
}

// ---- question card

ChatQuestionCard::ChatQuestionCard(SessionController *session, const QString &approvalID, std::vector<ChatQuestion> questions,
                                   ChatCardSource source, bool actionable, QWidget *parent)
    : QFrame(parent), m_session(session), m_approvalID(approvalID), m_questions(std::move(questions)), m_source(source),
      m_actionable(actionable)
{
    setObjectName(QStringLiteral("chatQuestionCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *section = new QWidget(this);
    auto *sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    sectionLayout->setSpacing(ShellSpace::l);
    // Reads the member, because the `questions` parameter was moved from in the initialiser list
    // and no longer holds the list.
    for (const ChatQuestion &question : m_questions) {
        auto *block = new QVBoxLayout;
        block->setSpacing(ShellSpace::s);
        auto *header = new QHBoxLayout;
        header->setSpacing(ShellSpace::s);
        header->addWidget(waitingDot(section));
        header->addWidget(label(L("shell.chat.question.header"), 15, QFont::Normal, T::textPrimary()));
        header->addStretch();
        if (!question.header.isEmpty()) {
            auto *chip = label(question.header, 10.5, QFont::Medium, T::textSecondary());
            chip->setFont(T::font(10.5, QFont::Medium, T::Design::monospaced));
            // A height of 20 with a corner radius of 10 gives the chip fully round ends; the two
            // have to change together.
            chip->setFixedHeight(20);
            chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 0 6px; color: %2; }")
                                    .arg(css(T::white(0.05)), css(T::textSecondary())));
            header->addWidget(chip);
        }
        block->addLayout(header);
        auto *text = label(question.question, 14, QFont::Normal, T::textPrimary());
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block->addWidget(text);
        auto *options = new QVBoxLayout;
        options->setSpacing(ShellSpace::xs);
        for (const ChatQuestion::Option &option : question.options) {
            auto *row = new OptionRow(option, question.multiSelect, section);
            // The question is part of the key so that equal labels, such as "Yes" under two
            // questions, get separate rows. It also means that question texts, and the labels
            // within one question, have to be unique, since a second insert under a key replaces
            // the first.
            m_options.insert(question.question + u'\n' + option.label, row);
            connect(row, &QAbstractButton::clicked, this,
                    [this, q = question.question, o = option.label] { toggle(q, o); });
            options->addWidget(row);
        }
        block->addLayout(options);
        sectionLayout->addLayout(block);
    }
    column->addWidget(section);

    m_bar = new QWidget(this);
    QHBoxLayout *rowLayout = cardBar(m_bar);
    // The bar's controls belong to the widget that holds the row layout, not to m_bar directly.
    QWidget *row = rowLayout->parentWidget();
    m_freeform = plainField(L("shell.chat.question.freeform"), row);
    m_freeform->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(css(T::textPrimary())));
    // Typing alone can make the card answerable, so the Answer button is worked out again on each
    // change.
    connect(m_freeform, &QLineEdit::textChanged, this, &ChatQuestionCard::updateBar);
    // Return sends the picks as well: with an option picked and the field empty, hasAnswer() is
    // already true.
    connect(m_freeform, &QLineEdit::returnPressed, this, [this] {
        if (hasAnswer())
            submit();
    });
    rowLayout->addWidget(m_freeform, 1);
    auto *skipButton = ChatSurfaceKit::textButton(L("shell.chat.question.skip"), row);
    connect(skipButton, &QAbstractButton::clicked, this, &ChatQuestionCard::skip);
    rowLayout->addWidget(skipButton);
    m_answer = new ChatSurfaceKit::PillButton(L("shell.chat.question.send"), false, row);
    connect(m_answer, &QAbstractButton::clicked, this, [this] { submit(); });
    rowLayout->addWidget(m_answer);
    column->addWidget(m_bar);
    updateOptions();
    updateBar();
}

// Gives null for a pair that has no row, which updateOptions() tests for.
QAbstractButton *ChatQuestionCard::optionButton(const QString &question, const QString &option) const
{
    return m_options.value(question + u'\n' + option);
}

QAbstractButton *ChatQuestionCard::answerButton() const { return m_answer; }

// isVisibleTo() asks whether the button would show if the card did, so the result holds even while
// the card itself is not on screen.
bool ChatQuestionCard::answerShown() const
{
    return m_bar->isVisibleTo(this) && m_answer->isVisibleTo(this);
}

void ChatQuestionCard::setActionable(bool actionable)
{
    m_actionable = actionable;
    updateBar();
}

// Text made only of spaces does not count as an answer, but one pick in any question does. Not
// every question has to be answered.
bool ChatQuestionCard::hasAnswer() const
{
    if (!m_freeform->text().trimmed().isEmpty())
        return true;
    for (const ChatQuestion &q : m_questions)
        if (!m_picks.value(q.question).isEmpty())
            return true;
    return false;
}

void ChatQuestionCard::toggle(const QString &question, const QString &option)
{
    // The question is looked up for its multiSelect flag. A text that matches no question is
    // ignored before any pick changes.
    const auto it = std::find_if(m_questions.begin(), m_questions.end(), [&](const ChatQuestion &q) { return q.question == question; });
    if (it == m_questions.end())
        return;
    // The returned set holds the picks of this question after the click, and it is what decides
    // below whether to send at once.
    const QSet<QString> set = ChatRules::togglePick(m_picks, question, option, it->multiSelect);
    // Sets the rows from the picks, which also unchecks the earlier row when a single-choice pick
    // moves to another option.
    updateOptions();
    updateBar();
    if (m_actionable && ChatRules::submitsAtOnce(int(m_questions.size()), it->multiSelect, set, m_freeform->text()))
        submit();
}

// Gathers the picks in two shapes, a hash of label lists for the tool request and ordered text
// pairs for the message prompt, and then sends one of them. Questions without a pick are left out:
// with three questions and one answered, a single entry goes out beside the typed text.
bool ChatQuestionCard::submit()
{
    if (!m_actionable || !m_session || !hasAnswer())
        return false;
    QHash<QString, QStringList> answers;
    std::vector<std::pair<QString, QString>> pairs;
    for (const ChatQuestion &q : m_questions) {
        const QSet<QString> set = m_picks.value(q.question);
        if (set.isEmpty())
            continue;
        // Labels are collected by walking the options, because a QSet has no fixed order. Picking
        // C and then A out of A, B, C gives "A, C".
        QStringList labels;
        for (const ChatQuestion::Option &o : q.options)
            if (set.contains(o.label))
                labels << o.label;
        // Picks that match none of the question's options leave the list empty, and the question
        // is then dropped, not sent with an empty answer.
        if (labels.isEmpty())
            continue;
        answers.insert(q.question, labels);
        pairs.emplace_back(q.question, labels.join(QStringLiteral(", ")));
    }
    const QString freeform = m_freeform->text();
    const bool delivered = m_source == ChatCardSource::tool
                               ? m_session->answerQuestion(m_approvalID, answers, freeform)
                               : m_session->submitPrompt(ChatQuestionMarker::answerMessage(pairs, freeform), std::nullopt);
    return delivered;
}

void ChatQuestionCard::skip()
{
    if (!m_actionable || !m_session)
        return;
    // Sends no picks and no text at all: nullopt here, where submit() passes a string even when
    // the field is empty.
    m_session->answerQuestion(m_approvalID, {}, std::nullopt);
}

// setChecked() emits toggled but not clicked, and the rows are connected through clicked, so this
// cannot lead back into toggle().
void ChatQuestionCard::updateOptions()
{
    for (const ChatQuestion &q : m_questions)
        for (const ChatQuestion::Option &o : q.options)
            if (auto *button = optionButton(q.question, o.label))
                button->setChecked(m_picks.value(q.question).contains(o.label));
}

void ChatQuestionCard::updateBar()
{
    m_bar->setVisible(m_actionable);
    // With one single-choice question a click on an option is enough to send, so Answer is needed
    // only once something is typed. With two questions, or with multiple choice, it stays in view.
    const bool lone = m_questions.size() == 1 && !m_questions.front().multiSelect;
    // Tests the raw text, while hasAnswer() trims it: a single space with nothing picked shows the
    // button but leaves it disabled.
    m_answer->setVisible(!(lone && m_freeform->text().isEmpty()));
    m_answer->setEnabled(hasAnswer());
    m_answer->setProminent(hasAnswer());
}

void ChatQuestionCard::paintEvent(QPaintEvent *)
{
    paintCardFrame(this, T::white(0.07));
}

ChatTrustCard::ChatTrustCard(SessionController *session, std::function<std::optional<QString>()> trust, QWidget *parent)
    : QFrame(parent), m_session(session), m_trust(std::move(trust))
{
    setObjectName(QStringLiteral("chatTrustCard"));
    // The folder is read once, here, so the card does not follow later changes. Without a session
    // or an untrusted folder a default-made record stands in, and the texts below are chosen from
    // that.
    const UntrustedFolder folder = session && session->untrustedFolder() ? *session->untrustedFolder() : UntrustedFolder{};
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ChatSurfaceKit::AskingText text = ChatSurfaceKit::askingText(column, this);
    // Claude's own question, as its terminal asks it.
    text.line(text.header, L(folder.repository ? "shell.chat.trust.title.repository" : "shell.chat.trust.title.folder"), 15,
              T::textPrimary());
    // Captures by reference, which is fine only because it is called within this constructor; it
    // must not be kept or connected to a signal.
    const auto wrapped = [&](const QString &line, double points, const QColor &color) {
        return text.line(text.block, line, points, color);
    };
    wrapped(folder.record, 12.5, T::textPrimary())->setFont(T::font(12.5, QFont::Normal, T::Design::monospaced));
    // The opened path gets its own line only when it differs from the recorded folder. cleanPath()
    // removes a trailing slash first, so "/work/app/" equals a record of "/work/app" and adds
    // nothing, while "/work/app/src" is shown.
    const QString opened = session ? QDir::cleanPath(session->projectPath()) : QString();
    if (!opened.isEmpty() && opened != folder.record)
        wrapped(L10n::format(L("shell.chat.trust.openedFrom"), {opened}), 12, T::textSecondary());
    if (folder.home)
        wrapped(L("shell.chat.trust.home"), 12.5, T::textSecondary());
    if (folder.earlierYes)
        wrapped(L("shell.chat.trust.earlierYes"), 12.5, T::textSecondary());
    wrapped(L("shell.chat.trust.runsCode"), 14, T::textPrimary());
    wrapped(L("shell.chat.trust.off"), 12.5, T::textSecondary());
    // Made empty and hidden, to be filled if recording the yes fails.
    m_failure = wrapped(QString(), 12.5, T::red());
    m_failure->hide();

    auto *bar = new QWidget(this);
    QHBoxLayout *rowLayout = cardBar(bar);
    QWidget *row = rowLayout->parentWidget();
    rowLayout->addStretch(1);
    m_notNow = ChatSurfaceKit::textButton(L("shell.chat.trust.notNow"), row);
    // The session may be gone by the time of the click, so the QPointer is tested here and not
    // only when the card is built.
    connect(m_notNow, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->putTrustQuestionBy();
    });
    rowLayout->addWidget(m_notNow);
    m_yes = new ChatSurfaceKit::PillButton(
        L(folder.repository ? "shell.chat.trust.yes.repository" : "shell.chat.trust.yes.folder"), true, row);
    connect(m_yes, &QAbstractButton::clicked, this, [this] {
        // No value means success and a text is the reason for failure. A second try that works
        // therefore clears the earlier message. An empty std::function would throw if called,
        // hence the test. The card does not close itself, and it has to outlive the call because
        // m_failure is used after it.
        const std::optional<QString> failure = m_trust ? m_trust() : std::nullopt;
        m_failure->setText(failure.value_or(QString()));
        m_failure->setVisible(failure.has_value());
    });
    rowLayout->addWidget(m_yes);
    column->addWidget(bar);
}

void ChatTrustCard::paintEvent(QPaintEvent *)
{
    // The colour is copied first so that its opacity can be lowered for this border alone.
    QColor border = T::amber();
    border.setAlphaF(0.35);
    paintCardFrame(this, border);
}

} // namespace kavrit
