#include "app/platform/terminal/TerminalScreen.h"

#include <gtest/gtest.h>

using namespace kavrit::platform;

namespace {

void feed(TerminalScreen &s, const QByteArray &bytes)
{
    s.feed(bytes.constData(), size_t(bytes.size()));
}

TerminalAttributes attrs(TerminalScreen &s, int row, int col)
{
    return s.screenLine(row).cell(col).attributes;
}

} // namespace

// Every style the child asks for reaches the cells, including the ones libvterm's state
// layer does not keep (dim, concealed), and colour values are not mistaken for styles.
TEST(TerminalScreen, StylesAndColoursReachTheCells)
{
    struct Case {
        const char *name;
        QByteArray input;
        TerminalAttributes expected;
    };
    auto with = [](auto change) {
        TerminalAttributes a;
        change(a);
        return a;
    };
    const std::vector<Case> cases = {
        {"plain", "X", {}},
        {"bold red is bright red", "\x1b[1;31mX", with([](auto &a) { a.bold = true; a.foreground = TerminalColor::indexed(9); })},
        {"dim", "\x1b[2mX", with([](auto &a) { a.dim = true; })},
        {"dim then normal intensity", "\x1b[2;22mX", {}},
        {"dim then reset", "\x1b[2m\x1b[0mX", {}},
        {"dim then empty reset", "\x1b[2m\x1b[mX", {}},
        {"dim survives a colour change", "\x1b[2m\x1b[32mX",
         with([](auto &a) { a.dim = true; a.foreground = TerminalColor::indexed(2); })},
        {"colour index 2 is not dim", "\x1b[38;5;2mX", with([](auto &a) { a.foreground = TerminalColor::indexed(2); })},
        {"rgb component 2 is not dim", "\x1b[38;2;2;8;2mX", with([](auto &a) { a.foreground = TerminalColor::rgb(2, 8, 2); })},
        {"rgb with colons", "\x1b[38:2:10:20:30mX", with([](auto &a) { a.foreground = TerminalColor::rgb(10, 20, 30); })},
        {"true colour background", "\x1b[48;2;1;2;3mX", with([](auto &a) { a.background = TerminalColor::rgb(1, 2, 3); })},
        {"256 colour background", "\x1b[48;5;200mX", with([](auto &a) { a.background = TerminalColor::indexed(200); })},
        {"italic", "\x1b[3mX", with([](auto &a) { a.italic = true; })},
        {"underline", "\x1b[4mX", with([](auto &a) { a.underline = TerminalUnderline::Single; })},
        {"curly underline", "\x1b[4:3mX", with([](auto &a) { a.underline = TerminalUnderline::Curly; })},
        {"double underline", "\x1b[21mX", with([](auto &a) { a.underline = TerminalUnderline::Double; })},
        {"inverse", "\x1b[7mX", with([](auto &a) { a.inverse = true; })},
        {"strike", "\x1b[9mX", with([](auto &a) { a.strikethrough = true; })},
        {"concealed", "\x1b[8mX", with([](auto &a) { a.concealed = true; })},
        {"blink", "\x1b[5mX", with([](auto &a) { a.blink = true; })},
        {"modifyOtherKeys is not SGR", "\x1b[2m\x1b[>4;0mX", with([](auto &a) { a.dim = true; })},
    };
    for (const Case &c : cases) {
        TerminalScreen s(5, 20);
        feed(s, c.input);
        EXPECT_EQ(attrs(s, 0, 0), c.expected) << c.name;
        EXPECT_EQ(s.screenLine(0).cell(0).character, QStringLiteral("X")) << c.name;
    }
}

TEST(TerminalScreen, DimStartsAtItsSequenceEvenAcrossChunks)
{
    TerminalScreen s(5, 20);
    feed(s, "a\x1b[");
    feed(s, "2");
    feed(s, "mb\x1b[22");
    feed(s, "mc");
    EXPECT_FALSE(attrs(s, 0, 0).dim);
    EXPECT_TRUE(attrs(s, 0, 1).dim);
    EXPECT_FALSE(attrs(s, 0, 2).dim);

    // Saved and restored with the cursor; a full reset clears it.
    feed(s, "\r\n\x1b[2m\x1b" "7\x1b[0mx");
    EXPECT_FALSE(attrs(s, 1, 0).dim);
    feed(s, "\x1b" "8y");
    EXPECT_EQ(s.screenLine(1).cell(0).character, QStringLiteral("y"));
    EXPECT_TRUE(attrs(s, 1, 0).dim);
    feed(s, "\x1b" "cz");
    EXPECT_FALSE(attrs(s, 0, 0).dim);
}

