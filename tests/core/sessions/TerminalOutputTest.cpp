#include "core/sessions/TerminalOutput.h"

#include <gtest/gtest.h>

using namespace kavrit::sessions;

TEST(TerminalOutputScanner, FollowsSequencesAcrossChunks)
{
    TerminalOutputScanner scanner;
    EXPECT_EQ(scanner.scan("\x1b]"), (TerminalOutputScanner::Result{false, false}));
    // The title and its BEL end the string; only "hello" is printable and no bell rings.
    EXPECT_EQ(scanner.scan("0;title\x07hello"), (TerminalOutputScanner::Result{true, false, true}));

    struct Case {
        QByteArray chunk;
        bool printable;
        bool bell;
    };
    const Case cases[] = {
        {"\x1b[31m", false, false},
        {"abc", true, false},
        {"\x07", false, true},
        {"\x7f", false, false},
        {"\r\n\t", false, false},
        {"\xc3\xa9", true, false},
        {"\x1b(B", false, false},
        {"\x1bPq#0\x1b\\", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        TerminalOutputScanner fresh;
        EXPECT_EQ(fresh.scan(c.chunk), (TerminalOutputScanner::Result{c.printable, c.bell, c.printable})) << c.chunk.toHex().constData();
    }
}

// Text is what is printable beyond blanks and codex's twinkling stars (braille glyphs of one dot
// or none); a glyph of more dots is a spinner's or a drawing's and is text.
TEST(TerminalOutputScanner, BlanksAndStarsAreNoText)
{
    struct Case {
        QByteArray chunk;
        bool printable;
        bool text;
    };
    const Case cases[] = {
        {"   ", true, false},
        {"\xe2\xa0\x81 \x1b[12;4H\xe2\xa2\x80\xe2\xa0\x80", true, false},   // U+2801, U+2880, U+2800
        {"\x1b[?2026h\x1b[0m\x1b[11;1H \x1b[13;3H\x1b[?25h\x1b[?2026l", true, false},
        {"\x1b]0;\xe2\xa0\x99 second\x07", false, false},                             // a title only
        {"\xe2\xa0\x8b", true, true},                                                  // U+280B, a spinner's
        {"\xe2\xa0\x81x", true, true},
        {"\xe2\x94\x80", true, true},                                                  // a rule
        {"\xe2\xa0", true, true},                                                      // a star cut at the chunk's end
        {"\xc2\xb7", true, true},
    };
    for (const Case &c : cases) {
        TerminalOutputScanner fresh;
        const TerminalOutputScanner::Result result = fresh.scan(c.chunk);
        EXPECT_EQ(result.printable, c.printable) << c.chunk.toHex().constData();
        EXPECT_EQ(result.text, c.text) << c.chunk.toHex().constData();
    }
}

TEST(TerminalOutputScanner, UnfinishedCsiSwallowsTheNextChunkUpToItsFinalByte)
{
    TerminalOutputScanner scanner;
    EXPECT_FALSE(scanner.scan("\x1b[3").printable);
    EXPECT_FALSE(scanner.scan("1;").printable);
    EXPECT_TRUE(scanner.scan("mX").printable);
}

TEST(ANSI, StripsSequencesAndControls)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("\x1b[1;31mred\x1b[0m"), QStringLiteral("red")},
        {QStringLiteral("\x1b(Bplain"), QStringLiteral("plain")},
        {QStringLiteral("\x1b]0;title\x1b\\after"), QStringLiteral("after")},
        {QStringLiteral("\x1b]2;t\x07x"), QStringLiteral("x")},
        {QStringLiteral("a\x0c" "b\tc\nd\re"), QStringLiteral("ab\tc\nd\re")},
        {QStringLiteral("del\x7f"), QStringLiteral("del\x7f")},
        {QStringLiteral("cut\x1b[12"), QStringLiteral("cut")},
        {QStringLiteral("emoji 😀 ok"), QStringLiteral("emoji 😀 ok")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ANSI::strip(c.in), c.out) << c.in.toStdString();
}

