/*
 * Checks that CustomAgentStore writes its list to a JSON file and that a second store on the same
 * path reads it back in the order of adding. The tests look at both sides, the specs in memory and
 * the bytes on disk, and reopen the file with a fresh store to prove nothing lives only in memory.
 * Damaged input has its own rule: whatever can be read is loaded, and the old content stays in a
 * copy beside the file.
 */
#include "app/services/agents/CustomAgentStore.h"
#include "app/base/FeatureUsage.h"
#include "tests/app/services/agents/SignalWait.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::readFile;
using kavrit::test::writeFile;

namespace {

// A fresh id on every call keeps two specs with the same name distinct.
AgentSpec spec(const char *name)
{
    return AgentSpec{QUuid::createUuid(), QString::fromUtf8(name), QStringLiteral("run"), QStringLiteral("cpu"),
                     QStringLiteral("8E8EF0")};
}

QStringList keptAside(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("agents.json.corrupt-*")}, QDir::Files);
}

class CustomAgentStoreTest : public kavrit::test::TempHomeTest {
protected:
    QString file() const { return env.path(QStringLiteral("data/agents.json")); }
};

} // namespace

TEST_F(CustomAgentStoreTest, AddsRemovesAndPersistsInOrder)
{
    CustomAgentStore store(file());
    EXPECT_TRUE(store.specs().empty());
    const qint64 used = featureUseCount(QStringLiteral("custom_agent_add"));
    const AgentSpec a = spec("same");
    const AgentSpec b = spec("same");
    store.add(a);
    store.add(b);
    // Compared with the count taken before, so uses counted earlier do not matter.
    EXPECT_EQ(featureUseCount(QStringLiteral("custom_agent_add")), used + 2);
    const QJsonArray saved = QJsonDocument::fromJson(readFile(file())).array();
    ASSERT_EQ(saved.size(), 2);
    // The spec sets no patterns, yet both keys are written as arrays; an entry without one of them
    // would not load again, as the next test shows.
    EXPECT_TRUE(saved[0].toObject().value("busyPatterns").isArray());
    EXPECT_TRUE(saved[0].toObject().value("waitingPatterns").isArray());

    // An id that is not in the list changes nothing: both specs are still there, in order, when
    // the file is read again.
    store.remove(QUuid::createUuid());
    CustomAgentStore reread(file());
    EXPECT_EQ(reread.specs(), (std::vector<AgentSpec>{a, b}));
    reread.remove(a.id);
    EXPECT_EQ(CustomAgentStore(file()).specs(), std::vector<AgentSpec>{b});
}

TEST_F(CustomAgentStoreTest, MalformedFileIsKeptAsideAndGoodEntriesLoad)
{
    const AgentSpec good = spec("good");
    const QJsonObject goodJson = toJson(good);
    QJsonObject missing = toJson(spec("no patterns"));
    missing.remove("waitingPatterns");
    missing.remove("waitingPatterns");
    // Three entries, one of them good: the second lacks a pattern list and 42 is not an object, so
    // only the first loads.
    const QByteArray content = QJsonDocument(QJsonArray{goodJson, missing, 42}).toJson();
    ASSERT_TRUE(writeFile(file(), content));

    CustomAgentStore store(file());
    EXPECT_EQ(store.specs(), std::vector<AgentSpec>{good});
    EXPECT_FALSE(store.fileIssue().isEmpty());
    const QStringList copies = keptAside(QFileInfo(file()).absolutePath());
    ASSERT_EQ(copies.size(), 1);
    store.add(spec("new"));
    // The add rewrites agents.json, but the copy still holds the original three entries byte for
    // byte.
    EXPECT_EQ(readFile(QFileInfo(file()).absolutePath() + u'/' + copies.first()), content);
    EXPECT_EQ(CustomAgentStore(file()).specs().size(), 2u);
}

TEST_F(CustomAgentStoreTest, UnreadableFileIsMovedAsideBeforeTheNextAdd)
{
    ASSERT_TRUE(writeFile(file(), "{not json"));
    CustomAgentStore store(file());
    EXPECT_TRUE(store.specs().empty());
    // The copy exists as soon as the store is built, before any add can overwrite the file.
    const QStringList copies = keptAside(QFileInfo(file()).absolutePath());
    ASSERT_EQ(copies.size(), 1);
    store.add(spec("first"));
    EXPECT_EQ(readFile(QFileInfo(file()).absolutePath() + u'/' + copies.first()), "{not json");
    EXPECT_EQ(CustomAgentStore(file()).specs().size(), 1u);
}