TEST(TerminalScreen, WideAndCombiningCharacters)
{
    TerminalScreen s(5, 20);
    feed(s, QStringLiteral("中😀e\u0301|").toUtf8());
    const TerminalLine line = s.screenLine(0);
    EXPECT_EQ(line.cell(0).character, QStringLiteral("中"));
    EXPECT_EQ(line.cell(0).width, 2);
    EXPECT_EQ(line.cell(1).width, 0);
    EXPECT_EQ(line.cell(2).character, QStringLiteral("😀"));
    EXPECT_EQ(line.cell(2).width, 2);
    EXPECT_EQ(line.cell(4).character, QStringLiteral("e\u0301"));
    EXPECT_EQ(line.cell(5).character, QStringLiteral("|"));
    EXPECT_EQ(line.text(), QStringLiteral("中😀e\u0301|"));

    // A combining mark in the next chunk joins the character before it.
    feed(s, "\r\na");
    feed(s, "\xcc\x88");
    EXPECT_EQ(s.screenLine(1).cell(0).character, QStringLiteral("a\u0308"));

    // Writing over half of a wide character blanks the other half.
    feed(s, "\r\n漢字\x1b[4Gx");
    EXPECT_EQ(s.screenLine(2).text(), QStringLiteral("漢 x"));
    feed(s, "\r\n漢字\x1b[3Gx");
    EXPECT_EQ(s.screenLine(3).text(), QStringLiteral("漢x"));
}

TEST(TerminalScreen, ScrollbackKeepsTheNewestLinesAndTheirWrapping)
{
    TerminalScreen s(10, 20, 100);
    QByteArray out;
    for (int i = 1; i <= 150; ++i)
        out += QByteArray::number(i) + "\r\n";
    feed(s, out);
    // 150 lines and the empty cursor line: 141 went up, 100 are kept.
    EXPECT_EQ(s.historySize(), 100);
    EXPECT_EQ(s.droppedLines(), 41);
    EXPECT_EQ(s.line(0).text(), QStringLiteral("42"));
    EXPECT_EQ(s.line(99).text(), QStringLiteral("141"));
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("142"));
    EXPECT_EQ(s.screenLine(8).text(), QStringLiteral("150"));

    // 30 characters on 20 columns: the first row wraps into the second.
    feed(s, QByteArray(30, 'w') + "\r\nend\r\n");
    const int wrapped = s.lineCount() - s.rows() + s.cursor().y() - 3;
    EXPECT_TRUE(s.isWrapped(wrapped));
    EXPECT_FALSE(s.isWrapped(wrapped + 1));
    EXPECT_EQ(s.line(wrapped).text() + s.line(wrapped + 1).text(), QString(30, QLatin1Char('w')));
    // An exactly full line followed by a new line is not a wrap.
    feed(s, QByteArray(20, 'f') + "\r\nnext");
    EXPECT_FALSE(s.isWrapped(s.historySize() + s.cursor().y() - 1));

    s.setScrollbackLimit(10);
    EXPECT_EQ(s.historySize(), 10);
}

