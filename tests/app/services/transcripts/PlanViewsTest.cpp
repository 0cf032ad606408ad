/*
 * Drives a task list and a plan surface through their own buttons and fields, then checks the
 * text, the visible parts and the signals that follow. The widgets report a change by signal and
 * the new text comes back through a setter, so the list tests wire that answer up while the
 * surface tests send it by hand as a second draft. A SignalLog records only what is emitted after
 * it is built, so each one is connected before the action it counts.
 */
#include "app/services/transcripts/PlanViews.h"
#include "tests/support/TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "SignalLog.h"

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Stands in for the store: saves every text the list sends and hands it back.
void echo(PlanTodoList &list)
{
    // Sender and receiver live in one thread, so the slot runs inside the emit and the list
    // already holds the new text when a click returns.
    QObject::connect(&list, &PlanTodoList::updated, &list, &PlanTodoList::setMarkdown);
}

// Types a whole text into a field as the user does, then Return.
void type(QLineEdit *field, const QString &text)
{
    // QLineEdit emits textEdited only for input by the user, not for setText, so both signals are
    // raised by hand. The text is set first because a handler may read it from the field.
    field->setText(text);
    Q_EMIT field->textEdited(text);
    Q_EMIT field->returnPressed();
}

PlanSurfaceDraft draft(const QString &text, bool awaiting = true)
{
    // Every draft carries the same id, so a second one given to a view stands for an answer about
    // the same plan.
    return PlanSurfaceDraft{QStringLiteral("approval-1"), QStringLiteral("Ship the parser"), text, false, awaiting};
}

} // namespace

TEST(PlanTodoList, CountsConvertsTicksEditsAndAdds)
{
    // The braces matter: with round brackets this line would declare a function instead of a list.
    PlanTodoList empty{QString()};
    EXPECT_EQ(empty.countText(), QStringLiteral("No tasks"));
    // The list is not shown in this test, so isVisible would be false for each child. isVisibleTo
    // asks whether the button would appear if the list did.
    EXPECT_FALSE(empty.convertButton()->isVisibleTo(&empty));

    PlanTodoList list(QStringLiteral("# Plan\n1. parse\n2. test\n3. ship"));
    echo(list);
    EXPECT_TRUE(list.convertButton()->isVisibleTo(&list));
    EXPECT_EQ(list.convertButton()->text(), QStringLiteral("Turn the 3 steps into tasks"));
    list.convertButton()->click();
    // The box goes between the number and the text, and the heading stays as it was.
    EXPECT_EQ(list.markdown(), QStringLiteral("# Plan\n1. [ ] parse\n2. [ ] test\n3. [ ] ship"));
    EXPECT_FALSE(list.convertButton()->isVisibleTo(&list));
    ASSERT_EQ(list.rows().size(), 3);
    EXPECT_EQ(list.countText(), QStringLiteral("0 of 3 tasks"));

    // The row is looked up again for each click, since the changed text passes through setMarkdown
    // in between.
    list.rows().at(1)->checkbox()->click();
    EXPECT_EQ(list.countText(), QStringLiteral("1 of 3 tasks"));
    list.rows().at(1)->checkbox()->click();
    EXPECT_EQ(list.countText(), QStringLiteral("0 of 3 tasks"));

    // Renaming to blank keeps the text and ends the edit.
    list.rows().at(0)->textButton()->click();
    ASSERT_EQ(list.editingLine(), 1);
    QLineEdit *field = list.rows().at(0)->editField();
    ASSERT_TRUE(field);
    EXPECT_TRUE(list.rows().at(0)->removeVisible());
    EXPECT_FALSE(list.rows().at(1)->removeVisible());
    type(field, QStringLiteral("  "));
    EXPECT_FALSE(list.editingLine());
    EXPECT_EQ(list.rows().at(0)->todo().text, QStringLiteral("parse"));

    // Removing another item keeps the edit; removing the edited one ends it.
    list.rows().at(0)->textButton()->click();
    list.rows().at(2)->removeButton()->click();
    EXPECT_EQ(list.editingLine(), 1);
    list.rows().at(0)->removeButton()->click();
    EXPECT_FALSE(list.editingLine());
    // Removing tasks does not renumber the rest: the survivor keeps its "2.".
    EXPECT_EQ(list.markdown(), QStringLiteral("# Plan\n2. [ ] test"));

    type(list.addField(), QStringLiteral("   "));
    EXPECT_TRUE(list.addField()->text().isEmpty());
    EXPECT_EQ(list.markdown(), QStringLiteral("# Plan\n2. [ ] test"));
    type(list.addField(), QStringLiteral("document"));
    // A new task is added as a dash item, even below a numbered one.
    EXPECT_EQ(list.markdown(), QStringLiteral("# Plan\n2. [ ] test\n- [ ] document"));
}

