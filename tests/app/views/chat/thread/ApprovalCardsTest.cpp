/*
 * Checks the list of tool approval cards and the colouring of tool output. The view is given the
 * full set of pending requests each time, keeps one card per id and hides when the set is empty.
 * Buttons change nothing in the view themselves: they emit an answer, and a card goes only when a
 * later set no longer holds its request. Colouring is checked by comparing the pieces the text is
 * cut into.
 */
#include "app/views/chat/thread/ApprovalCards.h"
#include "app/views/chat/thread/ChatRowWidgets.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

ChatToolApprovalRequest request(const char *id, const char *tool, std::optional<QString> preview = std::nullopt)
{
    ChatToolApprovalRequest r;
    r.id = QString::fromLatin1(id);
    r.toolName = QString::fromLatin1(tool);
    r.detail = QStringLiteral("Run a command");
    r.preview = std::move(preview);
    return r;
}

// Finds a button by its exact label and returns null if the card has none.
QPushButton *button(QWidget *card, const char *text)
{
    for (QPushButton *b : card->findChildren<QPushButton *>())
        if (b->text() == QLatin1String(text))
            return b;
    return nullptr;
}

TEST(ChatApprovals, CardsKeptByIdAndAnswersLeaveAsSignals)
{
    ChatApprovalsView view;
    EXPECT_TRUE(view.isHidden());
    view.setApprovals({request("r1", "Bash", QStringLiteral("$ make")), request("r2", "Write")});
    EXPECT_FALSE(view.isHidden());
    QWidget *first = view.card(QStringLiteral("r1"));
    ASSERT_NE(first, nullptr);

    struct Answer {
        QString id;
        bool allow;
        bool remember;
    };
    std::vector<Answer> answers;
    // Records each answer without dropping the request, which is why the same card can be clicked
    // twice below.
    QObject::connect(&view, &ChatApprovalsView::answerRequested,
                     [&](const QString &id, bool allow, bool remember) { answers.push_back({id, allow, remember}); });
    button(first, "Allow")->click();
    button(first, "Always (session)")->click();
    button(view.card(QStringLiteral("r2")), "Deny")->click();
    ASSERT_EQ(answers.size(), 3u);
    // Allow is true and false, the session-wide answer true and true, Deny false and false.
    EXPECT_TRUE(answers[0].allow && !answers[0].remember);
    EXPECT_TRUE(answers[1].allow && answers[1].remember);
    EXPECT_EQ(answers[2].id, QStringLiteral("r2"));
    EXPECT_FALSE(answers[2].allow || answers[2].remember);

    // The card stays until the session drops the request; a dropped one goes.
    view.setApprovals({request("r1", "Bash", QStringLiteral("$ make"))});
    // The same pointer as before: a request that is still pending keeps its widget.
    EXPECT_EQ(view.card(QStringLiteral("r1")), first);
    EXPECT_EQ(view.card(QStringLiteral("r2")), nullptr);
    view.setApprovals({});
    EXPECT_TRUE(view.isHidden());
}

// The session drops a request as it is answered: the card whose button answered goes once
// that click is over, not inside it.
TEST(ChatApprovals, ACardAnsweredAwayGoesOnceItsClickIsOver)
{
    ChatApprovalsView view;
    view.setApprovals({request("r1", "Bash", QStringLiteral("$ make"))});
    // Turns null by itself when the widget is deleted, so the test can see the moment it happens.
    QPointer<QWidget> card(view.card(QStringLiteral("r1")));
    ASSERT_TRUE(card);
    // Drops the request from within the signal, so the card is removed while its own button is
    // still handling the click.
    QObject::connect(&view, &ChatApprovalsView::answerRequested, [&] { view.setApprovals({}); });
    button(card, "Allow")->click();
    // The lookup forgets the card at once, though the widget lives on until the deferred deletion.
    EXPECT_EQ(view.card(QStringLiteral("r1")), nullptr);
    EXPECT_TRUE(card) << "deleted inside its own click";
    // No event loop runs here, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(card);
}

TEST(ChatApprovals, ToolOutputColouring)
{
    using Pieces = std::vector<ToolOutputPiece>;
    const QColor green = ChatRowColors::green();
    const QColor red = ChatRowColors::red();
    const QColor accent = ChatRowColors::accent();
    EXPECT_EQ(toolOutputText(QString()), Pieces{});
    // A text opening with "+x", without a space, stays one uncoloured piece, even though its
    // second line is "+ y".
    EXPECT_EQ(toolOutputText(QStringLiteral("+x\n+ y")), (Pieces{{QStringLiteral("+x\n+ y"), std::nullopt}}));
    // After an opening "+ a" the text is cut line by line. Every piece but the first carries the
    // break before its line, so the pieces joined give the input back, and the final break is a
    // piece of its own.
    EXPECT_EQ(toolOutputText(QStringLiteral("+ a\n-b\n$c\nplain\n")),
              (Pieces{{QStringLiteral("+ a"), green}, {QStringLiteral("\n-b"), red}, {QStringLiteral("\n$c"), std::nullopt},
                      {QStringLiteral("\nplain"), std::nullopt}, {QStringLiteral("\n"), std::nullopt}}));
    EXPECT_EQ(toolOutputText(QStringLiteral("$ ls\nfile")),
              (Pieces{{QStringLiteral("$ ls"), accent}, {QStringLiteral("\nfile"), std::nullopt}}));
}

} // namespace
} // namespace kavrit::test
