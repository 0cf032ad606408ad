/*
 * Checks how plans are named, recorded and edited as Markdown checklists. The file name is built
 * from title and id, and the record goes to JSON and back with every key required. The checklist
 * calls take the whole text and return the whole text, addressing an item by its zero-based line
 * among all lines, not among items. An edit that does not apply hands the text back unchanged, and
 * line endings are kept through edits.
 */
#include "core/workspace/PlanRecord.h"
#include "core/workspace/PlanTodos.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kavrit;

TEST(PlanArchive, FileName)
{
    const QString uuid = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    struct Case {
        QString title;
        QString id;
        QString expected;
    };
    // The name is a lower-case slug, a hyphen and the first eight characters of the id without its
    // hyphens. Runs of other characters become one hyphen, accents are dropped from Latin letters,
    // and Cyrillic and Japanese letters stay. A slug with nothing left becomes "plan".
    const Case cases[] = {
        {"Add OAuth login!", uuid, "add-oauth-login-6f9619ff.plan.md"},
        {"", uuid, "plan-6f9619ff.plan.md"},
        {"?!... ---", uuid, "plan-6f9619ff.plan.md"},
        {"Fix: the -- parser", uuid, "fix-the-parser-6f9619ff.plan.md"},
        {QString::fromUtf8("Ünïcode Résumé"), uuid, "unicode-resume-6f9619ff.plan.md"},
        {QString::fromUtf8("Привет мир 日本"), uuid, QString::fromUtf8("привет-мир-日本-6f9619ff.plan.md")},
        {"  leading", "a-b-c", "leading-abc.plan.md"},
        // 48 characters, cut after the trailing hyphens were removed, so it may end in one.
        {QString(47, u'a') + " bcd", uuid, QString(47, u'a') + "--6f9619ff.plan.md"},
        {QString(60, u'x'), "", QString(48, u'x') + "-.plan.md"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlanArchive::fileName(c.title, c.id), c.expected) << c.title.toStdString();
}

TEST(PlanRecord, JsonAllKeysRequired)
{
    // The 250 milliseconds show that fractions of a second survive; 0.25 is exact in binary, so
    // the round trip can be compared for equality.
    const PlanRecord record{"id-1", "Title", "title-id1.plan.md",
                            QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC), PlanRecord::Outcome::revised,
                            true};
    const QJsonObject json = toJson(record);
    EXPECT_EQ(json.value(u"outcome").toString(), QStringLiteral("revised"));
    // The stored number is in seconds, counted from 978307200 seconds after the Unix epoch, here
    // 721692800.25. A reader that took it for Unix time would be decades off.
    EXPECT_DOUBLE_EQ(json.value(u"createdAt").toDouble(), 1700000000.25 - 978307200);
    EXPECT_EQ(planRecordFromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object()), record);
    for (const char *key : {"id", "title", "fileName", "createdAt", "outcome", "edited"}) {
        QJsonObject partial = json;
        partial.remove(QLatin1String(key));
        EXPECT_FALSE(planRecordFromJson(partial)) << key;
    }
    QJsonObject unknown = json;
    unknown.insert(u"outcome", "shipped");
    // An unknown outcome rejects the record instead of falling back to a default.
    EXPECT_FALSE(planRecordFromJson(unknown));
    EXPECT_EQ(PlanOutcomes::fromRaw("pending"), PlanRecord::Outcome::pending);
}

