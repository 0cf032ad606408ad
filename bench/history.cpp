// The session history over a generated home shaped like a heavy Claude user's: 1,268
// transcripts, 503 MiB, sizes p50 105 KB, p90 654 KB, the largest 87 MB. The corpus is written
// into a temporary folder at start and removed at the end. KAVRIT_BENCH_HISTORY_SCALE (0..1)
// keeps that fraction of the files for a quick run; KAVRIT_BENCH_HISTORY_HOME names a folder to
// generate it in (once) and keep, so another program can be run over the same corpus.
#include "app/base/AgentFolders.h"
#include "app/services/history/HistoryService.h"
#include "core/history/HistoryIndex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace kavrit;

namespace {

// The total is in binary units and the largest in decimal ones: 527,433,728 and 87,000,000 bytes.
constexpr int fileCount = 1268;
constexpr qint64 totalBytes = 503LL * 1024 * 1024;
constexpr qint64 largestBytes = 87LL * 1000 * 1000;

// dir makes its own folder even when home points to a kept one, and its destructor deletes only
// that folder. files holds just the transcripts that were listed or written, in session order, and
// bytes is their real total, not the planned one.
struct Corpus {
    QTemporaryDir dir;
    QString home;
    QString indexFile;
    QStringList files;
    qint64 bytes = 0;
};

// The inverse of the standard normal distribution (Acklam's rational approximation).
double normalQuantile(double p)
{
    // a and b are the numerator and denominator for the middle range, c and d those for the tails.
    // p must lie strictly between 0 and 1, because the logarithm has no finite value at 0.
    // corpusSizes() keeps to this by passing midpoints.
    static const double a[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687, 138.3577518672690,
                               -30.66479806614716, 2.506628277459239};
    static const double b[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                               -13.28068155288572};
    static const double c[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838, -2.549732539343734,
                               4.374664141464968, 2.938163982698783};
    static const double d[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416};
    const double lo = 0.02425;
    if (p < lo) {
        const double q = std::sqrt(-2 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5])
            / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // The upper tail mirrors the lower one: 0.99 gives minus the value for 0.01, about 2.33. 1 - p
    // is then below lo, so the recursion is one level deep.
    if (p > 1 - lo)
        return -normalQuantile(1 - p);
    // At p = 0.5 both q and r are 0 and the result is exactly 0, which puts the median size at
    // exp(mu).
    const double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
        / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Sizes from a log-normal through p50 105 KB and p90 654 KB, the largest set to 87 MB and the
// rest scaled so the total is 503 MiB.
std::vector<qint64> corpusSizes(int count)
{
    const double mu = std::log(105000.0);
    // 1.2816 is the standard normal's 90th percentile, so mu + 1.2816 * sigma is the logarithm of
    // 654000. Here ln(6.229) is about 1.829 and sigma about 1.427.
    const double sigma = std::log(654000.0 / 105000.0) / 1.2816;
    std::vector<double> sizes;
    // Evenly spaced midpoints stand in for random draws: with 10 files the probabilities are 0.05,
    // 0.15 and so on up to 0.95. The sizes therefore follow the curve closely even for few files.
    for (int i = 0; i < count; ++i)
        sizes.push_back(std::exp(mu + sigma * normalQuantile((i + 0.5) / count)));
    // The sort makes sure that back() is the greatest size, the one the fixed largest size
    // replaces.
    std::sort(sizes.begin(), sizes.end());
    sizes.back() = double(largestBytes);
    double rest = 0;
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        rest += sizes[i];
    // The total shrinks with the number of files, but the largest file does not. For all 1268
    // files, 440,433,728 bytes are shared among the other 1267. With 209 files or fewer the share
    // is smaller than the largest file alone, the factor turns negative and the floor below gives
    // each of the others 2000 bytes.
    const double scale = (double(totalBytes) * count / fileCount - double(largestBytes)) / rest;
    std::vector<qint64> out;
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        out.push_back(qint64(std::max(2000.0, sizes[i] * scale)));
    out.push_back(largestBytes);
    // The fixed seed gives the same order on each run with the same library, so the largest
    // transcript stays with one session. Without the shuffle the sizes would grow with the session
    // number.
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
}

// One exchange as three JSON lines: a prompt, the assistant's tool call and the tool's result. The
// ids tie them together, u to a to r through parentUuid, and the toolu_ id joins call and result.
// output is pasted in unescaped, so it must hold no quote, backslash or line break; the callers
// pass runs of one letter.
QByteArray turn(int session, int n, const QByteArray &output)
{
    const QByteArray s = QByteArray::number(session), i = QByteArray::number(n);
    // The fields the three lines share. It starts with a comma and leaves the object open, so each
    // user adds the closing brace. The project number is the one corpus() uses for the folder. The
    // day's last digit is n % 10, so turn 13 falls on 2026-12-23 and times do not rise steadily
    // through a file.
    const QByteArray common = R"(,"cwd":"/work/project-)" + QByteArray::number(session % 40) + R"(","sessionId":"s)" + s
        + R"(","version":"2.1.358","gitBranch":"main","timestamp":"2026-12-2)" + QByteArray::number(n % 10) + R"(T16:32:55.210Z")";
    QByteArray block;
    block += R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"step )" + i
        + R"( of the refactor in session )" + s + R"(, keep going"},"uuid":"u)" + i + '"' + common + "}\n";
    block += R"({"parentUuid":"u)" + i + R"(","isSidechain":false,"message":{"model":"claude-opus-5-6","id":"msg_)" + i
        + R"(","type":"message","role":"assistant","content":[{"type":"tool_use","id":"toolu_)" + i
        + R"(","name":"Bash","input":{"command":"make -j8 test"}}],"usage":{"input_tokens":12,"cache_creation_input_tokens":800,"cache_read_input_tokens":90000,"output_tokens":40}},"type":"assistant","uuid":"a)"
        + i + '"' + common + "}\n";
    // The final line break is an ordinary literal set beside the raw one, since a raw string would
    // keep the backslash and the n as two characters.
    block += R"({"parentUuid":"a)" + i + R"(","isSidechain":false,"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" + i
        + R"(","type":"tool_result","content":")" + output + R"(","is_error":false}]},"uuid":"r)" + i + '"' + common
        + R"(,"toolUseResult":{"stdout":"ok"}})" "\n";
    return block;
}

