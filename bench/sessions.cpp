/*
 * Measures two separate costs. The output benchmarks cut one shared log into chunks and run them
 * through the emulator, the hook, both together, or one half of the hook, so that their times can
 * be compared. The status benchmarks call statusTick on a prepared book and a screen of text,
 * either given as ready rows or read back from an emulator each time. Inputs are made before the
 * timed loops, while screens, scanners and hooks are made anew in each iteration, so no state from
 * one pass reaches the next.
 */
#include "bench/BenchSupport.h"
#include "app/platform/terminal/TerminalScreen.h"
#include "core/sessions/StatusMachine.h"
#include "core/sessions/TerminalOutput.h"

#include <benchmark/benchmark.h>

// The per-chunk output hook of a session (the emulator, the scanner and the byte prefilters)
// over 50 MB of a build log, and one status tick over 80 screen rows.

using namespace kavrit;
using namespace kavrit::sessions;

namespace {

constexpr int kRows = 60;
constexpr int kColumns = 200;
constexpr qsizetype kInputSize = 50 * 1024 * 1024;
constexpr qsizetype kChunk = 64 * 1024;

// Compiler and test-runner output with colours, paths and a few local URLs.
const QByteArray &buildLog()
{
    // Built on the first call and shared by every later one. The benchmarks call this ahead of
    // their loops, so the building is not timed.
    static const QByteArray data = [] {
        QByteArray out;
        // The loop stops only after a line has passed kInputSize, so the log ends slightly above
        // 50 MiB. The spare 512 bytes hold that last line without a reallocation.
        out.reserve(kInputSize + 512);
        for (qint64 i = 0; out.size() < kInputSize; ++i) {
            switch (i % 8) {
            case 0: out += "[" + QByteArray::number(i % 997) + "/997] Building CXX object src/CMakeFiles/app.dir/module_" + QByteArray::number(i) + ".cpp.o\r\n"; break;
            case 1: out += "\x1b[1m/home/dev/src/app/module.cpp:" + QByteArray::number(i % 400) + ":12: \x1b[0;1;35mwarning: \x1b[0m\x1b[1munused variable 'tmp'\x1b[0m\r\n"; break;
            case 2: out += "   " + QByteArray::number(i % 400) + " |     int tmp = compute(value, other);\r\n"; break;
            case 3: out += "\x1b[32m✓\x1b[39m tests/parser.test.ts \x1b[2m(" + QByteArray::number(i % 90) + " tests)\x1b[22m \x1b[33m" + QByteArray::number(i % 700) + "ms\x1b[39m\r\n"; break;
            case 4: out += "GET /api/items?page=" + QByteArray::number(i % 50) + " 200 in 12ms\r\n"; break;
            // Sets the window title, erases the row and ends in a bare carriage return, so the
            // next line is drawn on the same row.
            case 5: out += "\x1b]0;building module " + QByteArray::number(i) + "\x07\x1b[2K\r"; break;
            case 6: out += "npm warn deprecated inflight@1.0.6: This module is not supported and leaks memory.\r\n"; break;
            // Only every hundredth line of this case is a URL: i = 7, 807 and 1607 give one, while
            // 15, 23 and so on give a stack frame.
            case 7: out += (i % 800 == 7) ? QByteArray("  ➜  Local:   http://localhost:5173/\r\n") : QByteArray("    at Object.<anonymous> (/home/dev/src/app/index.js:10:5)\r\n"); break;
            }
        }
        return out;
    }();
    return data;
}

// Stands in for a session's work on each chunk. One scanner sees all chunks of a pass in order, so
// a Hook must not be shared between passes.
struct Hook {
    TerminalOutputScanner scanner;
    qint64 candidates = 0;

