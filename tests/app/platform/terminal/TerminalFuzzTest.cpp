#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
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
        TerminalSearch search;
        std::vector<TerminalScreen::RenderCell> cells;
        QByteArray last;
        for (int step = 0; step < 400; ++step) {
            const unsigned action = random() % 100;
            if (action < 4) {
                const auto &size = kSizes[random() % kSizeCount];
                screen.resize(size[0], size[1]);
                ASSERT_EQ(screen.rows(), size[0]);
                ASSERT_EQ(screen.columns(), size[1]);
            } else if (action < 6) {
                screen.setScrollbackLimit(int(random() % 60));
            } else if (action < 9) {
                const TerminalSearchOptions options{bool(random() % 2), true, bool(random() % 2)};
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
                last = QByteArray::fromStdString(chunk).toHex();
            }
            const QPoint cursor = screen.cursor();
            ASSERT_GE(cursor.x(), 0);
            ASSERT_LT(cursor.x(), screen.columns()) << last.constData() << " " << screen.rows();
            ASSERT_GE(cursor.y(), 0);
            ASSERT_LT(cursor.y(), screen.rows());
            const TerminalScreen::Damage damage = screen.takeDamage();
            ASSERT_EQ(int(damage.rows.size()), screen.rows());
            (void)screen.takeOutput();
            (void)screen.takeEvents();
            if (step % 8 != 0)
                continue;
            for (int i = 0; i < screen.lineCount(); ++i) {
                screen.renderRow(i, cells);
                ASSERT_EQ(int(cells.size()), screen.columns());
                const TerminalLine line = screen.line(i);
                (void)line.text();
                for (int c = 0; c < line.columns(); ++c)
                    (void)line.cell(c);
                QString text;
                std::vector<TerminalScreen::TextColumn> columns;
                screen.appendLineText(i, text, &columns);
                ASSERT_EQ(qsizetype(columns.size()), text.size());
            }
        }
    }
}

// Where the text stands outside every escape sequence: true from the end of a well-formed
// sequence to the next ESC. After a malformed or unfinished sequence nowhere, until the next
// well-formed one ends: how libvterm reads those depends on where its writes end.
static std::vector<bool> outsideSequences(const std::string &s)
{
    const size_t n = s.size();
    auto in = [&](size_t j, int low, int high) { return j < n && s[j] >= low && s[j] <= high; };
    std::vector<bool> outside(n + 1, true);
    bool wellFormed = true;
    for (size_t i = 0; i < n;) {
        if (s[i] != 0x1b) {
            outside[i++] = wellFormed;
            continue;
        }
        size_t j = i + 1;
        wellFormed = false;
        if (j < n && s[j] == '[') {
            ++j;
            while (in(j, 0x30, 0x3f))
                ++j;
            while (in(j, 0x20, 0x2f))
                ++j;
            if (in(j, 0x40, 0x7e)) {
                ++j;
                wellFormed = true;
            }
        } else if (j < n && std::strchr("]PX^_", s[j]) != nullptr && s[j] != 0) {
            const bool osc = s[j++] == ']';
            while (in(j, 0x20, 0x7e))
                ++j;
            if (osc && j < n && s[j] == 0x07) {
                ++j;
                wellFormed = true;
            } else if (j + 1 < n && s[j] == 0x1b && s[j + 1] == '\\') {
                j += 2;
                wellFormed = true;
            }
        } else {
            while (in(j, 0x20, 0x2f))
                ++j;
            if (in(j, 0x30, 0x7e)) {
                ++j;
                wellFormed = true;
            }
        }
        for (size_t k = i; k < j; ++k)
            outside[k] = false;
        i = j;
    }
    outside[n] = wellFormed;
    return outside;
}

