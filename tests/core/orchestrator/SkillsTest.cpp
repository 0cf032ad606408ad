/*
 * Splits each doctrine text into lines and checks its exact title, its number of rules and the
 * form of every rule line, so an edit to the wording that breaks this shape fails here.
 */
#include "core/orchestrator/RevozevSkills.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kavrit;

// Prompts embed the doctrines verbatim: a title line, then one "- " line per rule.
TEST(RevozevSkills, DoctrineShapes)
{
    struct Case {
        const QString &text;
        const char *title;
        qsizetype rules;
    };
    const Case cases[] = {
        {RevozevSkills::recon(), "RECON DOCTRINE (mandatory):", 5},
        {RevozevSkills::brainstorm(), "DESIGN DOCTRINE (mandatory):", 4},
        {RevozevSkills::planWriting(), "PLAN DOCTRINE (mandatory):", 4},
        {RevozevSkills::decompose(), "DECOMPOSITION DOCTRINE (mandatory):", 6},
        {RevozevSkills::tdd(), "TDD DOCTRINE (mandatory):", 3},
        {RevozevSkills::verification(), "VERIFICATION DOCTRINE (mandatory):", 2},
        {RevozevSkills::debugging(), "DEBUGGING DOCTRINE (mandatory):", 3},
    };
    for (const Case &c : cases) {
        const QStringList lines = c.text.split(u'\n');
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.title));
        // The title is not a rule: recon's 5 rules make 6 lines. A trailing newline would split
        // off an empty last line, which fails both this count and the "- " check below.
        EXPECT_EQ(lines.size() - 1, c.rules) << c.title;
        for (qsizetype i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("- ")) && lines[i].size() > 2) << lines[i].toStdString();
    }
    // Pins phrases of the text itself, which the shape checks above would let change.
    EXPECT_TRUE(RevozevSkills::decompose().contains(QStringLiteral("MUST have disjoint zones")));
    EXPECT_TRUE(RevozevSkills::decompose().contains(QStringLiteral("\"contracts\"")));
}