// Long lines fill many blocks of the scroll-back store; old blocks are given back while
// the newest lines, their colours and their clusters stay intact.
TEST(TerminalScreen, ScrollbackOverManyBlocks)
{
    TerminalScreen s(4, 120, 3000);
    QByteArray out;
    for (int i = 0; i < 20000; ++i) {
        out += "\x1b[3" + QByteArray::number(i % 8) + "m" + QByteArray::number(i).rightJustified(6, '0')
            + QByteArray(100, 'x') + "\x1b[0m";
        if (i % 1000 == 999)
            out += QStringLiteral(" e\u0301").toUtf8();
        out += "\r\n";
    }
    feed(s, out);
    ASSERT_EQ(s.historySize(), 3000);
    const int first = int(s.droppedLines());
    EXPECT_TRUE(s.line(0).text().startsWith(QString::number(first).rightJustified(6, QLatin1Char('0'))));
    EXPECT_EQ(s.line(0).cell(0).attributes.foreground, TerminalColor::indexed(first % 8));
    // The screen holds 19997 to 19999 and the cursor's empty line.
    const TerminalLine last = s.line(s.historySize() - 1);
    EXPECT_TRUE(last.text().startsWith(QStringLiteral("019996")));
    // 18999 ends a thousand: its cluster survived the trip into the scroll-back.
    EXPECT_EQ(s.line(s.historySize() - 998).cell(107).character, QStringLiteral("e\u0301"));
    const TerminalLine withCluster = s.line(s.historySize() + s.cursor().y() - 1);
    EXPECT_TRUE(withCluster.text().endsWith(QStringLiteral(" e\u0301")));
    // Growing the screen takes lines back, clusters and all.
    s.resize(10, 120);
    EXPECT_EQ(s.historySize(), 2994);
    EXPECT_TRUE(s.screenLine(s.cursor().y() - 1).text().endsWith(QStringLiteral(" e\u0301")));
    EXPECT_EQ(s.screenLine(s.cursor().y() - 1).cell(107).character, QStringLiteral("e\u0301"));
}

TEST(TerminalScreen, AlternateScreenLeavesTheMainScreenAndScrollbackAlone)
{
    TerminalScreen s(4, 10, 100);
    feed(s, "one\r\ntwo");
    feed(s, "\x1b[?1049h");
    EXPECT_TRUE(s.isAlternateScreen());
    EXPECT_EQ(s.screenLine(0).text(), QString());
    feed(s, "a\r\nb\r\nc\r\nd\r\ne\r\nf");
    EXPECT_EQ(s.historySize(), 0);
    feed(s, "\x1b[?1049l");
    EXPECT_FALSE(s.isAlternateScreen());
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("one"));
    EXPECT_EQ(s.screenLine(1).text(), QStringLiteral("two"));
    EXPECT_EQ(s.cursor(), QPoint(3, 1));
}

TEST(TerminalScreen, ScrollRegionsInsertAndDelete)
{
    TerminalScreen s(5, 10, 100);
    feed(s, "r0\r\nr1\r\nr2\r\nr3\r\nr4");
    // Region rows 2-4 (1-based): a line feed at its bottom scrolls only those rows.
    feed(s, "\x1b[2;4r\x1b[4;1H\n");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("r0"));
    EXPECT_EQ(s.screenLine(1).text(), QStringLiteral("r2"));
    EXPECT_EQ(s.screenLine(2).text(), QStringLiteral("r3"));
    EXPECT_EQ(s.screenLine(3).text(), QString());
    EXPECT_EQ(s.screenLine(4).text(), QStringLiteral("r4"));
    EXPECT_EQ(s.historySize(), 0);
    // Insert and delete characters shift the rest of the line.
    feed(s, "\x1b[r\x1b[1;1Habcdef\x1b[1;3H\x1b[2@");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("ab  cdef"));
    feed(s, "\x1b[3P");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("abdef"));
    // Erasing takes the current background (bce).
    feed(s, "\x1b[2;1H\x1b[44m\x1b[K\x1b[0m");
    EXPECT_EQ(attrs(s, 1, 9).background, TerminalColor::indexed(4));
}

