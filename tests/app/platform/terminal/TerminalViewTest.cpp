/*
 * Drives a TerminalView from both sides: bytes fed as if a child had written them, and real child
 * processes on a pseudo-terminal, with Qt events standing in for the user. RecordingView notes the
 * bytes passing through the input and output hooks, and watchExit turns the end of the child into
 * a flag a test can wait for. Results of a child arrive asynchronously, so tests wait for a
 * condition, such as a word on the screen or the exit flag, before they check. Signals are
 * connected before the child starts.
 */
#include "app/platform/terminal/TerminalView.h"
#include "tests/support/ChildRole.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavrit::platform;
using kavrit::test::processEnded;
using kavrit::test::readFile;
using kavrit::test::waitUntil;

namespace {

// Records what crosses the two hooks.
class RecordingView : public TerminalView {
public:
    // One entry for each call of the hook, so a test can check how input was grouped as well as
    // its bytes.
    QList<QByteArray> inputs;
    QByteArray output;
    int outputChunks = 0;

protected:
    // The call to the base must stay: it carries the input on, and the test that has its child
    // dump what it read depends on it.
    void inputHook(QByteArrayView bytes) override
    {
        inputs << bytes.toByteArray();
        TerminalView::inputHook(bytes);
    }
    // The base goes first, so by the time outputChunks grows the view has already handled that
    // chunk.
    void outputHook(QByteArrayView bytes) override
    {
        TerminalView::outputHook(bytes);
        output += bytes.toByteArray();
        ++outputChunks;
    }
};

// The flag is separate from the code because the signal may bring an empty optional; waiting for a
// code alone could then wait for ever.
struct Exit {
    bool done = false;
    std::optional<int> code;
};

// Connect before starting the child, so that even one that ends at once is seen. The struct is
// held by reference and filled in place.
void watchExit(TerminalView &view, Exit &exit)
{
    QObject::connect(&view, &TerminalView::processTerminated, &view, [&exit](std::optional<int> code) {
        exit.done = true;
        exit.code = code;
    });
}

// The script is a single argument to sh -c, so quoting inside it is the shell's business. The
// result only tells whether the start succeeded; how the script ended comes through watchExit.
bool startShell(TerminalView &view, const QString &script, const QString &dir = QDir::tempPath())
{
    return view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                             TerminalView::defaultEnvironment(), dir);
}

// Text of the whole buffer (scroll-back and screen), one line each.
QString allText(const TerminalView &view)
{
    QStringList lines;
    for (int i = 0; i < view.screen().lineCount(); ++i)
        lines << view.screen().line(i).text();
    return lines.join(QLatin1Char('\n'));
}

// Looks at each row by itself, so text that wraps over two rows is not found.
bool screenContains(const TerminalView &view, const QString &text)
{
    for (int r = 0; r < view.screenRows(); ++r) {
        if (view.screenLine(r)->text().contains(text))
            return true;
    }
    return false;
}

// The first row from the top that holds the text, or -1. Callers check for -1 before they use the
// row as an index.
int rowOf(const TerminalView &view, const QString &text)
{
    for (int r = 0; r < view.screenRows(); ++r) {
        if (view.screenLine(r)->text().contains(text))
            return r;
    }
    return -1;
}

// GoogleTest builds a new fixture for each test, so no child, history or recorded input carries
// over from one to the next.
class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override { view.resize(800, 600); }
    RecordingView view;
    Exit exit;
};

} // namespace

TEST_F(TerminalViewTest, EnvironmentNamesTheTerminal)
{
    const QStringList env = TerminalView::defaultEnvironment();
    EXPECT_TRUE(env.contains(QStringLiteral("TERM=xterm-256color")));
    EXPECT_TRUE(env.contains(QStringLiteral("COLORTERM=truecolor")));
    EXPECT_TRUE(env.contains(QStringLiteral("LANG=en_US.UTF-8")) || env.contains(QStringLiteral("LANG=C.UTF-8")));
    EXPECT_TRUE(env.contains(QStringLiteral("HOME=") + QDir::homePath()));
    // The second argument turns the true colour announcement off; the first replaces the value of
    // TERM.
    EXPECT_FALSE(TerminalView::defaultEnvironment(QStringLiteral("xterm"), false).contains(QStringLiteral("COLORTERM=truecolor")));

    // The user's character type, search path and shell pass through.
    const QByteArray saved[] = {qgetenv("LC_CTYPE"), qgetenv("PATH"), qgetenv("SHELL")};
    qputenv("LC_CTYPE", "de_DE.UTF-8");
    qputenv("PATH", "/opt/tools/bin:/usr/bin:/bin");
    qputenv("SHELL", "/bin/zsh");
    const QStringList passed = TerminalView::defaultEnvironment();
    // The environment belongs to the whole test process, so the old values go back before anything
    // is checked. The list taken above already holds the changed ones.
    qputenv("LC_CTYPE", saved[0]);
    qputenv("PATH", saved[1]);
    qputenv("SHELL", saved[2]);
    EXPECT_TRUE(passed.contains(QStringLiteral("LC_CTYPE=de_DE.UTF-8")));
    EXPECT_TRUE(passed.contains(QStringLiteral("PATH=/opt/tools/bin:/usr/bin:/bin")));
    EXPECT_TRUE(passed.contains(QStringLiteral("SHELL=/bin/zsh")));
    // A guard against a misspelt name. The filter looks for substrings, but "LC_CTYPE=" does not
    // contain "LC_TYPE=", so the correct entry does not trip it.
    EXPECT_TRUE(passed.filter(QStringLiteral("LC_TYPE=")).isEmpty());
}