// Text written in runs and the same text cut into pieces too short for runs leaves the
// same screen, scroll-back, styles, wrapping and cursor; so does the text read in long
// chunks cut inside characters, as a pipe delivers it. The cuts fall only between two
// plain characters (printable ASCII, or one of a few that are neither combining nor
// joiners) outside escape sequences, and not before ASCII that a mark follows: libvterm
// itself reads a UTF-8 sequence, an escape sequence or a mark cut across writes differently.
TEST(TerminalScreenFuzz, TextInRunsMatchesTextInPieces)
{
    const char *const plainCharacters[] = {"\xe4\xb8\xad", "\xc3\xa9", "\xe2\x94\x80", "\xce\xbb", "\xf0\x9f\x98\x80"};
    // The length of the plain character at i, or 0.
    auto plain = [&](const std::string &s, size_t i) -> size_t {
        if (static_cast<unsigned char>(s[i]) - 0x20u < 0x5fu)
            return 1;
        for (const char *p : plainCharacters) {
            if (s.compare(i, std::strlen(p), p) == 0)
                return std::strlen(p);
        }
        return 0;
    };
    // libvterm reads a write that starts with ASCII as ASCII up to its first other byte:
    // a cut there would keep a mark after it from the glyph before.
    auto startsMarkAfterAscii = [&](const std::string &s, size_t i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
        while (i < s.size() && static_cast<unsigned char>(s[i]) - 0x20u < 0x5fu)
            ++i;
        return i < s.size() && static_cast<unsigned char>(s[i]) >= 0x80 && plain(s, i) == 0;
    };
    auto same = [](const TerminalScreen &expected, const TerminalScreen &actual) {
        ASSERT_EQ(expected.lineCount(), actual.lineCount());
        ASSERT_EQ(expected.cursor(), actual.cursor());
        for (int i = 0; i < expected.lineCount(); ++i) {
            const TerminalLine a = expected.line(i);
            const TerminalLine b = actual.line(i);
            ASSERT_EQ(a.text(false), b.text(false)) << "line " << i;
            ASSERT_EQ(a.isWrapped(), b.isWrapped()) << "line " << i;
            for (int c = 0; c < a.columns(); ++c)
                ASSERT_EQ(a.cell(c).attributes, b.cell(c).attributes) << "line " << i << " column " << c;
        }
    };
    auto compare = [&](const std::string &input, int rows, int columns) {
        ASSERT_LT(input.size(), 16u * 1024); // libvterm is given it in one write
        TerminalScreen whole(rows, columns, 200);
        TerminalScreen pieces(rows, columns, 200);
        TerminalScreen chunks(rows, columns, 200);
        // Each screen learns the widths of the plain characters as a shell's prompt would
        // teach them, before the text.
        for (TerminalScreen *screen : {&whole, &pieces, &chunks}) {
            for (const char *p : plainCharacters)
                screen->feed(p, std::strlen(p));
            screen->feed("\x1b[2J\x1b[H", 7);
        }
        whole.feed(input.data(), input.size());
        const std::vector<bool> outside = outsideSequences(input);
        std::mt19937 random(unsigned(input.size()));
        // Pieces of plain characters stay under the run length; chunks are long and may
        // end inside the character after the cut.
        size_t start = 0;
        size_t chunkStart = 0;
        for (size_t i = 0; i < input.size();) {
            const size_t n = plain(input, i);
            i += std::max<size_t>(n, 1);
            if (n == 0 || i >= input.size() || !outside[i])
                continue;
            const size_t next = plain(input, i);
            if (next == 0 || startsMarkAfterAscii(input, i))
                continue;
            if (i - start >= 3) {
                pieces.feed(input.data() + start, i - start);
                start = i;
            }
            if (i - chunkStart >= 24 && random() % 4 == 0) {
                const size_t cut = i + random() % next;
                chunks.feed(input.data() + chunkStart, cut - chunkStart);
                chunkStart = cut;
            }
        }
        pieces.feed(input.data() + start, input.size() - start);
        chunks.feed(input.data() + chunkStart, input.size() - chunkStart);
        {
            SCOPED_TRACE("whole");
            same(pieces, whole);
        }
        SCOPED_TRACE("chunks");
        same(pieces, chunks);
    };

    // Modes and character sets a soft reset (which libvterm ignores) leaves in place.
    const std::string text = "wwwwwwwwwwwwwwww";
    for (const std::string &prefix : {std::string("\x1b(0\x1b[!p"), std::string("\x1b[4hab\r\x1b[!p"),
                                      std::string("\x1b[3s\x1b[?6h\x1b[?69h\x1b[!p")}) {
        SCOPED_TRACE(QByteArray::fromStdString(prefix).toHex().toStdString());
        compare(prefix + text, 10, 30);
    }

    const std::string runs[] = {
        "The quick brown fox jumps over the lazy dog",
        std::string(70, 'w') + "0123456789",
        "short",
        "tabs\tand\tbackspaces\b\b here",
        "\xe4\xb8\xad\xc3\xa9\xe2\x94\x80\xe4\xb8\xad\xce\xbb\xe4\xb8\xad\xe4\xb8\xad\xc3\xa9 wide and narrow \xf0\x9f\x98\x80\xe4\xb8\xad",
        "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xcc\x81\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "e\xcc\x81 marks",
    };
    // Malformed UTF-8 stays out: libvterm's reading of it depends on where its writes end
    // even before it, and the screen keeps such output off the direct path.
    std::vector<const char *> pieces;
    for (const char *piece : kPieces) {
        if (std::strcmp(piece, "\xff") != 0 && std::strcmp(piece, "\xc3") != 0 && std::strcmp(piece, "\x80") != 0)
            pieces.push_back(piece);
    }
    const unsigned seed = std::getenv("KAVRIT_FUZZ_SEED") ? unsigned(std::atol(std::getenv("KAVRIT_FUZZ_SEED"))) : 20241226u;
    for (unsigned s = seed; s < seed + 3; ++s) {
        std::mt19937 random(s);
        for (const auto &size : {std::array<int, 2>{10, 30}, std::array<int, 2>{24, 80}, std::array<int, 2>{3, 9}}) {
            for (int round = 0; round < 8; ++round) {
                std::string input;
                for (int i = 0; i < 300; ++i)
                    input += random() % 3 == 0 ? pieces[random() % pieces.size()] : runs[random() % std::size(runs)].c_str();
                SCOPED_TRACE(testing::Message() << "seed " << s << " round " << round);
                compare(input, size[0], size[1]);
            }
        }
    }
}

