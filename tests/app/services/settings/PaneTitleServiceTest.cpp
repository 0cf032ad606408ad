/*
 * Runs the service against a local fake API, with a vault in a temporary folder and a clock the
 * tests move by hand. A test sets the fake's reply, schedules work and calls settle(), which lets
 * events through until no request is pending. The fake's request list grows through a whole test,
 * so an unchanged count means that nothing was sent. The fixture's members depend on their order:
 * the server, vault, network and clock are built before the service that uses them.
 */
#include "app/services/settings/PaneTitleService.h"
#include "tests/app/services/settings/FakeOpenRouter.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// The same 32-byte key on each call, so the vault works without a Secret Service.
struct FixedKey : VaultKeyStore {
    std::optional<QByteArray> key(bool) override { return QByteArray(32, 'k'); }
};

class PaneTitleServiceTest : public TempHomeTest {
protected:
    // Each test starts with assistance on, which is not the default, and with a key stored. The
    // blanks around the key are there to be trimmed.
    PaneTitleServiceTest()
    {
        QSettings().clear();
        QSettings().setValue("ai.assistance.enabled", true);
        service.saveAPIKey("  sk-or-v1-testkey\n");
    }

    // Only the activity varies, so two contexts with the same text are the same context to the
    // service.
    ai::TitleContext context(const QString &activity)
    {
        return {pane, "Claude Code", "shop", activity, std::nullopt, "English"};
    }
    // Lets the service's replies in, then says how many requests the fake has seen.
    qsizetype settle()
    {
        waitUntil([&] { return service.pendingRequests() == 0; });
        return server.requests.size();
    }

    FakeOpenRouter server;
    FixedKey keys;
    SecretVault vault{env.path("vault"), keys};
    QNetworkAccessManager network;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // The lambda reads the member at each call, so changing now moves the service's clock at once.
    PaneTitleService service{vault, network, server.base(), [this] { return now; }};
    QUuid pane = QUuid::createUuid();
};

} // namespace

TEST_F(PaneTitleServiceTest, DefaultsSwitchesAndTheKey)
{
    // This drops the switch the constructor set; the key lives in the vault and stays.
    QSettings().clear();
    EXPECT_FALSE(service.isAssistanceEnabled());
    for (ai::Feature f : ai::allFeatures)
        EXPECT_EQ(service.isFeatureEnabled(f), f == ai::Feature::paneTitles);
    EXPECT_EQ(service.selectedModel(), QStringLiteral("google/gemma-4-26b-a4b-it:free"));
    QSettings().setValue("ai.assistance.feature.errorSummaries", "yes");   // wrong type: default
    EXPECT_FALSE(service.isFeatureEnabled(ai::Feature::errorSummaries));
    // A switch read back from the settings file is text: it counts as the Boolean it names.
    QSettings().setValue("ai.assistance.feature.errorSummaries", "true");
    QSettings().setValue("ai.assistance.enabled", "true");
    EXPECT_TRUE(service.isFeatureEnabled(ai::Feature::errorSummaries));
    EXPECT_TRUE(service.isAssistanceEnabled());
    QSettings().setValue("ai.assistance.feature.paneTitles", "false");
    EXPECT_FALSE(service.isFeatureEnabled(ai::Feature::paneTitles));

    // Saved trimmed, shown masked; a key with a control or non-ASCII character is refused
    // and the stored one stays.
    EXPECT_EQ(service.maskedAPIKey(), QStringLiteral("sk-or-") + QString(6, QChar(0x2022)));
    // The line break is inside the key, where trimming does not reach it.
    EXPECT_EQ(service.saveAPIKey("sk-or\nv1"), PaneTitleService::KeyResult::invalid);
    EXPECT_EQ(service.saveAPIKey("sk-or-v1-caf\u00e9"), PaneTitleService::KeyResult::invalid);
    EXPECT_EQ(vault.read(ai::vaultAccount), QByteArray("sk-or-v1-testkey"));
    // Nothing is left after trimming, and saving nothing removes the stored key.
    EXPECT_EQ(service.saveAPIKey(" \n "), PaneTitleService::KeyResult::removed);
    EXPECT_FALSE(service.hasAPIKey());
    // Bytes that are no key still count as stored, without a masked form.
    vault.write({}, ai::vaultAccount);
    // Presence is what counts: an empty secret was written, so there is a key, but no text to
    // mask.
    EXPECT_TRUE(service.hasAPIKey());
    EXPECT_EQ(service.maskedAPIKey(), std::nullopt);
}