TEST(TerminalScreen, ResizeKeepsTheCursorLine)
{
    TerminalScreen s(5, 10, 100);
    feed(s, "l1\r\nl2\r\nl3\r\nl4\r\nl5");
    s.resize(3, 10);
    EXPECT_EQ(s.historySize(), 2);
    EXPECT_EQ(s.screenLine(2).text(), QStringLiteral("l5"));
    EXPECT_EQ(s.cursor().y(), 2);
    s.resize(5, 6);
    EXPECT_EQ(s.historySize(), 0);
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("l1"));
    EXPECT_EQ(s.cursor(), QPoint(2, 4));
    EXPECT_EQ(s.columns(), 6);
    // Blank rows below the cursor go first when the screen shrinks.
    TerminalScreen t(6, 10, 100);
    feed(t, "top");
    t.resize(2, 10);
    EXPECT_EQ(t.historySize(), 0);
    EXPECT_EQ(t.screenLine(0).text(), QStringLiteral("top"));
    // With text below it, the cursor's row still stays on the screen: what does not fit
    // below it is cut off, the rows above it go into the scroll-back.
    TerminalScreen u(6, 10, 100);
    feed(u, "a\r\nb\r\nc\r\nd\r\ne\r\nf\x1b[2;1H");
    u.resize(1, 10);
    EXPECT_EQ(u.cursor(), QPoint(0, 0));
    EXPECT_EQ(u.screenLine(0).text(), QStringLiteral("b"));
    EXPECT_EQ(u.historySize(), 1);
    u.resize(3, 10);
    EXPECT_EQ(u.cursor(), QPoint(0, 1));
    EXPECT_EQ(u.screenLine(0).text(), QStringLiteral("a"));
}

// REP (CSI b) repeats the last glyph; after a zero-width one (which libvterm would step
// by nothing, for ever) or a reset it does nothing, and the output after it still shows.
TEST(TerminalScreen, RepeatAfterAZeroWidthGlyphEnds)
{
    TerminalScreen s(3, 10);
    feed(s, "a\x1b[3bz");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("aaaaz"));
    for (const QByteArray &input : {QByteArray("\xe2\x80\x8b\x1b[5bx"), QByteArray("\xcc\x81\x1b[bx"),
                                    QByteArray("a\x1b" "c\x1b[4bx"), QByteArray("\xe2\x80\x8b\x1b#8\x1b[1;1H\x1b[3bx")}) {
        TerminalScreen t(3, 10);
        t.feed(input);
        EXPECT_EQ(t.screenLine(0).text().count(QLatin1Char('x')), 1) << input.toHex().constData();
    }
    // Split inside the sequence, as a read from the pty may split it.
    TerminalScreen u(3, 10);
    feed(u, "\xe2\x80\x8b\x1b[2");
    feed(u, "0bq");
    EXPECT_TRUE(u.screenLine(0).text().endsWith(QLatin1Char('q'))) << u.screenLine(0).text().toStdString();
}

// A cursor saved on a larger screen comes back inside the smaller one (libvterm would
// otherwise write past its own rows), and the reported cursor is where libvterm has it.
TEST(TerminalScreen, CursorSavedBeforeAShrinkComesBackInside)
{
    TerminalScreen s(24, 80);
    feed(s, "\x1b[20;70H\x1b" "7");
    s.resize(2, 3);
    feed(s, "\x1b" "8");
    EXPECT_EQ(s.cursor(), QPoint(2, 1));
    feed(s, "XY");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("  X"));
    EXPECT_EQ(s.screenLine(1).text(), QStringLiteral("Y"));

    TerminalScreen t(24, 80);
    feed(t, "\x1b[1;3H\x1b[?1049h");
    t.resize(1, 1);
    feed(t, "\x1b[?1049l");
    EXPECT_EQ(t.cursor(), QPoint(0, 0));
}

// A full reset (RIS) ends the dim style too, as it ends every other.
TEST(TerminalScreen, ResetEndsDim)
{
    TerminalScreen s(3, 10);
    feed(s, "\x1b[2mA\x1b" "cB");
    EXPECT_FALSE(attrs(s, 0, 0).dim);
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("B"));
    feed(s, "\x1b[2m\x1b" "7\x1b" "c\x1b" "8C");
    EXPECT_FALSE(s.screenLine(0).cell(0).attributes.dim);
}