TEST(PlanSurfaceView, EmptyStateAndTitleSizes)
{
    PlanSurfaceView view;
    EXPECT_TRUE(view.emptyStateShown());
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("goneTitle"))->text(), QStringLiteral("This plan is no longer waiting"));
    test::SignalLog<QString> built(&view, &PlanSurfaceView::buildHereRequested);
    view.buildHere();
    // Without a draft there is no plan to build, so the call emits nothing.
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(PlanSurfaceView::titlePointSize(2400), 12.5);
    // The bound belongs to the larger size: 1700 gives 11.25 and 1699 drops to 10.5, which is also
    // the size when no value is known.
    EXPECT_EQ(PlanSurfaceView::titlePointSize(1700), 11.25);
    EXPECT_EQ(PlanSurfaceView::titlePointSize(1699), 10.5);
    EXPECT_EQ(PlanSurfaceView::titlePointSize(std::nullopt), 10.5);
}

TEST(PlanSurfaceView, BuildSavesTheOpenEditorFirst)
{
    PlanSurfaceView view;
    view.setDraft(draft(QStringLiteral("- [ ] one")));
    EXPECT_TRUE(view.actionBarShown());
    EXPECT_FALSE(view.editedBadge()->isVisibleTo(&view));
    test::SignalLog<QString, QString> saved(&view, &PlanSurfaceView::planTextChanged);
    test::SignalLog<QString> built(&view, &PlanSurfaceView::buildHereRequested);
    view.editToggle()->click();
    EXPECT_TRUE(view.isEditing());
    EXPECT_EQ(view.editToggle()->text(), QStringLiteral("Preview"));
    EXPECT_EQ(view.editorText(), QStringLiteral("- [ ] one"));
    view.editor()->setPlainText(QStringLiteral("- [ ] one\n- [ ] two"));
    view.buildButton()->mainButton()->click();
    // Exactly one save comes from replacing the text and pressing build together.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(std::get<1>(saved.at(0)), QStringLiteral("- [ ] one\n- [ ] two"));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(std::get<0>(built.at(0)), QStringLiteral("approval-1"));
    EXPECT_TRUE(view.isEditing());   // the editor stays open

    // The store answers: the approval is gone, the text was edited.
    PlanSurfaceDraft answered = draft(QStringLiteral("- [ ] one\n- [ ] two"), false);
    answered.edited = true;
    view.setDraft(answered);
    EXPECT_FALSE(view.actionBarShown());
    EXPECT_TRUE(view.editedBadge()->isVisibleTo(&view));
}

TEST(PlanSurfaceView, ChecklistChangesAreSavedAtOnce)
{
    PlanSurfaceView view;
    view.setDraft(draft(QStringLiteral("- [ ] one")));
    test::SignalLog<QString, QString> saved(&view, &PlanSurfaceView::planTextChanged);
    view.checklist()->rows().at(0)->checkbox()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(std::get<0>(saved.at(0)), QStringLiteral("approval-1"));
    EXPECT_EQ(std::get<1>(saved.at(0)), QStringLiteral("- [x] one"));
}

TEST(PlanSurfaceView, ReviseCancelSendBackAndTeam)
{
    PlanSurfaceView view;
    view.setDraft(draft(QStringLiteral("plan")));
    test::SignalLog<QString, QString> back(&view, &PlanSurfaceView::sendBackRequested);
    test::SignalLog<QString, QString> team(&view, &PlanSurfaceView::buildAsTeamRequested);
    test::SignalLog<QString, QString> saved(&view, &PlanSurfaceView::planTextChanged);
    view.reviseButton()->click();
    EXPECT_TRUE(view.isRevising());
    view.feedbackField()->setText(QStringLiteral("smaller steps"));
    view.cancelButton()->click();
    EXPECT_FALSE(view.isRevising());
    view.reviseButton()->click();
    EXPECT_EQ(view.feedback(), QStringLiteral("smaller steps"));   // kept across Cancel
    // Return in the feedback field does the same as the send back button.
    Q_EMIT view.feedbackField()->returnPressed();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(std::get<1>(back.at(0)), QStringLiteral("smaller steps"));

    // Send back with an open editor does not save its text.
    view.editToggle()->click();
    view.editor()->setPlainText(QStringLiteral("unsaved"));
    // The feedback typed earlier is still in the field, so this second request has something to
    // send.
    view.sendBackButton()->click();
    EXPECT_EQ(back.size(), 2u);
    EXPECT_TRUE(saved.empty());

    view.buildAsTeam();
    ASSERT_EQ(team.size(), 1u);
    EXPECT_EQ(std::get<1>(team.at(0)), QStringLiteral("This plan goes to orchestration: a team of agents will run it."));
    // The log was still empty after the send back above, so this one save comes from buildAsTeam.
    EXPECT_EQ(saved.size(), 1u);   // the open editor was saved first

    view.setDraft(std::nullopt);
    EXPECT_TRUE(view.emptyStateShown());
}
