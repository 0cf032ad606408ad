/*
 * Builds a folder of subagent files and checks which runs the reader finds for a set of task ids,
 * in what order, and how many files it opens to do so. An agent hangs either on a task of the
 * session or on a parent agent, and the reader follows these links down from the given tasks. It
 * remembers files between calls, so the counts depend on the order of the calls within a test.
 */
#include "app/services/transcripts/SubagentReader.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

QString metaJSON(const QString &toolUse, const QString &parent = {})
{
    // An empty argument leaves its key out altogether, so an agent can have a task, a parent or
    // both.
    QString json = QStringLiteral(R"({"agentType":"general","spawnDepth":2)");
    if (!toolUse.isEmpty())
        json += QStringLiteral(R"(,"toolUseId":")") + toolUse + u'"';
    if (!parent.isEmpty())
        json += QStringLiteral(R"(,"parentAgentId":")") + parent + u'"';
    return json + u'}';
}

QByteArray step(const QString &id)
{
    return QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"%1","name":"Read","input":{"file_path":"/a"}}]}})")
               .arg(id)
               .toUtf8()
        + '\n';
}

QStringList ids(const std::vector<AgentRun> &runs)
{
    QStringList result;
    // A run without an id shows up as an empty string and so fails the comparison.
    for (const AgentRun &run : runs)
        result.append(run.agentID.value_or(QString()));
    return result;
}

class SubagentReaderTest : public TempHomeTest {
protected:
    // Each agent is two files, one that says where it belongs and one with a single step.
    void agent(const QString &id, const QString &toolUse, const QString &parent = {})
    {
        writeFile(folder + "/agent-" + id + ".meta.json", metaJSON(toolUse, parent).toUtf8());
        writeFile(folder + "/agent-" + id + ".jsonl", step("s-" + id));
    }

    QString transcript = env.path("p/session.jsonl");
    QString folder = env.path("p/session/subagents");
    SubagentReader reader;
};

} // namespace

TEST_F(SubagentReaderTest, ReturnsTheTaskTreeBreadthFirstOnceEachEvenRoundACycle)
{
    // Two roots, sorted; r1 -> c1 -> g -> r1 is a cycle; x belongs to no shown task.
    agent("r2", "t2");
    // r1 has both a task and a parent, and the parent link closes the cycle.
    agent("r1", "t1", "g");
    agent("c1", {}, "r1");
    agent("c0", {}, "r2");
    agent("g", {}, "c1");
    agent("x", "other");
    // Children follow the order of their parents, not their own names: c1 of r1 comes before c0 of
    // r2. g is one level deeper and comes last.
    EXPECT_EQ(ids(reader.runs(transcript, {"t1", "t2"})), (QStringList{"r1", "r2", "c1", "c0", "g"}));
    EXPECT_EQ(ids(reader.runs(transcript, {"t2"})), (QStringList{"r2", "c0"}));
    EXPECT_TRUE(reader.runs(transcript, {"nothing"}).empty());
    EXPECT_TRUE(reader.runs(transcript, {}).empty());

    // At most 24, parents first.
    for (int i = 0; i < 30; ++i)
        agent(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), {}, "r2");
    // r2, c0 and the 30 new children make 32 candidates for 24 places.
    const auto many = reader.runs(transcript, {"t2"});
    ASSERT_EQ(many.size(), size_t(SubagentReader::maxRuns));
    EXPECT_EQ(many.front().agentID, QString("r2"));
}

TEST_F(SubagentReaderTest, AnUnchangedReloadReadsNoFileAndAGrownOneOnlyThatFile)
{
    // The zero padding makes the order by name match the number, so a05 is found at index 5 below.
    for (int i = 0; i < 24; ++i)
        agent(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("t%1").arg(i));
    QSet<QString> tasks;
    for (int i = 0; i < 24; ++i)
        tasks.insert(QStringLiteral("t%1").arg(i));
    const auto first = reader.runs(transcript, tasks);
    ASSERT_EQ(first.size(), 24u);
    // 24 agents with two files each.
    EXPECT_EQ(reader.filesReadLastCall(), 48);
    EXPECT_EQ(first[0].steps.size(), 1u);

    EXPECT_EQ(reader.runs(transcript, tasks), first);
    EXPECT_EQ(reader.filesReadLastCall(), 0);

    QFile grown(folder + "/agent-a05.jsonl");
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write(step("more"));
    grown.close();
    const auto again = reader.runs(transcript, tasks);
    EXPECT_EQ(reader.filesReadLastCall(), 1);
    EXPECT_EQ(again[5].steps.size(), 2u);

    // Another session's folder starts afresh; an unreadable one gives nothing.
    EXPECT_TRUE(reader.runs(env.path("q/other.jsonl"), tasks).empty());
    reader.reset();
    EXPECT_EQ(reader.runs(transcript, tasks).size(), 24u);
    // After reset nothing is remembered, so all 48 files are read again.
    EXPECT_EQ(reader.filesReadLastCall(), 48);
}