// Wheel, keys and the drag past the edges all move into the scroll-back the same way.
TEST_F(TerminalViewTest, ScrollingBackGoesUpIntoTheHistory)
{
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    view.feed(lines);
    ASSERT_TRUE(waitUntil([&] { return !view.screen().isDamaged(); }));
    const int history = view.screen().historySize();
    // A page is one row less than the screen, so one row stays in sight as an anchor. The history
    // must be longer than two pages, or the second PageUp below would stop early and PageDown
    // would not land on one page.
    const int page = view.screenRows() - 1;
    ASSERT_GT(history, 2 * page);

    auto wheel = [&](int delta) {
        const QPointF p(20, 20);
        QWheelEvent e(p, view.mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    };
    // Shift is held for each of these keys; with it they move the view.
    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::ShiftModifier);
        QApplication::sendEvent(&view, &e);
    };
    // 120 is one notch of a common mouse wheel, worth three lines here.
    wheel(120);
    EXPECT_EQ(view.scrollOffset(), 3);
    wheel(-120);
    EXPECT_EQ(view.scrollOffset(), 0);
    // Already at the bottom, the view stays at offset 0 and does not go negative.
    wheel(-120);
    EXPECT_EQ(view.scrollOffset(), 0);
    key(Qt::Key_PageUp);
    EXPECT_EQ(view.scrollOffset(), page);
    key(Qt::Key_PageUp);
    key(Qt::Key_PageDown);
    EXPECT_EQ(view.scrollOffset(), page);
    key(Qt::Key_Home);
    EXPECT_EQ(view.scrollOffset(), history);
    key(Qt::Key_End);
    EXPECT_EQ(view.scrollOffset(), 0);
    // Five lines up leaves room to scroll both ways, so the drag below can be seen to move in
    // either direction.
    view.scrollBy(5);
    EXPECT_EQ(view.scrollOffset(), 5);

    // Dragging a selection above the view scrolls back, below it forward.
    const QPointF inside(20, 40);
    QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    const QPointF above(20, -5);
    // A move reports no button of its own but keeps the left one among those held, which is how Qt
    // describes a drag.
    QMouseEvent up(QEvent::MouseMove, above, above, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &up);
    EXPECT_EQ(view.scrollOffset(), 6);
    const QPointF below(20, view.height() + 5);
    QMouseEvent down(QEvent::MouseMove, below, below, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // Each move event outside the view scrolls one line: 5 becomes 6 above the top edge, and two
    // events below the bottom bring it to 4.
    QApplication::sendEvent(&view, &down);
    QApplication::sendEvent(&view, &down);
    EXPECT_EQ(view.scrollOffset(), 4);
    QMouseEvent release(QEvent::MouseButtonRelease, below, below, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
}

// Colour queries are answered with the view's own colours.
TEST_F(TerminalViewTest, ColourQueriesReportTheViewsColours)
{
    view.setForegroundColor(QColor(0x12, 0x34, 0x56));
    view.setBackgroundColor(QColor(0xff, 0xfe, 0x01));
    view.setCaretColor(QColor(0, 0x80, 0xff));
    // OSC 10, 11 and 12 with a question mark ask for the foreground, background and cursor
    // colours. No child is running, so the replies are read where they pass the input hook.
    view.feed("\x1b]10;?\x07\x1b]11;?\x07\x1b]12;?\x07");
    ASSERT_FALSE(view.inputs.isEmpty());
    // Replies have 16 bits a channel, made by repeating the byte: 0x12 becomes 1212 and 0x01
    // becomes 0101. The entries are joined, so it does not matter how many calls delivered them.
    EXPECT_EQ(view.inputs.join(), QByteArray("\x1b]10;rgb:1212/3434/5656\x07\x1b]11;rgb:ffff/fefe/0101\x07"
                                             "\x1b]12;rgb:0000/8080/ffff\x07"));
}

TEST_F(TerminalViewTest, ColoursAndAttributesFromPrintfTputAndCat)
{
    watchExit(view, exit);
    const QString fixture = QStringLiteral(KAVRIT_FIXTURES_DIR "/terminal/styles.txt");
    // Prints four rows: "ABC", a "T" coloured by tput, the fixture's line, and a wide character
    // followed by "e" with a combining accent given as octal UTF-8 bytes. The checks below count
    // down from the row of "ABC".
    ASSERT_TRUE(startShell(view, QStringLiteral("printf 'A\\033[1;31mB\\033[2mC\\033[0m\\n'; "
                                                "tput setaf 4; printf 'T'; tput sgr0; printf '\\n'; "
                                                "cat '%1'; printf '中e\\314\\201\\n'").arg(fixture)));
    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    EXPECT_EQ(exit.code, std::optional<int>(0));

    const int r = rowOf(view, QStringLiteral("ABC"));
    ASSERT_GE(r, 0) << allText(view).toStdString();
    const TerminalLine first = *view.screenLine(r);
    EXPECT_EQ(first.cell(0).attributes, TerminalAttributes{});
    EXPECT_TRUE(first.cell(1).attributes.bold);
    // Red is colour 1, and bold lifts it to its bright partner, 1 + 8 = 9. The "T" further down is
    // not bold, so its colour stays 4.
    EXPECT_EQ(first.cell(1).attributes.foreground, TerminalColor::indexed(9));
    EXPECT_TRUE(first.cell(2).attributes.dim);
    // SGR 2 adds dim without ending the bold set before it; only the reset after "C" clears both.
    EXPECT_TRUE(first.cell(2).attributes.bold);

    const TerminalLine tput = *view.screenLine(r + 1);
    EXPECT_EQ(tput.text(), QStringLiteral("T"));
    EXPECT_EQ(tput.cell(0).attributes.foreground, TerminalColor::indexed(4));

    // The fixture: true colour, italic, underline, inverse, strike.
    const TerminalLine fx = *view.screenLine(r + 2);
    // The text fixes the columns used below: "italic" starts at 4, "under" at 11, "inverse" at 17
    // and "strike" at 25.
    EXPECT_EQ(fx.text(), QStringLiteral("rgb italic under inverse strike"));
    EXPECT_EQ(fx.cell(0).attributes.foreground, TerminalColor::rgb(255, 128, 0));
    EXPECT_TRUE(fx.cell(4).attributes.italic);
    EXPECT_EQ(fx.cell(11).attributes.underline, TerminalUnderline::Single);
    EXPECT_TRUE(fx.cell(17).attributes.inverse);
    EXPECT_TRUE(fx.cell(25).attributes.strikethrough);
    EXPECT_EQ(fx.cell(25).attributes.background, TerminalColor::indexed(236));

    const TerminalLine wide = *view.screenLine(r + 3);
    // The wide character covers cells 0 and 1, so the "e" sits in cell 2. Its accent takes no cell
    // and is kept in the same one.
    EXPECT_EQ(wide.cell(0).width, 2);
    EXPECT_EQ(wide.cell(2).character, QStringLiteral("e\u0301"));
}

TEST_F(TerminalViewTest, TitleAndDirectoryCallbacks)
{
    QStringList titles;
    QStringList dirs;
    QObject::connect(&view, &TerminalView::titleChanged, &view, [&](const QString &t) { titles << t; });
    QObject::connect(&view, &TerminalView::currentDirectoryChanged, &view, [&](const QString &d) { dirs << d; });
    watchExit(view, exit);
    // The first title ends with BEL and the second with ESC and a backslash, so both terminators
    // are covered. The doubled percent sign is for the shell's printf, which prints one.
    ASSERT_TRUE(startShell(view, QStringLiteral("printf '\\033]0;first\\007\\033]2;second title\\033\\\\'; "
                                                "printf '\\033]7;file://host/tmp/a%%20b\\007'; "
                                                "printf '\\033]7;file://host/tmp/a%%20b\\007'")));
    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    // Every title is reported in order. The directory, by contrast, is passed on as the child
    // wrote it, still a URL with %20 in it.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("first"), QStringLiteral("second title")}));
    // Reported once while it stays the same.
    EXPECT_EQ(dirs, (QStringList{QStringLiteral("file://host/tmp/a%20b")}));
}

TEST_F(TerminalViewTest, DirectoryFromProcWithoutOsc7)
{
    QTemporaryDir dir;
    QStringList dirs;
    QObject::connect(&view, &TerminalView::currentDirectoryChanged, &view, [&](const QString &d) { dirs << d; });
    // The child sends no OSC 7 and stays alive in its folder, so the view has to learn the
    // directory from the running process.
    ASSERT_TRUE(startShell(view, QStringLiteral("echo started; sleep 30"), dir.path()));
    ASSERT_TRUE(waitUntil([&] { return !dirs.isEmpty(); }));
    // The temporary path may lead through symbolic links while the reported one is resolved, hence
    // the canonical form.
    EXPECT_EQ(dirs.first(), QDir(dir.path()).canonicalPath());
    view.terminateProcess();
}

TEST_F(TerminalViewTest, ExitCodes)
{
    struct Case {
        QString script;
        int code;
    };
    // A child killed by a signal reports 128 plus its number, as shells do: SIGTERM is 15, so the
    // last case expects 143.
    const std::vector<Case> cases = {
        {QStringLiteral("exit 0"), 0},
        {QStringLiteral("echo bye; exit 3"), 3},
        {QStringLiteral("kill -TERM $$"), 128 + SIGTERM},
    };
    for (const Case &c : cases) {
        // Each case needs its own view, because one that has run a child refuses to start another,
        // as the last check of this test shows.
        RecordingView v;
        Exit e;
        watchExit(v, e);
        ASSERT_TRUE(startShell(v, c.script));
        ASSERT_TRUE(waitUntil([&] { return e.done; })) << c.script.toStdString();
        EXPECT_EQ(e.code, std::optional<int>(c.code)) << c.script.toStdString();
        // Once the end is reported, the process id and descriptor no longer refer to anything, so
        // neither can be used on a stranger by mistake.
        EXPECT_EQ(v.processId(), 0);
        EXPECT_LT(v.ptyFileDescriptor(), 0);
        EXPECT_FALSE(v.isProcessRunning());
    }
    // A program that cannot be run says why on the terminal and ends with 127.
    RecordingView v;
    Exit e;
    watchExit(v, e);
    // The start itself succeeds, since the missing program only shows once the child tries to run
    // it. The failure therefore arrives as an exit code and a line on the terminal.
    ASSERT_TRUE(v.startProcess(QStringLiteral("/nonexistent/program"), {}, {}, QDir::tempPath()));
    ASSERT_TRUE(waitUntil([&] { return e.done; }));
    EXPECT_EQ(e.code, std::optional<int>(127));
    EXPECT_TRUE(allText(v).contains(QStringLiteral("cannot run /nonexistent/program")));
    EXPECT_FALSE(v.startProcess(QStringLiteral("/bin/true"), {}, {}, QDir::tempPath()));
}

// A folder that went before the child could enter it: the child runs nothing and tells why,
// unless it may fall back (a plain shell), where it says so on its terminal and runs there.
TEST_F(TerminalViewTest, AChildThatCannotEnterItsFolderRunsNothingUnlessItMayFallBack)
{
    QTemporaryDir dir;
    // Only a name: the folder is never created, so entering it fails with ENOENT. The marker file
    // shows whether the script ran at all.
    const QString gone = dir.filePath(QStringLiteral("gone"));
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString script = QStringLiteral("touch '%1'; echo in \"$(pwd -P)\"; exit 0").arg(marker);

    RecordingView refused;
    Exit ended;
    watchExit(refused, ended);
    ASSERT_TRUE(startShell(refused, script, gone));
    ASSERT_TRUE(waitUntil([&] { return ended.done; }));
    EXPECT_EQ(ended.code, std::optional<int>(127));
    EXPECT_EQ(refused.processFolderError(), std::optional<int>(ENOENT));
    EXPECT_FALSE(QFileInfo::exists(marker));

    RecordingView fallen;
    Exit done;
    watchExit(fallen, done);
    // Set before the start, as the child needs both the folder and the notice when it finds that
    // it cannot enter its own.
    fallen.setFolderFallback(dir.path(), "the folder went; here instead\r\n");
    ASSERT_TRUE(startShell(fallen, script, gone));
    ASSERT_TRUE(waitUntil([&] { return done.done; }));
    EXPECT_EQ(done.code, std::optional<int>(0));
    EXPECT_FALSE(fallen.processFolderError());
    EXPECT_TRUE(QFileInfo::exists(marker));
    const QString text = allText(fallen);
    const qsizetype said = text.indexOf(QStringLiteral("the folder went; here instead"));
    EXPECT_GE(said, 0) << text.toStdString();
    // The notice has to stand above the script's own output, which shows that it was written
    // before the script ran. The script prints its folder with pwd -P, hence the canonical path.
    EXPECT_LT(said, text.indexOf(QStringLiteral("in ") + QDir(dir.path()).canonicalPath())) << text.toStdString();
}

TEST_F(TerminalViewTest, ResizeReachesTheChild)
{
    // Qt holds back the resize event of a hidden widget until it is shown. With the view visible,
    // resize() takes effect at once and the checks after it need no wait.
    view.show();
    std::vector<std::pair<int, int>> sizes;
    QObject::connect(&view, &TerminalView::sizeChanged, &view, [&](int c, int r) { sizes.push_back({c, r}); });
    // The trap prints the new size when SIGWINCH arrives. A shell runs a trap only after its
    // current command ends, so the loop sleeps in short steps.
    ASSERT_TRUE(startShell(view, QStringLiteral("stty size; echo ready; "
                                                "trap 'stty size' WINCH; while :; do sleep 0.05; done")));
    const QString initial = QStringLiteral("%1 %2").arg(view.screenRows()).arg(view.screenColumns());
    ASSERT_TRUE(waitUntil([&] { return screenContains(view, QStringLiteral("ready")); }));
    EXPECT_EQ(view.screenLine(0)->text(), initial);

    const QSize cell = view.cellSize();
    EXPECT_FALSE(view.awaitsRedraw(60000));
    view.resize(view.width() - 10 * cell.width(), view.height() - 5 * cell.height());
    const QString resized = QStringLiteral("%1 %2").arg(view.screenRows()).arg(view.screenColumns());
    ASSERT_NE(resized, initial);
    ASSERT_FALSE(sizes.empty());
    // The signal gives columns before rows, while stty prints rows before columns; the strings
    // built here follow stty.
    EXPECT_EQ(sizes.back(), std::make_pair(view.screenColumns(), view.screenRows()));
    // What stands on the screen was drawn at the old size until the child writes again.
    EXPECT_TRUE(view.awaitsRedraw(60000));
    // With a limit of 0 the same pending state no longer counts as waiting.
    EXPECT_FALSE(view.awaitsRedraw(0));
    EXPECT_TRUE(waitUntil([&] { return screenContains(view, resized); })) << allText(view).toStdString();
    EXPECT_FALSE(view.awaitsRedraw(60000));
    view.terminateProcess();
}

TEST_F(TerminalViewTest, InputHookSeesKeysPastesAndTypedText)
{
    watchExit(view, exit);
    // The child echoes what it reads in hex, so we see the bytes as they arrived.
    ASSERT_TRUE(startShell(view, QStringLiteral("stty raw -echo; echo ready; head -c 28 | od -An -tx1 | tr -d ' \\n'; echo; echo done")));
    // Until raw mode is on, the terminal would echo the input and turn Ctrl+C into a signal, so
    // nothing is sent before "ready". That word is printed after stty has run.
    ASSERT_TRUE(waitUntil([&] { return screenContains(view, QStringLiteral("ready")); }));
    view.inputs.clear();

    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&view, &a);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&view, &up);
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QApplication::sendEvent(&view, &ctrlC);
    QKeyEvent altB(QEvent::KeyPress, Qt::Key_B, Qt::AltModifier, QStringLiteral("b"));
    QApplication::sendEvent(&view, &altB);
    view.pasteText(QStringLiteral("p\nq"));
    // Switches the mode on in the view alone. The next paste is wrapped in its start and end
    // marks, but text from sendText is not, even while the mode is on.
    view.feed("\x1b[?2004h"); // as if the child asked for bracketed paste
    view.pasteText(QStringLiteral("z"));
    view.sendText(QStringLiteral("/cmd\r"));

    // One entry per action, 28 bytes in all, which is exactly what the child reads before it goes
    // on. Alt puts an ESC in front of the key, and a pasted line feed becomes a carriage return.
    // The "b" is a literal of its own because "\x1bb" would be read as one longer hex escape.
    const QList<QByteArray> expected = {"a", "\x1b[A", "\x03", "\x1b" "b", "p\rq", "\x1b[200~z\x1b[201~", "/cmd\r"};
    EXPECT_EQ(view.inputs, expected);
    EXPECT_TRUE(view.lastInputTime().isValid());

    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    EXPECT_TRUE(allText(view).contains(QStringLiteral("611b5b41031b62700d711b5b3230307e7a1b5b3230317e2f636d640d")))
        << allText(view).toStdString();
}