// A name in the shape of a UUID, with the number in hexadecimal at both ends: 255 gives
// 000000ff-0000-4000-8000-0000000000ff. Different numbers give different names, and a reused
// corpus is found again by them.
QString sessionName(int i)
{
    return QStringLiteral("%1-0000-4000-8000-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i, 12, 16, QLatin1Char('0'));
}

// Built on the first call, then shared for the rest of the run, so benchmarks that change a
// transcript change it for those that follow.
Corpus &corpus()
{
    static Corpus c = [] {
        Corpus out;
        // With the variable unset the scale is 1. Text that is no number parses as 0 and is raised
        // to 0.01, which gives 13 files; 0.1 gives 127.
        const double scale = std::clamp(qEnvironmentVariable("KAVRIT_BENCH_HISTORY_SCALE", QStringLiteral("1")).toDouble(), 0.01, 1.0);
        const int count = std::max(10, int(std::lround(fileCount * scale)));
        const QString kept = qEnvironmentVariable("KAVRIT_BENCH_HISTORY_HOME");
        out.home = kept.isEmpty() ? out.dir.path() : kept;
        out.indexFile = out.home + QStringLiteral("/data/history.json");
        QDir().mkpath(out.home + QStringLiteral("/data"));
        // Decided before the loop, which creates these same folders itself. The existence of the
        // folder is the whole test, so a kept home should be used with the scale it was generated
        // with: the names below are worked out from the current count.
        const bool reuse = !kept.isEmpty() && QDir(out.home + QStringLiteral("/.claude/projects")).exists();
        const std::vector<qint64> sizes = corpusSizes(count);
        std::mt19937 random(11);
        for (int i = 0; i < count; ++i) {
            const QString folder = out.home + QStringLiteral("/.claude/projects/-work-project-%1").arg(i % 40);
            QDir().mkpath(folder);
            const QString path = folder + u'/' + sessionName(i) + QStringLiteral(".jsonl");
            // A reused file is measured, not written, so its real size goes into the total.
            if (reuse) {
                out.bytes += QFileInfo(path).size();
                out.files << path;
                continue;
            }
            QFile file(path);
            // A file that cannot be created is left out of both the list and the total.
            if (!file.open(QIODevice::WriteOnly))
                continue;
            qint64 written = 0;
            // Whole turns are added until the planned size is reached, so a file has at least one
            // turn and ends past its target by less than one block. Every seventh turn, from the
            // first on, uses the drawn length; the others use a twentieth of it. A draw of 30000
            // gives 30000 bytes in turn 0 but 1500 in turn 1.
            for (int n = 0; written < sizes[size_t(i)]; ++n) {
                // Tool results from a few hundred bytes to 60 KB, as long outputs are.
                const QByteArray output(int(std::uniform_int_distribution<int>(200, 60000)(random) * (n % 7 == 0 ? 1 : 0.05)), 'o');
                const QByteArray block = turn(i, n, output);
                file.write(block);
                written += block.size();
            }
            out.bytes += written;
            out.files << path;
        }
        // Goes to stderr, so that the benchmark report on stdout can still be parsed.
        std::fprintf(stderr, "corpus: %lld files, %.1f MiB in %s\n", qlonglong(out.files.size()), double(out.bytes) / 1048576.0,
                     qPrintable(out.home));
        return out;
    }();
    return c;
}

// Waits for the service's signal, running the event loop.
template <typename Signal>
double waitMs(HistoryService &service, Signal signal, const std::function<void()> &start)
{
    // The connection is made before start() runs, so a signal sent from within start() is caught
    // as well. The time ends at the first signal seen. There is no time limit: the caller must
    // know that the signal will come.
    bool done = false;
    const auto connection = QObject::connect(&service, signal, &service, [&] { done = true; });
    QElapsedTimer timer;
    timer.start();
    start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The lambda holds a reference to the local done, so it must not outlive this call. The
    // service goes on living and may send the signal again.
    QObject::disconnect(connection);
    return ms;
}

} // namespace

