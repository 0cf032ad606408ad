/*
 * Checks the value types behind projects and sessions: how a project picks its colour, how it goes
 * to JSON and back, and how the enumerations map to their stored names. Decoding yields an
 * optional that is empty when a required field is missing or has the wrong type. Equality and
 * hashing are tested together, since the types serve as set members.
 */
#include "core/shell/SessionModels.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

// Has the same fields as the JSON text in the round-trip test, so the decoded project can be
// compared with it directly. No custom colour is set; tests add one to their own copy.
Project sampleProject()
{
    Project p;
    p.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    p.name = QStringLiteral("kavrit");
    p.path = QStringLiteral("/home/me/src/kavrit");
    p.colorIndex = 3;
    return p;
}

} // namespace

TEST(Project, ColourFromCustomHexElsePaletteModuloTen)
{
    const auto &palette = Project::palette();
    Project p = sampleProject();
    for (qint64 i = 0; i < 10; ++i) {
        p.colorIndex = i;
        EXPECT_EQ(p.rgb(), palette[size_t(i)]) << i;
    }
    p.colorIndex = 10;
    EXPECT_EQ(p.rgb(), palette[0]);
    p.colorIndex = 13;
    EXPECT_EQ(p.rgb(), palette[3]);
    p.colorIndex = 20;
    EXPECT_EQ(p.rgb(), palette[0]);
    // In C++ -1 % 10 is -1, so a plain remainder would index outside the palette; the result has
    // to wrap to 9.
    p.colorIndex = -1;  // only from a hand-edited file; still a palette colour
    EXPECT_EQ(p.rgb(), palette[9]);

    p.colorIndex = 2;
    p.customColorHex = QStringLiteral("#ff8800");
    // The leading `#` and lower case are accepted; 0x88 is 136, hence 136/255 for green.
    EXPECT_EQ(p.rgb(), (Rgb{1.0, 136.0 / 255.0, 0.0}));
    // Wrong length, no text or a non-hex letter falls back to the palette colour at index 2, not
    // to black.
    for (const char *bad : {"fff", "", "ff88z0", "ff88001"}) {
        p.customColorHex = QString::fromLatin1(bad);
        EXPECT_EQ(p.rgb(), palette[2]) << bad;
    }
}

TEST(Project, JsonRoundTripLeavesOutAbsentCustomColour)
{
    const QByteArray text = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"kavrit",)"
                            R"("path":"/home/me/src/kavrit","colorIndex":3})";
    const auto decoded = projectFromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sampleProject());
    EXPECT_FALSE(decoded->customColorHex.has_value());
    EXPECT_EQ(decoded->rgb(), Project::palette()[3]);

    const QJsonObject encoded = toJson(*decoded);
    // An absent colour is left out of the object, not written as null.
    EXPECT_FALSE(encoded.contains(QStringLiteral("customColorHex")));
    // Written in upper case without braces, whereas QUuid's default text is lower case with
    // braces.
    EXPECT_EQ(encoded.value(QStringLiteral("id")).toString(),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(projectFromJson(encoded), decoded);

    Project custom = sampleProject();
    custom.customColorHex = QStringLiteral("FF8800");
    const QJsonObject withHex = toJson(custom);
    EXPECT_EQ(withHex.value(QStringLiteral("customColorHex")).toString(), QStringLiteral("FF8800"));
    EXPECT_EQ(projectFromJson(withHex), custom);
}

TEST(Project, DecodingNeedsTheFourKeys)
{
    const QJsonObject good = toJson(sampleProject());
    for (const char *key : {"id", "name", "path", "colorIndex"}) {
        // Each round starts from a fresh copy, so exactly one key is missing at a time.
        QJsonObject missing = good;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(projectFromJson(missing)) << key;
    }
    QJsonObject badId = good;
    badId[QStringLiteral("id")] = QStringLiteral("not-a-uuid");
    EXPECT_FALSE(projectFromJson(badId));
    QJsonObject badIndex = good;
    badIndex[QStringLiteral("colorIndex")] = QStringLiteral("3");
    EXPECT_FALSE(projectFromJson(badIndex));
    QJsonObject fraction = good;
    // A fraction is rejected, not cut to 1, just as the string "3" above is not converted.
    fraction[QStringLiteral("colorIndex")] = 1.5;
    EXPECT_FALSE(projectFromJson(fraction));
}

TEST(SessionKind, RawValuesAreExactAndOrdered)
{
    const QStringList raws{"claude", "codex", "gemini", "shell", "service", "custom"};
    // Stops the test on a length mismatch, because the loop indexes `raws` by positions in
    // `all()`.
    ASSERT_EQ(SessionKinds::all().size(), size_t(raws.size()));
    for (size_t i = 0; i < SessionKinds::all().size(); ++i) {
        EXPECT_EQ(SessionKinds::toRaw(SessionKinds::all()[i]), raws[qsizetype(i)]);
        EXPECT_EQ(SessionKinds::fromRaw(raws[qsizetype(i)]), SessionKinds::all()[i]);
    }
    EXPECT_FALSE(SessionKinds::fromRaw(QStringLiteral("Claude")));
    EXPECT_FALSE(SessionKinds::fromRaw(QString()));
}

TEST(SessionStatus, EqualityComparesTheFailedCode)
{
    EXPECT_NE(SessionStatus::failed(1), SessionStatus::failed(2));
    EXPECT_EQ(SessionStatus::failed(1), SessionStatus::failed(1));
    // The state counts as well as the code: failing with code 0 is not the same as being done.
    EXPECT_NE(SessionStatus::done(), SessionStatus::failed(0));
    EXPECT_EQ(SessionStatus::ready(), SessionStatus{});
    EXPECT_NE(SessionStatus::idle(), SessionStatus::waiting());
}

TEST(RepoCategory, RawValuesAreExactAndOrdered)
{
    const QStringList raws{"trending", "agents", "mcp", "llm", "skills", "devtools"};
    for (size_t i = 0; i < RepoCategories::all().size(); ++i) {
        EXPECT_EQ(RepoCategories::toRaw(RepoCategories::all()[i]), raws[qsizetype(i)]);
        EXPECT_EQ(RepoCategories::fromRaw(raws[qsizetype(i)]), RepoCategories::all()[i]);
    }
    EXPECT_FALSE(RepoCategories::fromRaw(QStringLiteral("MCP")));
}

TEST(SessionModels, UsableAsHashKeys)
{
    // Two equal projects collapse into one entry, which needs equal hashes for equal values; the
    // custom one below makes the size 2.
    QSet<Project> projects{sampleProject(), sampleProject()};
    Project custom = sampleProject();
    custom.customColorHex = QString();  // present but empty differs from absent
    projects.insert(custom);
    EXPECT_EQ(projects.size(), 2);

    QSet<SessionKind> kinds(SessionKinds::all().begin(), SessionKinds::all().end());
    // A size of 6 also shows that `all()` lists no kind twice.
    EXPECT_EQ(kinds.size(), 6);
    QSet<RepoCategory> categories(RepoCategories::all().begin(), RepoCategories::all().end());
    EXPECT_EQ(categories.size(), 6);
}