    void operator()(QByteArrayView chunk)
    {
        benchmark::DoNotOptimize(scanner.scan(chunk));
        for (const QList<QByteArray> *table :
             {&OutputPrefilter::portPatterns(), &OutputPrefilter::limitPatterns(), &OutputPrefilter::modelPatterns()}) {
            // Adds the length of the text returned for each table, so a chunk that yields text for
            // two tables counts twice. The sum serves only to keep the calls from being optimized
            // away.
            if (const auto text = OutputPrefilter::candidate(chunk, *table))
                candidates += text->size();
        }
    }
};

// The baseline: the emulator without any hook. Setting up and destroying the screen falls inside
// the timed loop.
void BM_OutputBareTerminal(benchmark::State &state)
{
    const QByteArray &data = buildLog();
    for (auto _ : state) {
        platform::TerminalScreen screen(kRows, kColumns);
        // Cuts at fixed byte offsets, so a line, an escape sequence or a UTF-8 character may be
        // split between two chunks. The first 50 MiB make 800 full chunks, and qMin shortens the
        // last one to the bytes that remain.
        for (qsizetype off = 0; off < data.size(); off += kChunk)
            screen.feed(data.constData() + off, size_t(qMin(kChunk, data.size() - off)));
        benchmark::DoNotOptimize(screen.historySize());
    }
    // Passes the bytes of a single iteration, not the total over all of them.
    kavrit::bench::setMiBProcessed(state, double(data.size()));
}
BENCHMARK(BM_OutputBareTerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OutputTerminalWithSessionHook(benchmark::State &state)
{
    const QByteArray &data = buildLog();
    for (auto _ : state) {
        platform::TerminalScreen screen(kRows, kColumns);
        Hook hook;
        for (qsizetype off = 0; off < data.size(); off += kChunk) {
            const qsizetype size = qMin(kChunk, data.size() - off);
            screen.feed(data.constData() + off, size_t(size));
            // Gets the same bytes right after the emulator has taken them, as a view into the log
            // without a copy.
            hook(QByteArrayView(data.constData() + off, size));
        }
        benchmark::DoNotOptimize(screen.historySize());
        benchmark::DoNotOptimize(hook.candidates);
    }
    kavrit::bench::setMiBProcessed(state, double(data.size()));
}
BENCHMARK(BM_OutputTerminalWithSessionHook)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SessionHookAlone(benchmark::State &state)
{
    const QByteArray &data = buildLog();
    for (auto _ : state) {
        Hook hook;
        for (qsizetype off = 0; off < data.size(); off += kChunk)
            hook(QByteArrayView(data.constData() + off, qMin(kChunk, data.size() - off)));
        benchmark::DoNotOptimize(hook.candidates);
    }
    kavrit::bench::setMiBProcessed(state, double(data.size()));
}
BENCHMARK(BM_SessionHookAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScannerAlone(benchmark::State &state)
{
    const QByteArray &data = buildLog();
    for (auto _ : state) {
        TerminalOutputScanner scanner;
        for (qsizetype off = 0; off < data.size(); off += kChunk)
            benchmark::DoNotOptimize(scanner.scan(QByteArrayView(data.constData() + off, qMin(kChunk, data.size() - off))));
    }
    kavrit::bench::setMiBProcessed(state, double(data.size()));
}
BENCHMARK(BM_ScannerAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

// Calls matches where Hook calls candidate, so this time and the scanner's need not add up to that
// of the whole hook.
void BM_PrefiltersAlone(benchmark::State &state)
{
    const QByteArray &data = buildLog();
    for (auto _ : state) {
        int hits = 0;
        for (qsizetype off = 0; off < data.size(); off += kChunk) {
            const QByteArrayView chunk(data.constData() + off, qMin(kChunk, data.size() - off));
            hits += OutputPrefilter::matches(chunk, OutputPrefilter::portPatterns());
            hits += OutputPrefilter::matches(chunk, OutputPrefilter::limitPatterns());
            hits += OutputPrefilter::matches(chunk, OutputPrefilter::modelPatterns());
        }
        benchmark::DoNotOptimize(hits);
    }
    kavrit::bench::setMiBProcessed(state, double(data.size()));
}
BENCHMARK(BM_PrefiltersAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

QStringList screenWithDialog()
{
    QStringList rows;
    // These 66 rows and the 14 below make the 80 that the benchmarks are named for; a change to
    // one count needs a change to the other.
    for (int i = 0; i < 66; ++i)
        rows.append(QStringLiteral("⏺ Read(src/parser/module_%1.ts) · line %2 of the output that scrolled by").arg(i).arg(i * 3));
    rows += {QStringLiteral("╭──────────────────────────────────────────────────────────╮"),
             QStringLiteral("│ Tool use                                                 │"),
             QStringLiteral("│                                                          │"),
             QStringLiteral("│   npm test -- --watch=false                              │"),
             QStringLiteral("│   Run the test suite once                                │"),
             QStringLiteral("│                                                          │"),
             QStringLiteral("│ Do you want to proceed?                                  │"),
             QStringLiteral("│ ❯ 1. Yes                                                 │"),
             QStringLiteral("│   2. Yes, and don't ask again for npm test commands      │"),
             QStringLiteral("│   3. No, and tell Claude what to do differently (esc)    │"),
             QStringLiteral("╰──────────────────────────────────────────────────────────╯"),
             QString(), QStringLiteral("  ⏵⏵ accept edits on (shift+tab to cycle)"), QString()};
    return rows;
}

// The book says the agent is running while the rows show a question, so the tick is given two
// differing signs.
void BM_StatusTickClaude80Rows(benchmark::State &state)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    StatusBook book = StatusBook::starting(SessionKind::claude);
    book.noteInput(false, true, true, start);
    book.hookEventsSeen = true;
    book.hookPhase = AgentPhase::running;
    TickFacts facts;
    facts.screenRows = screenWithDialog();
    facts.lastOutputAt = start;
    // The clock stands still: every iteration sees output that is ten seconds old.
    facts.now = start.addSecs(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(statusTick(book, facts));
}
BENCHMARK(BM_StatusTickClaude80Rows)->Unit(benchmark::kMicrosecond);

// Here the book is already waiting and holds a request whose toolName is the same sentence as the
// one put on the screen.
void BM_StatusTickCodexWaiting80Rows(benchmark::State &state)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    StatusBook book = StatusBook::starting(SessionKind::codex);
    book.noteInput(false, true, false, start);
    book.setStatus(SessionStatus::waiting(), start);
    ApprovalPolicy::Request request;
    request.toolName = QStringLiteral("Would you like to run the following command?");
    book.pendingRequest = request;
    TickFacts facts;
    facts.screenRows = screenWithDialog();
    // Index 70 is the fifth row of the dialog, after the 66 rows of output. Replacing it, rather
    // than inserting, keeps the count at 80.
    facts.screenRows.replace(70, QStringLiteral("│ Would you like to run the following command?             │"));
    facts.lastOutputAt = start;
    facts.now = start.addSecs(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(statusTick(book, facts));
}
BENCHMARK(BM_StatusTickCodexWaiting80Rows)->Unit(benchmark::kMicrosecond);

// The whole tick of a Claude session as the controller runs it: the 80 bottom rows read off
// the emulator's screen, then the rules.
void BM_StatusTickReadingTheScreen(benchmark::State &state)
{
    platform::TerminalScreen screen(80, 120);
    QByteArray bytes;
    // The carriage return brings the cursor back to the first column; a line feed alone would only
    // move it down.
    for (const QString &row : screenWithDialog())
        bytes += row.toUtf8() + "\r\n";
    screen.feed(bytes.constData(), size_t(bytes.size()));
    const QDateTime start = QDateTime::currentDateTimeUtc();
    StatusBook book = StatusBook::starting(SessionKind::claude);
    book.noteInput(false, true, true, start);
    book.hookEventsSeen = true;
    book.hookPhase = AgentPhase::running;
    for (auto _ : state) {
        // Made inside the loop because collecting the rows is part of what is measured here,
        // unlike in the two benchmarks above.
        TickFacts facts;
        facts.lastOutputAt = start;
        facts.now = start.addSecs(10);
        for (int row = 0; row < screen.rows(); ++row) {
            QString text;
            // Line numbers count the history first, so the top visible row is historySize() + 0.
            screen.appendLineText(screen.historySize() + row, text);
            // Drops the blanks that pad a row to the screen's width; a row of spaces alone becomes
            // empty.
            qsizetype end = text.size();
            while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
                --end;
            text.truncate(end);
            facts.screenRows.append(text);
        }
        // Removes empty rows at the bottom only; those between lines of text stay. The isEmpty
        // test comes first because last() needs a non-empty list.
        while (!facts.screenRows.isEmpty() && facts.screenRows.last().isEmpty())
            facts.screenRows.removeLast();
        benchmark::DoNotOptimize(statusTick(book, facts));
    }
}
BENCHMARK(BM_StatusTickReadingTheScreen)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies a main that runs everything registered above; no Qt application object is created for
// these benchmarks.
BENCHMARK_MAIN();
