#include "app/services/settings/PaneTitleService.h"
#include "tests/app/services/settings/FakeOpenRouter.h"
#include "tests/support/StoreFixture.h"

#include <QNetworkAccessManager>

using namespace kavrit;
using namespace kavrit::test;

namespace {

struct FixedKey : VaultKeyStore {
    std::optional<QByteArray> key(bool) override { return QByteArray(32, 'k'); }
};

// A store whose sessions reach the AI assistance, with a key saved and assistance on.
class StoreWiringTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        titles.setAssistanceEnabled(true);
        titles.saveAPIKey("sk-or-v1-testkey");
        AppStore::Services services = ownServices.forStore();
        services.paneTitles = &titles;
        store = makeStore(false, services);
        project = store->addProject(projectFolder("proj"));
    }
    void TearDown() override
    {
        store.reset();
        StoreTest::TearDown();
    }

    FakeOpenRouter server;
    FixedKey keys;
    SecretVault vault{env.path("vault"), keys};
    QNetworkAccessManager network;
    PaneTitleService titles{vault, network, server.base()};
    std::unique_ptr<AppStore> store;
    Project project;
};

} // namespace

TEST_F(StoreWiringTest, ASessionGetsItsAITitleAndAFailedOneItsSummary)
{
    server.chatReply("Run the test suite");
    SessionController *s = store->startSession(SessionKind::shell, project, QStringLiteral("sleep 30"), {});
    ASSERT_TRUE(s);
    s->requestAITitle(QStringLiteral("npm test"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s->aiTitle() == QStringLiteral("Run the test suite"); }));

    // A child that fails: its last lines go out with the secret masked, the sentence comes back.
    titles.setFeature(ai::Feature::errorSummaries, true);
    server.chatReply("The build failed on a missing token; set it and retry.");
    SessionController *failing = store->startSession(
        SessionKind::shell, project, QStringLiteral("echo GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123; exit 3"), {});
    ASSERT_TRUE(failing);
    ASSERT_TRUE(waitUntil([&] { return failing->errorSummary().has_value(); }));
    EXPECT_EQ(*failing->errorSummary(), QStringLiteral("The build failed on a missing token; set it and retry."));
    const QString sent = server.requests.back().json().value("messages").toArray()[1].toObject().value("content").toString();
    EXPECT_TRUE(sent.contains("GITHUB_TOKEN=[secret]")) << sent.toStdString();
    EXPECT_FALSE(sent.contains("ghp_abcdefghij"));
}
