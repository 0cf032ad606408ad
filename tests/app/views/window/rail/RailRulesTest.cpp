#include "app/views/window/rail/RailRules.h"

#include <gtest/gtest.h>

using namespace kavrit;

TEST(RailRules, PaneStateFromEveryStatus)
{
    const struct {
        std::optional<SessionStatus> status;
        RailPaneState state;
    } cases[] = {
        {SessionStatus::ready(), RailPaneState::neutral},
        {SessionStatus::working(), RailPaneState::working},
        {SessionStatus::waiting(), RailPaneState::attention},
        {SessionStatus::idle(), RailPaneState::completed},
        {SessionStatus::done(), RailPaneState::completed},
        {SessionStatus::failed(0), RailPaneState::attention},
        {SessionStatus::failed(2), RailPaneState::attention},
        {std::nullopt, RailPaneState::neutral},
    };
    for (const auto &c : cases)
        EXPECT_EQ(railPaneState(c.status), c.state);
    EXPECT_EQ(railPaneStateFromRaw(0), RailPaneState::attention);
    EXPECT_EQ(railPaneStateFromRaw(3), RailPaneState::neutral);
    EXPECT_FALSE(railPaneStateFromRaw(4));
    EXPECT_FALSE(railPaneStateFromRaw(-1));
}

TEST(RailRules, SurfaceStatusTakesTheFirstOfHighestUrgency)
{
    using S = std::optional<SessionStatus>;
    EXPECT_FALSE(mostUrgentStatus({}));
    EXPECT_FALSE(mostUrgentStatus({S{}, S{}}));
    EXPECT_EQ(mostUrgentStatus({SessionStatus::waiting(), SessionStatus::failed(3)}), SessionStatus::failed(3));
    EXPECT_EQ(mostUrgentStatus({SessionStatus::done(), S{}, SessionStatus::idle()}), SessionStatus::done());
    EXPECT_EQ(mostUrgentStatus({SessionStatus::ready(), SessionStatus::working()}), SessionStatus::working());
}

TEST(RailRules, PaneItemsSortByStateThenTreeOrder)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(),
                d = QUuid::createUuid(), e = QUuid::createUuid();
    const std::vector<RailPaneItem> items{
        {a, 0, RailPaneState::working},   {b, 1, RailPaneState::attention}, {c, 2, RailPaneState::neutral},
        {d, 3, RailPaneState::completed}, {e, 4, RailPaneState::attention},
    };
    std::vector<QUuid> order;
    for (const auto &item : sortedPaneItems(items))
        order.push_back(item.id);
    EXPECT_EQ(order, (std::vector<QUuid>{b, e, d, a, c}));
}

TEST(RailRules, DragPayloadsRoundTripAndRejectForeignText)
{
    const QUuid id = QUuid::createUuid();
    const QString project = projectDragPayload(id);
    EXPECT_EQ(project, "project:" + id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(projectFromDragPayload(project), id);
    EXPECT_EQ(surfaceFromDragPayload(surfaceDragPayload(id)), id);

    const QString foreign[] = {
        QString(),
        "hello world",
        id.toString(QUuid::WithoutBraces),           // a pane's bare session id
        surfaceDragPayload(id),                      // another kind of marker
        "project:" + id.toString(),                  // braces
        "project:" + id.toString(QUuid::WithoutBraces) + " ",
        "project:not-a-uuid-at-all-but-36-chars-xx",
        "project:00000000-0000-0000-0000-000000000000",
    };
    for (const QString &text : foreign)
        EXPECT_FALSE(projectFromDragPayload(text)) << text.toStdString();
}

// A status word never hides a name: it stands beside the whole title, or a chat row puts it
// under the title, since it is all the row says of what its agent does.
TEST(RailRules, TheTitleComesBeforeTheStatusWord)
{
    using P = RailWordPlace;
    const struct {
        int title, word, room;
        bool chat;
        P place;
    } cases[] = {
        {80, 50, 200, false, P::beside},    // both fit
        {146, 50, 200, false, P::beside},   // exactly, with the gap
        {147, 50, 200, false, P::none},     // the title would be cut: the word goes
        {400, 50, 200, false, P::none},
        {300, 60, 200, false, P::none},     // a row that needs the user keeps its title whole too
        {147, 50, 200, true, P::below},     // a chat says it under its title
        {90, 110, 200, true, P::below},     // "Fehlgeschlagen" beside "Claude Code"
        {400, 50, 200, true, P::below},
        {80, 0, 200, true, P::none},        // no word
    };
    for (const auto &c : cases)
        EXPECT_EQ(railWordPlace(c.title, c.word, c.room, c.chat), c.place)
            << c.title << " " << c.word << " " << c.room << " " << c.chat;
}