TEST(ClaudeModelSwitch, ReadsTheSwitchedModel)
{
    struct Case {
        QString line;
        std::optional<QString> model;
    };
    const Case cases[] = {
        {QStringLiteral("  ⎿  Set model to Sonnet 4.5"), QStringLiteral("claude-sonnet-4.5")},
        {QStringLiteral("set model to opus"), QStringLiteral("claude-opus")},
        {QStringLiteral("Set model to Opus 4.1 and saved as default"), QStringLiteral("claude-opus-4.1")},
        {QStringLiteral("Set model to Claude-Sonnet-4-5"), QStringLiteral("claude-sonnet-4-5")},
        {QStringLiteral("│ Set model to │ opus. │"), QStringLiteral("claude-opus")},
        {QStringLiteral("set model to Default (recommended)"), std::nullopt},
        {QStringLiteral("set model to sonnet 4.5 beta"), std::nullopt},
        {QStringLiteral("set model to sonnet 4.5.1"), std::nullopt},
        {QStringLiteral("model to opus"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeModelSwitch::detectInLine(c.line), c.model) << c.line.toStdString();
}

TEST(ClaudeModelSwitch, StripsEscapesAndTakesTheUpperLine)
{
    const QString text = QStringLiteral("\x1b[2K\x1b[1mSet model to \x1b[22mhaiku\r\nset model to opus\n");
    EXPECT_EQ(ClaudeModelSwitch::detect(text), QStringLiteral("claude-haiku"));
    EXPECT_EQ(ClaudeModelSwitch::detect(QStringLiteral("nothing here")), std::nullopt);
}

TEST(OutputPrefilter, MatchesRawBytesOnly)
{
    EXPECT_TRUE(OutputPrefilter::matches("You've hit your limit", OutputPrefilter::limitPatterns()));
    EXPECT_FALSE(OutputPrefilter::matches("You've Hit your limit", OutputPrefilter::limitPatterns()));
    EXPECT_FALSE(OutputPrefilter::matches("", OutputPrefilter::portPatterns()));
    EXPECT_FALSE(OutputPrefilter::matches("localhost:3000", {}));
    EXPECT_TRUE(OutputPrefilter::matches("x 0.0.0.0:8080", OutputPrefilter::portPatterns()));
    EXPECT_TRUE(OutputPrefilter::matches("switch model to opus", OutputPrefilter::modelPatterns()));

    EXPECT_EQ(OutputPrefilter::candidate("on localhost:3000 now", OutputPrefilter::portPatterns()),
              QStringLiteral("on localhost:3000 now"));
    // Invalid UTF-8, or a character cut at the end of the chunk, gives no candidate.
    EXPECT_EQ(OutputPrefilter::candidate("localhost:3000 \xff", OutputPrefilter::portPatterns()), std::nullopt);
    EXPECT_EQ(OutputPrefilter::candidate("localhost:3000 \xc3", OutputPrefilter::portPatterns()), std::nullopt);
}

TEST(PortDetection, AcceptsUnprivilegedLocalPorts)
{
    struct Case {
        QString text;
        std::optional<int> port;
    };
    const Case cases[] = {
        {QStringLiteral("listening on http://localhost:3000/"), 3000},
        {QStringLiteral("Local: http://127.0.0.1:5173"), 5173},
        {QStringLiteral("bound 0.0.0.0:8080"), 8080},
        {QStringLiteral("http://localhost:80"), std::nullopt},
        {QStringLiteral("localhost:1023"), std::nullopt},
        {QStringLiteral("localhost:80 then 127.0.0.1:4000"), 4000},
        {QStringLiteral("no port"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detectPort(c.text), c.port) << c.text.toStdString();

    // Which session a listening process is in, from its /proc stat line.
    EXPECT_EQ(processSession("4711 (node) S 4700 4711 4690 34817 4711 4194560"), 4690);
    EXPECT_EQ(processSession("4711 (a) b (c)) R 1 2 3 0"), 3);
    EXPECT_EQ(processSession("4711 (node"), std::nullopt);
}

namespace {

// The scanner's flags byte by byte, without its fast path over plain text.
struct ReferenceScanner {
    enum class S { normal, escape, csi, string, stringEscape } s = S::normal;
    TerminalOutputScanner::Result scan(QByteArrayView chunk)
    {
        TerminalOutputScanner::Result r;
        for (const char ch : chunk) {
            const auto c = static_cast<unsigned char>(ch);
            const bool opens = c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_';
            switch (s) {
            case S::normal:
                if (c == 0x1B) s = S::escape;
                else if (c == 0x07) r.bell = true;
                else if (c >= 0x20 && c != 0x7F) r.printable = true;
                break;
            case S::escape: s = opens ? S::string : c == '[' ? S::csi : (c >= 0x20 && c <= 0x2F) ? S::escape : S::normal; break;
            case S::csi: if (c >= 0x40 && c <= 0x7E) s = S::normal; break;
            case S::string: if (c == 0x07) s = S::normal; else if (c == 0x1B) s = S::stringEscape; break;
            case S::stringEscape: s = opens ? S::string : c == '[' ? S::csi : S::normal; break;
            }
        }
        return r;
    }
};

} // namespace

TEST(TerminalOutputScanner, MatchesTheByteByByteMachineOnRandomChunks)
{
    const QByteArray alphabet("\x1b\x07\x7f\x01 a[]P\\\\m;0~(\xc3\xa9");
    quint32 seed = 12345;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 2000; ++round) {
        TerminalOutputScanner scanner;
        ReferenceScanner reference;
        for (int chunk = 0; chunk < 4; ++chunk) {
            QByteArray bytes;
            const int length = int(next() % 12);
            for (int i = 0; i < length; ++i)
                bytes.append(alphabet.at(int(next() % alphabet.size())));
            const TerminalOutputScanner::Result got = scanner.scan(bytes);
            const TerminalOutputScanner::Result expected = reference.scan(bytes);
            ASSERT_EQ(got.printable, expected.printable) << round << " " << bytes.toHex().constData();
            ASSERT_EQ(got.bell, expected.bell) << round << " " << bytes.toHex().constData();
        }
    }
}
