// Typing into the chat composer: one key press, its draft handling and the repaint, with a
// long draft, a full prompt history, queued prompts and a large project tree for mentions.
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/ComposerParts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

namespace {

// Paths look like dir3/file3_7.cpp. The folder's number is part of the file name, so no name
// occurs twice.
QList<kavrit::FileNode> tree(int folders, int filesEach)
{
    QList<kavrit::FileNode> roots;
    for (int f = 0; f < folders; ++f) {
        kavrit::FileNode folder{QStringLiteral("dir%1").arg(f), QStringLiteral("dir%1").arg(f), true, {}};
        for (int i = 0; i < filesEach; ++i) {
            const QString name = QStringLiteral("file%1_%2.cpp").arg(f).arg(i);
            folder.children.append({folder.path + u'/' + name, name, false, {}});
        }
        roots.append(folder);
    }
    return roots;
}

// Returns the bar shown, filled and focused, with its first events handled, so a caller can start
// timing at once.
std::unique_ptr<kavrit::ChatComposerBar> longChatComposer()
{
    kavrit::Project project{QUuid::createUuid(), QStringLiteral("bench"), QStringLiteral("/tmp/bench"), 0, {}};
    QStringList history;
    for (int i = 0; i < 50; ++i)
        history << QStringLiteral("an earlier prompt number %1 with some words in it").arg(i);
    // Stored before the bar exists, so the history is there whenever the bar reads it. The key
    // holds the project's id in upper case without braces.
    QSettings().setValue(QStringLiteral("chat.promptHistory:") + project.id.toString(QUuid::WithoutBraces).toUpper(),
                         history);
    auto bar = std::make_unique<kavrit::ChatComposerBar>(kavrit::ChatComposerBar::Services{});
    bar->setProject(project, QUuid::createUuid());
    bar->setHasSession(true);
    std::vector<kavrit::ComposerQueuedPrompt> queue;
    for (int i = 0; i < 3; ++i)
        queue.push_back({QUuid::createUuid(), QStringLiteral("queued follow-up %1").arg(i), std::nullopt});
    bar->setQueue(queue);
    bar->setSlashCommands({QStringLiteral("review"), QStringLiteral("compact"), QStringLiteral("clear")});
    bar->setProjectFiles(tree(50, 100));  // 5,000 files
    bar->resize(760, 400);
    bar->show();
    QString draft;
    for (int i = 0; i < 40; ++i)
        draft += QStringLiteral("A line of a long prompt that the user keeps typing, number %1.\n").arg(i);
    bar->setDraft(draft);
    bar->focusEditor();
    // The draft ends with a line break, so typing goes on in an empty last line.
    bar->editor()->moveCursor(QTextCursor::End);
    // Handles what showing and filling the bar has left in the queue; otherwise the first measured
    // key would pay for it.
    QCoreApplication::processEvents();
    return bar;
}

// sendEvent runs the handlers before it returns, but a repaint they ask for waits in the event
// queue until the caller processes events.
void press(QWidget *target, int key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

// Types `key` and deletes it in turn, so the draft keeps its length however many iterations run.
// `prefix` is typed first, untimed, to bring the editor into the state to be measured.
void run(benchmark::State &state, const QString &prefix, int key = Qt::Key_A, const QString &text = QStringLiteral("a"))
{
    auto bar = longChatComposer();
    // Qt's key codes for these characters equal their upper-case code points: "f" becomes 0x46,
    // Qt::Key_F, and "@" stays 0x40, Qt::Key_At.
    for (const QChar c : prefix)
        press(bar->editor(), c.toUpper().unicode(), QString(c));
    QCoreApplication::processEvents();
    double worst = 0;
    double total = 0;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Even turns type and odd turns delete. The first turn is 0, so there is a typed character
        // for each Backspace to remove.
        if (i++ % 2)
            press(bar->editor(), Qt::Key_Backspace, QString());
        else
            press(bar->editor(), key, text);
        // Keeps the layout and repaint that the key caused inside the measured time.
        QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        total += ms;
    }
    // The mean covers typing and deleting alike; `worst_ms` shows a single slow key that the mean
    // would hide.
    state.counters["key_ms"] = total / double(state.iterations());
    state.counters["worst_ms"] = worst;
}

void BM_ComposerKeyLongDraft(benchmark::State &state) { run(state, QStringLiteral(" more ")); }
BENCHMARK(BM_ComposerKeyLongDraft)->Unit(benchmark::kMillisecond)->Iterations(200);

// Every key re-filters the 5,000-file tree for the open mention list; here the list keeps its
// six rows ("@file" and "@file1").
void BM_ComposerKeyInMention(benchmark::State &state) { run(state, QStringLiteral(" @file"), Qt::Key_1, QStringLiteral("1")); }
BENCHMARK(BM_ComposerKeyInMention)->Unit(benchmark::kMillisecond)->Iterations(200);

// The worst case: every key empties the list or fills it again, so the bar changes height.
void BM_ComposerKeyMentionEmpties(benchmark::State &state) { run(state, QStringLiteral(" @file1")); }
// No path in the tree contains an "a", so "@file1a" matches nothing, and the Backspace after it
// brings the matches for "@file1" back.
BENCHMARK(BM_ComposerKeyMentionEmpties)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The prompt history is written through QSettings, so the home and configuration folders are
    // moved to a temporary place first. The folder is deleted when main returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // A QSettings made without arguments finds its file by these two names, so they are set before
    // the first one is used.
    QApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QApplication::setApplicationName(QStringLiteral("KavritBench"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