TEST_F(TerminalViewTest, OutputHookSeesEveryChunkInOrder)
{
    watchExit(view, exit);
    ASSERT_TRUE(startShell(view, QStringLiteral("seq 1 30000")));
    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    // The terminal driver turns each line feed of the child into CR LF, so that is what the hook
    // sees. The comparison also shows that no output is still outstanding when the end is
    // reported.
    QByteArray expected;
    for (int i = 1; i <= 30000; ++i)
        expected += QByteArray::number(i) + "\r\n";
    EXPECT_EQ(view.output, expected);
    EXPECT_EQ(view.screen().historySize(), TerminalScreen::kDefaultScrollbackLimit);
    // The numbers start at 1, so after n dropped lines the oldest one held reads n + 1. The newest
    // number stands one row above the cursor, which the final line break moved down.
    EXPECT_EQ(view.screen().line(0).text(), QString::number(view.screen().droppedLines() + 1));
    EXPECT_EQ(view.screenLine(view.screen().cursor().y() - 1)->text(), QStringLiteral("30000"));
}

TEST_F(TerminalViewTest, SearchFindsMatchesInTheScrollback)
{
    watchExit(view, exit);
    ASSERT_TRUE(startShell(view, QStringLiteral("i=0; while [ $i -lt 300 ]; do echo \"noise $i\"; echo \"the Target $i\"; i=$((i+1)); done")));
    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    // The loop writes 600 lines, two for each of 300 matches, so most of them can only be found in
    // the scroll-back.
    ASSERT_GT(view.screen().historySize(), 500);

    const QString term = QStringLiteral("target");
    EXPECT_EQ(view.matchSummary(term, {}, 1000), (TerminalMatchSummary{0, 300}));
    EXPECT_EQ(view.matchSummary(term, {}, 100).total, 100);
    EXPECT_EQ(view.matchSummary(term, {true, false, false}, 1000).total, 0);

    // Nothing current yet: the search starts at the top of what is shown.
    ASSERT_TRUE(view.findNext(term, {}, true));
    // Which number comes first depends on how many rows fit in the view, so it is kept and the
    // step back is checked against it.
    const int first = view.matchSummary(term, {}, 1000).current;
    EXPECT_GT(first, 0);
    EXPECT_EQ(view.selectedText(), QStringLiteral("Target"));
    ASSERT_TRUE(view.findPrevious(term, {}, true));
    EXPECT_EQ(view.matchSummary(term, {}, 1000).current, first - 1);

    // Stepping back to the oldest match scrolls the view up into the scroll-back.
    for (int i = 0; i < 400 && view.matchSummary(term, {}, 1000).current != 1; ++i)
        view.findPrevious(term, {}, true);
    // The loop above gives up after 400 steps. With 300 matches that is more than enough to reach
    // the first, and a search that never gets there fails here instead of hanging.
    EXPECT_EQ(view.matchSummary(term, {}, 1000).current, 1);
    EXPECT_GT(view.scrollOffset(), 0);
    EXPECT_TRUE(view.selectedText() == QStringLiteral("Target"));

    // The current match is shown as the selection, so clearing the search has to drop both.
    view.clearSearch();
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.matchSummary(term, {}, 1000).current, 0);
}