TEST_F(PaneTitleServiceTest, TitlesAreThrottledDeduplicatedAndAnnounced)
{
    // The model's quotes and final full stop are there to be stripped; the title announced below
    // has neither.
    server.chatReply("\"Fix the login tests.\"");
    QSignalSpy titles(&service, &PaneTitleService::paneTitleGenerated);

    service.scheduleTitle(context("Fixing login"));
    ASSERT_EQ(settle(), 1);
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 1; }));
    EXPECT_EQ(titles[0][0].toUuid(), pane);
    EXPECT_EQ(titles[0][1].toString(), QStringLiteral("Fix the login tests"));
    const auto &r = server.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/v1/chat/completions");
    EXPECT_EQ(r.headers.value("authorization"), "Bearer sk-or-v1-testkey");
    EXPECT_EQ(r.headers.value("x-title"), "Kavrit");
    EXPECT_FALSE(r.json().contains("response_format"));   // no model list yet

    // Same context, however late: nothing. A new one within 45 s: nothing, and it is
    // accepted once 45 s have passed.
    now = now.addSecs(600);
    service.scheduleTitle(context("Fixing login"));
    EXPECT_EQ(settle(), 1);
    // More than 45 s have passed since the first request, so this new context goes out. The same
    // text 10 s later is a repeat, and the total rises by one, to 2.
    service.scheduleTitle(context("Deploying"));
    now = now.addSecs(10);
    service.scheduleTitle(context("Deploying"));
    EXPECT_EQ(settle(), 2);
    now = now.addSecs(10);
    // 20 s after the last request this is too early. It must not be remembered as the last context
    // either, or the same text 45 s later would be dropped as a repeat instead of making the third
    // request.
    service.scheduleTitle(context("Deploying again"));
    EXPECT_EQ(settle(), 2);
    now = now.addSecs(45);
    service.scheduleTitle(context("Deploying again"));
    EXPECT_EQ(settle(), 3);

    // Forgetting lets the same context through at once.
    service.forget(pane);
    // The clock has not moved and the text is the same, so forget() has to clear both the waiting
    // time and the last context.
    service.scheduleTitle(context("Deploying again"));
    EXPECT_EQ(settle(), 4);

    // Off, or no key: no request.
    service.forget(pane);
    // The pane was just forgotten, so neither the waiting time nor a repeat can explain the
    // silence: the first call is stopped by the switch, the second by the missing key.
    service.setAssistanceEnabled(false);
    service.scheduleTitle(context("Anything"));
    service.setAssistanceEnabled(true);
    service.removeAPIKey();
    service.scheduleTitle(context("Anything"));
    EXPECT_EQ(settle(), 4);
}

TEST_F(PaneTitleServiceTest, StructuredModelsGetASchemaAndBadRepliesGiveNoTitle)
{
    // The id is that of the default model, so the service finds structured_outputs listed for the
    // model it is about to use.
    const QJsonObject model{{"id", "google/gemma-4-26b-a4b-it:free"},
                            {"name", "Gemma"},
                            {"pricing", QJsonObject{{"prompt", "0"}, {"completion", "0"}}},
                            {"architecture", QJsonObject{{"input_modalities", QJsonArray{"text"}}, {"output_modalities", QJsonArray{"text"}}}},
                            {"supported_parameters", QJsonArray{"structured_outputs"}}};
    server.reply("/api/v1/models", {200, QJsonDocument(QJsonObject{{"data", QJsonArray{model}}}).toJson()});
    service.refreshModels();
    ASSERT_TRUE(waitUntil([&] { return !service.isRefreshingModels(); }));
    ASSERT_EQ(service.models().size(), 1u);

    QSignalSpy titles(&service, &PaneTitleService::paneTitleGenerated);
    // With a schema the content is itself JSON, and the title is taken from its field; the final
    // full stop still goes.
    server.chatReply(R"({"title":"Review auth flow."})");
    service.scheduleTitle(context("auth"));
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 1; }));
    EXPECT_EQ(titles[0][1].toString(), QStringLiteral("Review auth flow"));
    EXPECT_EQ(server.requests.back().json().value("response_format").toObject().value("type").toString(), "json_schema");

    // A refused key, a title too long: silence.
    for (const auto &[status, content] : {std::pair{401, QStringLiteral("Fine title")}, std::pair{200, QString(49, 'a')}}) {
        server.chatReply(content, status);
        // Without this the unchanged context would be dropped before any request, and the silence
        // would say nothing about the reply.
        service.forget(pane);
        service.scheduleTitle(context("auth"));
        settle();
    }
    // Gives a title that is still queued the chance to arrive before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(titles.size(), 1);
}

