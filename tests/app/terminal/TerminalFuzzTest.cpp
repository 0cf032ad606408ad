/*
 * Drives the terminal screen model with random mixtures of text, escape sequences and broken
 * bytes. The first test interleaves output with resizes, history limits and searches, and checks
 * after each step that cursor, damage and rows agree with the current size. The second feeds the
 * same bytes to two screens, whole and in small pieces, and requires equal results. Both use fixed
 * seeds and take plain remainders of the generator's values, so a failure comes back on the next
 * run.
 */
#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalSearch.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

using namespace kavrit::platform;

namespace {

// Pieces the random output is made of: the sequences most likely to meet edge cases of
// the screen model (wrapping, wide and combining characters, scroll regions, screens).
const char *const kPieces[] = {
    "a", "xyz ", "\r\n", "\n", "\r", "\t", "\b", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[2J", "\x1b[3J",
    "\x1b[H", "\x1b[999;999H", "\x1b[1;1H", "\x1b[5;3r", "\x1b[r", "\x1b[2;999r", "\x1b[L", "\x1b[5L", "\x1b[M",
    "\x1b[99M", "\x1b[P", "\x1b[4P", "\x1b[@", "\x1b[9@", "\x1b[X", "\x1b[50X", "\x1b[S", "\x1b[3S", "\x1b[T",
    "\x1b[7T", "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b""7", "\x1b""8", "\x1b[s", "\x1b[u", "\x1b[?1049h",
    "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?1047h", "\x1b[?1047l", "\x1b[?7l", "\x1b[?7h", "\x1b[?6h",
    "\x1b[?6l", "\x1b[4h", "\x1b[4l", "\x1b[?69h", "\x1b[3;7s", "\x1b[?69l", "\x1b[1;2;3;4;5;7;8;9m",
    "\x1b[0m", "\x1b[2m", "\x1b[22m", "\x1b[38;5;196m", "\x1b[48;2;1;2;3m", "\x1b[38:2::10:20:30m",
    "\x1b[4:3m", "\x1b[58;5;3m", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xcc\x81", "\xe2\x80\x8b",
    "\xef\xb8\x8f", "\xe2\x80\x8d", "e\xcc\x81\xcc\x82\xcc\x83", "\x1b]0;title\x07", "\x1b]7;file:///tmp\x1b\\",
    "\x1b]2;t\x1b", "\x1bP+q544e\x1b\\", "\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[?1000;1006h", "\x1b[?1003h",
    "\x1b[?1000l", "\x1b[?2004h", "\x1b[?1004h", "\x1b[?1h", "\x1b=", "\x1b>", "\x1b(0lqk\x1b(B", "\x1b#8",
    "\x1b[?5h", "\x1b[?5l", "\x1b[?25l", "\x1b[?25h", "\x1b[3 q", "\x1b[g", "\x1b[3g", "\x1bH", "\x1b[Z",
    "\x1b[20b", "\x1b" "c", "\x1b[!p", "\xff", "\xc3", "\x80", "\x1b[", ";", "9999999999", "\x1b[?", "\x18",
    "\x1b[1;80H\xe4\xb8\xad", "\x1b[1;80H\xcc\x81", "\x1b[5;1H\xcc\x81", "\x1b[1;79H\xf0\x9f\x98\x80x",
};

// Rows first, then columns. The sizes with one column cannot hold a wide character at all, and the
// single cell leaves no room for wrapping or a scroll region.
const int kSizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {3, 5}, {24, 80}, {40, 200}, {5, 1000}, {1, 3}};

} // namespace

// Random output, resizes and reads never crash the model (the sanitizers watch), and
// the grid it reports always has the size asked for.
TEST(TerminalScreenFuzz, RandomOutputResizesAndReads)
{
    std::mt19937 random(20240611);
    constexpr int kPieceCount = int(sizeof(kPieces) / sizeof(kPieces[0]));
    constexpr int kSizeCount = int(sizeof(kSizes) / sizeof(kSizes[0]));
    for (int round = 0; round < 8; ++round) {
        TerminalScreen screen(24, 80, 50);
        // One search object serves the whole round, so it meets a screen that was resized, trimmed
        // or refilled since its last use.
        TerminalSearch search;
        std::vector<TerminalScreen::RenderCell> cells;
        QByteArray last;
        for (int step = 0; step < 400; ++step) {
            // Out of 100 values, 0 to 3 resize, 4 and 5 change the history limit, 6 to 8 search,
            // and the other 91 feed output.
            const unsigned action = random() % 100;
            if (action < 4) {
                const auto &size = kSizes[random() % kSizeCount];
                screen.resize(size[0], size[1]);
                ASSERT_EQ(screen.rows(), size[0]);
                ASSERT_EQ(screen.columns(), size[1]);
            } else if (action < 6) {
                // The limit runs from 0 to 59, so it can fall below the number of lines already
                // held, or leave no history.
                screen.setScrollbackLimit(int(random() % 60));
            } else if (action < 9) {
                const TerminalSearchOptions options{bool(random() % 2), true, bool(random() % 2)};
                // Several patterns, such as "x*", "^" and "(?=y)", can match without consuming
                // text, which would stall a search that moved on only by the match length. "[" is
                // not a valid pattern and has to be survived too.
                const char *terms[] = {"a", "x*", "^", "$", "\\b", "(?=y)", "\xe4\xb8\xad", ".", "a|", "["};
                const QString term = QString::fromUtf8(terms[random() % 10]);
                const TerminalPosition from{screen.droppedLines() + screen.historySize(), 0};
                if (random() % 2)
                    search.findNext(screen, term, options, from);
                else
                    search.findPrevious(screen, term, options, from);
                search.summary(screen, term, options, 1000);
                search.matchesBetween(screen, screen.droppedLines(), screen.droppedLines() + screen.lineCount());
            } else {
                std::string chunk;
                const int pieces = 1 + int(random() % 12);
                for (int i = 0; i < pieces; ++i)
                    chunk += kPieces[random() % kPieceCount];
                // Split anywhere, so sequences and characters cross chunks.
                const size_t cut = chunk.empty() ? 0 : random() % chunk.size();
                screen.feed(chunk.data(), cut);
                screen.feed(chunk.data() + cut, chunk.size() - cut);
                // Kept as hex because the chunk is full of control bytes. It is the last chunk
                // fed, which may be older than the step that fails.
                last = QByteArray::fromStdString(chunk).toHex();
            }
            const QPoint cursor = screen.cursor();
            ASSERT_GE(cursor.x(), 0);
            // Filling the last column must leave the cursor on a real cell and not one past the
            // edge.
            ASSERT_LT(cursor.x(), screen.columns()) << last.constData() << " " << screen.rows();
            ASSERT_GE(cursor.y(), 0);
            ASSERT_LT(cursor.y(), screen.rows());
            const TerminalScreen::Damage damage = screen.takeDamage();
            // Damage has one entry per row of the current size, also straight after a resize.
            ASSERT_EQ(int(damage.rows.size()), screen.rows());
            (void)screen.takeOutput();
            (void)screen.takeEvents();
            // Reading every line is slow, so it happens on every eighth step, 50 times a round.
            if (step % 8 != 0)
                continue;
            for (int i = 0; i < screen.lineCount(); ++i) {
                screen.renderRow(i, cells);
                ASSERT_EQ(int(cells.size()), screen.columns());
                const TerminalLine line = screen.line(i);
                (void)line.text();
                // Goes by the line's own width; only the rendered row above is required to match
                // the screen's.
                for (int c = 0; c < line.columns(); ++c)
                    (void)line.cell(c);
                QString text;
                std::vector<TerminalScreen::TextColumn> columns;
                screen.appendLineText(i, text, &columns);
                // There is one column entry per UTF-16 unit, so an offset in the text can be
                // turned back into a column. A character outside the basic plane takes two units
                // and therefore two entries.
                ASSERT_EQ(qsizetype(columns.size()), text.size());
            }
        }
    }
}

// Text written in runs and the same text cut into pieces too short for runs leaves the
// same screen, scroll-back, styles, wrapping and cursor. The cuts fall only between two
// printable ASCII bytes: libvterm itself reads a UTF-8 sequence cut across writes
// differently.
TEST(TerminalScreenFuzz, TextInRunsMatchesTextInPieces)
{
    // The unsigned subtraction checks both ends at once. A space gives 0 and a tilde 0x5e, which
    // pass; 0x7f gives 0x5f and fails, and anything below 0x20 wraps round to a huge value.
    auto printable = [](char c) { return static_cast<unsigned char>(c) - 0x20u < 0x5fu; };
    // The assertions return from this lambda only, so after a mismatch the failure is recorded and
    // the caller's loop goes on with the next input.
    auto compare = [&](const std::string &input, int rows, int columns) {
        ASSERT_LT(input.size(), 16u * 1024); // libvterm is given it in one write
        TerminalScreen whole(rows, columns, 200);
        TerminalScreen pieces(rows, columns, 200);
        whole.feed(input.data(), input.size());
        size_t start = 0;
        int printableRun = 0;
        for (size_t i = 0; i < input.size(); ++i) {
            printableRun = printable(input[i]) ? printableRun + 1 : 0;
            // Cuts after each fourth printable byte if another follows: "abcdefghij" becomes
            // "abcd", "efgh" and "ij". Parameters of escape sequences are printable too, so a cut
            // can also fall inside a sequence.
            if (printableRun >= 4 && i + 1 < input.size() && printable(input[i + 1])) {
                pieces.feed(input.data() + start, i + 1 - start);
                start = i + 1;
                printableRun = 0;
            }
        }
        // A cut needs a byte after it, so this last piece is never empty for a non-empty input.
        pieces.feed(input.data() + start, input.size() - start);
        ASSERT_EQ(whole.lineCount(), pieces.lineCount());
        ASSERT_EQ(whole.cursor(), pieces.cursor());
        for (int i = 0; i < whole.lineCount(); ++i) {
            const TerminalLine a = whole.line(i);
            const TerminalLine b = pieces.line(i);
            ASSERT_EQ(a.text(false), b.text(false)) << "line " << i;
            ASSERT_EQ(a.isWrapped(), b.isWrapped()) << "line " << i;
            for (int c = 0; c < a.columns(); ++c)
                ASSERT_EQ(a.cell(c).attributes, b.cell(c).attributes) << "line " << i << " column " << c;
        }
    };

    // Modes and character sets a soft reset (which libvterm ignores) leaves in place.
    const std::string text = "wwwwwwwwwwwwwwww";
    for (const std::string &prefix : {std::string("\x1b(0\x1b[!p"), std::string("\x1b[4hab\r\x1b[!p"),
                                      std::string("\x1b[3s\x1b[?6h\x1b[?69h\x1b[!p")}) {
        SCOPED_TRACE(QByteArray::fromStdString(prefix).toHex().toStdString());
        // In the pieces screen the end of the reset sequence joins the text: "[!pw" comes first,
        // then three groups of four letters and the last three. The whole screen gets all 16
        // letters together.
        compare(prefix + text, 10, 30);
    }

    const std::string runs[] = {
        "The quick brown fox jumps over the lazy dog",
        std::string(70, 'w') + "0123456789",
        "short",
        "tabs\tand\tbackspaces\b\b here",
    };
    std::mt19937 random(20241226);
    constexpr int kPieceCount = int(sizeof(kPieces) / sizeof(kPieces[0]));
    for (const auto &size : {std::array<int, 2>{10, 30}, std::array<int, 2>{24, 80}, std::array<int, 2>{3, 9}}) {
        for (int round = 0; round < 8; ++round) {
            std::string input;
            // About one part in three is a special piece and the rest is text, so there are long
            // runs for the sequences to interrupt.
            for (int i = 0; i < 300; ++i)
                input += random() % 3 == 0 ? kPieces[random() % kPieceCount] : runs[random() % 4].c_str();
            SCOPED_TRACE(round);
            compare(input, size[0], size[1]);
        }
    }
}
