// The orchestrator's road as a user walks it: the program's own binary, started as a process
// on a display with a window manager, with the real pinned claude (and in one case codex and
// gemini beside it) on a profile where they never ran (no ~/.claude.json, ~/.codex, ~/.gemini).
// Their services stay on the machine: the CLIs' checks of their own services go to an HTTPS
// stand-in (tests/support/https_standin.py, a proxy over a throw-away CA), the models are a
// stand-in of their HTTP APIs (tests/support/model_standin.py): claude's at ANTHROPIC_BASE_URL,
// codex's and gemini's hosts forwarded there by the HTTPS stand-in.
//
// The test never calls the program's classes. It reads the windows over the accessibility
// bus (AT-SPI, started here on the test's own session bus), clicks and types with the
// display's mouse and keyboard (xdotool), and reads the rest where a user would: the git
// repository, the stand-ins' logs, the processes left.
//
// The road: a project opened through the folder chooser, its test command typed into the
// settings, a request, the plan gate, feedback and the revised plan, Launch with default
// settings (workers in terminals, autonomous); claude's first-run screens answered on the
// board, with a pause on the first longer than the program's give-ups and nudges; the run to
// the merge. A second run in the same tab, on a profile reset again, must ask each question
// again. A careful run with three workers shows each worker's own commands on its card with
// every answer, while the others ask too; approving one approves nothing of another's, and
// one declined shows so on its block, which waits until the user merges what it did. A run with a claude, a codex and a gemini worker, the
// quick tier routed to gemini in the settings, signs codex and gemini in with the API keys of
// the program's environment through their own sign-in screens, each answered on the board,
// and merges.
//
// Lines starting "[figure]" are the timings the orchestrator's notes quote.

#include "tests/e2e/Accessibility.h"
#include "tests/support/FailureRecap.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

namespace kavrit::test {
namespace {

using ui::Element;
using ui::Snapshot;

const QString kKey = QStringLiteral("sk-ant-api03-standin-key-0000000000");
const QString kOpenAIKey = QStringLiteral("sk-proj-standin-openai-key-0000000000");
const QString kGeminiKey = QStringLiteral("AIzaSy-standin-gemini-key-000000000");
const char *const kAgents[] = {"claude", "codex", "gemini"};
const QString kTestCommand = QStringLiteral("python3 -m unittest discover -s tests -t .");
// Longer than every give-up and nudge of the program while a CLI waits on its user.
constexpr int kThemePauseMs = 130000;

// A child of the test ends with it, also when the test is killed.
void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Where the road is, for whoever reads the log of a run that stopped.
void step(const QString &what)
{
    static const double start = now();
    std::cout << "[road] " << QString::number(now() - start, 'f', 1).toStdString() << " s: " << what.toStdString() << std::endl;
}

// ---- the program's English texts -------------------------------------------------------------

QString text(const char *key)
{
    static const QJsonObject table =
        QJsonDocument::fromJson(readFile(QStringLiteral(KAVRIT_SOURCE_DIR "/resources/l10n/en.json"))).object();
    const QString found = table.value(QLatin1String(key)).toString();
    EXPECT_FALSE(found.isEmpty()) << "no English text for " << key;
    return found;
}

// The text with its placeholders ("%@", "%d", "%1$@") filled in order.
QString format(const char *key, const QStringList &values)
{
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+\\$)?(l{0,2})[@ds]"));
    QString pattern = text(key);
    for (const QString &value : values) {
        const QRegularExpressionMatch match = placeholder.match(pattern);
        if (!match.hasMatch())
            break;
        pattern.replace(match.capturedStart(), match.capturedLength(), value);
    }
    return pattern;
}

// ---- the request's files -----------------------------------------------------------------------

// A file section of a request: the stand-in plans and writes from these.
QString section(const QString &path, const QString &content)
{
    return QStringLiteral("<<<FILE ") + path + u'\n' + content + QStringLiteral("\nFILE>>>\n");
}

QString functionAndTest(const QString &name, const QString &expression, const QString &call, const QString &result)
{
    return section(QStringLiteral("calc/%1.py").arg(name), QStringLiteral("def %1(a, b):\n    return %2").arg(name, expression))
        + section(QStringLiteral("tests/test_%1.py").arg(name),
                  QStringLiteral("import unittest\n\nfrom calc.%1 import %1\n\n\nclass Test(unittest.TestCase):\n"
                                 "    def test_%1(self):\n        self.assertEqual(%2, %3)")
                      .arg(name, call, result));
}

const QString kFirstRequest = QStringLiteral("Add add() and mul() to the calc package, each with its unit test.\n")
    + functionAndTest(QStringLiteral("add"), QStringLiteral("a + b"), QStringLiteral("add(2, 3)"), QStringLiteral("5"))
    + functionAndTest(QStringLiteral("mul"), QStringLiteral("a * b"), QStringLiteral("mul(2, 3)"), QStringLiteral("6"));
const QString kSecondRequest = QStringLiteral("Add sub() and neg() to the calc package, one block per file and its test.\n")
    + functionAndTest(QStringLiteral("sub"), QStringLiteral("a - b"), QStringLiteral("sub(5, 3)"), QStringLiteral("2"))
    + functionAndTest(QStringLiteral("neg"), QStringLiteral("-a"), QStringLiteral("neg(4, 0)"), QStringLiteral("-4"));
// Each block's worker runs a command of its own first, where the request names one.
const QHash<QString, QString> kRunFirst{{QStringLiteral("div"), QStringLiteral("python3 -m pytest -q tests/test_div.py")},
                                        {QStringLiteral("mod"), QStringLiteral("npm login")}};
const QString kThirdRequest = QStringLiteral("Add div(), mod() and pow() to the calc package, one block per file and its test.\n")
    + QStringLiteral("Run first div: %1\nRun first mod: %2\n").arg(kRunFirst.value(QStringLiteral("div")), kRunFirst.value(QStringLiteral("mod")))
    + functionAndTest(QStringLiteral("div"), QStringLiteral("a // b"), QStringLiteral("div(7, 2)"), QStringLiteral("3"))
    + functionAndTest(QStringLiteral("mod"), QStringLiteral("a % b"), QStringLiteral("mod(7, 2)"), QStringLiteral("1"))
    + functionAndTest(QStringLiteral("pow"), QStringLiteral("a ** b"), QStringLiteral("pow(2, 3)"), QStringLiteral("8"));

// ---- the stand-ins ---------------------------------------------------------------------------

class ModelStandIn {
public:
    // Each hold keeps the first worker turn whose task holds the text open, until its client goes.
    ModelStandIn(const QString &folder, const QStringList &holds) : m_folder(folder)
    {
        QStringList arguments{QStringLiteral(KAVRIT_SOURCE_DIR "/tests/support/model_standin.py"), QStringLiteral("--port-file"),
                              portFile(), QStringLiteral("--log"), logFile()};
        for (const QString &hold : holds)
            arguments << QStringLiteral("--hold") << hold;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~ModelStandIn()
    {
        // Its standard input closing ends it.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool listening() { return waitUntil([&] { return QFileInfo::exists(portFile()); }, 30000); }
    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(portFile())); }

    // The worker requests for the block that writes the file, since a moment.
    QList<QJsonObject> requestsFor(const QString &file, double since) const { return workerRecords(file, since); }
    // The times of the worker requests for the block that writes the file, since a moment.
    QList<double> workerRequests(const QString &file, double since = 0) const
    {
        QList<double> times;
        for (const QJsonObject &r : workerRecords(file, since))
            times.append(r.value(u"t").toDouble());
        return times;
    }
    // How many tool calls the block's conversation had made by its latest request: the calls
    // the CLI ran and reported back.
    int stepsTaken(const QString &file, double since) const
    {
        int most = -1;
        for (const QJsonObject &r : workerRecords(file, since))
            most = std::max(most, r.value(u"step").toInt());
        return most;
    }
    // Whether it logged the event ("held", "released") for the hold's text.
    bool saw(const QString &event, const QString &text) const
    {
        for (const QByteArray &line : readFile(logFile()).split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.value(u"event").toString() == event && r.value(u"text").toString() == text)
                return true;
        }
        return false;
    }

    // The workers' moves since a moment, a line each: for the message of a road that failed.
    QString workerMoves(double since) const
    {
        static const QRegularExpression block(QStringLiteral("<<<FILE (\\S+)"));
        QStringList lines;
        for (const QByteArray &line : readFile(logFile()).split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.value(u"role").toString() != QLatin1String("worker") || r.value(u"t").toDouble() < since)
                continue;
            QStringList files;
            for (auto m = block.globalMatch(r.value(u"task").toString()); m.hasNext();)
                files << m.next().captured(1);
            lines << QStringLiteral("%1 [%2] step %3: %4")
                         .arg(r.value(u"t").toDouble(), 0, 'f', 3)
                         .arg(files.join(u' '))
                         .arg(r.value(u"step").toInt())
                         .arg(r.value(u"did").toString());
        }
        return lines.join(u'\n');
    }

private:
    QList<QJsonObject> workerRecords(const QString &file, double since) const
    {
        QList<QJsonObject> list;
        const QString marker = QStringLiteral("<<<FILE ") + file + u'\n';
        for (const QByteArray &line : readFile(logFile()).split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.value(u"role").toString() == QLatin1String("worker") && r.value(u"task").toString().contains(marker)
                && r.value(u"t").toDouble() >= since)
                list.append(r);
        }
        return list;
    }
    QString portFile() const { return m_folder + QStringLiteral("/model.port"); }
    QString logFile() const { return m_folder + QStringLiteral("/model.log"); }

    QString m_folder;
    QProcess m_process;
};

class HttpsStandIn {
public:
    // The hosts it answers itself ("{}" to every request); those forwarded go to the model's stand-in.
    HttpsStandIn(const QString &folder, const QStringList &hosts, const QStringList &forwarded, const QString &model)
        : m_folder(folder)
    {
        QStringList arguments{QStringLiteral(KAVRIT_SOURCE_DIR "/tests/support/https_standin.py"), QStringLiteral("--dir"),
                              folder, QStringLiteral("--port-file"), portFile(), QStringLiteral("--log"), logFile()};
        for (const QString &host : hosts)
            arguments << QStringLiteral("--host") << host;
        for (const QString &host : forwarded)
            arguments << QStringLiteral("--forward") << host + u'=' + model;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~HttpsStandIn()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool listening() { return waitUntil([&] { return QFileInfo::exists(portFile()); }, 60000); }
    QString proxy() const { return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(readFile(portFile())); }
    QString authority() const { return m_folder + QStringLiteral("/ca.pem"); }
    // Whether a CLI reached it: claude's checks of its service before its first screen.
    bool answered() const { return readFile(logFile()).contains("\"kind\": \"request\""); }
    // Whether a CLI's request to the host went on to the model's stand-in.
    bool forwarded(const QString &host) const
    {
        for (const QByteArray &line : readFile(logFile()).split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.value(u"kind").toString() == QLatin1String("request") && r.value(u"host").toString() == host)
                return true;
        }
        return false;
    }

private:
    QString portFile() const { return m_folder + QStringLiteral("/port"); }
    QString logFile() const { return m_folder + QStringLiteral("/log"); }