// A first rescan with no "history.json": every file's two ends read, in parallel.
static void BM_FirstRescan(benchmark::State &state)
{
    // Called ahead of the loop, so a first call's corpus generation is not timed.
    Corpus &c = corpus();
    for (auto _ : state) {
        HistoryService::RescanStats stats;
        // Each iteration starts from an empty index. Nothing clears the page cache in between, so
        // "first" means without an index, not from a cold disk.
        const HistoryIndex index = HistoryService::reindex(HistoryIndex{}, CliFolders::roots({}, c.home), &stats);
        benchmark::DoNotOptimize(index.entries.size());
        state.counters["files"] = double(stats.filesRead);
    }
}
BENCHMARK(BM_FirstRescan)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening the page with "history.json" in place and nothing changed: from refresh() to the
// first published rows (the stored index, applied and computed), then to the rescan's end.
static void BM_OpenWithIndex(benchmark::State &state)
{
    Corpus &c = corpus();
    // An index left over in a kept home may describe other files, so it is dropped and built anew.
    QFile::remove(c.indexFile);
    {
        // A separate service does the first indexing, untimed, and is destroyed at the end of this
        // block, before the first measured one exists. The home is captured by value, so the
        // callback does not depend on c.
        const AgentFolders warmFolders([home = c.home] { return QStringList{QStringLiteral("HOME=") + home}; });
        HistoryService warm(warmFolders, c.indexFile, [] { return QLocale(QLocale::English); });
        warm.refresh();
        while (warm.indexing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    for (auto _ : state) {
        const AgentFolders serviceFolders([home = c.home] { return QStringList{QStringLiteral("HOME=") + home}; });
        // A new service in each iteration starts with nothing in memory, as an opened page does.
        // The locale is fixed to English, so row texts do not vary with the machine.
        HistoryService service(serviceFolders, c.indexFile, [] { return QLocale(QLocale::English); });
        double rescan = 0;
        QElapsedTimer timer;
        timer.start();
        const double rows = waitMs(service, &HistoryService::rowsChanged, [&] { service.refresh(); });
        // The rows may be published while indexing still runs. The outer timer keeps going until
        // it ends, so rescan_ms includes the time to the first rows.
        while (service.indexing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        rescan = double(timer.nsecsElapsed()) / 1e6;
        // Work left on the pool is finished and its queued results are delivered before the
        // service goes out of scope, so it cannot run into the next iteration's timing.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // Manual time is given in seconds. Only the wait for the rows counts; constructing the
        // service and draining the pool do not.
        state.SetIterationTime(rows / 1000.0);
        state.counters["rescan_ms"] = rescan;
        state.counters["records"] = double(service.records().size());
    }
}
BENCHMARK(BM_OpenWithIndex)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Opened again with nothing changed, as a reopen does it whole on one thread: "history.json"
// read and decoded, every transcript's time and size checked (none read again), the first page
// of rows computed. ccusage's `session` over the same corpus (BM_CcusageSession) reads every
// file each time.
static void BM_UnchangedReopen(benchmark::State &state)
{
    Corpus &c = corpus();
    {
        // Writes an index of the corpus as it is now, including transcripts another benchmark has
        // lengthened. The file is closed at the end of the block, which flushes it before the loop
        // reads it.
        QFile file(c.indexFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(encodeHistoryIndex(HistoryService::reindex(HistoryIndex{}, CliFolders::roots({}, c.home))));
    }
    for (auto _ : state) {
        QFile file(c.indexFile);
        if (!file.open(QIODevice::ReadOnly)) {
            // After SkipWithError the loop must not go on, hence the return.
            state.SkipWithError("no history.json");
            return;
        }
        const std::optional<HistoryIndex> stored = decodeHistoryIndex(file.readAll());
        if (!stored) {
            state.SkipWithError("history.json does not decode");
            return;
        }
        HistoryService::RescanStats stats;
        // The decoded index is the previous state that files are compared with. files_read shows
        // whether the run really was unchanged: it should be 0.
        const HistoryIndex index = HistoryService::reindex(*stored, CliFolders::roots({}, c.home), &stats);
        // The input is filled inside the loop on purpose, as collecting the records is part of
        // opening the page.
        HistoryService::ComputeInput input;
        input.records = index.records();
        input.sort = SessionHistory::Sort::byRecency();
        input.limit = HistoryService::pageSize;
        input.locale = QLocale(QLocale::English);
        input.now = QDateTime::currentDateTimeUtc();
        input.zone = QTimeZone::systemTimeZone();
        const auto rows = HistoryService::recompute(input);
        state.counters["files_read"] = double(stats.filesRead);
        state.counters["records"] = double(index.entries.size());
        state.counters["rows"] = double(rows.first.size());
    }
}
BENCHMARK(BM_UnchangedReopen)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {

// ccusage from the npm registry, installed at bench time into a temporary folder: the
// version with a native build for this machine. Empty when it could not be installed.
const QString &ccusage()
{
    // Declared before program, whose initializer installs into it. Being static, it keeps the
    // installed files until exit. The installation is tried once, and a failure is remembered as
    // the empty string.
    static QTemporaryDir dir;
    static const QString program = [] {
        QProcess npm;
        npm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        npm.start(QStringLiteral("npm"), {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                                          QStringLiteral("--loglevel=error"), QStringLiteral("--prefix"), dir.path(),
                                          QStringLiteral("ccusage@20.0.24")});
        // Allows five minutes. A timeout, a crash and a nonzero exit code all count as not
        // installed.
        if (!npm.waitForFinished(300000) || npm.exitStatus() != QProcess::NormalExit || npm.exitCode() != 0)
            return QString();
        const QString bin = dir.filePath(QStringLiteral("node_modules/.bin/ccusage"));
        // A successful npm run alone does not prove that the launcher is there, so its existence
        // is checked too.
        return QFileInfo::exists(bin) ? bin : QString();
    }();
    return program;
}

} // namespace

// ccusage's `session` report over the corpus (its own home, offline prices), timed from start
// to exit: the figure BM_UnchangedReopen is read beside.
static void BM_CcusageSession(benchmark::State &state)
{
    Corpus &c = corpus();
    const QString program = ccusage();
    if (program.isEmpty()) {
        state.SkipWithError("ccusage could not be installed from npm");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These replace inherited values, so a user's own configuration folders cannot lead the
    // program away from the corpus.
    environment.insert(QStringLiteral("HOME"), c.home);
    environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), c.home + QStringLiteral("/.claude"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), c.home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess run;
        run.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        run.start(program, {QStringLiteral("session"), QStringLiteral("--json"), QStringLiteral("--offline")});
        // The limit is ten minutes for each run. A failed run ends the benchmark, since its time
        // would mean nothing.
        if (!run.waitForFinished(600000) || run.exitCode() != 0) {
            state.SkipWithError("ccusage session failed");
            return;
        }
        // Recorded before the report is parsed, so the JSON work below is not charged to the
        // program. The session count shows that it saw the corpus.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const QJsonObject report = QJsonDocument::fromJson(run.readAllStandardOutput()).object();
        state.counters["sessions"] = double(report.value(QStringLiteral("session")).toArray().size());
    }
}
BENCHMARK(BM_CcusageSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// After one transcript grew: only that file is read again.
static void BM_OneTranscriptGrew(benchmark::State &state)
{
    Corpus &c = corpus();
    // The index is built once, untimed, and replaced by each iteration's result. Rebuilding from
    // the same old index instead would make the second iteration read two files, the third three.
    HistoryIndex index = HistoryService::reindex(HistoryIndex{}, CliFolders::roots({}, c.home));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Goes through the files in turn, so with at least ten of them each of the ten iterations
        // lengthens a different one.
        QFile file(c.files.at(n++ % c.files.size()));
        // The appended turns are numbered from 100001, far above the generated ones, so their ids
        // do not repeat. The growth stays on disk, also in a kept home.
        if (file.open(QIODevice::Append))
            file.write(turn(1, 100000 + n, QByteArray(100, 'x')));
        // Closing flushes the new bytes before the clock resumes; otherwise the rescan could still
        // see the old size.
        file.close();
        state.ResumeTiming();
        HistoryService::RescanStats stats;
        index = HistoryService::reindex(index, CliFolders::roots({}, c.home), &stats);
        state.counters["files_read"] = double(stats.filesRead);
    }
}
BENCHMARK(BM_OneTranscriptGrew)->Unit(benchmark::kMillisecond)->Iterations(10);

namespace {

// Both search benchmarks draw their texts from this list by index with fixed seeds, so changing
// its order or length changes the texts and the match counts. It has to keep "flaky" and "parser",
// the words searched for. One entry has an accent, so the texts are not pure ASCII.
const QStringList &searchWords()
{
    static const QStringList words = {QStringLiteral("refactor"), QStringLiteral("build"), QStringLiteral("parser"),
                                      QStringLiteral("déploiement"), QStringLiteral("tests"), QStringLiteral("flaky"),
                                      QStringLiteral("migration"), QStringLiteral("window"), QStringLiteral("history")};
    return words;
}

// A home of 10,000 short Claude sessions, each a prompt of the search words and an answer.
struct SearchHome {
    QTemporaryDir dir;
    QString home;
};

SearchHome &searchHome()
{
    // Made once, on first use, and removed with dir at exit.
    static SearchHome h = [] {
        SearchHome out;
        out.home = out.dir.path();
        QDir().mkpath(out.home + QStringLiteral("/data"));
        const QStringList &words = searchWords();
        std::mt19937 random(5);
        for (int i = 0; i < 10000; ++i) {
            const QString folder = out.home + QStringLiteral("/.claude/projects/-work-project-%1").arg(i % 40);
            QDir().mkpath(folder);
            QString prompt;
            // Words are added until the prompt has at least 200 characters; the step number then
            // makes each prompt different. No word contains a quote or backslash, so the text can
            // go into the JSON unescaped.
            while (prompt.size() < 200)
                prompt += words[random() % words.size()] + u' ';
            prompt += QStringLiteral("step ") + QString::number(i);
            const QByteArray id = sessionName(i).toUtf8();
            // Session i is i minutes after the first, so no two share a time and sorting by
            // recency has one answer. The 10,000 sessions span almost seven days.
            const QByteArray when = QDateTime::fromSecsSinceEpoch(1798000000 + i * 60, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
            // Unlike the string of the same name in turn(), this one closes the object and ends
            // the line itself.
            const QByteArray common = R"(,"timestamp":")" + when + R"(","cwd":"/work/project-)" + QByteArray::number(i % 40)
                + R"(","sessionId":")" + id + R"(","version":"2.1.358"})" "\n";
            QFile file(folder + u'/' + sessionName(i) + QStringLiteral(".jsonl"));
            if (!file.open(QIODevice::WriteOnly))
                continue;
            file.write(R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":")"
                       + prompt.toUtf8() + R"("},"uuid":"u1")" + common);
            file.write(R"({"parentUuid":"u1","isSidechain":false,"message":{"model":"claude-opus-5-6","id":"msg_)" + id
                       + R"(","type":"message","role":"assistant","content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":3,"output_tokens":9}},"type":"assistant","uuid":"a1")"
                       + common);
        }
        return out;
    }();
    return h;
}

} // namespace

