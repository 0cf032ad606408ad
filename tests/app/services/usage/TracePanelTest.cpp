/*
 * Checks how a list of tool calls becomes a panel: first the model with its limits, alerts and
 * counts, then the badges, duration texts and timeline rows, and last the widgets that draw them.
 * The helpers build sessions whose ids, files and flagged calls can be worked out by hand, so the
 * expected numbers follow from the arguments. Views are built straight from a model, and their
 * parts are found by object name or type.
 */
#include "app/services/chrome/Theme.h"
#include "app/services/usage/TracePanelView.h"

#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavrit;
namespace P = ThemePalette;

namespace {

// A call succeeds by default. Passing nullopt leaves it without a result, which the panel reads as
// still running or waiting.
ToolEvent call(const QString &id, const QString &name, ToolCategory category, const QString &target,
               std::optional<bool> succeeded = true)
{
    ToolEvent e;
    e.id = id;
    e.name = name;
    e.category = category;
    e.target = target;
    e.succeeded = succeeded;
    return e;
}

// `reads` plain reads of distinct files, then `sensitive` edits of secrets, then the rest as
// harmless commands up to `total` calls.
std::vector<ToolEvent> session(int total, int reads, int sensitive)
{
    std::vector<ToolEvent> events;
    for (int i = 0; i < total; ++i) {
        // Ids count from 1 while i counts from 0, so after 13 reads the first edit has the id 14.
        const QString id = QString::number(i + 1);
        // Each path contains i, so every read and edit touches a file of its own. The command
        // touches none and raises no alert.
        if (i < reads)
            events.push_back(call(id, QStringLiteral("Read"), ToolCategory::read, QStringLiteral("/repo/f%1.cpp").arg(i)));
        else if (i < reads + sensitive)
            events.push_back(call(id, QStringLiteral("Edit"), ToolCategory::edit, QStringLiteral("/repo/.env.%1").arg(i)));
        else
            events.push_back(call(id, QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("make")));
    }
    return events;
}

QStringList ids(const std::vector<ToolEvent> &events)
{
    QStringList out;
    for (const ToolEvent &e : events)
        out << e.id;
    return out;
}

QString labelText(const QWidget &root, const char *name)
{
    // A missing label gives an empty text, so a comparison with a real text fails instead of
    // crashing.
    const auto *l = root.findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

} // namespace

class TracePanels : public test::TempHomeTest {};

TEST_F(TracePanels, TheModelCapsFilesAlertsAndTimelineButKeepsEveryAlertID)
{
    // Ids 1 to 13 are reads, 14 to 22 are edits that raise alerts, and 23 to 250 are commands.
    const TracePanel panel(session(250, 13, 9), std::nullopt);
    EXPECT_EQ(panel.totalEvents, 250);
    // Of the 250 calls the 200 newest stay, from 250 down to 51.
    ASSERT_EQ(panel.timeline.size(), 200u);
    EXPECT_EQ(panel.timeline.front().id, QStringLiteral("250"));  // newest first
    EXPECT_EQ(panel.timeline.back().id, QStringLiteral("51"));
    // 13 reads and 9 edits touch 22 files; the first 12 in the analysis' order are kept.
    EXPECT_EQ(panel.files.size(), 12u);
    EXPECT_EQ(panel.alertCount, 9);
    // Only the first six alerts are listed, while the count and the id set cover all nine. 22 is
    // the last of them and is not listed, yet its id is kept.
    EXPECT_EQ(ids(panel.alerts), (QStringList{"14", "15", "16", "17", "18", "19"}));
    EXPECT_EQ(panel.alertIDs.size(), 9);
    EXPECT_TRUE(panel.alertIDs.contains(QStringLiteral("22")));

    // Exactly at the limit nothing is dropped.
    const TracePanel twelve(session(12, 12, 0), std::nullopt);
    EXPECT_EQ(twelve.files.size(), 12u);
    EXPECT_TRUE(twelve.alerts.empty());

    const TracePanel empty({}, std::nullopt);
    EXPECT_EQ(empty.totalEvents, 0);
    EXPECT_TRUE(empty.timeline.empty() && empty.files.empty() && empty.alertIDs.isEmpty());
    EXPECT_EQ(empty.summary, TraceSummary{});
}

TEST_F(TracePanels, DurationTexts)
{
    // The unit is chosen before rounding, so 0.9996 reads 1000 ms and 59.6 reads 60 s. From a
    // minute on the seconds are rounded before they are split, so 119.6 becomes 2 min 0 s and not
    // 1 min 60 s. Negative, undefined and infinite values give no text.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0 ms"},         {-0.0, "0 ms"},      {0.0004, "0 ms"},      {0.25, "250 ms"},
        {0.9996, "1000 ms"}, {1, "1 s"},          {59.4, "59 s"},        {59.6, "60 s"},
        {60, "1 min 0 s"},   {119.6, "2 min 0 s"}, {125, "2 min 5 s"},   {3600, "60 min 0 s"},
        {-1, ""},            {std::nan(""), ""},  {std::numeric_limits<double>::infinity(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(traceDurationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // Past the 64-bit range of whole seconds it still reads as minutes and seconds.
    EXPECT_TRUE(traceDurationText(1.0e20).endsWith(QStringLiteral(" min 40 s")));
}

TEST_F(TracePanels, BadgesFollowTheCategoryOrderThenTheExtras)
{
    TraceSummary all;
    for (ToolCategory c : ToolCategories::allCases())
        all.countsByCategory[c] = 3;
    all.failures = 1;
    all.running = 2;
    all.subagents = 4;
    all.distinctFiles = 5;
    const std::vector<TraceBadgeSpec> badges = traceBadges(all);
    // Nine categories and four extras: failures, running, subagents and files.
    ASSERT_EQ(badges.size(), 13u);
    EXPECT_EQ(badges[0].key, QStringLiteral("read"));
    EXPECT_EQ(badges[0].text, QStringLiteral("3 Read"));
    EXPECT_EQ(badges[3].text, QStringLiteral("3 Command"));
    EXPECT_EQ(badges[8].icon, QStringLiteral("wrench.and.screwdriver"));
    EXPECT_EQ(badges[9].key, QStringLiteral("failures"));
    EXPECT_EQ(badges[9].text, QStringLiteral("1 failed"));
    EXPECT_EQ(badges[9].tint, P::red());
    EXPECT_EQ(badges[12].text, QStringLiteral("5 files"));

    // Four per row: 4, 4, 4 and 1.
    TracePanel panel;
    panel.summary = all;
    panel.totalEvents = 27;
    TracePanelView view(panel);
    view.resize(600, 400);
    view.show();
    // Positions exist only after the layout has run, which takes a shown widget and a turn of the
    // event loop.
    QCoreApplication::processEvents();
    const auto rendered = view.findChildren<TraceBadge *>();
    ASSERT_EQ(rendered.size(), 13);
    // Indexes 8 to 11 form the third row, and 12 stands alone in the fourth.
    EXPECT_EQ(rendered[11]->y(), rendered[8]->y());
    EXPECT_NE(rendered[12]->y(), rendered[11]->y());

    TraceSummary some;
    some.countsByCategory[ToolCategory::edit] = 2;
    // A category that is present with a count of 0 must give no badge.
    some.countsByCategory[ToolCategory::web] = 0;
    EXPECT_EQ(traceBadges(some), (std::vector<TraceBadgeSpec>{
                                     {QStringLiteral("edit"), QStringLiteral("pencil"), P::amber(), QStringLiteral("2 Edit")}}));
}

TEST_F(TracePanels, TimelineRowsShowFlagsStateAndCategory)
{
    const ToolEvent rm = call(QStringLiteral("x"), QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("rm -rf build"));
    // A flag replaces the icon, its colour, the target's colour and the background. The dot still
    // tells how the call ended, here green.
    const TraceRow flagged(rm, true);
    EXPECT_EQ(flagged.iconSymbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(flagged.iconColor(), P::red());
    EXPECT_EQ(flagged.targetColor(), P::amber());
    EXPECT_EQ(flagged.background(), P::withOpacity(P::red(), 0.10));
    EXPECT_EQ(flagged.dotColor(), P::green());

    const TraceRow plain(rm, false);
    // The same call without the flag takes its icon and colour from its category.
    EXPECT_EQ(plain.iconSymbol(), QStringLiteral("terminal"));
    EXPECT_EQ(plain.iconColor(), P::blue());
    EXPECT_EQ(plain.background().alpha(), 0);

    // Without a result the dot is blue, and without a duration the text is empty.
    ToolEvent running = call(QStringLiteral("r"), QStringLiteral("mcp"), ToolCategory::other, {}, std::nullopt);
    const TraceRow run(running, false);
    EXPECT_EQ(run.dotColor(), P::blue());
    EXPECT_EQ(run.iconSymbol(), QStringLiteral("wrench.and.screwdriver"));
    EXPECT_EQ(run.iconColor(), P::textSecondary());
    EXPECT_TRUE(run.durationText().isEmpty());

    running.succeeded = false;
    running.durationSeconds = 2.4;
    const TraceRow failed(running, false);
    EXPECT_EQ(failed.dotColor(), P::red());
    // 2.4 s is rounded to whole seconds.
    EXPECT_EQ(failed.durationText(), QStringLiteral("2 s"));
}

// A session's calls as its chat's rows read them: one ran, one failed, one the user denied,
// one the CLI refused, one stopped, one waits for the user's answer, one runs. Only the failed
// one failed and only the running one runs; each has its badge and its dot. Once the turn is
// over, the call left without its result was stopped.
TEST_F(TracePanels, CallsReadAsTheChatsRowsDo)
{
    // These calls have succeeded set to false as well, so the halt must win over it or they would
    // count as failed.
    const auto halted = [](const char *id, ToolHalt halt) {
        ToolEvent e = call(QString::fromLatin1(id), QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("rm -rf build"), false);
        e.halt = halt;
        return e;
    };
    const std::vector<ToolEvent> events{
        call(QStringLiteral("ok"), QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("ls")),
        call(QStringLiteral("bad"), QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("make"), false),
        halted("no", ToolHalt::denied),
        halted("rule", ToolHalt::refused),
        halted("cut", ToolHalt::stopped),
        call(QStringLiteral("ask"), QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("touch x"), std::nullopt),
        call(QStringLiteral("run"), QStringLiteral("Bash"), ToolCategory::execute, QStringLiteral("sleep 9"), std::nullopt),
    };
    // The third argument holds the ids that wait for an answer. It moves "ask" from running to
    // waiting, though both calls lack a result.
    const TracePanel panel(events, std::nullopt, {QStringLiteral("ask")});
    const auto counts = [](const TraceSummary &s) {
        return std::vector<int>{s.failures, s.denied, s.refused, s.waiting, s.stopped, s.running};
    };
    // One call in each state, so a call counted twice or in the wrong place changes a number.
    EXPECT_EQ(counts(panel.summary), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    QStringList badges;
    for (const TraceBadgeSpec &badge : traceBadges(panel.summary))
        badges << badge.text;
    // The category badge counts all seven calls whatever their state, and the states follow it.
    EXPECT_EQ(badges, (QStringList{QStringLiteral("7 Command"), QStringLiteral("1 failed"), QStringLiteral("1 denied"),
                                   QStringLiteral("1 refused"), QStringLiteral("1 waiting for your answer"),
                                   QStringLiteral("1 stopped"), QStringLiteral("1 running")}));

    const TracePanelView view(panel);
    // Keyed by id, so the comparison does not depend on the timeline's order.
    QHash<QString, QColor> dots;
    for (const TraceRow *row : view.findChildren<TraceRow *>())
        dots.insert(row->event().id, row->dotColor());
    EXPECT_EQ(dots, (QHash<QString, QColor>{{QStringLiteral("ok"), P::green()},
                                            {QStringLiteral("bad"), P::red()},
                                            {QStringLiteral("no"), P::textSecondary()},
                                            {QStringLiteral("rule"), P::textSecondary()},
                                            {QStringLiteral("cut"), P::textSecondary()},
                                            {QStringLiteral("ask"), P::amber()},
                                            {QStringLiteral("run"), P::blue()}}));

    const TracePanel over(events, std::nullopt, {}, false);
    // With the turn over and nobody waiting, "ask" and "run" both count as stopped and join "cut",
    // which makes three.
    EXPECT_EQ(counts(over.summary), (std::vector<int>{1, 1, 1, 0, 3, 0}));
}

TEST_F(TracePanels, TheViewDrawsOnlyTheSectionsItHas)
{
    // No call: the empty line alone.
    const TracePanelView none(TracePanel({}, std::nullopt));
    EXPECT_EQ(labelText(none, "traceEmpty"), QStringLiteral("No tool call yet"));
    EXPECT_FALSE(none.findChild<QWidget *>(QStringLiteral("traceSummary")));

    // Calls with nothing flagged and no file: summary and timeline only, no truncation line.
    const TracePanelView plain(TracePanel(session(200, 0, 0), std::nullopt));
    EXPECT_EQ(labelText(plain, "traceCalls"), QStringLiteral("200 calls"));
    EXPECT_FALSE(plain.findChild<QWidget *>(QStringLiteral("traceAlerts")));
    EXPECT_FALSE(plain.findChild<QWidget *>(QStringLiteral("traceFiles")));
    EXPECT_EQ(plain.findChildren<TraceRow *>().size(), 200);
    // 200 calls fill the timeline exactly, so none is hidden.
    EXPECT_FALSE(plain.findChild<QLabel *>(QStringLiteral("traceTruncated")));

    // Nine flagged among 250: six alert rows and "3 more"; every flagged call is flagged in the
    // timeline, also those past the six; older calls are said to be hidden.
    const TracePanelView full(TracePanel(session(250, 60, 9), std::nullopt));
    EXPECT_EQ(labelText(full, "traceAlertsMore"), QStringLiteral("3 more"));
    EXPECT_EQ(labelText(full, "traceTruncated"), QStringLiteral("Older calls not shown"));
    const auto rows = full.findChildren<TraceRow *>();
    ASSERT_EQ(rows.size(), 200);
    int flagged = 0;
    for (const TraceRow *row : rows)
        flagged += row->flagged() ? 1 : 0;
    // The edits have the ids 61 to 69 and the timeline reaches back to 51, so all nine flagged
    // calls are among its rows.
    EXPECT_EQ(flagged, 9);

    // Six flagged exactly: no "more" line.
    const TracePanelView six(TracePanel(session(10, 0, 6), std::nullopt));
    EXPECT_TRUE(six.findChild<QWidget *>(QStringLiteral("traceAlerts")));
    EXPECT_FALSE(six.findChild<QLabel *>(QStringLiteral("traceAlertsMore")));
}

TEST_F(TracePanels, FileRowsSayHowOftenAFileWasEdited)
{
    std::vector<ToolEvent> events{
        call(QStringLiteral("1"), QStringLiteral("Edit"), ToolCategory::edit, QStringLiteral("/repo/a.cpp")),
        call(QStringLiteral("2"), QStringLiteral("Read"), ToolCategory::read, QStringLiteral("/repo/b.cpp")),
        call(QStringLiteral("3"), QStringLiteral("Edit"), ToolCategory::edit, QStringLiteral("/repo/c.cpp")),
        call(QStringLiteral("4"), QStringLiteral("Write"), ToolCategory::write, QStringLiteral("/repo/c.cpp")),
    };
    const TracePanelView view(TracePanel(events, QStringLiteral("/repo")));
    // Collected and sorted, because the order of the file rows is not tested here.
    QStringList texts;
    for (const QLabel *l : view.findChildren<QLabel *>(QStringLiteral("traceFileEdits")))
        texts << l->text();
    texts.sort();
    // An edit and a write of c.cpp add up to 2 edits, a.cpp has one, and b.cpp was only read.
    EXPECT_EQ(texts, (QStringList{"1 edit", "2 edits", "read only"}));
}