TEST(PlanTodos, WhichLinesAreItems)
{
    struct Case {
        const char *line;
        bool item;
        bool done;
        const char *text;
    };
    // The marker is -, * or +, or digits followed by . or ). Spaces between marker and box are
    // optional, but a tab there is not accepted, although tabs may indent the line. The box must
    // hold exactly one space, x or X.
    const Case cases[] = {
        {"- [ ] a", true, false, "a"},
        {"* [x] b", true, true, "b"},
        {"+[X] c", true, true, "c"},
        {"1. [ ] d", true, false, "d"},
        {"12) [x] e", true, true, "e"},
        {"-[ ]", true, false, ""},
        {"\t  - [ ]   spaced  \t", true, false, "spaced"},
        {"- [] a", false, false, ""},
        {"a. [ ] b", false, false, ""},
        {"1.2 [ ] c", false, false, ""},
        {"# [ ] h", false, false, ""},
        {"-\t[ ] tab", false, false, ""},
        {"plain text", false, false, ""},
        {"", false, false, ""},
    };
    for (const Case &c : cases) {
        const auto found = PlanTodos::items(QString::fromUtf8(c.line));
        if (!c.item) {
            EXPECT_TRUE(found.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.line;
        EXPECT_EQ(found[0], (PlanTodo{0, QString::fromUtf8(c.text), c.done})) << c.line;
    }
    EXPECT_EQ(PlanTodos::items("# Plan\n\n- [ ] one\ntext\n- [x] two\n"),
              (std::vector<PlanTodo>{{2, "one", false}, {4, "two", true}}));
}

TEST(PlanTodos, ToggleRenameRemove)
{
    EXPECT_EQ(PlanTodos::toggling(0, "- [X] Done"), "- [ ] Done");
    // Ticking writes a lower-case x, so toggling twice does not restore an original X.
    EXPECT_EQ(PlanTodos::toggling(0, PlanTodos::toggling(0, "- [X] Done")), "- [x] Done");
    // Only the box after the marker changes; the [x] inside the item's text is left alone.
    EXPECT_EQ(PlanTodos::toggling(1, "x\n1) [ ] step [x]\ny"), "x\n1) [x] step [x]\ny");

    // A real rename rewrites the line in tidy form: the indent and marker stay, one space goes on
    // each side of the box, and the new text is trimmed.
    EXPECT_EQ(PlanTodos::renaming(0, "  new  ", "  3)[ ] old"), "  3) [ ] new");
    EXPECT_EQ(PlanTodos::renaming(0, "new", "- [X]   old"), "- [x] new");
    // Comparing with the current text comes first, so an unchanged name does not even add the
    // missing space.
    EXPECT_EQ(PlanTodos::renaming(0, "old", "  3)[ ] old"), "  3)[ ] old");
    EXPECT_EQ(PlanTodos::renaming(0, " \n\t", "  3)[ ] old"), "  3)[ ] old");

    EXPECT_EQ(PlanTodos::removing(1, "a\n- [ ] b\nc"), "a\nc");
    EXPECT_EQ(PlanTodos::removing(0, "a\n- [ ] b\nc"), "a\n- [ ] b\nc");   // not an item

    const QString text = "- [ ] a\nb";
    for (int line : {-1, 2, 99}) {
        EXPECT_EQ(PlanTodos::toggling(line, text), text) << line;
        EXPECT_EQ(PlanTodos::renaming(line, "z", text), text) << line;
        EXPECT_EQ(PlanTodos::removing(line, text), text) << line;
    }
    // A carriage return stays part of its line.
    EXPECT_EQ(PlanTodos::toggling(0, "- [ ] a\r\nb"), "- [x] a\r\nb");
}

TEST(PlanTodos, Appending)
{
    // Items on lines 2 and 5: the new one becomes line 6, before what follows.
    EXPECT_EQ(PlanTodos::appending(" new ", "# P\n\n- [ ] a\nx\n\n- [x] b\ntail\n"),
              "# P\n\n- [ ] a\nx\n\n- [x] b\n- [ ] new\ntail\n");
    // With no item to follow, the new one goes to the end after a blank line. Text that already
    // ends in a line break gets one more break, not two.
    EXPECT_EQ(PlanTodos::appending("new", "# P\nsteps"), "# P\nsteps\n\n- [ ] new");
    EXPECT_EQ(PlanTodos::appending("new", "# P\n"), "# P\n\n- [ ] new");
    EXPECT_EQ(PlanTodos::appending("new", ""), "\n- [ ] new");
    EXPECT_EQ(PlanTodos::appending(" \n", "# P"), "# P");
}

TEST(PlanTodos, ConvertingSteps)
{
    const QString withItem = "1. Write tests\n- [ ] done thing";
    // A single existing item turns conversion off for the whole text, so a plan that already has a
    // checklist keeps its ordinary list lines.
    EXPECT_TRUE(PlanTodos::convertibleSteps(withItem).isEmpty());
    EXPECT_EQ(PlanTodos::convertingSteps(withItem), withItem);

    // Markers without text are skipped, trailing spaces are dropped, and a missing or doubled
    // space after the marker becomes one. In the bold step only the first asterisk counts as the
    // marker.
    const QString steps = "# Plan\n1. Write tests  \n  + Ship\n-\n2.\n3)Deploy\n*  **bold** step\nprose";
    EXPECT_EQ(PlanTodos::convertibleSteps(steps), (QStringList{"Write tests", "Ship", "Deploy", "**bold** step"}));
    EXPECT_EQ(PlanTodos::convertingSteps(steps),
              "# Plan\n1. [ ] Write tests\n  + [ ] Ship\n-\n2.\n3) [ ] Deploy\n* [ ] **bold** step\nprose");
    EXPECT_EQ(PlanTodos::convertingSteps("just prose"), "just prose");
}

TEST(PlanTodos, WindowsLineEndingsStayWithTheirLines)
{
    const QString text = "# P\r\n- [ ] one  \r\n-[ ]\r\n1. [x] two\r\ntail\r\n";
    EXPECT_EQ(PlanTodos::items(text),
              (std::vector<PlanTodo>{{1, "one", false}, {2, "", false}, {3, "two", true}}));
    // Renaming to the text it shows changes nothing; a real rename keeps the line's ending.
    EXPECT_EQ(PlanTodos::renaming(1, "one", text), text);
    // The two spaces before the carriage return go with the old text, while the carriage return
    // itself stays.
    EXPECT_EQ(PlanTodos::renaming(1, "uno", text), "# P\r\n- [ ] uno\r\n-[ ]\r\n1. [x] two\r\ntail\r\n");
    EXPECT_EQ(PlanTodos::toggling(3, text), "# P\r\n- [ ] one  \r\n-[ ]\r\n1. [ ] two\r\ntail\r\n");

    EXPECT_EQ(PlanTodos::appending("new", text),
              "# P\r\n- [ ] one  \r\n-[ ]\r\n1. [x] two\r\n- [ ] new\r\ntail\r\n");
    // The last line has no ending of its own, so the break put before the new item follows the
    // \r\n used earlier in the text.
    EXPECT_EQ(PlanTodos::appending("new", "a\r\n- [ ] b"), "a\r\n- [ ] b\r\n- [ ] new");
    EXPECT_EQ(PlanTodos::appending("new", "# P\r\nsteps"), "# P\r\nsteps\r\n\r\n- [ ] new");
    EXPECT_EQ(PlanTodos::appending("new", "# P\r\n"), "# P\r\n\r\n- [ ] new");

    const QString steps = "1. Write tests  \r\n+ Ship\r\n";
    EXPECT_EQ(PlanTodos::convertibleSteps(steps), (QStringList{"Write tests", "Ship"}));
    EXPECT_EQ(PlanTodos::convertingSteps(steps), "1. [ ] Write tests\r\n+ [ ] Ship\r\n");
}
