#include "core/shell/TerminalText.h"

#include <gtest/gtest.h>

using kavrit::TerminalText::sanitized;

TEST(TerminalText, RemovesControlsButKeepsTabAndNewline)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        {QStringLiteral("end\x1b[201~paste"), QStringLiteral("end[201~paste")},
        {QStringLiteral("ctrl\x03-c\x04\r"), QStringLiteral("ctrl-c")},
        {QStringLiteral("del\x7f"), QStringLiteral("del")},
        {QString(QChar(0x9b)) + QStringLiteral("31m"), QStringLiteral("31m")},
        {QStringLiteral("日本語 ✓"), QStringLiteral("日本語 ✓")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitized(c.in), c.out) << c.in.toStdString();
}

TEST(TerminalText, LastParagraphJoinsTheRowsTheTerminalWrapped)
{
    using kavrit::TerminalText::lastParagraph;
    struct Case {
        QStringList rows;
        int columns;
        QString said;
    };
    const Case cases[] = {
        {{}, 80, QString()},
        {{QStringLiteral("  "), QString()}, 80, QString()},
        {{QStringLiteral("$ claude"), QString(), QStringLiteral("claude: command not found"), QString()}, 80,
         QStringLiteral("claude: command not found")},
        // Wrapped in a word, and at a space.
        {{QStringLiteral("old"), QString(), QStringLiteral("--flag cannot be used with root for security reas"), QStringLiteral("ons")},
         49, QStringLiteral("--flag cannot be used with root for security reasons")},
        {{QStringLiteral("Run claude again and choose Yes, or run it"), QStringLiteral(" in another folder.")}, 42,
         QStringLiteral("Run claude again and choose Yes, or run it in another folder.")},
        // Rows the program ended itself are words apart.
        {{QStringLiteral("Error: the key was refused"), QStringLiteral("  Check your settings.")}, 80,
         QStringLiteral("Error: the key was refused Check your settings.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lastParagraph(c.rows, c.columns), c.said) << c.rows.join(u'|').toStdString();
}