// A search over 10,000 records: the computation that runs off the GUI thread after the
// debounce (BM_Search10k), and the whole road from the end of the debounce to the rows the
// page shows (BM_Search10kToRows: the input taken on the GUI thread, the computation on the
// pool, the result published back).
static void BM_Search10k(benchmark::State &state)
{
    // The records are made in memory, so neither files nor the index take part. The function has
    // no fixed iteration count, so the library may call it several times; the seed gives the same
    // records each time.
    std::vector<SessionRecord> records;
    std::mt19937 random(3);
    const QStringList &words = searchWords();
    for (int i = 0; i < 10000; ++i) {
        SessionRecord r;
        r.id = sessionName(i);
        r.title = words[random() % words.size()] + u' ' + words[random() % words.size()] + QStringLiteral(" step ") + QString::number(i);
        QString preview;
        while (preview.size() < 260)
            preview += words[random() % words.size()] + u' ';
        r.preview = preview;
        r.projectPath = QStringLiteral("/work/project-%1").arg(i % 40);
        r.lastActivityAt = QDateTime::fromSecsSinceEpoch(1798000000 + i * 60, Qt::UTC);
        r.firstPromptAt = r.lastActivityAt;
        // The path only has to differ between records; no such file exists.
        r.filePath = u'/' + r.id;
        records.push_back(r);
    }
    HistoryService::ComputeInput input;
    input.records = records;
    // The text and the time stay the same for all iterations, so each one repeats the same
    // computation.
    input.text = QStringLiteral("flaky parser");
    input.sort = SessionHistory::Sort::byRecency();
    input.limit = 200;
    input.locale = QLocale(QLocale::English);
    input.now = QDateTime::currentDateTimeUtc();
    input.zone = QTimeZone::systemTimeZone();
    for (auto _ : state) {
        const auto result = HistoryService::recompute(input);
        state.counters["matches"] = double(result.second);
    }
}
BENCHMARK(BM_Search10k)->Unit(benchmark::kMillisecond);