TEST(TerminalScreen, KeysFollowTheTerminalModes)
{
    TerminalScreen s(5, 20);
    struct Case {
        TerminalKey key;
        int mods;
        QByteArray expected;
    };
    const std::vector<Case> normal = {
        {TerminalKey::Up, 0, "\x1b[A"},
        {TerminalKey::Left, TerminalCtrl, "\x1b[1;5D"},
        {TerminalKey::Right, TerminalShift | TerminalAlt, "\x1b[1;4C"},
        {TerminalKey::Home, 0, "\x1b[H"},
        {TerminalKey::End, 0, "\x1b[F"},
        {TerminalKey::Delete, 0, "\x1b[3~"},
        {TerminalKey::PageUp, 0, "\x1b[5~"},
        {TerminalKey::F1, 0, "\x1bOP"},
        {TerminalKey::F1, TerminalShift, "\x1b[1;2P"},
        {TerminalKey::F5, 0, "\x1b[15~"},
        {TerminalKey::F12, TerminalCtrl, "\x1b[24;5~"},
        {TerminalKey::Enter, 0, "\r"},
        {TerminalKey::Enter, TerminalAlt, "\x1b\r"},
        {TerminalKey::Tab, 0, "\t"},
        {TerminalKey::Tab, TerminalShift, "\x1b[Z"},
        {TerminalKey::Backspace, 0, "\x7f"},
        {TerminalKey::Backspace, TerminalCtrl, "\x08"},
        {TerminalKey::Backspace, TerminalAlt, "\x1b\x7f"},
        {TerminalKey::Escape, 0, "\x1b"},
        {TerminalKey::Keypad1, 0, "1"},
        {TerminalKey::KeypadEnter, 0, "\r"},
    };
    for (const Case &c : normal)
        EXPECT_EQ(s.encodeKey(c.key, c.mods), c.expected) << int(c.key) << " mods " << c.mods;

    feed(s, "\x1b[?1h\x1b=");
    EXPECT_EQ(s.encodeKey(TerminalKey::Up, 0), QByteArray("\x1bOA"));
    EXPECT_EQ(s.encodeKey(TerminalKey::Home, 0), QByteArray("\x1bOH"));
    EXPECT_EQ(s.encodeKey(TerminalKey::Keypad1, 0), QByteArray("\x1bOq"));
    EXPECT_EQ(s.encodeKey(TerminalKey::KeypadEnter, 0), QByteArray("\x1bOM"));
    feed(s, "\x1b[?1l\x1b>");
    EXPECT_EQ(s.encodeKey(TerminalKey::Up, 0), QByteArray("\x1b[A"));

    struct CharCase {
        char32_t c;
        int mods;
        QByteArray expected;
    };
    const std::vector<CharCase> chars = {
        {U'a', TerminalCtrl, "\x01"},
        {U'c', TerminalCtrl, "\x03"},
        {U' ', TerminalCtrl, QByteArray(1, '\0')},
        {U'[', TerminalCtrl, "\x1b"},
        {U'/', TerminalCtrl, "\x1f"},
        {U'x', TerminalAlt, "\x1bx"},
        {U'X', TerminalAlt, "\x1bX"},
        {U'b', TerminalAlt | TerminalCtrl, "\x1b\x02"},
        {U'é', TerminalAlt, "\x1b\xc3\xa9"},
    };
    for (const CharCase &c : chars)
        EXPECT_EQ(s.encodeCharacter(c.c, c.mods), c.expected) << char(c.c);
    EXPECT_FALSE(s.hasOutput());
}

TEST(TerminalScreen, PasteMouseAndFocusReports)
{
    TerminalScreen s(10, 20);
    // Line breaks become CR, control characters go: a paste cannot end the bracket.
    EXPECT_EQ(s.encodePaste(QStringLiteral("a\nb\r\nc\x1b[201~d\t")), QByteArray("a\rb\rc[201~d\t"));
    feed(s, "\x1b[?2004h");
    EXPECT_EQ(s.encodePaste(QStringLiteral("x\ny")), QByteArray("\x1b[200~x\ry\x1b[201~"));

    EXPECT_EQ(s.encodeMouseButton(1, true, 0), QByteArray());
    EXPECT_EQ(s.mouseMode(), TerminalMouseMode::None);
    feed(s, "\x1b[?1000;1006h");
    EXPECT_EQ(s.mouseMode(), TerminalMouseMode::Click);
    EXPECT_EQ(s.encodeMouseMove(3, 4, 0), QByteArray()); // no motion reports in click mode
    EXPECT_EQ(s.encodeMouseButton(1, true, 0), QByteArray("\x1b[<0;5;4M"));
    EXPECT_EQ(s.encodeMouseButton(1, false, 0), QByteArray("\x1b[<0;5;4m"));

    EXPECT_EQ(s.encodeFocus(true), QByteArray());
    feed(s, "\x1b[?1004h");
    EXPECT_EQ(s.encodeFocus(true), QByteArray("\x1b[I"));
    EXPECT_EQ(s.encodeFocus(false), QByteArray("\x1b[O"));
}