    QString m_folder;
    QProcess m_process;
};

// ---- the repository and the processes -------------------------------------------------------

QString git(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("git"), arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// How many merges main took itself (the blocks' merges into a run's branch not counted).
QString mergesOntoMain(const QString &folder)
{
    return git(folder, {QStringLiteral("rev-list"), QStringLiteral("--merges"), QStringLiteral("--first-parent"),
                        QStringLiteral("--count"), QStringLiteral("main")});
}

// Runs the project's test suite in the folder: exit status and what it printed.
std::pair<int, QString> runSuite(const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kTestCommand});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// The live processes started with this home that run an agent CLI: "pid command line".
QStringList agentProcesses(const QString &home)
{
    QStringList found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = QStringLiteral("/proc/") + pid;
        if (!readFile(folder + QStringLiteral("/environ")).split('\0').contains("HOME=" + home.toUtf8()))
            continue;
        if (readFile(folder + QStringLiteral("/stat")).contains(") Z "))
            continue;
        QByteArray line = readFile(folder + QStringLiteral("/cmdline"));
        line.replace('\0', ' ');
        // The test's own stand-ins name the CLIs' hosts, not the CLIs.
        if ((line.contains("claude") || line.contains("codex") || line.contains("gemini")) && !line.contains("_standin.py"))
            found << pid + u' ' + QString::fromUtf8(line).left(120);
    }
    return found;
}

// ---- the program, from outside ----------------------------------------------------------------

// A question card of the board: what it says, the answers it offers, the blocks it names.
struct Card {
    QString text;
    QString said;        // its text on one line, as the CLI said it before it was wrapped
    QList<int> answers;  // the answer buttons, in the snapshot
    QStringList blocks;
};

class Program {
public:
    explicit Program(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }
    ~Program() { quit(); }

    // Starts the binary and waits for its main window on the accessibility bus.
    ::testing::AssertionResult start()
    {
        QString why;
        if (!m_bus.connect(&why))
            return ::testing::AssertionFailure() << why.toStdString();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral(KAVRIT_BINARY), {});
        if (!m_process.waitForStarted(10000))
            return ::testing::AssertionFailure() << "the program did not start: " << m_process.errorString().toStdString();
        const bool onBus = waitUntil([&] {
            if (m_process.state() != QProcess::Running)
                return true;
            if (m_application.isEmpty())
                m_application = m_bus.application(m_process.processId()).value_or(QString());
            if (m_application.isEmpty())
                return false;
            const Snapshot shot = look();
            return !shot.all([](const Element &e) { return e.role == QLatin1String("frame") && e.name == QLatin1String("Kavrit"); })
                        .isEmpty();
        }, 90000);
        if (m_process.state() != QProcess::Running)
            return ::testing::AssertionFailure() << "the program ended at start, status " << m_process.exitCode();
        if (!onBus)
            return ::testing::AssertionFailure() << "the program's window never reached the accessibility bus";
        return ::testing::AssertionSuccess();
    }

    bool running() const { return m_process.state() == QProcess::Running; }

    // A SIGTERM, as the desktop's log-out sends; its exit status.
    std::optional<int> quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
            return std::nullopt;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? std::optional<int>(m_process.exitCode()) : std::nullopt;
    }

    Snapshot look()
    {
        if (m_application.isEmpty())
            return {};
        return m_bus.snapshot(m_application);
    }
    QString textOf(const Element &e) { return m_bus.text(m_application, e.path); }
    bool setText(const Element &e, const QString &value) { return m_bus.setText(m_application, e.path, value); }

    // Waits until the finder finds something on the screen; the snapshot it found it in.
    std::optional<std::pair<Snapshot, int>> waitFor(const std::function<int(const Snapshot &)> &find, int ms = kWaitLimitMs)
    {
        std::optional<std::pair<Snapshot, int>> found;
        waitUntil([&] {
            if (!running())
                return true;
            Snapshot shot = look();
            const int index = find(shot);
            if (index >= 0)
                found.emplace(std::move(shot), index);
            return found.has_value();
        }, ms);
        return found;
    }

    // Clicks what the finder finds, once it is on the screen: scrolled to first, as a user
    // scrolls to what lies outside the view.
    ::testing::AssertionResult click(const std::function<int(const Snapshot &)> &find, const QString &what,
                                     int ms = kWaitLimitMs)
    {
        QElapsedTimer waited;
        waited.start();
        Snapshot last;
        for (int scrolls = 0; scrolls < 40;) {
            const auto found = waitFor(find, int(std::max<qint64>(ms - waited.elapsed(), 1000)));
            if (!found) {
                last = look();
                break;
            }
            const auto &[shot, index] = *found;
            const QRect whole = shot.at(index).extents;
            const QRect seen = shot.visibleRect(index);
            if (seen.contains(whole.center())) {
                if (!ui::input::click(whole.center()))
                    return ::testing::AssertionFailure() << "xdotool could not click " << what.toStdString();
                return ::testing::AssertionSuccess();
            }
            // The view it lies outside of: the nearest element around it that does not hold it.
            int view = shot.at(index).parent;
            while (view > 0 && shot.at(view).extents.contains(whole.center()))
                view = shot.at(view).parent;
            const QRect area = view > 0 ? shot.visibleRect(view) : QRect();
            if (area.isEmpty())
                return ::testing::AssertionFailure() << what.toStdString() << " lies outside the window at "
                                                     << whole.x() << "," << whole.y() << "\n" << shot.describe().toStdString();
            const int distance = whole.center().y() - area.center().y();
            ui::input::wheel(area.center(), std::clamp(distance / 60, -8, 8) == 0 ? (distance > 0 ? 1 : -1)
                                                                                  : std::clamp(distance / 60, -8, 8));
            ++scrolls;
        }
        return ::testing::AssertionFailure() << "the window shows no " << what.toStdString() << "; it shows:\n"
                                             << (last.isEmpty() ? look() : last).describe().toStdString();
    }

    ::testing::AssertionResult clickButton(const QString &title, int ms = kWaitLimitMs)
    {
        return click([&](const Snapshot &s) { return s.button(title); }, QStringLiteral("button \"%1\"").arg(title), ms);
    }

    // A menu of the menu bar, then one of its items.
    ::testing::AssertionResult menu(const QString &menu, const QString &item)
    {
        if (auto r = click([&](const Snapshot &s) {
                return s.all([&](const Element &e) { return e.role == QLatin1String("menu item") && e.name == menu; }).value(0, -1);
            }, QStringLiteral("menu ") + menu); !r)
            return r;
        return click([&](const Snapshot &s) {
            return s.all([&](const Element &e) { return e.role == QLatin1String("menu item") && e.name == item && e.enabled; })
                .value(0, -1);
        }, QStringLiteral("menu item ") + item);
    }

    // A window of its own (a sheet, a dialog) in the snapshot, -1 when none shows.
    static int dialog(const Snapshot &s)
    {
        for (int top : s.at(0).children)
            if (s.at(top).role == QLatin1String("dialog") || s.at(top).role == QLatin1String("alert"))
                return top;
        return -1;
    }

    // The board's question cards: each holds the way to its worker's terminal.
    static QList<Card> cards(const Snapshot &s, const QStringList &blockTitles)
    {
        QList<Card> list;
        const QString terminal = text("revozev.question.terminal");
        for (int button : s.all([&](const Element &e) { return e.name == terminal && e.role != QLatin1String("label"); })) {
            const int card = s.at(button).parent;
            if (card < 0)
                continue;
            Card c;
            for (int i : s.all([](const Element &e) { return !e.name.isEmpty(); }, card)) {
                if (i == button || i == card)
                    continue;
                if (s.at(i).role == QLatin1String("label"))
                    c.text += s.at(i).name + u'\n';
                else
                    c.answers.append(i);
            }
            // The CLI's lines as the card wraps them: one line for what is asked.
            c.said = c.text.simplified();
            for (const QString &title : blockTitles)
                if (c.text.contains(title))
                    c.blocks.append(title);
            list.append(c);
        }
        return list;
    }

private:
    QProcess m_process;
    ui::Accessibility m_bus;
    QString m_application;
};

// ---- the first-run questions, as a user answers them -----------------------------------------

// What the CLIs ask before their first prompt, how the board's card says it (in the CLI's
// words), and the answer a user gives, matched whole; none: the one answer the card offers
// (a notice, a field to confirm).
struct SetUpQuestion {
    const char *topic;
    QRegularExpression asks;
    QRegularExpression answer;
};

QRegularExpression whole(const QString &pattern)
{
    return pattern.isEmpty() ? QRegularExpression() : QRegularExpression(QStringLiteral("^(?:") + pattern + QStringLiteral(")$"));
}

const QList<SetUpQuestion> &setUpQuestions()
{
    static const QList<SetUpQuestion> list{
        {"theme", QRegularExpression(QStringLiteral("text style")), whole(QStringLiteral("Dark mode"))},
        {"apiKey", QRegularExpression(QStringLiteral("use this API key")), whole(QStringLiteral("Yes"))},
        // codex's sign-in: the API key is "another way", then its field holds the key it found.
        {"signIn", QRegularExpression(QStringLiteral("Choose how you want to use Codex")), whole(QStringLiteral("Sign in another way"))},
        {"signInAnotherWay", QRegularExpression(QStringLiteral("Sign in another way")), whole(QStringLiteral("Use an OpenAI API key"))},
        // gemini's field filled from the environment offers its submit and its way back.
        {"keyEntry", QRegularExpression(QStringLiteral("Paste or type your API key|Enter Gemini API Key")),
         whole(QStringLiteral("Submit|Continue"))},
        // gemini's sign-in: the key of the environment.
        {"auth", QRegularExpression(QStringLiteral("How would you like to authenticate")), whole(QStringLiteral("Use Gemini API Key"))},
        {"securityNotes", QRegularExpression(QStringLiteral("Security notes|Press Enter to continue")), {}},
        {"trust", QRegularExpression(QStringLiteral("Trust this (folder|repository)|Do you trust the files in this folder")),
         // gemini cuts its answer's folder name with "…" in a pane of 48 columns.
         whole(QStringLiteral("Yes, I trust this (folder|repository)|Trust and continue|Trust folder( \\(.*(\\)|…))?"))},
        {"bypass", QRegularExpression(QStringLiteral("Bypass Permissions mode")), whole(QStringLiteral("Yes, I accept"))},
        // codex's notice of a newer model: a pinned model stays.
        {"modelNotice", QRegularExpression(QStringLiteral("Try new model|Meet GPT")), whole(QStringLiteral("Use existing model"))},
    };
    return list;
}