TEST_F(PaneTitleServiceTest, ModelRefreshRunsOnceAtATimeAndAFailureKeepsTheList)
{
    const QJsonObject free{{"id", "a/one:free"},
                           {"name", "One"},
                           {"pricing", QJsonObject{{"prompt", "0"}, {"completion", "0"}}},
                           {"architecture", QJsonObject{{"input_modalities", QJsonArray{"text"}}, {"output_modalities", QJsonArray{"text"}}}},
                           {"supported_parameters", QJsonArray{}}};
    server.reply("/api/v1/models", {200, QJsonDocument(QJsonObject{{"data", QJsonArray{free}}}).toJson()});
    service.refreshModels();
    // This call falls while the first is still running and must join it or do nothing; the count
    // of one below shows that no second request went out.
    service.refreshModels();
    EXPECT_TRUE(service.isRefreshingModels());
    ASSERT_TRUE(waitUntil([&] { return !service.isRefreshingModels(); }));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_FALSE(server.requests[0].headers.contains("authorization"));   // the list needs no key
    ASSERT_EQ(service.models().size(), 1u);

    // A refused key, a rate limit and a server error are each treated the same way: the refresh
    // ends, and the one model loaded before stays.
    for (int status : {401, 429, 500}) {
        server.reply("/api/v1/models", {status, "{}"});
        service.refreshModels();
        ASSERT_TRUE(waitUntil([&] { return !service.isRefreshingModels(); }));
        EXPECT_EQ(service.models().size(), 1u) << status;
    }
}

TEST_F(PaneTitleServiceTest, SummariesMaskSecretsAreCutAndFollowTheirSwitch)
{
    QStringList sentences;
    // The sentence comes through a callback, not a signal, and only if there is one, so the size
    // of sentences tells how many summaries succeeded.
    auto ask = [&](const QString &activity) {
        service.summarize(ai::Feature::errorSummaries, {pane, "Codex", "shop", activity, std::nullopt, "English"},
                          "Explain the concrete failure and the most useful next step in one short sentence.", 180,
                          [&](const QString &s) { sentences.append(s); });
    };
    // Longer than the limit of 180 that ask() passes, so a summary has to be cut.
    server.chatReply(QString(250, 'x'));
    ask("boom");
    EXPECT_EQ(settle(), 0);   // errorSummaries is off by default

    service.setFeature(ai::Feature::errorSummaries, true);
    // The leading line breaks show that the text is sent as it came, apart from the key, which
    // must be masked before it leaves.
    ask("\n\nexport API_KEY=sk-or-v1-abcdef0123456789abcdef\nnpm ERR! failed");
    ask("second");
    // Both requests are for the same pane at the same moment: the 45 s wait for titles does not
    // apply to summaries.
    ASSERT_EQ(settle(), 2);   // two at once: two requests
    ASSERT_TRUE(waitUntil([&] { return sentences.size() == 2; }));
    EXPECT_EQ(sentences[0].size(), 180);
    // The activity travels in the second message of the chat.
    const QString sent = server.requests[0].json().value("messages").toArray()[1].toObject().value("content").toString();
    EXPECT_FALSE(sent.contains("sk-or-v1-abcdef"));
    EXPECT_TRUE(sent.contains("ACTIVITY (untrusted): \n\nexport API_KEY="));   // sent untrimmed
    EXPECT_EQ(server.requests[0].json().value("max_tokens").toInt(), 80);

    // A reply of blanks is no sentence: the request is made, but the callback is not called and
    // the count stays at 2.
    server.chatReply(" \n ");
    ask("blank");
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(sentences.size(), 2);
}