TEST(TerminalScreen, TitlesDirectoriesBellsAndReplies)
{
    TerminalScreen s(10, 40);
    const QString longPath = QStringLiteral("/home/user/") + QString(120, QLatin1Char('p'));
    feed(s, "\x1b]0;first\x07\x1b]2;second\x1b\\\x07\x1b]7;file://host" + longPath.toUtf8() + "\x07\x1b[6n");
    const std::vector<TerminalScreen::Event> events = s.takeEvents();
    const std::vector<TerminalScreen::Event> expected = {
        {TerminalScreen::Event::Type::Title, QStringLiteral("first")},
        {TerminalScreen::Event::Type::Title, QStringLiteral("second")},
        {TerminalScreen::Event::Type::Bell, QString()},
        {TerminalScreen::Event::Type::Directory, QStringLiteral("file://host") + longPath},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(s.title(), QStringLiteral("second"));
    EXPECT_EQ(s.takeOutput(), QByteArray("\x1b[1;1R"));
}

// Programs that paint with ever new colours do not grow the attribute table without end,
// and collecting it keeps every cell's colour.
TEST(TerminalScreen, ManyColoursKeepTheirCells)
{
    TerminalScreen s(10, 50, 100);
    for (int frame = 0; frame < 30; ++frame) {
        QByteArray out = "\x1b[H";
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 50; ++c) {
                const int v = frame * 500 + r * 50 + c;
                out += "\x1b[38;2;" + QByteArray::number(v & 0xff) + ";" + QByteArray::number((v >> 8) & 0xff)
                    + ";" + QByteArray::number(frame) + "mo";
            }
        }
        feed(s, out);
    }
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 50; ++c) {
            const int v = 29 * 500 + r * 50 + c;
            ASSERT_EQ(attrs(s, r, c).foreground, TerminalColor::rgb(v & 0xff, (v >> 8) & 0xff, 29)) << r << "," << c;
        }
    }
}

// Every mode of a combined set or reset applies, in order, private and ANSI alike.
TEST(TerminalScreen, CombinedModesAllApply)
{
    TerminalScreen s(5, 20);
    feed(s, "\x1b[?2004;1h");
    EXPECT_EQ(s.encodePaste(QStringLiteral("x")), QByteArray("\x1b[200~x\x1b[201~"));
    EXPECT_EQ(s.encodeKey(TerminalKey::Up, 0), QByteArray("\x1bOA"));

    // The encoding before the mouse mode (as htop sends it).
    feed(s, "\x1b[?1006;1000h");
    EXPECT_EQ(s.mouseMode(), TerminalMouseMode::Click);
    EXPECT_EQ(s.encodeMouseButton(1, true, 0), QByteArray("\x1b[<0;1;1M"));
    feed(s, "\x1b[?1000;1003h");
    EXPECT_EQ(s.mouseMode(), TerminalMouseMode::Move);

    feed(s, "\x1b[?1003;1006;2004;1l");
    EXPECT_EQ(s.mouseMode(), TerminalMouseMode::None);
    EXPECT_EQ(s.encodePaste(QStringLiteral("x")), QByteArray("x"));
    EXPECT_EQ(s.encodeKey(TerminalKey::Up, 0), QByteArray("\x1b[A"));

    // Insert and newline modes in one ANSI sequence, the sequence split across chunks.
    feed(s, "ab\r\x1b[4;");
    feed(s, "20hX");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("Xab"));
    EXPECT_EQ(s.encodeKey(TerminalKey::Enter, 0), QByteArray("\r\n"));
    feed(s, "\x1b[4;20l\rY");
    EXPECT_EQ(s.screenLine(0).text(), QStringLiteral("Yab"));
    EXPECT_EQ(s.encodeKey(TerminalKey::Enter, 0), QByteArray("\r"));
    EXPECT_FALSE(s.hasOutput());
}

