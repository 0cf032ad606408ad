/*
 * Checks the list of lessons kept between runs: absorb() adds new ones at the end and drops the
 * oldest beyond 60, digest() joins them into text, and the JSON form must read back unchanged.
 */
#include "core/orchestrator/RevozevMemory.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

QStringList numbered(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list << QStringLiteral("lesson %1").arg(i);
    return list;
}

TEST(RevozevMemory, AbsorbSkipsRepeatsAndKeepsTheNewest)
{
    RevozevMemory memory;
    // Lessons are compared exactly, so a different capital or a trailing blank makes a new one. Of
    // these four only the last is a repeat.
    memory.absorb({"Run the tests first", "run the tests first", "Run the tests first ", "Run the tests first"});
    EXPECT_EQ(memory.lessons, (QStringList{"Run the tests first", "run the tests first", "Run the tests first "}));
    memory.absorb({"run the tests first", "Keep zones small"});
    EXPECT_EQ(memory.lessons.size(), 4);
    EXPECT_EQ(memory.lessons.last(), "Keep zones small");

    RevozevMemory full{numbered(0, 58)};
    // 58 and 5 make 63, so the three oldest go and lessons 3 to 62 remain.
    full.absorb(numbered(58, 5));
    EXPECT_EQ(full.lessons, numbered(3, 60));

    // A memory read with more than the limit is trimmed by the next absorb, even an empty one.
    RevozevMemory loaded{numbered(0, 70)};
    loaded.absorb({});
    EXPECT_EQ(loaded.lessons, numbered(10, 60));
}

TEST(RevozevMemory, DigestAndJson)
{
    EXPECT_EQ(RevozevMemory{}.digest(), QString());
    EXPECT_EQ(RevozevMemory{{"one"}}.digest(), "one");
    EXPECT_EQ((RevozevMemory{{"one", "two"}}.digest()), "one\ntwo");

    const RevozevMemory memory{{"a", "b"}};
    EXPECT_EQ(revozevMemoryFromJson(toJson(memory)), memory);
    // A missing list is a failed read, while an empty list is a valid memory. One entry that is
    // not a string rejects them all.
    EXPECT_EQ(revozevMemoryFromJson(QJsonObject{}), std::nullopt);
    EXPECT_EQ(revozevMemoryFromJson(QJsonDocument::fromJson(R"({"lessons":["a",1]})").object()), std::nullopt);
    EXPECT_EQ(revozevMemoryFromJson(QJsonDocument::fromJson(R"({"lessons":[]})").object()), RevozevMemory{});
}

} // namespace
} // namespace kavrit::test
