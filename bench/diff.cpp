#include "app/services/git/GitRunner.h"
#include "core/git/SideBySideDiff.h"
#include "core/git/UnifiedDiff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace kavrit;

namespace {

// A real repository whose work tree differs from HEAD by a unified diff of about 120,000
// lines: 24 files of 4,000 lines with every fourth line changed, so each file is one long hunk.
struct DiffRepo {
    QTemporaryDir dir;
    QString text;
    qsizetype lines = 0;

    DiffRepo()
    {
        qputenv("GIT_AUTHOR_NAME", "Bench");
        qputenv("GIT_AUTHOR_EMAIL", "bench@kavrit.invalid");
        qputenv("GIT_COMMITTER_NAME", "Bench");
        qputenv("GIT_COMMITTER_EMAIL", "bench@kavrit.invalid");
        const QString path = dir.path();
        Git::runSync({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}, path);
        auto write = [&](bool changed) {
            for (int f = 0; f < 24; ++f) {
                QByteArray content;
                for (int i = 0; i < 4000; ++i) {
                    content += "    value_" + QByteArray::number(f) + "_" + QByteArray::number(i) + " = compute(";
                    content += (changed && i % 4 == 0) ? "changed" : "original";
                    content += ", " + QByteArray::number(i * 7) + ");\n";
                }
                QFile file(QDir(path).filePath(QStringLiteral("src/module_%1.cpp").arg(f)));
                QDir().mkpath(QDir(path).filePath(QStringLiteral("src")));
                if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                    std::abort();
            }
        };
        write(false);
        Git::runSync({QStringLiteral("add"), QStringLiteral("-A")}, path);
        Git::runSync({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("base")}, path);
        write(true);
        text = diff().text;
        lines = text.count(u'\n');
    }

    Git::Output diff() const
    {
        return Git::runSync({QStringLiteral("--no-pager"), QStringLiteral("diff"), QStringLiteral("--no-color")},
                            dir.path());
    }
};

const DiffRepo &repo()
{
    static const DiffRepo r;
    return r;
}

qsizetype parseWithRows(const QString &text)
{
    qsizetype rows = 0;
    const QList<DiffFile> files = UnifiedDiff::parse(text);
    for (const DiffFile &file : files)
        for (const DiffHunk &hunk : file.hunks)
            rows += SideBySideDiff::rows(hunk.lines).size();
    return rows;
}

} // namespace

// What the changes panel waits for before it can parse anything. The CPU column counts this
// process only; git runs in a child, so its wall time per run is reported beside it.
static void BM_GitDiff(benchmark::State &state)
{
    const DiffRepo &r = repo();
    QElapsedTimer wall;
    qint64 wallNs = 0;
    for (auto _ : state) {
        wall.start();
        const Git::Output out = r.diff();
        wallNs += wall.nsecsElapsed();
        if (out.text.size() != r.text.size())
            state.SkipWithError("git diff changed");
        benchmark::DoNotOptimize(out);
    }
    state.counters["lines"] = double(r.lines);
    state.counters["git_wall_ms"] = benchmark::Counter(double(wallNs) / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GitDiff)->Unit(benchmark::kMillisecond);

// The same diff into files, hunks and numbered lines, then side-by-side rows for every hunk.
static void BM_ParseDiffIntoRows(benchmark::State &state)
{
    const DiffRepo &r = repo();
    qsizetype rows = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rows = parseWithRows(r.text));
    state.counters["lines"] = double(r.lines);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ParseDiffIntoRows)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