// OSC 10/11/12 queries are answered with the colours set, with the query's terminator
// and in order with the other replies.
TEST(TerminalScreen, ColourQueriesAreAnswered)
{
    TerminalScreen s(5, 20);
    s.setReportedColors(qRgb(0xed, 0xee, 0xf2), qRgb(0x06, 0x07, 0x08), qRgb(0x61, 0xa6, 0xff));
    feed(s, "\x1b[5n\x1b]11;?\x07\x1b]10;?\x1b\\\x1b]1");
    feed(s, "2;?\x07\x1b]10;?;?\x07\x1b]10;red\x07\x1b[6n");
    EXPECT_EQ(s.takeOutput(), QByteArray("\x1b[0n"
                                         "\x1b]11;rgb:0606/0707/0808\x07"
                                         "\x1b]10;rgb:eded/eeee/f2f2\x1b\\"
                                         "\x1b]12;rgb:6161/a6a6/ffff\x07"
                                         "\x1b]10;rgb:eded/eeee/f2f2\x07\x1b]11;rgb:0606/0707/0808\x07"
                                         "\x1b[1;1R"));
}

// DECSC/DECRC keep the character sets and their shift, the styles and the origin and wrap
// modes, as xterm does; the alternate screen's save (1049) keeps the same.
TEST(TerminalScreen, SavedCursorKeepsCharsetsStylesAndModes)
{
    const QString hline = QString(QChar(0x2500));
    struct Case {
        const char *name;
        QByteArray input;
        QString text;
    };
    const std::vector<Case> cases = {
        {"G0 line drawing", "\x1b(0\x1b" "7\x1b(Bq\x1b" "8q", hline},
        {"ASCII saved", "\x1b" "7\x1b(0q\x1b" "8q", QStringLiteral("q")},
        {"G1 shifted in", "\x1b)0\x0e\x1b" "7\x0fq\x1b" "8q", hline},
        {"shift out undone", "\x1b)0\x1b" "7\x0eq\x1b" "8q", QStringLiteral("q")},
        {"alternate screen", "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lq", hline},
    };
    for (const Case &c : cases) {
        TerminalScreen s(5, 20);
        feed(s, c.input);
        EXPECT_EQ(s.screenLine(0).text(), c.text) << c.name;
    }

    TerminalScreen s(6, 10);
    feed(s, "\x1b[2;8mA\x1b" "7\x1b[0mB\x1b" "8C");
    EXPECT_TRUE(attrs(s, 0, 1).dim);
    EXPECT_TRUE(attrs(s, 0, 1).concealed);

    // Origin mode: after the restore, home is the top margin again.
    feed(s, "\x1b[0m\x1b[3;5r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[HO");
    EXPECT_EQ(s.screenLine(2).text(), QStringLiteral("O"));
    feed(s, "\x1b[?6l\x1b[r");
    // Wrap mode: off when saved, so the line does not wrap after the restore.
    feed(s, "\x1b[?7l\x1b" "7\x1b[?7h\x1b" "8\x1b[6;1H0123456789XY");
    EXPECT_EQ(s.screenLine(5).text(), QStringLiteral("012345678Y"));
}

// DECCOLM keeps the pane's width but clears the screen, resets the margins and homes.
TEST(TerminalScreen, ColumnModeClearsResetsMarginsAndHomes)
{
    for (const QByteArray &mode : {QByteArray("\x1b[?3h"), QByteArray("\x1b[?3l")}) {
        TerminalScreen s(5, 20);
        feed(s, "old text\r\nmore\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[4;6H" + mode);
        EXPECT_EQ(s.columns(), 20);
        EXPECT_EQ(s.cursor(), QPoint(0, 0));
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(s.screenLine(r).text(), QString()) << r;
        // Full margins: a line feed on the last row scrolls the whole screen.
        feed(s, "top\x1b[5;1Hbottom\n");
        EXPECT_EQ(s.historySize(), 1);
        EXPECT_EQ(s.line(0).text(), QStringLiteral("top"));
        EXPECT_EQ(s.screenLine(3).text(), QStringLiteral("bottom"));
    }
}
