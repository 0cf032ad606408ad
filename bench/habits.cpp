// The habit scan and miner over a profile-shaped corpus, beside grep over the same files.
//
//   bench_habits --compare --home H   first scan and unchanged rescan of H, timed beside
//                                     `LC_ALL=C grep -c -F '"type":"user"'` with a warm cache;
//                                     with --check, the scan's files against one read each
//   bench_habits [benchmark flags]    the benchmarks; without KAVRIT_BENCH_HABITS_HOME a small
//                                     corpus is made with cost-corpus.py in a temporary folder
#include "app/services/habits/HabitService.h"
#include "app/services/history/HistoryService.h"
#include "core/habits/HabitCorpus.h"
#include "core/habits/HabitMiner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace kavrit;

namespace {

// Turns the history service's sources under one home into the scanner's file records. The folders
// are listed anew on each call, so a caller decides whether the listing is inside its timing.
std::vector<HabitScanner::File> files(const QString &home)
{
    std::vector<HabitScanner::File> out;
    for (const HistoryService::Source &s : HistoryService::scanSources(CliFolders::roots({}, home)))
        out.push_back({s.path, s.provider, s.projectPath});
    return out;
}

// Wall time of one grep process over the whole list, in milliseconds. The clock starts before the
// process does, so the cost of launching it counts too.
double grepMs(const std::vector<HabitScanner::File> &list)
{
    QStringList args{QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("\"type\":\"user\"")};
    for (const HabitScanner::File &f : list)
        args << f.path;
    QProcess grep;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In the C locale grep matches bytes and skips multibyte decoding, so the figure does not
    // depend on the machine's language settings.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    grep.setProcessEnvironment(env);
    grep.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    grep.start(QStringLiteral("grep"), args);
    // -1 waits without a limit; the default of 30 seconds could cut a large corpus short.
    grep.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the steps in a fixed order: grep twice, first scan, optional check, rescan, mining. The
// scans come after grep so that they too find the files in the page cache. What --check finds is
// printed and does not alter the return value.
int compare(const QString &home)
{
    const auto list = files(home);
    qint64 bytes = 0;
    for (const HabitScanner::File &f : list)
        bytes += QFileInfo(f.path).size();
    grepMs(list);   // warms the page cache
    const double grep = grepMs(list);
    QElapsedTimer timer;
    timer.start();
    // An empty previous corpus means there is nothing to reuse. The list was made before the clock
    // started, so this figure covers the scan alone.
    const HabitCorpus corpus = HabitService::scanTranscripts({}, list);
    const double first = double(timer.nsecsElapsed()) / 1e6;
    // --check: the parallel scan, spans and all, gives what one read of each file gives.
    if (QCoreApplication::arguments().contains(QStringLiteral("--check"))) {
        HabitCorpus whole;
        for (const HabitScanner::File &f : list) {
            // Declared inside the loop so that each file starts with no value from the file before
            // it, as a read from offset 0 needs.
            std::optional<QString> last;
            HabitScanner::Outcome o = HabitScanner::scan(f.path, f.provider, 0, false, last);
            HabitCorpus::Entry &e = whole.entries[f.path];
            e.prompts = o.prompts;
            e.offset = o.offset;
            // A missing project path becomes a null QString, which compares equal to an empty one
            // below.
            e.projectPath = o.projectPath.value_or(QString());
        }
        int bad = 0;
        for (auto &[path, e] : corpus.entries) {
            const auto &w = whole.entries[path];
            if (!(e.prompts == w.prompts) || e.offset != w.offset || e.projectPath != w.projectPath)
                ++bad;
        }
        std::printf("files that differ from one read: %d\n", bad);
    }
    timer.restart();
    // Here the folder listing is timed along with the scan, since a real rescan has to look for
    // new files first. The first corpus goes in as the previous state.
    const HabitCorpus again = HabitService::scanTranscripts(corpus, files(home));
    const double unchanged = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const auto clusters = HabitMiner::mine(again, {}, double(QDateTime::currentSecsSinceEpoch()));
    const double mine = double(timer.nsecsElapsed()) / 1e6;
    // The qint64 casts are needed because an unsigned size would be ambiguous among QJsonValue's
    // number constructors. firstOverGrep is a ratio: a 300 ms scan beside a 200 ms grep gives 1.5.
    QJsonObject out{{"files", qint64(list.size())},
                    {"MiB", double(bytes) / 1048576.0},
                    {"grepMs", grep},
                    {"firstScanMs", first},
                    {"firstOverGrep", first / grep},
                    {"unchangedRescanMs", unchanged},
                    {"prompts", qint64(corpus.promptCount())},
                    // A change to the line readers must leave this as it was.
                    {"digest", QString::fromLatin1(QCryptographicHash::hash(encodeCorpus(corpus), QCryptographicHash::Sha1).toHex())},
                    {"mineMs", mine},
                    {"habits", qint64(clusters.size())}};
    std::printf("%s\n", QJsonDocument(out).toJson().constData());
    return 0;
}

// dir is set only when the corpus is generated. With a home from the environment it stays null, so
// nothing deletes that folder at exit.
struct Corpus {
    std::unique_ptr<QTemporaryDir> dir;
    QString home;
};

// Built on the first call and shared by the benchmarks that follow. They call it before their
// timed loops, so generating the files is not measured.
Corpus &corpus()
{
    static Corpus c = [] {
        Corpus out;
        out.home = qEnvironmentVariable("KAVRIT_BENCH_HABITS_HOME");
        if (!out.home.isEmpty())
            return out;
        out.dir = std::make_unique<QTemporaryDir>();
        out.home = out.dir->path();
        // Both runs write into the same home, one for each kind, and execute() blocks until the
        // script ends.
        for (const char *kind : {"claude", "codex"})
            QProcess::execute(QStringLiteral("python3"), {QStringLiteral(KAVRIT_BENCH_DIR "/cost-corpus.py"), out.home,
                                                          QStringLiteral("--kind"), QLatin1String(kind),
                                                          QStringLiteral("--scale"), QStringLiteral("0.05")});
        return out;
    }();
    return c;
}

// 20,000 prompts of a few hundred requests in their wordings, over 400 files and 12 projects.
HabitCorpus promptCorpus()
{
    // The words are picked by index arithmetic, not at random, so each run mines the same texts.
    // For i = 250 the indexes are 10, 0, 1 and 10 and the number is 56: "please migrate the parser
    // module and check installer 56".
    static const char *verbs[] = {"fix", "review", "refactor", "write", "update", "rename", "document", "test",
                                  "deploy", "profile", "migrate", "clean"};
    static const char *things[] = {"parser", "billing", "invoice", "login", "cache", "router", "schema", "changelog",
                                   "readme", "webhook", "installer", "renderer", "scheduler", "importer", "exporter",
                                   "dashboard", "settings", "session", "payment", "search"};
    static const char *tails[] = {"tests", "module", "page", "endpoint", "flow", "service", "docs", "errors"};
    HabitCorpus corpus;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < 20000; ++i) {
        const QString path = QStringLiteral("/t/%1.jsonl").arg(i % 400);
        HabitCorpus::Entry &e = corpus.entries[path];
        // Set again by each of a file's 50 prompts, so the last one stands: file 0 ends with i =
        // 19600, which is /work/p4.
        e.projectPath = QStringLiteral("/work/p%1").arg(i % 12);
        // The four-string arg() fills %1 to %4 in one pass and leaves %5 for the second arg().
        const QString text = QStringLiteral("please %1 the %2 %3 and check %4 %5")
                                 .arg(QLatin1String(verbs[i % 12]), QLatin1String(things[(i / 12) % 20]),
                                      QLatin1String(tails[(i / 240) % 8]), QLatin1String(things[(i * 7) % 20]))
                                 .arg(i % 97);
        // Prompts lie one minute apart going back from now, almost 14 days in all. Within one file
        // they are 400 minutes apart, newest first.
        e.prompts.push_back({text, now - double(i) * 60});
    }
    return corpus;
}

} // namespace

