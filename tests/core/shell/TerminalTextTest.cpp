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
