// The weekly statistics' hot paths.
//
//   bench_shipped [benchmark flags]     the timestamp parser over one million stamps (and the heap
//                                       allocations it made), a week's report from 2,000 files, the
//                                       portrait card drawn at twice its size
//   bench_shipped --corpus HOME         one core's scan of every transcript under HOME/.claude and
//                                       HOME/.codex (cost-corpus.py writes one), file reads
//                                       included, beside LC_ALL=C grep -c -F '"timestamp":"' over
//                                       the same files; then the index's first build on every core
//                                       and its refresh of the unchanged files
// Under AddressSanitizer run it with ASAN_OPTIONS=alloc_dealloc_mismatch=0: the counting
// operator new below is plain malloc, which the sanitizer takes for a mismatch inside Qt.
#include "app/views/shipped/ShippedCards.h"
#include "app/services/shipped/ShippedIndex.h"
#include "core/shipped/ShippedScan.h"
#include "core/shipped/ShippedWeek.h"
#include "core/transcripts/TranscriptText.h"

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
} // namespace

void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace kavrit;

namespace {

constexpr int stampCount = 1000000;

QByteArray stamps()
{
    QByteArray out;
    out.reserve(stampCount * 25);
    QDateTime t(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < stampCount; ++i)
        out += t.addSecs(i * 7).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1() + ',';
    return out;
}

void BM_ParseMillionTimestamps(benchmark::State &state)
{
    const QByteArray text = stamps();
    const char *base = text.constData();
    long allocations = 0;
    for (auto _ : state) {
        double sum = 0;
        const long before = g_allocations.load();
        for (int i = 0; i < stampCount; ++i)
            if (const auto t = parseISOTimestamp(QByteArrayView(base + qsizetype(i) * 25, 24)))
                sum += *t;
        allocations = g_allocations.load() - before;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_ParseMillionTimestamps)->Unit(benchmark::kMillisecond);

void BM_WeekReport2000Files(benchmark::State &state)
{
    const QTimeZone zone("Europe/Paris");
    const double ws = static_cast<double>(QDateTime(QDate(2025, 3, 24), QTime(0, 0), zone).toSecsSinceEpoch());
    QRandomGenerator random(5);
    std::vector<ShippedFileStats> files;
    for (int f = 0; f < 2000; ++f) {
        ShippedFileStats s{f % 3 ? QStringLiteral("claude") : QStringLiteral("codex"),
                           QStringLiteral("/work/project-%1").arg(f % 40), 20, 80, 40000, {}, false, false, {}};
        // Files from the week before to the week after; each a few bursts of up to 3 hours.
        double t = ws - 7 * 86400 + random.bounded(21 * 86400);
        for (int k = 0; k < 6; ++k) {
            const double length = random.bounded(3 * 3600);
            s.intervals.push_back({t, t + length});
            t += length + 301 + random.bounded(4 * 3600);
        }
        files.push_back(std::move(s));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ShippedWeek::build(files, ws, zone));
}
BENCHMARK(BM_WeekReport2000Files)->Unit(benchmark::kMillisecond);

void BM_PortraitCard2x(benchmark::State &state)
{
    ShippedStory story;
    story.report.weekStart = 1741564800;
    story.report.agentSeconds = 30 * 3600;
    story.report.wallClockSeconds = 14 * 3600;
    story.report.maxConcurrency = 3;
    story.report.peakConcurrencyAt = 1741600000;
    story.report.longestSessionSeconds = 4 * 3600;
    story.report.prompts = 1234;
    story.report.outputTokens = 2345678;
    story.report.git = {42, 17, 3456, 789};
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h)
            story.report.heatmap[d][h] = (d * 24 + h) % 7 * 600.0;
    story.streak = 5;
    story.personalBest = true;
    for (auto _ : state) {
        ShippedCardView card(story, ShippedCardFormat::portrait);
        card.setAttribute(Qt::WA_DontShowOnScreen);
        QImage image(card.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        card.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PortraitCard2x)->Unit(benchmark::kMillisecond);

int scanCorpus(const QString &home)
{
    QStringList files;
    for (const char *folder : {"/.claude/projects", "/.codex/sessions"}) {
        QDirIterator it(home + QLatin1String(folder), {QStringLiteral("*.jsonl")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    if (files.isEmpty()) {
        std::fprintf(stderr, "no transcripts under %s\n", qPrintable(home));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    // Reading alone through the same buffer, for the share of the time that is the files' copy.
    const qsizetype bufferSize = qEnvironmentVariableIntValue("KAVRIT_BENCH_BUFFER_KIB") > 0
        ? qsizetype(qEnvironmentVariableIntValue("KAVRIT_BENCH_BUFFER_KIB")) * 1024
        : qsizetype(128 * 1024);
    QByteArray buffer(bufferSize, Qt::Uninitialized);
    for (const QString &path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            while (file.read(buffer.data(), buffer.size()) > 0) {
            }
    }
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    qint64 bytes = 0, prompts = 0, intervals = 0;
    // As the index reads a file: through one buffer, complete lines scanned, the rest carried.
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue;
        const QString kind = path.contains(QLatin1String("/.codex/")) ? QStringLiteral("codex") : QStringLiteral("claude");
        ShippedScan::Scanner scanner(kind);
        qsizetype have = 0;
        for (;;) {
            if (have == buffer.size())
                buffer.resize(buffer.size() * 2);
            const qint64 got = file.read(buffer.data() + have, buffer.size() - have);
            if (got <= 0)
                break;
            bytes += got;
            have += got;
            const qsizetype used = scanner.scanCompleteLines(QByteArrayView(buffer.constData(), have));
            std::memmove(buffer.data(), buffer.constData() + used, size_t(have - used));
            have -= used;
        }
        if (have > 0)
            scanner.scanLine(QByteArrayView(buffer.constData(), have));
        const ShippedScanResult r = scanner.finish();
        prompts += r.stats.prompts;
        intervals += qint64(r.stats.intervals.size());
    }
    const double scanMs = double(timer.nsecsElapsed()) / 1e6;

    QProcess grep;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    grep.setProcessEnvironment(env);
    // Its counts come back through a pipe: with its output on /dev/null GNU grep stops at each
    // file's first match.
    timer.restart();
    grep.start(QStringLiteral("grep"), QStringList{QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("\"timestamp\":\"")} + files);
    QByteArray counts;
    while (grep.state() != QProcess::NotRunning || grep.bytesAvailable() > 0) {
        grep.waitForReadyRead(100);
        counts += grep.readAllStandardOutput();
    }
    const double grepMs = double(timer.nsecsElapsed()) / 1e6;
    qint64 stamps = 0;
    for (const QByteArray &line : counts.split('\n'))
        stamps += line.mid(line.lastIndexOf(':') + 1).toLongLong();

    std::printf("files %lld, %.1f MiB, prompts %lld, intervals %lld, lines with a timestamp (grep) %lld\n",
                qint64(files.size()), double(bytes) / (1024.0 * 1024.0), prompts, intervals, stamps);
    std::printf("read alone %.0f ms; read and scan %.0f ms (%.0f MiB/s); grep %.0f ms; ratio %.2f\n", readMs, scanMs,
                double(bytes) / (1024.0 * 1024.0) / (scanMs / 1000), grepMs, scanMs / grepMs);

    // The service's index: every core on the first build, one stat a file on an unchanged refresh.
    timer.restart();
    const ShippedIndex::Index first = ShippedIndex::scan({}, 0, CliFolders::roots({}, home));
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const ShippedIndex::Index again = ShippedIndex::scan(first, 0, CliFolders::roots({}, home));
    const double againMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("index: first %.0f ms (ratio to grep %.2f), unchanged refresh %.1f ms, %lld entries%s\n", firstMs,
                firstMs / grepMs, againMs, qint64(again.size()), again == first ? "" : " (differs!)");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--corpus")
        return scanCorpus(QString::fromLocal8Bit(argv[2]));
    // The card is a widget: an offscreen application unless a display is chosen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
