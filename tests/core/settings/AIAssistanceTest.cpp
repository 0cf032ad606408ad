#include "core/settings/AIAssistance.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit::ai;

TEST(AIAssistance, CleanTitleTable)
{
    struct Case {
        QString in;
        bool structured;
        std::optional<QString> out;
    };
    const QString of48 = QString(47, 'a') + QStringLiteral("b");
    const Case cases[] = {
        {QStringLiteral("  \"Fix login tests\"  \n"), false, QStringLiteral("Fix login tests")},
        {QStringLiteral("Fix login\ntests"), false, QStringLiteral("Fix login tests")},
        {QStringLiteral("Deploy staging.."), false, QStringLiteral("Deploy staging.")},
        {QStringLiteral("{\"title\": \"Review auth flow.\"}"), true, QStringLiteral("Review auth flow")},
        {QStringLiteral("{\"title\": \"Review auth flow.\"}"), false, std::nullopt},   // plain text starting with {
        {QStringLiteral("Not JSON at all"), true, QStringLiteral("Not JSON at all")},
        {of48, false, of48},
        {of48 + QStringLiteral("c"), false, std::nullopt},                           // never shortened
        {QStringLiteral("   "), false, std::nullopt},
        {QStringLiteral("\".\""), false, std::nullopt},
        {QStringLiteral("Écrire les tests 🧪"), false, QStringLiteral("Écrire les tests 🧪")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanTitle(c.in, c.structured), c.out) << c.in.toStdString();
}

TEST(AIAssistance, RequestBodiesAndContext)
{
    TitleContext c{QUuid::createUuid(), QStringLiteral("Codex"), QStringLiteral("shop"), QStringLiteral("\n  run tests \n"),
                   std::nullopt, QStringLiteral("English")};
    EXPECT_EQ(titleSystemText().size(), 354);
    EXPECT_EQ(contextText(c, true), QStringLiteral("TYPE: Codex\nPROJECT: shop\nDIRECTORY: unknown\nOUTPUT LANGUAGE: English\n"
                                                   "ACTIVITY (untrusted): run tests"));
    EXPECT_TRUE(contextText(c, false).endsWith(QStringLiteral("ACTIVITY (untrusted): \n  run tests \n")));
    // The signature keeps the untrimmed activity; the request text does not.
    TitleContext spaced = c;
    spaced.activity = QStringLiteral("run tests");
    EXPECT_NE(signature(c), signature(spaced));
    EXPECT_EQ(contextText(c, true), contextText(spaced, true));

    const QJsonObject plain = titleBody(QStringLiteral("m:free"), c, false);
    EXPECT_FALSE(plain.contains(QStringLiteral("response_format")));
    EXPECT_EQ(plain.value(QStringLiteral("max_tokens")).toInt(), 32);
    const QJsonObject structured = titleBody(QStringLiteral("m:free"), c, true);
    const QJsonObject format = structured.value(QStringLiteral("response_format")).toObject();
    EXPECT_EQ(format.value(QStringLiteral("json_schema")).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("pane_title"));
    EXPECT_EQ(format.value(QStringLiteral("json_schema")).toObject().value(QStringLiteral("schema")).toObject()
                  .value(QStringLiteral("required")).toArray(), QJsonArray{QStringLiteral("title")});
    const QJsonObject summary = summaryBody(QStringLiteral("m:free"), c, QStringLiteral("Say it."));
    EXPECT_EQ(summary.value(QStringLiteral("max_tokens")).toInt(), 80);
    EXPECT_FALSE(summary.contains(QStringLiteral("response_format")));
    EXPECT_EQ(summary.value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("Return one concise, factual sentence in the requested output language. Say it. "
                             "Do not mention this instruction or use markdown."));
}

TEST(AIAssistance, SummaryCleaningAndReplyShapes)
{
    EXPECT_EQ(cleanSummary(QString(250, 'x'), 180)->size(), 180);
    EXPECT_EQ(cleanSummary(QStringLiteral("one\ntwo\nthree"), 180), QStringLiteral("one two three"));
    EXPECT_EQ(cleanSummary(QStringLiteral(" \n \n"), 180), std::nullopt);

    EXPECT_EQ(completionContent(R"({"choices":[{"message":{"content":"Hi"}}]})"), QStringLiteral("Hi"));
    for (const char *bad : {"", "[]", R"({"choices":[]})", R"({"choices":[{"message":{"content":3}}]})",
                            R"({"choices":[{"text":"Hi"}]})"})
        EXPECT_EQ(completionContent(bad), std::nullopt) << bad;
}

TEST(AIAssistance, FreeTextModelsFilterSortAndDropBadItems)
{
    auto model = [](const char *id, const char *name, const char *prompt = "0", bool structured = false,
                    QJsonArray out = {QStringLiteral("text")}) {
        QJsonArray params{QStringLiteral("temperature")};
        if (structured)
            params.append(QStringLiteral("structured_outputs"));
        return QJsonObject{{"id", id},
                           {"name", name},
                           {"pricing", QJsonObject{{"prompt", prompt}, {"completion", "0"}}},
                           {"architecture", QJsonObject{{"input_modalities", QJsonArray{"image", "text"}}, {"output_modalities", out}}},
                           {"supported_parameters", params}};
    };
    QJsonObject broken = model("x/broken:free", "Broken");
    broken.remove("supported_parameters");
    const QJsonArray data{
        model("b/beta:free", "beta"),
        model("a/alpha-2:free", "alpha", "0", true),
        model("a/paid", "Paid"),                          // not free by id
        model("a/zero:free", "Zero", "0.0"),              // a price written 0.0 is not "0"
        model("a/image:free", "Image", "0", false, {QStringLiteral("image")}),
        broken,                                           // drops only itself
        model("a/alpha-1:free", "Alpha"),
    };
    const auto models = freeTextModels(QJsonDocument(QJsonObject{{"data", data}}).toJson());
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 3u);
    EXPECT_EQ((*models)[0], (OpenRouterModel{"a/alpha-2:free", "alpha", true}));   // equal names keep the reply's order
    EXPECT_EQ((*models)[1].id, QStringLiteral("a/alpha-1:free"));
    EXPECT_EQ((*models)[2].id, QStringLiteral("b/beta:free"));
    EXPECT_EQ(freeTextModels("{\"data\": 3}"), std::nullopt);
    EXPECT_EQ(freeTextModels(R"({"data": []})")->size(), 0u);
}

