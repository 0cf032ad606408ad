/*
 * Checks how a request's query string is turned into the run or project it is meant for, and what
 * the texts handed to agents contain. Both sides must agree: the prompt writes the run's id under
 * the key s, in the same text form the query parser reads back. The token appears in those texts
 * by the name of its environment variable.
 */
#include "core/browser/BrowserAgent.h"

#include <gtest/gtest.h>

using namespace kavrit;
using Target = BrowserAgent::Target;

TEST(BrowserAgentTest, TargetsComeFromTheQueryRunBeforeProject)
{
    const QUuid run = QUuid::createUuid();
    const QUuid project = QUuid::createUuid();
    const QString r = BrowserAgent::uuidText(run);
    const QString p = BrowserAgent::uuidText(project);
    struct Case {
        QString query;
        std::optional<Target> expected;
    };
    // A valid s beats p, while a malformed s is passed over and p still counts. Ids are accepted
    // in either case and percent-encoded, but not in braces.
    const Case cases[] = {
        {QStringLiteral("p=") + p, Target{Target::Kind::project, project}},
        {QStringLiteral("p=") + p.toLower(), Target{Target::Kind::project, project}},
        {QStringLiteral("p=") + p + QStringLiteral("&s=") + r, Target{Target::Kind::revozev, run}},
        {QStringLiteral("s=nope&p=") + p, Target{Target::Kind::project, project}},
        {QStringLiteral("pp=") + p, std::nullopt},                      // a longer key is another key
        {QStringLiteral("p=not-a-uuid"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("p=") + QString(p).replace(QStringLiteral("-"), QStringLiteral("%2D")), Target{Target::Kind::project, project}},
        {QStringLiteral("p={") + p + QStringLiteral("}"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserAgent::target(c.query), c.expected) << c.query.toStdString();
    // An invalid percent sequence returns the raw text instead of nothing, and a plus sign is not
    // turned into a space.
    EXPECT_EQ(BrowserAgent::queryValue(QStringLiteral("a"), QStringLiteral("a=%zz+1")), u"%zz+1");
}

TEST(BrowserAgentTest, TextsNameTheTokenVariableNeverATokenValue)
{
    const QString help = BrowserAgent::helpDoc(QStringLiteral("http://127.0.0.1:50123"));
    EXPECT_TRUE(help.contains(u"curl -s \"http://127.0.0.1:50123/status?p=$P\" -H \"$T\""));
    EXPECT_TRUE(help.contains(u"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN"));
    // The template's placeholders must be filled or gone, or an agent would copy them literally
    // into its commands.
    EXPECT_FALSE(help.contains(u"{base}") || help.contains(u"{token}"));
    const QUuid run = QUuid::createUuid();
    const QString prompt = BrowserAgent::workerPrompt(QStringLiteral("http://127.0.0.1:1"), run);
    EXPECT_TRUE(prompt.startsWith(u'\n'));
    EXPECT_TRUE(prompt.contains(QStringLiteral("s=") + BrowserAgent::uuidText(run)));
    EXPECT_TRUE(prompt.contains(u"\"X-Kavrit-Token: $KAVRIT_BROWSER_TOKEN\""));
}
