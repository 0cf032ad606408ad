/*
 * Each round builds a new store and chat view, sends one prompt and waits for the failure box. The
 * script and main work through two files in a temporary folder: the reply, written once before the
 * rounds, and a stamp that the script writes anew each round and main reads back. The difference
 * between the stamp and main's own clock is the round's figure. A round without a visible failure
 * or a stamp ends the program with 1, so the printed figures stand for complete rounds.
 */
#include "app/services/chat/surface/ChatSurfaceStateStore.h"
#include "app/views/chat/ChatSurfaceView.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// How soon a Claude chat shows its first failure once the CLI has answered:
//
//   bench_chat_failure [--rounds N]
//
// A fake `claude` on PATH answers the first prompt the way a CLI that is not signed in does
// and notes the time it wrote the reply; the figure is the time from that reply to the
// failure strip shown on the chat surface (its text set, visible), as a median over the rounds.

using namespace kavrit;

namespace {

// The failure lies in `is_error`; the subtype still says "success". The last line has no line
// break here, and main adds it when it writes the file.
const char *const failedTurn =
    R"({"type":"system","subtype":"init","session_id":"4f19c94e-1a8c-40a2-91f0-e98be6a8669f","model":"claude-opus-5-6"})"
    "\n"
    R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login","session_id":"4f19c94e-1a8c-40a2-91f0-e98be6a8669f","total_cost_usd":0})";

// The file is closed before it is made executable, which flushes the text; Linux also refuses to
// run a file that is still open for writing.
bool writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 10;
    // A trailing --rounds without a value is ignored. Text that is not a number reads as 0 and is
    // raised to 1, so there is always a figure to take the median of.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
    QTemporaryDir root;
    // Set before the QApplication, the store and the child exist, so that all of them see the
    // temporary folders.
    qputenv("HOME", (root.path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("KAVRIT_DATA_DIR", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root.path() + QStringLiteral("/runtime")).toLocal8Bit());
    for (const char *folder : {"/home", "/data", "/config", "/runtime", "/bin", "/project"})
        QDir().mkpath(root.path() + QLatin1String(folder));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The script writes the time under another name and renames it, so a file with this name
    // always holds the whole time.
    const QString stamp = root.path() + QStringLiteral("/replied");
    QFile reply(root.path() + QStringLiteral("/reply.jsonl"));
    if (!reply.open(QIODevice::WriteOnly))
        return 1;
    reply.write(failedTurn);
    reply.write("\n");
    reply.close();
    // Reads the prompt, notes the time in nanoseconds and replies; then waits for more input.
    writeExecutable(root.path() + QStringLiteral("/bin/claude"),
                    QStringLiteral("#!/bin/sh\nread -r line\ndate +%s%N > '%1.tmp' && mv '%1.tmp' '%1'\ncat '%2'\nexec cat\n")
                        .arg(stamp, reply.fileName())
                        .toUtf8());
    // The script's folder goes first, so a `claude` looked up by name is the script. The rest of
    // PATH stays because the script itself needs date, mv and cat.
    qputenv("PATH", (root.path() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toLocal8Bit());

    QApplication app(argc, argv);
    std::vector<double> figures;
    for (int round = 0; round < rounds; ++round) {
        // Without this, a round whose script never replied could read the time of the round
        // before.
        QFile::remove(stamp);
        // Declared before the store and the view, which are given its address, so it is destroyed
        // after them.
        ChatSurfaceStateStore states;
        AppStore::Options options;
        // A state file for each round, so a new store does not load the surfaces of an earlier
        // one.
        options.stateFilePath = root.path() + QStringLiteral("/data/state-%1.json").arg(round);
        options.services.chatSurfaceStates = &states;
        AppStore store(options);
        const Project project = store.addProject(root.path() + QStringLiteral("/project"));
        const QUuid surface = store.openSurface(SurfaceKind::chat, QStringLiteral("Chat"), std::nullopt, project, false);
        ChatSurfaceView view(ChatSurfaceServices{&store, &states, nullptr, nullptr, nullptr}, project, surface);
        AgentToolStates tools;
        tools.binaryPaths.insert(QStringLiteral("claude"), root.path() + QStringLiteral("/bin/claude"));
        // The tool counts as signed in, so the failure has to come from the reply.
        tools.authStates.insert(QStringLiteral("claude"), AuthState::connected);
        view.setToolStates(tools);
        view.selection()->kind = SessionKind::claude;
        view.resize(900, 700);
        view.show();
        view.send(QStringLiteral("hello"));
        QElapsedTimer limit;
        limit.start();
        // Returns to the check after at most about 5 ms of events, which keeps the error of the
        // figure small. After 20 seconds the round is given up.
        while (!view.failureBox()->isVisible() && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Taken before the stamp file is opened, so that reading it does not add to the figure.
        const qint64 shownAt = QDateTime::currentMSecsSinceEpoch();
        QFile replied(stamp);
        if (!view.failureBox()->isVisible() || !replied.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "round %d: no failure shown\n", round);
            return 1;
        }
        // Nanoseconds to milliseconds, both since the epoch: a stamp ending in 123456789 ns
        // becomes 123.457 ms, and a failure shown at 173 ms of the same second gives about 49.5.
        const double repliedAt = replied.readAll().trimmed().toDouble() / 1e6;
        figures.push_back(double(shownAt) - repliedAt);
        // The script ends in `exec cat` and would go on waiting for input, so its session is
        // closed before the next round.
        for (SessionController *s : store.sessions())
            store.closeSession(s);
    }
    // Sorting puts the median in the middle and the maximum last. With an even count the upper of
    // the two middle values is taken: the sixth smallest of ten.
    std::sort(figures.begin(), figures.end());
    std::printf("first failure shown after the CLI's reply: median %.1f ms, max %.1f ms over %d rounds\n",
                figures[figures.size() / 2], figures.back(), rounds);
    return 0;
}
