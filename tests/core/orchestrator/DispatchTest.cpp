/*
 * Runs tables of cases through the two static Dispatch functions: one turns a written task list
 * into prompts, the other says how many queued tasks may start now.
 */
#include "core/orchestrator/Dispatch.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kavrit;

TEST(Dispatch, ParsesATaskList)
{
    struct Case {
        const char *text;
        QStringList prompts;
    };
    // "- [ ]" with no text yields no prompt. In "-  [x] not a box" the extra space keeps the box
    // from being recognised, so the brackets stay in the prompt.
    const Case cases[] = {
        {"- [x] done already\n- [ ] open box\n\n* star bullet\nplain line\n  \t \n",
         {QStringLiteral("open box"), QStringLiteral("star bullet"), QStringLiteral("plain line")}},
        {"- [ ]\n- [X] ticked\n-  [x] not a box", {QStringLiteral("[x] not a box")}},
        {"\t- first  \n- second", {QStringLiteral("first"), QStringLiteral("second")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Dispatch::parse(QString::fromUtf8(c.text)), c.prompts) << c.text;
}

TEST(Dispatch, LaunchableUnderLimitAndQuota)
{
    struct Case {
        qint64 queued, running, limit;
        std::optional<double> quota;
        qint64 count;
    };
    // {5, 1, 4} gives min(5, 4 - 1) = 3, and six running under a limit of four gives 0, not -2. A
    // quota of 0.2 leaves room for one task in total, so one already running makes it 0, while
    // 0.25 does not restrict.
    const Case cases[] = {
        {5, 1, 4, std::nullopt, 3}, {5, 1, 4, 0.5, 3}, {5, 0, 4, 0.2, 1}, {5, 1, 4, 0.2, 0}, {5, 0, 4, 0.05, 0},
        {0, 0, 4, std::nullopt, 0}, {5, 6, 4, std::nullopt, 0}, {2, 0, 4, 0.25, 2}, {5, 0, 4, 0.1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Dispatch::launchable(c.queued, c.running, c.limit, c.quota), c.count)
            << c.queued << " " << c.running << " " << c.limit << " " << c.quota.value_or(-1);
}