TEST_F(TerminalViewTest, StoppingTheChild)
{
    watchExit(view, exit);
    ASSERT_TRUE(startShell(view, QStringLiteral("echo up; sleep 60")));
    ASSERT_TRUE(waitUntil([&] { return screenContains(view, QStringLiteral("up")); }));
    // Rules out 0, which getpgid and getsid would take to mean the calling process.
    ASSERT_GT(view.processId(), 1);
    EXPECT_EQ(::getpgid(view.processId()), view.processId()); // its own process group
    EXPECT_EQ(::getsid(view.processId()), view.processId());  // and session
    view.terminateProcess();
    // The terminal is closed at once, while the exit is reported later. Closing it hangs up the
    // child, which ends with 128 + 1 = 129.
    EXPECT_LT(view.ptyFileDescriptor(), 0);
    ASSERT_TRUE(waitUntil([&] { return exit.done; }));
    EXPECT_EQ(exit.code, std::optional<int>(128 + SIGHUP));

    // One that ignores SIGHUP gets SIGKILL after the grace.
    RecordingView stubborn;
    Exit e;
    watchExit(stubborn, e);
    // An ignored signal stays ignored in the programs the shell starts, so the short sleeps
    // survive the hangup too. The child prints "up" only once the trap is in place.
    ASSERT_TRUE(startShell(stubborn, QStringLiteral("trap '' HUP; echo up; while :; do sleep 0.05; done")));
    ASSERT_TRUE(waitUntil([&] { return screenContains(stubborn, QStringLiteral("up")); }));
    stubborn.terminateProcess();
    ASSERT_TRUE(waitUntil([&] { return e.done; }));
    EXPECT_EQ(e.code, std::optional<int>(128 + SIGKILL));
}