// The service is indexed once before the loop and kept, so the iterations measure searching only.
static void BM_Search10kToRows(benchmark::State &state)
{
    SearchHome &h = searchHome();
    const AgentFolders serviceFolders([home = h.home] { return QStringList{QStringLiteral("HOME=") + home}; });
    HistoryService service(serviceFolders, h.home + QStringLiteral("/data/history.json"), [] { return QLocale(QLocale::English); });
    service.refresh();
    while (service.indexing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // With fewer records the time would describe a smaller search than the name says, so the
    // benchmark is skipped.
    if (service.records().size() < 10000) {
        state.SkipWithError("the sessions were not all indexed");
        return;
    }
    // Its parity swaps the two words, starting with "parser flaky", so each iteration sets a text
    // that differs from the one before.
    int n = 0;
    for (auto _ : state) {
        // Typed (the debounce starts), then the debounce ends: timed from there to the rows.
        service.setSearchText(n++ % 2 ? QStringLiteral("flaky parser") : QStringLiteral("parser flaky"));
        // The recompute is asked for directly instead of waiting for the debounce. The clock
        // starts inside waitMs(), so setting the text is not timed.
        const double ms = waitMs(service, &HistoryService::rowsChanged, [&] { service.scheduleRecompute(false); });
        state.SetIterationTime(ms / 1000.0);
        state.counters["matches"] = double(service.totalMatches());
        state.counters["rows"] = double(service.rows().size());
    }
}
BENCHMARK(BM_Search10kToRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// One iteration makes 200 labels, so the reported time is for the whole set. The moments are 4000
// seconds apart and reach back 796,000 seconds, a little over nine days, which covers times of
// today as well as earlier days.
static void BM_WhenLabels200(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QLocale locale(QLocale::English);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (auto _ : state)
        for (int i = 0; i < 200; ++i)
            benchmark::DoNotOptimize(HistoryService::whenLabel(now.addSecs(-i * 4000), now, locale, zone));
}
BENCHMARK(BM_WhenLabels200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since several of them turn the event loop while
    // waiting for a service. The homes are built on first use, so a filter that picks only
    // BM_WhenLabels200 writes no corpus.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