// Each iteration passes an empty previous corpus, so no iteration profits from the one before.
static void BM_HabitFirstScan(benchmark::State &state)
{
    const auto list = files(corpus().home);
    for (auto _ : state)
        benchmark::DoNotOptimize(HabitService::scanTranscripts({}, list).promptCount());
    state.counters["files"] = double(list.size());
}
BENCHMARK(BM_HabitFirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first scan is untimed setup. Listing the files is inside the loop, as in compare().
static void BM_HabitUnchangedRescan(benchmark::State &state)
{
    const QString home = corpus().home;
    const HabitCorpus first = HabitService::scanTranscripts({}, files(home));
    for (auto _ : state)
        benchmark::DoNotOptimize(HabitService::scanTranscripts(first, files(home)).entries.size());
}
BENCHMARK(BM_HabitUnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(10);

// The corpus exists only in memory, so no file reading is in the figure. The time is taken once,
// so all iterations mine the same input.
static void BM_HabitMine20k(benchmark::State &state)
{
    const HabitCorpus corpus = promptCorpus();
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (auto _ : state)
        benchmark::DoNotOptimize(HabitMiner::mine(corpus, {}, now).size());
    state.counters["prompts"] = double(corpus.promptCount());
}
BENCHMARK(BM_HabitMine20k)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--compare"))) {
        // The value must follow the flag; without it the usage line is printed and the exit status
        // is 2. This path returns before the benchmark library parses the arguments.
        const qsizetype at = args.indexOf(QStringLiteral("--home"));
        if (at < 0 || at + 1 >= args.size()) {
            std::fprintf(stderr, "bench_habits --compare --home H\n");
            return 2;
        }
        return compare(args.at(at + 1));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