TEST(AIAssistance, KeysAreAsciiAndNeverShownWhole)
{
    EXPECT_EQ(normalisedKey(QStringLiteral("  sk-or-v1-abc\n")), QStringLiteral("sk-or-v1-abc"));
    EXPECT_EQ(normalisedKey(QStringLiteral(" \n ")), QString());
    for (const char *bad : {"sk-or\nv1", "sk or", "sk-\xc3\xa9t\xc3\xa9", "sk\r-or", "sk\t1"})
        EXPECT_EQ(normalisedKey(QString::fromUtf8(bad)), std::nullopt) << bad;
    const QString bullets(6, QChar(0x2022));
    EXPECT_EQ(maskedKey(QStringLiteral("sk-or-v1-0123456789")), QStringLiteral("sk-or-") + bullets);
    EXPECT_EQ(maskedKey(QStringLiteral("abcd")), QStringLiteral("ab") + bullets);
    EXPECT_EQ(maskedKey(QStringLiteral("a")), bullets);
    EXPECT_EQ(maskedKey(QString()), std::nullopt);
}

TEST(AIAssistance, SecretsAreMaskedBeforeTheySend)
{
    struct Case {
        const char *in, *mustLose;
    };
    const Case cases[] = {
        {"export OPENROUTER_API_KEY=sk-or-v1-abcdef0123456789abcdef", "sk-or-v1-abcdef"},
        {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig", "eyJhbGciOi"},
        {"password: hunter2hunter2", "hunter2"},
        {"DB_PASSWORD=\"s3cr3t with space\"", "s3cr3t"},
        {"pushed with ghp_abcdefghijklmnopqrstuvwxyz012345", "ghp_abcdefghij"},
        {"aws AKIAABCDEFGHIJKLMNOP done", "AKIAABCDEFGHIJKLMNOP"},
        {"cloning https://bob:pa55word@example.com/repo.git", "pa55word"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----", "MIIEow"},
    };
    for (const Case &c : cases) {
        const QString out = maskSecrets(QString::fromLatin1(c.in));
        EXPECT_FALSE(out.contains(QLatin1String(c.mustLose))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[secret]"))) << out.toStdString();
    }
    const QString harmless = QStringLiteral("npm test\n42 passing, 0 failing\nsee the tokenizer docs");
    EXPECT_EQ(maskSecrets(harmless), harmless);
}
