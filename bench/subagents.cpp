// A chat thread's reload of a Claude session with 24 sub-agent runs: nothing changed (no file
// is read), and one sub-agent transcript grown by a line.

#include "app/services/transcripts/SubagentReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavrit;

namespace {

// Members are initialised in declaration order, so root has to stay first: transcript and folder
// are paths built from it. The whole tree is deleted with the Session.
struct Session {
    QTemporaryDir root;
    QString transcript = root.filePath(QStringLiteral("session.jsonl"));
    QString folder = root.filePath(QStringLiteral("session/subagents"));
    QSet<QString> tasks;

    Session()
    {
        QDir().mkpath(folder);
        for (int i = 0; i < 24; ++i) {
            const QString id = QStringLiteral("a%1").arg(i);
            tasks.insert(QStringLiteral("t%1").arg(i));
            // The metadata ties a run to its task: agent-a5 carries toolUseId t5, which is also in
            // tasks. Both QFiles close at the end of each round, which flushes them before a
            // reader looks.
            QFile meta(folder + QStringLiteral("/agent-") + id + QStringLiteral(".meta.json"));
            meta.open(QIODevice::WriteOnly);
            meta.write(QStringLiteral(R"({"agentType":"Explore","toolUseId":"t%1","spawnDepth":1})").arg(i).toUtf8());
            QFile lines(folder + QStringLiteral("/agent-") + id + QStringLiteral(".jsonl"));
            lines.open(QIODevice::WriteOnly);
            for (int n = 0; n < 200; ++n)
                lines.write(line(n));
        }
    }
    // Both %1 marks are replaced, so line(7) has id s7 and file7.cpp. The newline keeps appended
    // records apart.
    static QByteArray line(int n)
    {
        return QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"s%1","name":"Read","input":{"file_path":"/repo/src/file%1.cpp"}}]}})")
                   .arg(n)
                   .toUtf8()
            + '\n';
    }
};

void BM_ReloadNothingChanged(benchmark::State &state)
{
    Session session;
    SubagentReader reader;
    // Not timed: this call reads the files, so the loop meets a reader that already knows them.
    reader.runs(session.transcript, session.tasks);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.runs(session.transcript, session.tasks));
    state.counters["files_read"] = reader.filesReadLastCall();
}

void BM_ReloadOneGrownFile(benchmark::State &state)
{
    Session session;
    SubagentReader reader;
    reader.runs(session.transcript, session.tasks);
    QFile grown(session.folder + QStringLiteral("/agent-a7.jsonl"));
    grown.open(QIODevice::Append);
    // Starts past the 0 to 199 used by the constructor, so no appended id repeats one there.
    int n = 1000;
    for (auto _ : state) {
        grown.write(Session::line(n++));
        // Without the flush the line could stay in QFile's buffer and the reader would see no
        // growth.
        grown.flush();
        benchmark::DoNotOptimize(reader.runs(session.transcript, session.tasks));
    }
    state.counters["files_read"] = reader.filesReadLastCall();
}

BENCHMARK(BM_ReloadNothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadOneGrownFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
