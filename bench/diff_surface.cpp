/*
 * Times how long a diff takes to reach the screen and what a scrolled frame costs afterwards. Two
 * generators write text in git's unified format, so neither a repository nor a git process is
 * needed. One shared routine takes such text through parsing, sorting, a new view and its first
 * paint, and two benchmarks feed it many files or one huge one. The scrolling benchmark parses and
 * lays out once, then times only movement and repainting.
 */
#include "app/services/changes/DiffService.h"
#include "app/views/changes/DiffSurfaceView.h"
#include "bench/BenchSupport.h"
#include "core/git/UnifiedDiff.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// Git's output for `files` files of `lines` lines each, every other line changed: a
// deletion and an addition for it, and a context line between.
QString manyFiles(int files, int lines)
{
    QString text;
    for (int f = 0; f < files; ++f) {
        // Padded to two digits, so that order by path is also numeric order: module_02 comes
        // before module_10.
        const QString path = QStringLiteral("src/module_%1.py").arg(f, 2, 10, QLatin1Char('0'));
        text += QStringLiteral("diff --git a/%1 b/%1\nindex 1111111..2222222 100644\n--- a/%1\n+++ b/%1\n").arg(path);
        // Both sides have the same length: an even step adds one line to each side and an odd step
        // adds one shared line. For 2,000 that is 1,000 + 1,000 on either side, as the header
        // says.
        text += QStringLiteral("@@ -1,%1 +1,%1 @@ def module_%2():\n").arg(lines).arg(f);
        for (int i = 0; i < lines; ++i) {
            if (i % 2 == 0) {
                text += QStringLiteral("-    value_%1 = compute(original, %2)  # step\n").arg(i).arg(i * 7);
                text += QStringLiteral("+    value_%1 = compute(changed, %2)  # step\n").arg(i).arg(i * 7);
            } else {
                // The first space marks a context line; the other four are the code's own indent.
                text += QStringLiteral("     keep_%1 = value_%1 + 1\n").arg(i);
            }
        }
    }
    return text;
}

// One file of `lines` changed lines: half removed, half added.
QString oneHugeFile(int lines)
{
    QString text = QStringLiteral("diff --git a/big.py b/big.py\nindex 1111111..2222222 100644\n--- a/big.py\n+++ b/big.py\n");
    // All removals come before all additions, in a single hunk. 120,000 gives 60,000 on each side;
    // an odd count would lose one line to the division.
    text += QStringLiteral("@@ -1,%1 +1,%1 @@\n").arg(lines / 2);
    for (int i = 0; i < lines / 2; ++i)
        text += QStringLiteral("-old_%1 = %1\n").arg(i);
    for (int i = 0; i < lines / 2; ++i)
        text += QStringLiteral("+new_%1 = %1 * 2\n").arg(i);
    return text;
}

// From git's text in hand to the first painted screen of the diff tab's content.
void firstScreen(benchmark::State &state, const QString &text)
{
    state.counters["diff_lines"] = double(text.count(u'\n'));
    qsizetype rows = 0;
    for (auto _ : state) {
        // Not const, because the sort works on the list in place. Parsing and sorting cover every
        // file, though only the first is shown.
        QList<DiffFile> files = UnifiedDiff::parse(text);
        DiffService::sortByPath(files);
        // Built and destroyed inside the loop, so no pass gains from a view that has already been
        // laid out or painted.
        SideBySideDiffContent view;
        view.resize(1400, 900);
        view.show();
        view.setFile(files.first());
        // Paints at once instead of queueing, so the first frame falls within the measured time.
        view.viewport()->repaint();
        rows = view.layout().rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

void BM_DiffFirstScreen40Files(benchmark::State &state)
{
    // Each file has 5 header lines and 3,000 body lines, so 40 files make 120,200 lines, close to
    // the 120,005 of the single huge file.
    firstScreen(state, manyFiles(40, 2000));
}
BENCHMARK(BM_DiffFirstScreen40Files)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DiffFirstScreenOneHugeFile(benchmark::State &state)
{
    firstScreen(state, oneHugeFile(120000));
}
BENCHMARK(BM_DiffFirstScreenOneHugeFile)->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame of scrolling: move by a few lines and repaint the viewport.
void BM_DiffScrollFrame(benchmark::State &state)
{
    const QList<DiffFile> files = UnifiedDiff::parse(manyFiles(1, 2000));
    SideBySideDiffContent view;
    view.resize(1400, 900);
    view.show();
    view.setFile(files.first());
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Wraps to near the top after the end, and the bound of 1 keeps the remainder defined when
        // there is nothing to scroll.
        value = (value + 90) % std::max(1, bar->maximum());
        bar->setValue(value);
        view.viewport()->repaint();
    }
    state.counters["content_height"] = view.contentHeight();
}
BENCHMARK(BM_DiffScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    return kavrit::bench::runWidgetBenchmarks(argc, argv);
}