TEST_F(TerminalViewTest, DestroyingTheViewLeavesNoZombie)
{
    pid_t pid = 0;
    {
        RecordingView v;
        ASSERT_TRUE(startShell(v, QStringLiteral("echo up; sleep 60")));
        ASSERT_TRUE(waitUntil([&] { return screenContains(v, QStringLiteral("up")); }));
        // Copied while the view still exists; the block's end destroys the view with its child
        // running.
        pid = v.processId();
    }
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still does, so the
    // wait below succeeds only after it has been reaped. The check here keeps out 0, which kill
    // would take as the caller's own group.
    ASSERT_GT(pid, 1);
    // Reaped in the background: the pid is gone entirely, not left a zombie.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

// What a terminal's shell starts ends with the terminal, however the terminal ends: a job, a
// nohup'd and disowned one, and a daemon in a session of its own that ignores SIGHUP and SIGTERM.
// The shell still leads the terminal's session with job control: its jobs get groups of their
// own, and the terminal's foreground is the shell's at its prompt.
TEST_F(TerminalViewTest, WhatTheShellStartedEndsWithTheTerminal)
{
    enum class End { terminated, hungUp, viewDestroyed };
    for (const End end : {End::terminated, End::hungUp, End::viewDestroyed}) {
        SCOPED_TRACE(int(end));
        QTemporaryDir dir;
        const QString jobs = dir.filePath(QStringLiteral("jobs"));
        // Held by pointer so that one of the three endings can destroy the view in the middle of
        // the test.
        auto v = std::make_unique<RecordingView>();
        Exit e;
        watchExit(*v, e);
        // An interactive bash has job control, which puts each job in a group of its own. The two
        // options keep the start-up files of the machine out of the test.
        ASSERT_TRUE(v->startProcess(QStringLiteral("/bin/bash"),
                                    {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")},
                                    TerminalView::defaultEnvironment(), dir.path()));
        // Each line ends in a carriage return, as Enter would send. The daemon writes its id only
        // after its trap is set, and exec then keeps both the id and the ignored signals for the
        // sleep.
        v->sendText(QStringLiteral(
            "sleep 300 & echo \"job $! $(ps -o pgid= -p $!) $$\" >> %1\r"
            "nohup sleep 301 >/dev/null 2>&1 & disown; echo \"nohup $!\" >> %1\r"
            "setsid sh -c 'trap \"\" HUP TERM; echo \"daemon $$\" >> %1; exec sleep 302' >/dev/null 2>&1 &\r")
                        .arg(jobs));
        // Counts line breaks, not text, so a line still being written is not taken as complete.
        ASSERT_TRUE(waitUntil([&] { return readFile(jobs).count('\n') == 3; })) << allText(*v).toStdString();

        QList<qint64> pids;
        for (const QByteArray &line : readFile(jobs).split('\n')) {
            // ps pads its number with blanks, and the text after the last line break splits off as
            // an empty entry. Collapsing the blanks and skipping short entries deals with both.
            // The first word tells the lines apart, so their order does not matter.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            pids << fields[1].toLongLong();
            if (fields[0] == "job") {
                ASSERT_EQ(fields.size(), 4);
                EXPECT_EQ(fields[2].toLongLong(), pids.last()) << "a job in a group of its own";
                EXPECT_EQ(fields[3].toLongLong(), v->processId());
            }
        }
        ASSERT_EQ(pids.size(), 3);
        const pid_t shell = v->processId();
        EXPECT_EQ(::getsid(shell), shell);
        // The shell takes the foreground back only when it returns to its prompt, so this may need
        // a moment.
        EXPECT_TRUE(waitUntil([&] { return ::tcgetpgrp(v->ptyFileDescriptor()) == shell; }));

        switch (end) {
        case End::terminated:
            v->terminateProcess();
            break;
        case End::hungUp:
            v->hangUpProcess();
            break;
        case End::viewDestroyed:
            v.reset();
            break;
        }
        // While the view lives, its signal is the mark: the processes must be gone by then,
        // checked without further waiting. A destroyed view gives no signal, so that case relies
        // on the polling below.
        if (v) {
            ASSERT_TRUE(waitUntil([&] { return e.done; }));
            // The end of the terminal's child is the end of its whole tree.
            for (const qint64 pid : pids)
                EXPECT_TRUE(processEnded(pid)) << pid;
        }
        for (const qint64 pid : pids) {
            EXPECT_TRUE(waitUntil([&] { return processEnded(pid); }, 10000)) << pid;
            // The sleeps would outlast a failed test by minutes, so whatever is left is killed
            // here.
            if (!processEnded(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
    }
}

TEST_F(TerminalViewTest, AFloodingChildDoesNotStopTheEventLoop)
{
    ASSERT_TRUE(startShell(view, QStringLiteral("yes 'flooding the terminal with output'")));
    // Makes sure the flood is under way, or the timers below would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return view.outputChunks > 10; }));
    // Timers and input still get their turn while output keeps coming.
    for (int i = 0; i < 5; ++i) {
        // A timer of 0 fires on the next turn of the event loop. It would never come if reading
        // went on for as long as the child has something to say.
        bool fired = false;
        QTimer::singleShot(0, &view, [&] { fired = true; });
        ASSERT_TRUE(waitUntil([&] { return fired; }));
    }
    const int before = view.outputChunks;
    view.sendText(QStringLiteral("x"));
    EXPECT_EQ(view.inputs.last(), QByteArray("x"));
    EXPECT_TRUE(waitUntil([&] { return view.outputChunks > before + 10; }));
    view.terminateProcess();
}

TEST_F(TerminalViewTest, DrawsCellsCaretAndSelection)
{
    view.setBackgroundColor(QColor(0, 0, 0));
    view.setCaretColor(QColor(0, 255, 0));
    // Row 0 gets two red blanks, row 1 a blue full block and row 2 the text. The text is 13 cells
    // long, which leaves the caret at column 13.
    view.feed("\x1b[41m  \x1b[0m\r\n\x1b[38;2;0;0;255m\xe2\x96\x88\x1b[0m\r\nword and more");
    const QSize cell = view.cellSize();
    QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(cell.width() / 2, cell.height() / 2), QColor(0xcd, 0, 0));
    // The caret is drawn in its colour (an outline while the view has no focus).
    const QPoint caret(13 * cell.width(), 2 * cell.height());
    // Sampled on the cell's left edge, halfway down, because an outline leaves the middle of the
    // cell unpainted.
    EXPECT_EQ(image.pixelColor(caret.x(), caret.y() + cell.height() / 2), QColor(0, 255, 0));

    // Double click selects a word; the selection is drawn in the selection colour.
    view.setSelectionColor(QColor(10, 20, 30));
    const QPointF p(cell.width() * 1.5, cell.height() * 2.5);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The order Qt delivers for a double click: press, release, double click, release. The point
    // lies in the second cell of the third row, on the "o" of "word".
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    QApplication::sendEvent(&view, &dbl);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(view.selectedText(), QStringLiteral("word"));
    image = view.grab().toImage();
    // One pixel below the top of the cell, away from the strokes of the letter, so the background
    // is what gets measured.
    EXPECT_EQ(image.pixelColor(cell.width() + cell.width() / 2, 2 * cell.height() + 1), QColor(10, 20, 30));
    // A third click takes the line.
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(view.selectedText(), QStringLiteral("word and more"));
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("word and more"));
}

// The blink's clock runs only while the caret it blinks is there to see, each blink
// repaints the caret's cells, not its row, and an idle caret comes to rest, shown.
TEST_F(TerminalViewTest, TheCaretBlinksOnlyWhileItShowsAndBlinking)
{
    view.setBackgroundColor(QColor(0, 0, 0));
    view.setCaretColor(QColor(0, 255, 0));
    // Notes the area of each paint and returns false, so the view still receives the event and
    // draws.
    struct PaintLog : QObject {
        QList<QRect> rects;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                rects << static_cast<QPaintEvent *>(event)->rect();
            return false;
        }
    } log;
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
    // Sent by hand, so the blink does not depend on the window system giving the test window the
    // focus.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(&view, &focusIn);
    EXPECT_TRUE(view.isCaretBlinking());

    view.installEventFilter(&log);
    view.feed("some text");
    const QSize cell = view.cellSize();
    // Among the paints there must be one that is a single row high and at most three cells wide; a
    // repaint of the whole row would be far wider.
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(log.rects.cbegin(), log.rects.cend(), [&](const QRect &r) {
            return r.width() <= 3 * cell.width() && r.height() == cell.height();
        });
    }));
    view.removeEventFilter(&log);

    // The cases build on each other and must keep their order: the caret is hidden, shown again,
    // made steady, then turned into a blinking bar. The checks after the loop rely on that bar.
    const struct {
        const char *bytes;
        bool blinks;
    } cases[] = {
        {"\x1b[?25l", false},   // hidden
        {"\x1b[?25h", true},
        {"\x1b[2 q", false},    // a steady block
        {"\x1b[5 q", true},     // a blinking bar
    };
    for (const auto &c : cases) {
        view.feed(c.bytes);
        // The message skips the ESC at the start of the sequence, which would upset the terminal
        // that prints it.
        EXPECT_TRUE(waitUntil([&] { return view.isCaretBlinking() == c.blinks; })) << c.bytes + 1;
    }
    // No input or output follows, so the caret goes idle and the blink must stop by itself. The
    // limit is three times the view's own timeout.
    EXPECT_TRUE(waitUntil([&] { return !view.isCaretBlinking(); }, 3 * TerminalView::kCaretBlinkTimeoutMilliseconds));
    const QImage image = view.grab().toImage();
    // The text fills columns 0 to 8, so the bar stands at the left edge of column 9. Finding its
    // colour there shows that the caret rests visible and not in the dark half of a blink.
    EXPECT_EQ(image.pixelColor(9 * cell.width(), cell.height() / 2), QColor(0, 255, 0));   // the bar after "some text"

    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&view, &focusOut);
    EXPECT_FALSE(view.isCaretBlinking());
}