// What each CLI asks on an empty profile, in its order: the board must have asked them all.
const QHash<QString, QStringList> &firstRunQuestions()
{
    static const QHash<QString, QStringList> asked{
        {QStringLiteral("claude"), {QStringLiteral("theme"), QStringLiteral("apiKey"), QStringLiteral("securityNotes"),
                                    QStringLiteral("trust"), QStringLiteral("bypass")}},
        // Signed in before (the program routes to a codex that `codex login` signed in, only).
        {QStringLiteral("codex"), {QStringLiteral("trust")}},
        {QStringLiteral("gemini"), {QStringLiteral("trust"), QStringLiteral("auth"), QStringLiteral("keyEntry")}},
    };
    return asked;
}

// How long a user reads a card before clicking an answer.
constexpr int kReadingMs = 700;

const QRegularExpression kActionQuestion(QStringLiteral("Do you want to (create|make this edit|proceed|overwrite)"));
// The CLI's answer that turns an action down.
const QRegularExpression kNo(QStringLiteral("^No\\b"));

// The blocks of a run the test follows: their titles on the board, the file each writes and
// the CLI it is routed to.
struct Worker {
    QString title;   // "Write add"
    QString file;    // "calc/add.py"
    QString cli = QStringLiteral("claude");
    std::optional<double> firstRequest;
    double userTime = 0;      // seconds a card naming it waited for the user
    std::optional<double> cardSince;
};

QList<Worker> workersFor(const QStringList &names, const QStringList &clis = {})
{
    QList<Worker> list;
    for (qsizetype i = 0; i < names.size(); ++i)
        list.append({QStringLiteral("Write ") + names.at(i), QStringLiteral("calc/%1.py").arg(names.at(i)),
                     clis.value(i, QStringLiteral("claude")), {}, 0, {}});
    return list;
}

QStringList titles(const QList<Worker> &workers)
{
    QStringList list;
    for (const Worker &w : workers)
        list.append(w.title);
    return list;
}

// ---- the road --------------------------------------------------------------------------------

class OrchestratorRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A home of the test's own: the program, claude and the stand-ins keep what they
        // write there, and the processes started with it are the test's.
        static int users = 0;
        home = QDir::homePath() + QStringLiteral("/user%1").arg(++users);
        ASSERT_TRUE(QDir().mkpath(home));
        ownHome.emplace("HOME", home.toUtf8());
        const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
        for (const QString &agent : agents())
            if (!QFileInfo::exists(QStringLiteral(KAVRIT_AGENT_CLIS_BIN "/") + agent)) {
                if (ci)
                    FAIL() << agent.toStdString() << " is not installed for the tests: `make test` installs the pinned CLIs";
                GTEST_SKIP() << agent.toStdString() << " is not installed for the tests (scripts/agent-clis)";
            }
        for (const char *tool : {"xdotool", "openssl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                if (ci)
                    FAIL() << tool << " is missing: scripts/packages.txt names it";
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
            }
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the display under_openbox.py gives it";
        ASSERT_TRUE(startAccessibilityBus());

        // Only the fixture's agents are on the program's PATH (claude alone: every tier, the
        // planner and the reviewer route to it).
        const QString bin = home + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        for (const QString &agent : agents())
            ASSERT_TRUE(QFile::link(QStringLiteral(KAVRIT_AGENT_CLIS_BIN "/") + agent, bin + u'/' + agent));
        QStringList path{bin};
        for (const QString &folder : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts))
            if (std::none_of(std::begin(kAgents), std::end(kAgents), [&](const char *agent) {
                    return QFileInfo::exists(folder + u'/' + QLatin1String(agent));
                }))
                path << folder;

        model.emplace(home + QStringLiteral("/model-standin"), holds());
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/model-standin")));
        ASSERT_TRUE(model->listening());
        // claude's services, codex's and gemini's: those they check answered, their models'
        // hosts forwarded to the model's stand-in.
        https.emplace(home + QStringLiteral("/https-standin"),
                      QStringList{QStringLiteral("anthropic.com"), QStringLiteral("*.anthropic.com"), QStringLiteral("claude.ai"),
                                  QStringLiteral("*.claude.ai"), QStringLiteral("claude.com"), QStringLiteral("*.claude.com"),
                                  QStringLiteral("chatgpt.com"), QStringLiteral("play.googleapis.com")},
                      QStringList{QStringLiteral("api.openai.com"), QStringLiteral("generativelanguage.googleapis.com")},
                      model->url());
        ASSERT_TRUE(https->listening()) << "the HTTPS stand-in did not start";

        ASSERT_TRUE(writeFile(home + QStringLiteral("/.gitconfig"),
                              "[user]\n\tname = Road User\n\temail = road@example.invalid\n[init]\n\tdefaultBranch = main\n"));
        project = home + QStringLiteral("/calc-project");
        ASSERT_TRUE(writeFile(project + QStringLiteral("/README.md"), "# calc\n"));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/calc/__init__.py"), ""));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/tests/__init__.py"), ""));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/tests/test_package.py"),
                              "import unittest\n\nimport calc\n\n\nclass Package(unittest.TestCase):\n"
                              "    def test_imports(self):\n        self.assertEqual(calc.__name__, 'calc')\n"));
        ASSERT_TRUE(writeFile(project + QStringLiteral("/.gitignore"), "__pycache__/\n"));
        git(project, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        git(project, {QStringLiteral("add"), QStringLiteral("-A")});
        git(project, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Start")});
        ASSERT_EQ(git(project, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}), QStringLiteral("1"));

        // The program's environment: a desktop session's, with the key in it and the CLIs'
        // services on this machine. claude never ran in this home.
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"ANTHROPIC_AUTH_TOKEN", "CLAUDE_CONFIG_DIR", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                                 "all_proxy", "LC_ALL", "LANGUAGE", "CODEX_HOME", "OPENAI_BASE_URL", "GOOGLE_GEMINI_BASE_URL",
                                 "GOOGLE_API_KEY", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_GENAI_USE_GCA", "GEMINI_MODEL",
                                 // A desktop has no CI marker; CLIs take it for a run with no one at the keyboard.
                                 "CI"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("PATH"), path.join(u':'));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("KAVRIT_DATA_DIR"), home + QStringLiteral("/.kavrit-data"));
        // A private runtime folder with the program's session log in it: its lines (the answers
        // typed, those refused) are printed when an answer does not take.
        QDir(home).mkpath(QStringLiteral(".run/kavrit"));
        for (const char *folder : {"/.run", "/.run/kavrit"})
            QFile::setPermissions(home + QLatin1String(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
        QFile log(chatLog());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (const auto &[name, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                          std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_STATE_HOME", ".local/state"}})
            environment.insert(QString::fromLatin1(name), home + u'/' + QString::fromLatin1(folder));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("ZQ_SELFTEST"), QStringLiteral("0"));
        environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), kKey);
        environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), model->url());
        environment.insert(QStringLiteral("HTTPS_PROXY"), https->proxy());
        environment.insert(QStringLiteral("https_proxy"), https->proxy());
        environment.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), https->authority());
        // codex's own trust store takes the stand-in's authority from here.
        environment.insert(QStringLiteral("CODEX_CA_CERTIFICATE"), https->authority());
        // Signed in the way a user of codex and gemini is: a key of each service in the
        // environment, which each CLI's own sign-in screen offers to use.
        environment.insert(QStringLiteral("OPENAI_API_KEY"), kOpenAIKey);
        environment.insert(QStringLiteral("GEMINI_API_KEY"), kGeminiKey);
        // The model's stand-in is reached directly, as a proxy's users reach their own machine.
        environment.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
        environment.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
        // As root, as CI runs, claude refuses bypass mode outside a sandbox it is told of.
        if (::geteuid() == 0)
            environment.insert(QStringLiteral("IS_SANDBOX"), QStringLiteral("1"));
        for (const char *profile : {"/.claude.json", "/.claude", "/.codex", "/.gemini"})
            ASSERT_FALSE(QFileInfo::exists(home + QLatin1String(profile))) << profile;
    }

    void TearDown() override
    {
        if (program) {
            const auto status = program->quit();
            EXPECT_EQ(status, std::optional<int>(0)) << "the program's exit on SIGTERM";
            program.reset();
        }
        EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000))
            << "left running:\n" << agentProcesses(home).join(u'\n').toStdString();
        for (const QString &line : agentProcesses(home))
            ::kill(line.section(u' ', 0, 0).toInt(), SIGKILL);
        https.reset();
        model.reset();
        if (accessibilityBus.state() != QProcess::NotRunning) {
            accessibilityBus.terminate();
            if (!accessibilityBus.waitForFinished(10000))
                accessibilityBus.kill();
            accessibilityBus.waitForFinished(5000);
        }
    }

    // The worker turns the model's stand-in keeps open.
    virtual QStringList holds() const { return {}; }
    // The agent CLIs on the program's PATH.
    virtual QStringList agents() const { return {QStringLiteral("claude")}; }

    // The desktop's accessibility bus, which a session starts for its programs.
    ::testing::AssertionResult startAccessibilityBus()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return ::testing::AssertionFailure() << "no session bus (tests/support/with-session-bus gives one)";
        const QString name = QStringLiteral("org.a11y.Bus");
        if (session.interface()->isServiceRegistered(name))
            return ::testing::AssertionSuccess();
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (!QFileInfo::exists(launcher))
            return ::testing::AssertionFailure() << launcher.toStdString() << " is missing: at-spi2-core (scripts/packages.txt)";
        accessibilityBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTheTest(accessibilityBus);
        accessibilityBus.start(launcher, {QStringLiteral("--launch-immediately")});
        if (!waitUntil([&] { return session.interface()->isServiceRegistered(name).value()
                                    || accessibilityBus.state() == QProcess::NotRunning; }, 30000)
            || accessibilityBus.state() == QProcess::NotRunning)
            return ::testing::AssertionFailure() << "the accessibility bus did not start";
        return ::testing::AssertionSuccess();
    }

    // ---- steps a user takes ----

    void startProgram(bool again = false)
    {
        program.emplace(environment);
        ASSERT_TRUE(program->start());
        if (again)
            return;
        // A first start shows the welcome tour; the user skips it.
        const auto first = program->waitFor([](const Snapshot &s) {
            const int skip = s.button(text("tour.skip"));
            return skip >= 0 ? skip : s.named(text("welcome.open.title"));
        }, 60000);
        ASSERT_TRUE(first) << program->look().describe().toStdString();
        if (first->first.at(first->second).name == text("tour.skip")) {
            ASSERT_TRUE(program->clickButton(text("tour.skip")));
        }
    }

    void openProject()
    {
        ASSERT_TRUE(program->click([](const Snapshot &s) { return s.named(text("welcome.open.title")); },
                                   text("welcome.open.title")));
        // The folder chooser: the path typed into its name field, then Return.
        const auto field = program->waitFor([](const Snapshot &s) {
            const int d = Program::dialog(s);
            return d < 0 ? -1 : s.all([](const Element &e) { return e.role == QLatin1String("text") && e.editable; }, d).value(0, -1);
        });
        ASSERT_TRUE(field) << "no folder chooser:\n" << program->look().describe().toStdString();
        ASSERT_TRUE(ui::input::click(field->first.at(field->second).extents.center()));
        ASSERT_TRUE(ui::input::type(project));
        ASSERT_TRUE(waitUntil([&] { return program->textOf(field->first.at(field->second)) == project; }));
        ASSERT_TRUE(ui::input::key(QStringLiteral("Return")));
        // The chooser closes and the project's empty workspace shows, its files beside it.
        ASSERT_TRUE(program->waitFor([&](const Snapshot &s) {
            return Program::dialog(s) < 0 && s.named(text("shell.files.empty.title")) < 0 ? s.named(text("shell.empty.openTerminal")) : -1;
        })) << "the project did not open:\n" << program->look().describe().toStdString();
    }

    // Types a text into the field on the row of a label (a settings row).
    void typeIntoRow(const QString &label, const QString &value)
    {
        const auto field = [&](const Snapshot &s) {
            for (int l : s.all([&](const Element &e) { return e.role == QLatin1String("label") && e.name == label; })) {
                const QRect row = s.at(l).extents;
                for (int t : s.all([](const Element &e) { return e.role == QLatin1String("text") && e.editable; }))
                    if (s.at(t).extents.left() >= row.left() && std::abs(s.at(t).extents.center().y() - row.center().y()) < 12)
                        return t;
            }
            return -1;
        };
        ASSERT_TRUE(program->click(field, QStringLiteral("the field of ") + label));
        ASSERT_TRUE(ui::input::key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(ui::input::type(value));
        ASSERT_TRUE(waitUntil([&] {
            const Snapshot s = program->look();
            const int f = field(s);
            return f >= 0 && program->textOf(s.at(f)) == value;
        })) << label.toStdString() << " does not hold what was typed";
    }

    // The orchestrator's settings, as the user sets them once for the project.
    void setTestCommand()
    {
        ASSERT_TRUE(program->menu(QStringLiteral("Kavrit"), text("menu.settings")));
        typeIntoRow(text("revozev.config.test"), kTestCommand);
    }

    void chooseCareful()
    {
        ASSERT_TRUE(program->menu(QStringLiteral("Kavrit"), text("menu.settings")));
        const QString careful = text("revozev.config.autonomy.careful");
        ASSERT_TRUE(program->clickButton(careful));
        ASSERT_TRUE(program->waitFor([&](const Snapshot &s) {
            return s.all([&](const Element &e) { return e.name == careful && e.checked; }).value(0, -1);
        })) << "Careful is not chosen";
    }

    // Turns the switch on the row of a settings label on or off.
    void setSwitch(const QString &label, bool on)
    {
        ASSERT_TRUE(program->menu(QStringLiteral("Kavrit"), text("menu.settings")));
        const auto toggle = [&](const Snapshot &s) {
            int best = -1;
            for (int l : s.all([&](const Element &e) { return e.role == QLatin1String("label") && e.name == label; }))
                for (int b : s.all([](const Element &e) { return e.role == QLatin1String("check box"); }))
                    if (s.at(b).extents.left() > s.at(l).extents.left()
                        && std::abs(s.at(b).extents.center().y() - s.at(l).extents.center().y()) < 30
                        && (best < 0 || std::abs(s.at(b).extents.center().y() - s.at(l).extents.center().y())
                                            < std::abs(s.at(best).extents.center().y() - s.at(l).extents.center().y())))
                        best = b;
            return best;
        };
        const auto shown = program->waitFor(toggle);
        ASSERT_TRUE(shown) << "no switch beside " << label.toStdString() << ":\n" << program->look().describe().toStdString();
        if (shown->first.at(shown->second).checked != on) {
            ASSERT_TRUE(program->click(toggle, QStringLiteral("the switch of ") + label));
        }
        ASSERT_TRUE(program->waitFor([&](const Snapshot &s) {
            const int t = toggle(s);
            return t >= 0 && s.at(t).checked == on ? t : -1;
        })) << label.toStdString() << " is not " << (on ? "on" : "off");
    }

    // Routes a tier of work to a model in the settings: the chip on the tier's row, then the
    // model's name typed into its list's search and Return, which picks the first model left
    // of a CLI signed in (the list is a popup, which the accessibility bus does not show).
    void pinTier(const char *tierKey, const QString &search, const QRegularExpression &modelName)
    {
        ASSERT_TRUE(program->menu(QStringLiteral("Kavrit"), text("menu.settings")));
        const QString label = text(tierKey);
        const auto chip = [&](const Snapshot &s) {
            int best = -1;
            for (int l : s.all([&](const Element &e) { return e.role == QLatin1String("label") && e.name == label; }))
                for (int b : s.all([](const Element &e) { return e.role == QLatin1String("push button"); }))
                    if (s.at(b).extents.left() > s.at(l).extents.right()
                        && std::abs(s.at(b).extents.center().y() - s.at(l).extents.center().y()) < 30
                        && (best < 0 || s.at(b).extents.left() < s.at(best).extents.left()))
                        best = b;
            return best;
        };
        ASSERT_TRUE(program->click(chip, QStringLiteral("the model chip of ") + label));
        ASSERT_TRUE(ui::input::type(search));
        ASSERT_TRUE(ui::input::key(QStringLiteral("Return")));
        // The chip names the pin, and the settings warn what a pin gives up.
        const auto pinned = program->waitFor([&](const Snapshot &s) {
            const int c = chip(s);
            return c >= 0 && modelName.match(s.at(c).name.section(QStringLiteral(" \u00B7 "), -1)).hasMatch()
                        && s.named(text("revozev.config.pinnedWarning")) >= 0
                       ? c
                       : -1;
        });
        ASSERT_TRUE(pinned) << label.toStdString() << " is not pinned to " << modelName.pattern().toStdString() << ":\n"
                            << program->look().describe().toStdString();
        step(QStringLiteral("%1 pinned to %2").arg(label, pinned->first.at(pinned->second).name));
    }

    // Sends a request from the composer of the Revozev tab on screen.
    void request(const QString &body)
    {
        const auto editor = program->waitFor([](const Snapshot &s) {
            const int brief = s.named(text("revozev.composer.brief"));
            if (brief < 0)
                return -1;
            const int below = s.at(brief).extents.bottom();
            int best = -1;
            for (int t : s.all([](const Element &e) { return e.role == QLatin1String("text") && e.editable; }))
                if (s.at(t).extents.top() >= below && (best < 0 || s.at(t).extents.top() < s.at(best).extents.top()))
                    best = t;
            return best;
        }, 60000);
        ASSERT_TRUE(editor) << "no composer:\n" << program->look().describe().toStdString();
        ASSERT_TRUE(ui::input::click(editor->first.at(editor->second).extents.center()));
        ASSERT_TRUE(program->setText(editor->first.at(editor->second), body));
        ASSERT_TRUE(program->clickButton(text("revozev.composer.cta"), 60000));
    }

    // Waits for the plan gate with the blocks named; how long it took from the request.
    void waitForPlan(const QStringList &blocks, const char *what)
    {
        QElapsedTimer latency;
        latency.start();
        const QString launch = text("revozev.gate.launch");
        const QString problem = text("revozev.error.title");
        const auto gate = program->waitFor([&](const Snapshot &s) {
            if (s.named(problem) >= 0)
                return 0;
            const int button = s.button(launch);
            if (button < 0)
                return -1;
            for (const QString &b : blocks)
                if (s.named(b) < 0)
                    return -1;
            return button;
        }, 180000);
        ASSERT_TRUE(gate && gate->second > 0) << "the board shows no plan gate with " << blocks.join(QStringLiteral(", ")).toStdString() << ":\n"
                          << program->look().describe().toStdString();
        std::cout << "[figure] plan gate from the " << what << ": " << latency.elapsed() << " ms" << std::endl;
    }

    // Presses Launch; the moment it was pressed. Whether the gate asked to trust the clone
    // first, before the run ran anything of it, is `trustedAtLaunch`.
    double launch()
    {
        const double at = now();
        trustedAtLaunch = false;
        EXPECT_TRUE(program->clickButton(text("revozev.gate.launch")));
        const QString launchTitle = text("revozev.gate.launch");
        const QString trustTitle = text("shell.chat.trust.yes.repository");
        // The board leaves the gate, or asks first and is told yes: on a sheet, or on its card
        // asking to trust the folder.
        for (int answers = 0; answers < 3; ++answers) {
            const auto next = program->waitFor([&](const Snapshot &s) {
                const int d = Program::dialog(s);
                if (d >= 0)
                    return s.button(launchTitle, d);
                if (const int yes = s.button(trustTitle); yes >= 0)
                    return yes;
                return s.button(launchTitle, -1, true) < 0 ? 0 : -1;
            }, 60000);
            EXPECT_TRUE(next) << "the board stays at its gate:\n" << program->look().describe().toStdString();
            if (!next || next->second <= 0)
                break;
            if (next->first.at(next->second).name == trustTitle) {
                trustedAtLaunch = true;
                step(QStringLiteral("the gate asks to trust the clone first: yes"));
            }
            EXPECT_TRUE(ui::input::click(next->first.at(next->second).extents.center()));
        }
        return at;
    }
    bool trustedAtLaunch = false;
    // A question the CLIs' first run asks that the board need not ask again: their folder
    // trust, once the user answered it at the gate.
    bool answeredAtLaunch(const QString &topic) const { return trustedAtLaunch && topic == QLatin1String("trust"); }

    // What the board asked while attended: the topics answered, and for each CLI the topics
    // its workers' cards asked; for actions whether two workers asked at once, how many
    // approvals were given and which workers' commands were declined.
    struct Attended {
        bool ok = true;  // false once the board stood in the user's way (a failure says how)
        QStringList answered;
        QHash<QString, QStringList> askedOf;  // per CLI
        bool sideBySide = false;
        int approvals = 0;
        QHash<QString, QStringList> actionsOf;  // per block, what each of its approval cards asked
        QList<std::pair<QString, QString>> declinedCommands;  // the blocks and the commands answered "No"
        QStringList declined;  // those blocks with what their finished cards showed
        QSet<QString> seen;  // every card's text
    };

    // Answers the board's question cards as a user does until `done` holds: a set-up question
    // by the table, an action with "Yes" once its card shows what that worker asks to do, or
    // with the CLI's "No" where `decline` names its block and what it asks to run; when
    // `awayOnTheTheme`, only after a long pause on the theme card. An approval's card offers
    // every answer of the CLI's, its "No" last. Keeps count, per worker, of the time a card
    // waited for the user.
    using Declines = QList<std::pair<QString, QString>>;  // a block, and what it asks to run
    Attended attend(QList<Worker> &workers, double launchedAt, const std::function<bool()> &done, int limitMs,
                    bool awayOnTheTheme = false, const Declines &decline = {})
    {
        Attended result;
        QElapsedTimer quiet;  // since the board last asked anything
        quiet.start();
        QElapsedTimer total;
        total.start();
        bool paused = !awayOnTheTheme;
        QHash<QString, QElapsedTimer> unknown;  // cards not understood, since when
        QHash<QString, QElapsedTimer> lookedAt;  // approval cards waiting for the others', since when
        QHash<QString, QElapsedTimer> readSince;  // cards, since the user first saw them
        QStringList approved;                    // the workers whose approval was given
        const auto fail = [&](const std::string &why) {
            result.ok = false;
            ADD_FAILURE() << why << "\nafter " << total.elapsed() / 1000 << " s; the board asked: "
                          << (result.answered.isEmpty() ? QStringLiteral("nothing") : result.answered.join(QStringLiteral(", "))).toStdString()
                          << "; it shows:\n" << program->look().describe().toStdString();
        };
        while (!done()) {
            QCoreApplication::processEvents();
            if (!program->running()) {
                fail("the program ended");
                return result;
            }
            if (total.elapsed() > limitMs) {
                fail("the run did not get there in time");
                return result;
            }
            // A worker that has not reached the model yet is taking its prompt or waiting on
            // the user: the board must say which, and soon.
            if (quiet.elapsed() > 90000 && !reachedModel(workers)) {
                QStringList waiting;
                for (const Worker &w : workers)
                    if (!w.firstRequest)
                        waiting.append(w.title);
                QStringList notYet;
                for (const Worker &w : workers)
                    for (const QString &topic : firstRunQuestions().value(w.cli))
                        if (!w.firstRequest && !result.askedOf.value(w.cli).contains(topic))
                            notYet.append(w.cli + u' ' + topic);
                notYet.removeDuplicates();
                fail(QStringLiteral("%1 never reached the model, and for 90 s the board showed no question; on an empty profile "
                                    "claude asks theme, apiKey, securityNotes, trust, bypass; codex signIn, signInAnotherWay, "
                                    "keyEntry, trust; gemini trust, auth, keyEntry; not asked on the board yet: %2")
                         .arg(waiting.join(QStringLiteral(", ")), notYet.isEmpty() ? QStringLiteral("none") : notYet.join(QStringLiteral(", ")))
                         .toStdString());
                return result;
            }
            const Snapshot s = program->look();
            const QList<Card> shown = Program::cards(s, titles(workers));
            const double t = now();
            for (Worker &w : workers) {
                if (!w.firstRequest) {
                    const QList<double> times = model->workerRequests(w.file, launchedAt);
                    if (!times.isEmpty())
                        w.firstRequest = times.first();
                }
                // Only what the user spent before the worker's first request counts.
                const double until = w.firstRequest ? std::min(t, *w.firstRequest) : t;
                const bool asked = !w.firstRequest
                    && std::any_of(shown.begin(), shown.end(), [&](const Card &c) { return c.blocks.contains(w.title); });
                if (asked && !w.cardSince)
                    w.cardSince = t;
                if (!asked && w.cardSince) {
                    w.userTime += std::max(0.0, until - *w.cardSince);
                    w.cardSince.reset();
                }
            }
            if (shown.isEmpty())
                continue;
            quiet.restart();
            for (const Card &c : shown)
                if (!result.seen.contains(c.text)) {
                    result.seen.insert(c.text);
                    step(QStringLiteral("the board asks, for %1: %2").arg(c.blocks.join(QStringLiteral(", ")),
                                                                       QString(c.text).replace(u'\n', QStringLiteral(" / "))));
                }
            // The first card the user can tell what to answer; one they cannot (the CLI's
            // screen not read as a question) may be a passing redraw, but not for long.
            const auto topicOf = [&](const Card &c) -> std::pair<QString, QRegularExpression> {
                for (const SetUpQuestion &q : setUpQuestions())
                    if (q.asks.match(c.said).hasMatch())
                        return {QString::fromLatin1(q.topic), q.answer};
                if (kActionQuestion.match(c.said).hasMatch()) {
                    const bool no = c.blocks.size() == 1 && std::any_of(decline.begin(), decline.end(), [&](const auto &d) {
                        return d.first == c.blocks.first() && c.said.contains(d.second);
                    });
                    return {QStringLiteral("action"), no ? kNo : whole(QStringLiteral("Yes"))};
                }
                return {};
            };
            // The answer button of a card the user can tell what to answer, -1 when none.
            const auto answerOf = [&](const Card &c) {
                const auto [topic, answer] = topicOf(c);
                if (topic.isEmpty())
                    return -1;
                for (int i : c.answers)
                    if (answer.pattern().isEmpty() ? c.answers.size() == 1 : answer.match(s.at(i).name).hasMatch())
                        return i;
                return -1;
            };
            // Each worker asks before its commit: the user waits a moment for the others' approval
            // cards, to see them side by side, and answers anything else meanwhile.
            const auto held = [&](const Card &c) {
                if (topicOf(c).first != QLatin1String("action") || c.blocks.size() != 1)
                    return false;
                const bool othersToCome = std::any_of(workers.begin(), workers.end(), [&](const Worker &w) {
                    return !c.blocks.contains(w.title) && !approved.contains(w.title)
                        && std::none_of(shown.begin(), shown.end(), [&](const Card &other) {
                               return other.blocks.contains(w.title) && kActionQuestion.match(other.said).hasMatch();
                           });
                });
                if (!lookedAt.contains(c.text))
                    lookedAt[c.text].start();
                return othersToCome && lookedAt[c.text].elapsed() < 60000;
            };
            const auto known = std::find_if(shown.begin(), shown.end(), [&](const Card &c) { return answerOf(c) >= 0 && !held(c); });
            if (known == shown.end() && std::any_of(shown.begin(), shown.end(), held))
                continue;
            if (known == shown.end()) {
                for (const Card &c : shown) {
                    if (!unknown.contains(c.text))
                        unknown[c.text].start();
                    if (unknown[c.text].elapsed() > 30000) {
                        QStringList offered;
                        for (int i : c.answers)
                            offered.append(s.at(i).name);
                        fail("for 30 s a card the user cannot tell what to answer (it offers " +
                             (offered.isEmpty() ? QStringLiteral("no answer") : offered.join(QStringLiteral(" | "))).toStdString() +
                             "):\n" + c.text.toStdString());
                        return result;
                    }
                }
                continue;
            }
            const Card &card = *known;
            // A user reads a card before clicking it, as the board expects of a click it takes.
            if (!readSince.contains(card.text))
                readSince[card.text].start();
            if (readSince[card.text].elapsed() < kReadingMs)
                continue;
            auto [topic, answer] = topicOf(card);
            QList<Card> othersAsking;
            if (topic == QLatin1String("action")) {
                // A card for one worker, saying what that worker asks to do (its file, its
                // command), never another's.
                if (card.blocks.size() != 1) {
                    fail("one approval card for several workers:\n" + card.text.toStdString());
                    return result;
                }
                const QString mine = card.blocks.first().section(u' ', 1);
                const auto says = [&](const QString &name) {
                    return card.said.contains(name + QStringLiteral(".py")) || card.said.contains(QStringLiteral("Add ") + name)
                        || (kRunFirst.contains(name) && card.said.contains(kRunFirst.value(name)));
                };
                EXPECT_TRUE(says(mine)) << "the card does not show what " << card.blocks.first().toStdString()
                                        << " asks to do:\n" << card.text.toStdString();
                for (const Worker &w : workers) {
                    if (w.title != card.blocks.first()) {
                        EXPECT_FALSE(says(w.title.section(u' ', 1))) << "the card of " << mine.toStdString()
                                                                      << " shows another's:\n" << card.text.toStdString();
                    }
                }
                // Every answer of claude's approval, "No" last, never the part a short pane shows
                // (Careful's ask rule leaves claude its "Yes" and "No" alone).
                QStringList offered;
                for (int i : card.answers)
                    offered.append(s.at(i).name);
                EXPECT_TRUE(offered.size() >= 2 && offered.first() == QLatin1String("Yes") && kNo.match(offered.last()).hasMatch())
                    << "an approval card without every answer: " << offered.join(QStringLiteral(" | ")).toStdString() << "\n"
                    << card.text.toStdString();
                result.actionsOf[card.blocks.first()].append(card.said);
                // Another's approval that can be answered here: a screen the board cannot read
                // ("Needs you", a dialog being drawn) offers no answer of its own.
                for (const Card &other : shown)
                    if (other.blocks != card.blocks && !other.answers.isEmpty() && kActionQuestion.match(other.said).hasMatch())
                        othersAsking.append(other);
                result.sideBySide = result.sideBySide || !othersAsking.isEmpty();
            }
            // The first screen waits longer than the program gives up or nudges: its worker
            // must still be there, asking, when the user comes back.
            if (topic == QLatin1String("theme") && !paused) {
                paused = true;
                step(QStringLiteral("the theme card shows; the user is away for a while"));
                for (const Worker &w : workers)
                    EXPECT_FALSE(w.firstRequest) << w.title.toStdString() << " reached the model before its theme was chosen";
                QElapsedTimer pause;
                pause.start();
                waitUntil([&] { return pause.elapsed() >= kThemePauseMs; }, kThemePauseMs + 10000);
                // Nothing was typed for the user meanwhile: no worker went on to the model.
                for (const Worker &w : workers)
                    EXPECT_TRUE(model->workerRequests(w.file, launchedAt).isEmpty())
                        << w.title.toStdString() << " reached the model while its CLI still asked for a theme";
                quiet.restart();
                continue;
            }
            const int button = answerOf(card);
            const QString before = card.text;
            const QString title = s.at(button).name;
            QStringList clis;
            for (const Worker &w : workers)
                if (card.blocks.contains(w.title) && !clis.contains(w.cli))
                    clis.append(w.cli);
            const int answersBefore = answersLogged(clis);
            // The answer is clicked once its card shows it on: a card takes clicks only once it
            // has stood still for a second.
            if (!program->click([&](const Snapshot &later) {
                    for (const Card &c : Program::cards(later, titles(workers)))
                        if (c.text == before)
                            for (int i : c.answers)
                                if (later.at(i).name == title && later.at(i).enabled)
                                    return i;
                    return -1;
                }, QStringLiteral("the answer ") + title, 10000))
                continue;  // the card went meanwhile; what shows now is looked at again
            // The click lands where the answer was when the screen was read: a card that moved
            // or was drawn anew since takes no click for a second, and the click meets no answer.
            // The user clicks again.
            if (!waitUntil([&] { return answersLogged(clis) > answersBefore; }, 3000)) {
                step(QStringLiteral("the click on \"%1\" for %2 met no answer (the cards moved, or had just been drawn)")
                         .arg(title, card.blocks.join(QStringLiteral(", "))));
                continue;
            }
            result.answered.append(topic);
            for (const Worker &w : workers)
                if (card.blocks.contains(w.title))
                    result.askedOf[w.cli].append(topic);
            step(QStringLiteral("answered %1 with \"%2\" for %3").arg(topic, title, card.blocks.join(QStringLiteral(", "))));
            const bool no = topic == QLatin1String("action") && kNo.match(title).hasMatch();
            if (topic == QLatin1String("action")) {
                result.approvals += no ? 0 : 1;
                approved.append(card.blocks.first());
            }
            // The card goes once its worker took the answer; the others still ask.
            Snapshot after;
            const bool gone = waitUntil([&] {
                after = program->look();
                const QList<Card> left = Program::cards(after, titles(workers));
                return std::none_of(left.begin(), left.end(), [&](const Card &c) { return c.text == before; });
            }, 30000);
            EXPECT_TRUE(gone) << "the card stays after its answer \"" << title.toStdString() << "\":\n" << before.toStdString()
                              << "\nthe program's session log ends:\n" << sessionLogTail(40).toStdString();
            // Declined: the block is to say so, with the command it turned down, also once it ended.
            if (no)
                for (const auto &[block, command] : decline)
                    if (block == card.blocks.first() && card.said.contains(command))
                        result.declinedCommands.append({block, command});
            const QList<Card> left = Program::cards(after, titles(workers));
            // The other worker still asks for its approval (its card may be drawn anew meanwhile).
            for (const Card &other : othersAsking)
                EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const Card &c) {
                    return c.blocks == other.blocks && kActionQuestion.match(c.said).hasMatch();
                })) << "approving one worker's action answered another's too:\n" << other.text.toStdString();
        }
        const double t = now();
        for (Worker &w : workers)
            if (w.cardSince) {
                w.userTime += std::max(0.0, (w.firstRequest ? std::min(t, *w.firstRequest) : t) - *w.cardSince);
                w.cardSince.reset();
            }
        return result;
    }

    bool reachedModel(const QList<Worker> &workers)
    {
        return std::all_of(workers.begin(), workers.end(), [](const Worker &w) { return w.firstRequest.has_value(); });
    }

    void printFirstRequests(const QList<Worker> &workers, double launchedAt, const char *profile)
    {
        for (const Worker &w : workers)
            if (w.firstRequest)
                std::cout << "[figure] Launch to " << w.title.toStdString() << "'s first model request (" << w.cli.toStdString()
                          << "), " << profile << ": "
                          << QString::number(*w.firstRequest - launchedAt - w.userTime, 'f', 1).toStdString()
                          << " s, the user's " << QString::number(w.userTime, 'f', 1).toStdString() << " s left out" << std::endl;
    }

    // Waits for the final gate, answering what is asked meanwhile, then merges; main then
    // holds the run's merge and its tests pass.
    Attended mergeAtTheEnd(QList<Worker> &workers, double launchedAt, int merges, int tests, const Declines &decline = {})
    {
        const QString merge = format("revozev.final.merge", {QStringLiteral("main")});
        bool gated = false;
        Attended attended = attend(workers, launchedAt, [&] {
            gated = program->look().button(merge) >= 0;
            return gated;
        }, 300000, false, decline);
        if (!gated)
            return attended;
        // A block that went on without a command the user declined still says so at the end,
        // for a user who looks at the board only now.
        for (const auto &[block, command] : attended.declinedCommands) {
            const QString declined = format("revozev.block.declined", {QString()});
            const auto shows = program->waitFor([&](const Snapshot &s) {
                return s.all([&](const Element &e) { return e.name.startsWith(declined) && e.name.contains(command); }).value(0, -1);
            }, 10000);
            EXPECT_TRUE(shows) << "at the final gate " << block.toStdString() << " does not say its command was declined (\""
                               << declined.toStdString() << command.toStdString() << "\"):\n" << program->look().describe().toStdString();
            if (shows)
                attended.declined.append(block + QStringLiteral(": ") + shows->first.at(shows->second).name);
        }
        // Such a block waits for the user, its work neither committed nor merged: the user merges
        // what it did, and the gate comes back once that is checked, reviewed and merged.
        if (!attended.declinedCommands.isEmpty()) {
            const QString mergeHeld = text("revozev.block.mergeHeld");
            step(QStringLiteral("the declined block waits: merge what it did"));
            EXPECT_TRUE(program->clickButton(mergeHeld));
            EXPECT_TRUE(program->waitFor([&](const Snapshot &s) { return s.button(mergeHeld) < 0 ? 0 : -1; }, 30000))
                << "\"" << mergeHeld.toStdString() << "\" stays after its click:\n" << program->look().describe().toStdString();
            const Attended again = attend(workers, launchedAt, [&] { return program->look().button(merge) >= 0; }, 300000);
            attended.ok = attended.ok && again.ok;
            if (!attended.ok)
                return attended;
        }
        step(QStringLiteral("the final gate: merge"));
        EXPECT_TRUE(program->clickButton(merge));
        // The merge asks first: its sheet's own button.
        EXPECT_TRUE(program->click([&](const Snapshot &s) {
            const int d = Program::dialog(s);
            return d < 0 ? -1 : s.button(merge, d);
        }, QStringLiteral("the merge sheet's ") + merge));
        // Merged: the board offers a new run, and main holds the merge.
        const QString newRun = text("revozev.epilogue.new");
        attended.ok = attended.ok && program->waitFor([&](const Snapshot &s) {
            return mergesOntoMain(project) == QString::number(merges) ? s.button(newRun) : -1;
        }, 120000);
        EXPECT_TRUE(attended.ok) << "no merge onto main, or the board offers no \"" << newRun.toStdString() << "\" after it:\n"
                                 << program->look().describe().toStdString();
        EXPECT_EQ(mergesOntoMain(project), QString::number(merges))
            << git(project, {QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("--graph")}).toStdString();
        EXPECT_EQ(git(project, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
        const auto [status, output] = runSuite(project);
        EXPECT_EQ(status, 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Ran %1 tests").arg(tests)))
            << output.toStdString() << "\nmain:\n"
            << git(project, {QStringLiteral("log"), QStringLiteral("--stat"), QStringLiteral("--format=%h %p %s"), QStringLiteral("-12")})
                   .toStdString()
            << "\nthe workers' moves since the launch:\n" << model->workerMoves(launchedAt).toStdString();
        return attended;
    }

    QString chatLog() const { return home + QStringLiteral("/.run/kavrit/kavrit-chat.log"); }

    // The answers the program took from a card for sessions of these CLIs: each is logged as
    // it reaches a session or is refused, and so is one that reached no worker. Another CLI's
    // entry meanwhile is not this card's answer.
    int answersLogged(const QStringList &clis) const
    {
        QFile log(chatLog());
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray all = log.readAll();
        qsizetype count = all.count("revozev answer reached no worker");
        for (const QString &cli : clis) {
            const QByteArray kind = " kind=" + cli.toUtf8() + ' ';
            count += all.count("] answer" + kind) + all.count("] answerRefused" + kind);
        }
        return int(count);
    }

    QString sessionLogTail(int lines) const
    {
        QFile log(chatLog());
        if (!log.open(QIODevice::ReadOnly))
            return QStringLiteral("(no log)");
        const QStringList all = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
    }

    QString home;
    std::optional<ScopedEnv> ownHome;  // the test's git and the stand-ins use it too
    QString project;
    QProcessEnvironment environment;
    QProcess accessibilityBus;
    std::optional<ModelStandIn> model;
    std::optional<HttpsStandIn> https;
    std::optional<Program> program;
};

TEST_F(OrchestratorRoad, AFirstRunOnAnEmptyProfileToTheMergeThenAgainThenCarefully)
{
    QElapsedTimer road;
    road.start();
    step(QStringLiteral("the program starts"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    step(QStringLiteral("a project is opened"));
    ASSERT_NO_FATAL_FAILURE(openProject());
    step(QStringLiteral("its test command is set"));
    ASSERT_NO_FATAL_FAILURE(setTestCommand());
    step(QStringLiteral("the first request"));

    // The first request, in a new Revozev tab: one block for all four files at the gate.
    ASSERT_TRUE(program->menu(QStringLiteral("File"), text("menu.revozev")));
    ASSERT_NO_FATAL_FAILURE(request(kFirstRequest));
    ASSERT_NO_FATAL_FAILURE(waitForPlan({QStringLiteral("Write the files")}, "first request"));
    // Feedback, then the revised plan: a block per function and its test.
    const QString revise = text("revozev.gate.revise");
    const auto feedback = program->waitFor([&](const Snapshot &s) {
        const int button = s.button(revise, -1, true);
        if (button < 0)
            return -1;
        int best = -1;
        for (int t : s.all([](const Element &e) { return e.role == QLatin1String("text") && e.editable; }))
            if (best < 0 || std::abs(s.at(t).extents.center().y() - s.at(button).extents.center().y())
                                < std::abs(s.at(best).extents.center().y() - s.at(button).extents.center().y()))
                best = t;
        return best;
    });
    ASSERT_TRUE(feedback) << "no feedback field at the plan gate:\n" << program->look().describe().toStdString();
    ASSERT_TRUE(ui::input::click(feedback->first.at(feedback->second).extents.center()));
    ASSERT_TRUE(ui::input::type(QStringLiteral("Split it: one block per file and its test.")));
    step(QStringLiteral("feedback on the plan"));
    ASSERT_TRUE(program->clickButton(revise));
    QList<Worker> first = workersFor({QStringLiteral("add"), QStringLiteral("mul")});
    ASSERT_NO_FATAL_FAILURE(waitForPlan(titles(first), "feedback"));

    // Launch with default settings: each claude shows its first-run screens, and the board
    // asks each of them.
    step(QStringLiteral("launch on an empty profile"));
    const double firstLaunch = launch();
    const Attended firstAsked = attend(first, firstLaunch, [&] { return reachedModel(first); }, 420000, true);
    ASSERT_TRUE(firstAsked.ok);
    QStringList asked = firstAsked.answered;
    EXPECT_TRUE(https->answered()) << "claude never checked its service through the HTTPS stand-in";
    // Its test command runs the clone's code: the gate asks before anything of it runs.
    EXPECT_TRUE(trustedAtLaunch) << "the run launched in an untrusted clone without asking";
    for (const QString &topic : firstRunQuestions().value(QStringLiteral("claude")))
        EXPECT_TRUE(asked.contains(topic) || answeredAtLaunch(topic))
            << "the board never asked claude's " << topic.toStdString() << " question";
    printFirstRequests(first, firstLaunch, "empty profile");
    ASSERT_TRUE(mergeAtTheEnd(first, firstLaunch, 1, 3).ok);

    // A second run in the same tab, on a profile that forgot the answers again: the board
    // asks each question again; nothing of the first run is answered for the user.
    step(QStringLiteral("a new run in the same tab"));
    ASSERT_TRUE(program->clickButton(text("revozev.epilogue.new")));
    // A finished run may ask first whether to start anew; the user says yes.
    const auto sheet = program->waitFor([](const Snapshot &s) {
        const int d = Program::dialog(s);
        return d >= 0 ? d : (s.named(text("revozev.composer.brief")) >= 0 ? 0 : -1);
    });
    ASSERT_TRUE(sheet) << "New run shows no composer:\n" << program->look().describe().toStdString();
    if (sheet->second > 0) {
        ASSERT_TRUE(program->click([](const Snapshot &s) {
            const int d = Program::dialog(s);
            return d < 0 ? -1 : s.all([&](const Element &e) {
                return e.name == text("revozev.epilogue.new") && e.role != QLatin1String("label"); }, d).value(0, -1);
        }, QStringLiteral("the sheet's ") + text("revozev.epilogue.new")));
    }
    ASSERT_TRUE(QFile::remove(home + QStringLiteral("/.claude.json")));
    QFile::remove(home + QStringLiteral("/.claude/settings.json"));
    ASSERT_NO_FATAL_FAILURE(request(kSecondRequest));
    QList<Worker> second = workersFor({QStringLiteral("sub"), QStringLiteral("neg")});
    ASSERT_NO_FATAL_FAILURE(waitForPlan(titles(second), "second request"));
    step(QStringLiteral("launch on a profile reset"));
    const double secondLaunch = launch();
    const Attended secondAsked = attend(second, secondLaunch, [&] { return reachedModel(second); }, 300000);
    ASSERT_TRUE(secondAsked.ok);
    asked = secondAsked.answered;
    EXPECT_TRUE(trustedAtLaunch) << "the second run did not ask to trust the clone the profile forgot";
    for (const QString &topic : firstRunQuestions().value(QStringLiteral("claude")))
        EXPECT_TRUE(asked.contains(topic) || answeredAtLaunch(topic))
            << "in the second run the board never asked claude's " << topic.toStdString() << " question: the program answered it itself";
    printFirstRequests(second, secondLaunch, "empty profile, second run");
    ASSERT_TRUE(mergeAtTheEnd(second, secondLaunch, 2, 5).ok);

    // A careful run of three workers on the used profile, in a tab of its own, the run's panes
    // split three ways: each approval (div's pytest, mod's npm login, each commit) comes to its
    // worker's card with every answer and "No", while the others ask too; an answer goes to that
    // worker only. The user approves all but mod's npm login: mod's block says so and waits for
    // the user, who merges what it did, and the run then commits what mod wrote itself.
    step(QStringLiteral("careful permissions"));
    ASSERT_NO_FATAL_FAILURE(chooseCareful());
    ASSERT_TRUE(program->menu(QStringLiteral("File"), text("menu.revozev")));
    ASSERT_NO_FATAL_FAILURE(request(kThirdRequest));
    QList<Worker> third = workersFor({QStringLiteral("div"), QStringLiteral("mod"), QStringLiteral("pow")});
    ASSERT_NO_FATAL_FAILURE(waitForPlan(titles(third), "third request"));
    step(QStringLiteral("launch, careful, on the used profile"));
    const double thirdLaunch = launch();
    const Attended careful =
        mergeAtTheEnd(third, thirdLaunch, 3, 8, {{QStringLiteral("Write mod"), kRunFirst.value(QStringLiteral("mod"))}});
    ASSERT_TRUE(careful.ok);
    const auto askedFor = [&](const char *block, const QString &what) {
        const QStringList cards = careful.actionsOf.value(QStringLiteral("Write ") + QLatin1String(block));
        return std::any_of(cards.begin(), cards.end(), [&](const QString &said) { return said.contains(what); });
    };
    const std::string moves = "\nthe workers' moves since the launch:\n" + model->workerMoves(thirdLaunch).toStdString();
    EXPECT_TRUE(askedFor("div", kRunFirst.value(QStringLiteral("div")))) << "div's pytest never came to its card" << moves;
    EXPECT_TRUE(askedFor("div", QStringLiteral("git commit"))) << "div's commit never came to its card" << moves;
    EXPECT_TRUE(askedFor("mod", kRunFirst.value(QStringLiteral("mod")))) << "mod's npm login never came to its card" << moves;
    EXPECT_TRUE(askedFor("pow", QStringLiteral("git commit"))) << "pow's commit never came to its card" << moves;
    EXPECT_GE(careful.approvals, 3) << "the careful run reached its final gate with " << careful.approvals
                                    << " approvals given on the board";
    EXPECT_EQ(careful.declined.size(), 1) << "mod's npm login was never declined on the board";
    EXPECT_TRUE(careful.sideBySide) << "the board never showed two workers' approvals side by side";
    for (const QString &topic : careful.answered)
        EXPECT_EQ(topic, QStringLiteral("action")) << "a used profile asked a set-up question again";
    // div's approved commands ran: its conversation went on past its last tool call (two files,
    // pytest and the commit). mod's declined npm login never did: its conversation ended at that
    // call, and once the user merged what it did the run committed mod's files in its own name.
    EXPECT_GE(model->stepsTaken(third.at(0).file, thirdLaunch), 4) << "div's approved commit never ran";
    EXPECT_EQ(model->stepsTaken(third.at(1).file, thirdLaunch), 2) << "mod's declined npm login ran, or mod never asked";
    const QString subjects = git(project, {QStringLiteral("log"), QStringLiteral("--format=%s"), QStringLiteral("main")});
    EXPECT_TRUE(subjects.contains(QStringLiteral("Add div"))) << subjects.toStdString() << moves
                                                              << "\nthe program's session log ends:\n" << sessionLogTail(80).toStdString();
    EXPECT_TRUE(subjects.contains(QStringLiteral("Add pow"))) << subjects.toStdString();
    EXPECT_FALSE(subjects.contains(QStringLiteral("Add mod"))) << subjects.toStdString();
    EXPECT_TRUE(subjects.contains(QStringLiteral("Revozev: Write mod"))) << subjects.toStdString();
    for (const QString &line : careful.declined)
        step(QStringLiteral("declined: ") + line);
    printFirstRequests(third, thirdLaunch, "used profile");

    const auto status = program->quit();
    EXPECT_EQ(status, std::optional<int>(0)) << "the program's exit on SIGTERM";
    program.reset();
    EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000))
        << "left running after the program:\n" << agentProcesses(home).join(u'\n').toStdString();
    std::cout << "[figure] the road test: " << road.elapsed() / 1000 << " s" << std::endl;
}

// A run whose three blocks go to claude, codex and gemini, each on an empty profile: the
// deep block to claude and the standard one to codex as the program routes them, the quick
// one to gemini by the user's pin in the settings. Every first-run screen of the three CLIs is
// answered on the board, never in a terminal, and the run merges. The time from Launch to each
// worker's first model request, the user's answering left out, is printed.
class OrchestratorRoadThreeClis : public OrchestratorRoad {
protected:
    QStringList agents() const override
    {
        return {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")};
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OrchestratorRoad::SetUp());
        if (IsSkipped())
            return;
        // codex with only a key in the environment is not signed in: the program leaves it out
        // of the routing and its settings say to sign in. The user does so, as they say, in a
        // terminal of their own; nothing else of codex's profile is there yet.
        QProcess login;
        login.setProcessEnvironment(environment);
        login.setWorkingDirectory(home);
        login.setProcessChannelMode(QProcess::MergedChannels);
        login.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printenv OPENAI_API_KEY | codex login --with-api-key")});
        ASSERT_TRUE(login.waitForFinished(60000));
        ASSERT_EQ(login.exitCode(), 0) << login.readAll().toStdString();
        ASSERT_TRUE(QFileInfo::exists(home + QStringLiteral("/.codex/auth.json")));
    }
};

const QString kThreeClisRequest = QStringLiteral("Add pow(), sub() and neg() to the calc package, one block per file and its test.\n"
                                                 "Tier deep: pow\nTier standard: sub\n")
    + functionAndTest(QStringLiteral("pow"), QStringLiteral("a ** b"), QStringLiteral("pow(2, 3)"), QStringLiteral("8"))
    + functionAndTest(QStringLiteral("sub"), QStringLiteral("a - b"), QStringLiteral("sub(5, 3)"), QStringLiteral("2"))
    + functionAndTest(QStringLiteral("neg"), QStringLiteral("-a"), QStringLiteral("neg(4, 0)"), QStringLiteral("-4"));

// On the board of a 1000-pixel-high window three worker panes get 9 to 11 rows each, too few
// for codex's folder trust and gemini's framed question: each asking worker gets the panes.
TEST_F(OrchestratorRoadThreeClis, ClaudeCodexAndGeminiWorkersFromEmptyProfilesToTheMerge)
{
    QElapsedTimer road;
    road.start();
    step(QStringLiteral("the program starts; claude, codex and gemini"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_NO_FATAL_FAILURE(setTestCommand());
    ASSERT_NO_FATAL_FAILURE(pinTier("revozev.config.tier.quick", QStringLiteral("flash"),
                                    QRegularExpression(QStringLiteral("^Gemini.*Flash"))));

    ASSERT_TRUE(program->menu(QStringLiteral("File"), text("menu.revozev")));
    ASSERT_NO_FATAL_FAILURE(request(kThreeClisRequest));
    QList<Worker> workers = workersFor({QStringLiteral("pow"), QStringLiteral("sub"), QStringLiteral("neg")},
                                       {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")});
    ASSERT_NO_FATAL_FAILURE(waitForPlan(titles(workers), "request"));
    step(QStringLiteral("launch on empty profiles"));
    const double launched = launch();
    const Attended asked = attend(workers, launched, [&] { return reachedModel(workers); }, 420000);
    ASSERT_TRUE(asked.ok);
    for (const Worker &w : workers) {
        for (const QString &topic : firstRunQuestions().value(w.cli))
            EXPECT_TRUE(asked.askedOf.value(w.cli).contains(topic) || answeredAtLaunch(topic))
                << "the board never asked " << w.cli.toStdString() << "'s " << topic.toStdString() << " question";
        // Each block's worker is the CLI it was routed to.
        for (const QJsonObject &r : model->requestsFor(w.file, launched))
            EXPECT_EQ(r.value(u"cli").toString(), w.cli) << w.title.toStdString();
    }
    // A key the card showed would be in the clear on the board.
    for (const QString &card : asked.seen)
        for (const QString &key : {kOpenAIKey, kGeminiKey})
            EXPECT_FALSE(card.contains(key)) << "a card shows an API key:\n" << card.toStdString();
    printFirstRequests(workers, launched, "empty profile");
    ASSERT_TRUE(mergeAtTheEnd(workers, launched, 1, 4).ok);
    // Nothing left the machine: every CLI reached only the stand-ins.
    EXPECT_TRUE(https->forwarded(QStringLiteral("api.openai.com"))) << "codex never reached its service through the HTTPS stand-in";
    EXPECT_TRUE(https->forwarded(QStringLiteral("generativelanguage.googleapis.com")))
        << "gemini never reached its service through the HTTPS stand-in";

    const auto status = program->quit();
    EXPECT_EQ(status, std::optional<int>(0)) << "the program's exit on SIGTERM";
    program.reset();
    EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000))
        << "left running after the program:\n" << agentProcesses(home).join(u'\n').toStdString();
    std::cout << "[figure] the three CLIs' road: " << road.elapsed() / 1000 << " s" << std::endl;
}

// The road's other half, with headless workers: the program killed with SIGTERM while its
// worker is mid-turn (the model's stand-in holds that turn open, so the signal lands on an
// event, not on a guess of time), the restart showing the run interrupted, Resume and the
// merge; a run stopped mid-turn; and as root, claude's refusal of bypass mode in its words.
class OrchestratorRoadStopped : public OrchestratorRoad {
protected:
    QStringList holds() const override { return {QStringLiteral("def sub("), QStringLiteral("def neg(")}; }
};

const QString kHeldRequest = QStringLiteral("Add sub() to the calc package with its unit test.\n")
    + functionAndTest(QStringLiteral("sub"), QStringLiteral("a - b"), QStringLiteral("sub(5, 3)"), QStringLiteral("2"));
const QString kStoppedRequest = QStringLiteral("Add neg() to the calc package with its unit test.\n")
    + functionAndTest(QStringLiteral("neg"), QStringLiteral("-a"), QStringLiteral("neg(4, 0)"), QStringLiteral("-4"));
const QString kRefusedRequest = QStringLiteral("Add pow() to the calc package with its unit test.\n")
    + functionAndTest(QStringLiteral("pow"), QStringLiteral("a ** b"), QStringLiteral("pow(2, 3)"), QStringLiteral("8"));

TEST_F(OrchestratorRoadStopped, AKillMidTurnThenResumeAStopAndRootsRefusal)
{
    step(QStringLiteral("the program starts; headless workers"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openProject());
    ASSERT_NO_FATAL_FAILURE(setTestCommand());
    ASSERT_NO_FATAL_FAILURE(setSwitch(text("revozev.config.terminals"), false));

    // A SIGTERM while the worker is mid-turn: the program ends at once and takes its agents with it.
    ASSERT_TRUE(program->menu(QStringLiteral("File"), text("menu.revozev")));
    ASSERT_NO_FATAL_FAILURE(request(kHeldRequest));
    ASSERT_NO_FATAL_FAILURE(waitForPlan({QStringLiteral("Write the files")}, "request"));
    const double launched = launch();
    ASSERT_TRUE(waitUntil([&] { return model->saw(QStringLiteral("held"), QStringLiteral("def sub(")); }, 120000))
        << "the worker never reached the model:\n" << program->look().describe().toStdString();
    EXPECT_FALSE(agentProcesses(home).isEmpty());
    step(QStringLiteral("SIGTERM mid-turn"));
    QElapsedTimer gone;
    gone.start();
    EXPECT_EQ(program->quit(), std::optional<int>(0)) << "the program's exit on SIGTERM";
    std::cout << "[figure] SIGTERM to the program's exit: " << gone.elapsed() << " ms" << std::endl;
    const bool none = waitUntil([&] { return agentProcesses(home).isEmpty(); }, 15000);
    std::cout << "[figure] SIGTERM to no orchestrator child left: "
              << (none ? QString::number(gone.elapsed()) + QStringLiteral(" ms") : QStringLiteral("never (15 s)")).toStdString()
              << std::endl;
    EXPECT_TRUE(none) << agentProcesses(home).join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return model->saw(QStringLiteral("released"), QStringLiteral("def sub(")); }, 30000));

    // The restart shows the run interrupted; Resume takes it on to the final gate and the merge.
    step(QStringLiteral("the program again"));
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    const QString interrupted = text("revozev.resume.title");
    ASSERT_TRUE(program->waitFor([&](const Snapshot &s) { return s.named(interrupted); }, 60000))
        << "the restart does not show the run interrupted:\n" << program->look().describe().toStdString();
    EXPECT_TRUE(agentProcesses(home).isEmpty()) << agentProcesses(home).join(u'\n').toStdString();
    ASSERT_TRUE(program->clickButton(text("revozev.resume.cta")));
    QList<Worker> headless;
    ASSERT_TRUE(mergeAtTheEnd(headless, launched, 1, 2).ok);

    // A run stopped while its worker is mid-turn: it ends, and no agent is left.
    step(QStringLiteral("a run stopped mid-turn"));
    ASSERT_TRUE(program->menu(QStringLiteral("File"), text("menu.revozev")));
    ASSERT_NO_FATAL_FAILURE(request(kStoppedRequest));
    ASSERT_NO_FATAL_FAILURE(waitForPlan({QStringLiteral("Write the files")}, "request"));
    launch();
    ASSERT_TRUE(waitUntil([&] { return model->saw(QStringLiteral("held"), QStringLiteral("def neg(")); }, 120000));
    const QString stop = text("revozev.board.cancel");
    ASSERT_TRUE(program->clickButton(stop));
    ASSERT_TRUE(program->click([&](const Snapshot &s) {
        const int d = Program::dialog(s);
        return d < 0 ? -1 : s.button(stop, d);
    }, QStringLiteral("the sheet's ") + stop));
    EXPECT_TRUE(program->waitFor([](const Snapshot &s) { return s.button(text("revozev.epilogue.new")); }, 60000))
        << "the stopped run does not end:\n" << program->look().describe().toStdString();
    EXPECT_TRUE(waitUntil([&] { return model->saw(QStringLiteral("released"), QStringLiteral("def neg(")); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000)) << agentProcesses(home).join(u'\n').toStdString();
    EXPECT_EQ(mergesOntoMain(project), QStringLiteral("1"));

    // As root without the sandbox claude is told of, a terminal worker's claude refuses bypass
    // mode: the board says so in the CLI's words.
    if (::geteuid() == 0) {
        step(QStringLiteral("as root, outside a sandbox"));
        EXPECT_EQ(program->quit(), std::optional<int>(0));
        environment.remove(QStringLiteral("IS_SANDBOX"));
        ASSERT_NO_FATAL_FAILURE(startProgram(true));
        ASSERT_NO_FATAL_FAILURE(setSwitch(text("revozev.config.terminals"), true));
        ASSERT_TRUE(program->menu(QStringLiteral("File"), text("menu.revozev")));
        ASSERT_NO_FATAL_FAILURE(request(kRefusedRequest));
        ASSERT_NO_FATAL_FAILURE(waitForPlan({QStringLiteral("Write the files")}, "request"));
        launch();
        EXPECT_TRUE(program->waitFor([](const Snapshot &s) {
            return s.all([](const Element &e) { return e.name.contains(QLatin1String("root/sudo")); }).value(0, -1);
        }, 120000)) << "the board never shows claude's refusal in its words:\n" << program->look().describe().toStdString();
        EXPECT_TRUE(waitUntil([&] { return agentProcesses(home).isEmpty(); }, 30000)) << agentProcesses(home).join(u'\n').toStdString();
    }
}

} // namespace
} // namespace kavrit::test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kavrit::test::FailureRecap::install();
    kavrit::test::TempHome home;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
