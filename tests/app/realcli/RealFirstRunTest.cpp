#include "app/base/LoginEnv.h"
#include "app/services/sessions/SessionController.h"
#include "tests/app/realcli/RealCliSupport.h"
#include "tests/support/GitRepo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <csignal>
#include <unistd.h>

// The real CLIs' first run in a terminal, as an orchestrator worker has it: a new home in
// which nothing was ever accepted, a new worktree, the autonomous command line.
namespace kavrit::test {
using namespace Qt::Literals::StringLiterals;
namespace {

QString screen(const SessionController &s)
{
    return s.screenLines(80).join(u'\n');
}

struct Worktree {
    GitRepo repo;
    QString path = repo.path() + QStringLiteral("-worktrees/run--a");
    Worktree()
    {
        repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"), QStringLiteral("run--a"), path});
    }
    ~Worktree() { QDir(repo.path() + QStringLiteral("-worktrees")).removeRecursively(); }
};

std::unique_ptr<SessionController> terminal(SessionKind kind, const QString &command, const QString &folder)
{
    SessionLaunch launch;
    launch.kind = kind;
    launch.command = command;
    launch.workingDirectory = folder;
    launch.projectRoot = folder;
    auto session = std::make_unique<SessionController>(launch);
    session->terminalView()->resize(1500, 900);
    return session;
}

bool asks(const SessionController &s, const QString &title)
{
    return s.status() == SessionStatus::waiting() && s.cliQuestion() && s.cliQuestion()->title == title;
}

using Kind = sessions::CliQuestion::Kind;
using Topic = sessions::CliQuestion::Topic;

bool asksAbout(const SessionController &s, Kind kind, Topic topic)
{
    return s.status() == SessionStatus::waiting() && s.cliQuestion() && s.cliQuestion()->kind == kind
        && s.cliQuestion()->topic == topic;
}

void stop(SessionController &s)
{
    s.terminate();
    waitUntil([&] { return s.hasExited(); }, 10000);
}

// Each of claude's first-run questions makes the session wait, in the CLI's words; the prompt
// handed over at the start is typed into none of them, and goes into the input box once the
// last one is answered as the user chose.
TEST(RealFirstRun, ClaudeAsksEachQuestionAndThePromptWaitsForTheInputBox)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    OfflineUser user;
    // Signed in before, as a user of the CLI is; never in this mode, never in this repository.
    ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.claude.json"), R"({"hasCompletedOnboarding":true,"theme":"dark"})"));
    OfflineEnvironment offline(user.claude(true) << QStringLiteral("IS_SANDBOX=1"));
    Worktree worktree;
    auto session = terminal(SessionKind::claude, QStringLiteral("claude --dangerously-skip-permissions"), worktree.path);
    session->start();
    const QString prompt = QStringLiteral("Say hi from the first run");
    session->submitPrompt(prompt, std::nullopt);

    const struct {
        const char *title;
        int answer;
    } questions[] = {
        {"Trust this repository?", 1},
        {"Detected a custom API key in your environment", 0},
        {"WARNING: Claude Code running in Bypass Permissions mode", 1},
    };
    for (const auto &q : questions) {
        SCOPED_TRACE(q.title);
        ASSERT_TRUE(waitUntil([&] { return asks(*session, QString::fromUtf8(q.title)); }, 60000))
            << screen(*session).toStdString();
        EXPECT_TRUE(session->isPromptQueued());
        EXPECT_FALSE(screen(*session).contains(prompt));
        ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), q.answer));
    }
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(prompt); }, 60000)) << screen(*session).toStdString();
    EXPECT_FALSE(session->isPromptQueued());
    EXPECT_FALSE(session->questionOnScreen());
    // The CLI kept the answers itself.
    EXPECT_TRUE(readFile(user.home() + QStringLiteral("/.claude/settings.json")).contains("skipDangerousModePermissionPrompt"));
    stop(*session);
}

// The CLI never ran for this user (no ~/.claude.json), a key in the environment, its service
// stood in for: each screen before claude's input box waits on the user as a question in its
// words (the theme, the key, the security notes, trust, the bypass mode), the same in a short
// pane; the prompt handed over at the start waits through them all and goes into the box.
TEST(RealFirstRun, ClaudeFromAnEmptyProfileShowsEveryScreenBeforeItsBox)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    // A home of its own: the program's other tests ran the CLI in theirs.
    TempHome empty;
    OfflineUser user;
    HttpsStandin standin(user.home() + QStringLiteral("/standin"));
    OfflineEnvironment offline(standin.environment(user.environment())
                               << QStringLiteral("ANTHROPIC_API_KEY=sk-ant-api03-standin-key-0000000000")
                               << QStringLiteral("IS_SANDBOX=1"));
    GitRepo repo;
    auto session = terminal(SessionKind::claude, QStringLiteral("claude --dangerously-skip-permissions"), repo.path());
    session->terminalView()->show();
    session->start();
    const QString prompt = QStringLiteral("Say hi from an empty profile");
    session->submitPrompt(prompt, std::nullopt);

    const struct {
        Kind kind;
        Topic topic;
        int answer;
    } screens[] = {
        {Kind::menu, Topic::theme, 0},         {Kind::menu, Topic::apiKey, 0}, {Kind::notice, Topic::securityNotes, 0},
        {Kind::menu, Topic::trust, 1},         {Kind::menu, Topic::bypass, 1},
    };
    for (const auto &step : screens) {
        SCOPED_TRACE(int(step.topic));
        ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, step.kind, step.topic); }, 60000))
            << screen(*session).toStdString();
        EXPECT_TRUE(session->isPromptQueued());
        EXPECT_FALSE(session->composerDraft());
        EXPECT_FALSE(screen(*session).contains(prompt));
        if (step.topic == Topic::trust) {
            // Short of rows, claude draws the dialog without its blank lines: the same question.
            const sessions::CliQuestion tall = *session->cliQuestion();
            session->terminalView()->resize(900, 250);
            ASSERT_TRUE(waitUntil([&] { return session->screenLines(20).last().endsWith(QStringLiteral("cancel"))
                                                   && session->screenLines(20).join(u'\n').contains(QStringLiteral("Learn more\n")); },
                                  30000))
                << screen(*session).toStdString();
            ASSERT_TRUE(session->questionOnScreen());
            EXPECT_TRUE(session->questionOnScreen()->sameAs(tall));
            EXPECT_EQ(session->questionOnScreen()->title, tall.title);
            session->terminalView()->resize(1500, 900);
        }
        ASSERT_TRUE(waitUntil([&] { return session->answerCliQuestion(*session->cliQuestion(), step.answer); }, 30000))
            << screen(*session).toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(prompt); }, 60000)) << screen(*session).toStdString();
    EXPECT_FALSE(session->isPromptQueued());
    EXPECT_TRUE(session->inputBoxSince().isValid());
    EXPECT_FALSE(session->undeliveredPrompt());
    stop(*session);
}

// codex on an empty profile signs in first: its menus are questions about the login, the key's
// field is the user's (what they type there is no prompt), then it asks to trust the folder.
TEST(RealFirstRun, CodexFromAnEmptyProfileSignsInThenTrustsTheFolder)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    TempHome empty;
    OfflineUser user;
    QDir().mkpath(user.home() + QStringLiteral("/.codex"));
    OfflineEnvironment offline(user.environment());
    GitRepo repo;
    auto session = terminal(SessionKind::codex, QStringLiteral("codex --yolo"), repo.path());
    session->start();
    const QString prompt = QStringLiteral("Say hi after signing in");
    session->submitPrompt(prompt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::login); }, 60000)) << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->options.value(2), QStringLiteral("Sign in another way"));
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 2));
    ASSERT_TRUE(waitUntil([&] {
        return asksAbout(*session, Kind::menu, Topic::login)
            && session->cliQuestion()->options.value(0) == QStringLiteral("Use an OpenAI API key");
    }, 60000)) << screen(*session).toStdString();
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 0));
    // Its field for the key: nothing the program reads, the user's once it stands still.
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::unrecognised, Topic::other); }, 60000))
        << screen(*session).toStdString();
    EXPECT_TRUE(session->cliQuestion()->text().contains(QStringLiteral("API key"))) << session->cliQuestion()->text().toStdString();
    EXPECT_TRUE(session->isPromptQueued());
    session->sendInput(QStringLiteral("sk-offline-test\r"));
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::trust); }, 60000)) << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->question, QStringLiteral("Trust this folder?"));
    EXPECT_EQ(session->cliQuestion()->detail, QFileInfo(repo.path()).canonicalFilePath());
    EXPECT_TRUE(session->isPromptQueued());
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 0));
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(prompt); }, 60000)) << screen(*session).toStdString();
    EXPECT_FALSE(session->isPromptQueued());
    stop(*session);
}

// Gemini asks to trust a new worktree even in yolo mode; answered, its yolo box takes the prompt.
TEST(RealFirstRun, GeminiTrustsTheWorktreeThenTakesThePrompt)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    OfflineUser user;
    ASSERT_TRUE(writeFile(user.home() + QStringLiteral("/.gemini/settings.json"),
                          R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})"));
    // The key in the environment: gemini skips a .env file in a folder it does not trust yet, and
    // whether it says so before asking for trust depends on its start's timing.
    OfflineEnvironment offline(user.environment() << QStringLiteral("GEMINI_API_KEY=offline-test-key"));
    Worktree worktree;
    auto session = terminal(SessionKind::gemini, QStringLiteral("gemini --approval-mode yolo"), worktree.path);
    session->start();
    const QString prompt = QStringLiteral("Say hi from the worktree");
    session->submitPrompt(prompt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return asks(*session, QStringLiteral("Do you trust the files in this folder?")); }, 90000))
        << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->options.value(0), QStringLiteral("Trust folder (run--a)"));
    EXPECT_EQ(session->cliQuestion()->topic, Topic::trust);
    EXPECT_TRUE(session->isPromptQueued());
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 0));
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(prompt); }, 90000)) << screen(*session).toStdString();
    EXPECT_FALSE(session->isPromptQueued());
    stop(*session);
}

// codex signed in with a key of its own, as `codex login --with-api-key` leaves it.
bool codexSignedIn(const OfflineUser &user)
{
    return writeFile(user.home() + QStringLiteral("/.codex/auth.json"), R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-offline-test"})");
}

// claude signed in with `key`, which it took before, and `folder` trusted: none of its first-run
// screens asks.
bool claudeSignedIn(const OfflineUser &user, const QString &folder, const QString &key)
{
    return writeFile(user.home() + QStringLiteral("/.claude.json"),
                     QJsonDocument(QJsonObject{{u"hasCompletedOnboarding"_s, true},
                                               {u"theme"_s, u"dark"_s},
                                               {u"customApiKeyResponses"_s,
                                                QJsonObject{{u"approved"_s, QJsonArray{key.right(20)}}, {u"rejected"_s, QJsonArray{}}}},
                                               {u"projects"_s, QJsonObject{{folder, QJsonObject{{u"hasTrustDialogAccepted"_s, true}}}}}})
                         .toJson());
}

// The view's grid made `columns` by `rows`, as a pane of the run's board gives it.
void gridOf(SessionController &session, int columns, int rows)
{
    auto *view = session.terminalView();
    const QSize cell = view->cellSize();
    for (int i = 0; i < 3 && (view->screenColumns() != columns || view->screenRows() != rows); ++i)
        view->resize(view->size() + QSize((columns - view->screenColumns()) * cell.width(), (rows - view->screenRows()) * cell.height()));
}

// gemini on an empty profile, in a pane of the run's board: each of its first-run screens is a
// question in its words, never its logo or its start-up tips. Its folder's trust and how to
// sign in are menus; a pane too short for the second draws it without its pointer, and it is
// the user's in gemini's words within seconds; the key's field is the user's too.
TEST(RealFirstRun, GeminiFromAnEmptyProfileAsksInItsWordsInABoardPane)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    TempHome empty;
    OfflineUser user;
    OfflineEnvironment offline(user.environment());
    GitRepo repo;
    auto session = terminal(SessionKind::gemini, QStringLiteral("gemini --approval-mode auto_edit"), repo.path());
    session->terminalView()->show();
    gridOf(*session, 48, 22);
    ASSERT_EQ(session->terminalView()->screenRows(), 22);
    session->start();
    session->submitPrompt(QStringLiteral("Say hi after signing in"), std::nullopt);
    const auto startUp = [&] {
        const auto q = session->cliQuestion();
        return q && (q->text().contains(QStringLiteral("Tips for getting started")) || q->text().contains(QChar(0x2580)));
    };

    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::trust); }, 90000)) << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->title, QStringLiteral("Do you trust the files in this folder?"));
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 0));
    // Trusted, it starts again; the answered dialog stays above its words till then.
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::login) || startUp(); }, 90000))
        << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->title, QStringLiteral("Get started"));
    EXPECT_EQ(session->cliQuestion()->question, QStringLiteral("How would you like to authenticate for this project?"));
    EXPECT_EQ(session->cliQuestion()->options,
              QStringList({QStringLiteral("Sign in with Google"), QStringLiteral("Use Gemini API Key"), QStringLiteral("Vertex AI")}));

    // Shorter, gemini cuts the dialog's top, its pointer with it: the user's, in its words.
    gridOf(*session, 48, 15);
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::unrecognised, Topic::other) || startUp(); }, 30000))
        << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->text(), QStringLiteral("No authentication method selected."));
    EXPECT_EQ(session->status(), SessionStatus::waiting());
    gridOf(*session, 48, 22);
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::login); }, 30000)) << screen(*session).toStdString();
    ASSERT_TRUE(waitUntil([&] { return session->answerCliQuestion(*session->cliQuestion(), 1); }, 30000));

    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::unrecognised, Topic::other) || startUp(); }, 30000))
        << screen(*session).toStdString();
    EXPECT_TRUE(session->cliQuestion()->text().startsWith(QStringLiteral("Enter Gemini API Key. Please enter your Gemini API key.")))
        << session->cliQuestion()->text().toStdString();
    EXPECT_TRUE(session->isPromptQueued());
    stop(*session);
}

// gemini's key field filled from GEMINI_API_KEY, in a short pane of the run's board: a question
// about the key in gemini's words, the key never in them but masked, with gemini's own answers.
// "Cancel" takes gemini back to how to sign in; "Submit", in the pane given to the asking worker,
// signs it in with the key, and the prompt handed over at the start goes into its input box.
TEST(RealFirstRun, GeminiKeyFromTheEnvironmentIsSubmittedOrLeftOnItsQuestion)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    TempHome empty;
    OfflineUser user;
    const QString key = QStringLiteral("AIzaSy-standin-gemini-key-000000000");
    OfflineEnvironment offline(user.environment() << QStringLiteral("GEMINI_API_KEY=") + key);
    GitRepo repo;
    auto session = terminal(SessionKind::gemini, QStringLiteral("gemini --approval-mode auto_edit"), repo.path());
    session->terminalView()->show();
    gridOf(*session, 48, 22);
    session->start();
    const QString prompt = QStringLiteral("Say hi with the key");
    session->submitPrompt(prompt, std::nullopt);
    const auto signIn = [&] {
        return waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::login); }, 90000)
            && waitUntil([&] { return session->answerCliQuestion(*session->cliQuestion(), 1); }, 30000);
    };
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::trust); }, 90000)) << screen(*session).toStdString();
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 0));
    ASSERT_TRUE(signIn()) << screen(*session).toStdString();

    gridOf(*session, 48, 11);
    const auto keyAsked = [&] {
        const auto q = session->questionOnScreen();
        return asksAbout(*session, Kind::notice, Topic::apiKey) && q && q->kind == Kind::notice && q->topic == Topic::apiKey
            && screen(*session).contains(key.left(20));
    };
    ASSERT_TRUE(waitUntil(keyAsked, 60000)) << screen(*session).toStdString();
    const sessions::CliQuestion asked = *session->cliQuestion();
    EXPECT_EQ(asked.options, QStringList({QStringLiteral("Submit"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(asked.detail.endsWith(QStringLiteral("AIza\u2026"))) << asked.detail.toStdString();
    EXPECT_FALSE((asked.title + asked.question + asked.detail).contains(QStringLiteral("standin"))) << asked.text().toStdString();
    ASSERT_TRUE(session->answerCliQuestion(asked, 1));
    // Back at how to sign in, a menu too tall for that pane.
    gridOf(*session, 99, 22);
    ASSERT_TRUE(signIn()) << screen(*session).toStdString();

    ASSERT_TRUE(waitUntil([&] { return keyAsked() && session->cliQuestion()->title == QStringLiteral("Enter Gemini API Key"); }, 60000))
        << screen(*session).toStdString();
    EXPECT_TRUE(session->cliQuestion()->sameAs(asked));
    ASSERT_TRUE(waitUntil([&] { return session->answerCliQuestion(*session->cliQuestion(), 0); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(prompt); }, 60000)) << screen(*session).toStdString();
    EXPECT_FALSE(session->isPromptQueued());
    stop(*session);
}

// codex signed in, in a new folder deep enough that its path wraps in a board pane: its trust
// question names the folder as it is. "Back to Agent Command Center" takes codex to its list of
// tasks, which is no question (its rows are other tasks, never answers) and no input box for a
// prompt: the session says the CLI left its task, in codex's words.
TEST(RealFirstRun, CodexBackFromItsTrustQuestionLeavesItsTaskForItsListOfTasks)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    ASSERT_TRUE(codexSignedIn(user));
    OfflineEnvironment offline(user.codex(false));
    const QString folder = user.home() + QStringLiteral("/clone/kavrit-revozev-smile-function-3f2a/.kavrit-worktrees/block-b");
    QDir().mkpath(folder);
    ASSERT_EQ(QProcess::execute(QStringLiteral("git"), {QStringLiteral("-C"), folder, QStringLiteral("init"), QStringLiteral("-q")}), 0);
    auto session = terminal(SessionKind::codex, QStringLiteral("codex --yolo"), folder);
    session->terminalView()->show();
    gridOf(*session, 48, 22);
    auto changes = std::make_shared<int>(0);
    QObject::connect(session.get(), &SessionController::changed, session.get(), [changes] { ++*changes; });
    session->start();
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::trust); }, 60000)) << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->detail.toStdString(), QFileInfo(folder).canonicalFilePath().toStdString())
        << screen(*session).toStdString();
    EXPECT_GT(QFileInfo(folder).canonicalFilePath().size(), 48);
    EXPECT_FALSE(session->leftTask());
    ASSERT_EQ(session->cliQuestion()->options.value(1), QStringLiteral("Back to Agent Command Center"));
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 1));
    const int before = *changes;
    ASSERT_TRUE(waitUntil([&] { return session->leftTask() == QStringLiteral("Agent command center"); }, 60000))
        << screen(*session).toStdString();
    EXPECT_GT(*changes, before);
    EXPECT_FALSE(session->cliQuestion());
    EXPECT_FALSE(session->questionOnScreen());
    EXPECT_FALSE(session->composerDraft());
    EXPECT_NE(session->status(), SessionStatus::waiting());
    stop(*session);
}

// codex's trust question in a pane of six rows, its terminal not on screen: codex draws the
// dialog's top only, its answers below the pane. The question reads in codex's words from the
// top, cut (the board gives such a worker the rows), never as the last lines the pane kept; in
// the rows it needs, on screen, the same words come with the answers.
TEST(RealFirstRun, CodexTrustCutByASixRowPaneReadsInItsWordsDrawnOrNot)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    ASSERT_TRUE(codexSignedIn(user));
    OfflineEnvironment offline(user.codex(false));
    GitRepo repo;
    auto session = terminal(SessionKind::codex, QStringLiteral("codex --yolo"), repo.path());
    session->terminalView()->show();
    gridOf(*session, 48, 6);
    ASSERT_EQ(session->terminalView()->screenRows(), 6);
    session->terminalView()->hide();
    session->start();
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::unrecognised, Topic::trust); }, 60000)) << screen(*session).toStdString();
    EXPECT_FALSE(session->terminalView()->isVisible());
    const sessions::CliQuestion cut = *session->cliQuestion();
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.text(), QStringLiteral("Folder access. Trust this folder?"));
    EXPECT_FALSE(session->answerCliQuestion(cut, 0));

    session->terminalView()->show();
    gridOf(*session, 48, 22);
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::trust); }, 30000)) << screen(*session).toStdString();
    EXPECT_EQ(session->cliQuestion()->text(), cut.text());
    EXPECT_FALSE(session->cliQuestion()->cut);
    EXPECT_EQ(session->cliQuestion()->options.size(), 2);
    stop(*session);
}

// claude's question about a project's MCP server, in a board pane where its second answer wraps
// over two lines: three answers, the wrapped one whole, and choosing it moves claude's pointer
// there and takes it, as the user chose.
TEST(RealFirstRun, ClaudeMcpServerAnswerWrappedInANarrowPaneIsOneAnswer)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    OfflineUser user;
    GitRepo repo;
    ASSERT_TRUE(claudeSignedIn(user, repo.path(), QStringLiteral("sk-ant-offline-test")));
    ASSERT_TRUE(writeFile(repo.path() + QStringLiteral("/.mcp.json"), R"({"mcpServers":{"notes":{"command":"/bin/true","args":[]}}})"));
    OfflineEnvironment offline(user.claude(true));
    auto session = terminal(SessionKind::claude, QStringLiteral("claude"), repo.path());
    session->terminalView()->show();
    gridOf(*session, 48, 22);
    session->start();
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::other)
                                       && session->cliQuestion()->title.startsWith(QStringLiteral("New MCP server found")); }, 60000))
        << screen(*session).toStdString();
    ASSERT_TRUE(screen(*session).contains(QStringLiteral("servers in\n")));
    EXPECT_EQ(session->cliQuestion()->options,
              QStringList({QStringLiteral("Use this MCP server"), QStringLiteral("Use this and all future MCP servers in this project"),
                           QStringLiteral("Continue without using this MCP server")}));
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 1));
    ASSERT_TRUE(waitUntil([&] { return readFile(user.home() + QStringLiteral("/.claude.json")).contains("enableAllProjectMcpServers\": true")
                                       || readFile(repo.path() + QStringLiteral("/.claude/settings.local.json")).contains("enableAllProjectMcpServers\": true"); },
                          30000))
        << screen(*session).toStdString();
    stop(*session);
}

// The answers below the pointer take the CLI's own keys: codex's notice of a newer model moves
// to "Use existing model" and takes it, as the user chose through the session's answer path,
// and the CLI goes on to its input box on the model it had.
TEST(RealFirstRun, CodexTakesTheAnswerBelowItsPointerOnTheModelNotice)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    const QString codexHome = user.home() + QStringLiteral("/.codex");
    OfflineEnvironment offline(user.codex(false));
    Worktree worktree;
    // Signed in with a key of its own, the folder trusted, on a model the CLI has a newer one for.
    ASSERT_TRUE(writeFile(codexHome + QStringLiteral("/auth.json"), R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-offline-test"})"));
    QByteArray config = readFile(codexHome + QStringLiteral("/config.toml"));
    config.prepend("model = \"gpt-5.6-sol\"\n");
    config.append("requires_openai_auth = true\n\n[projects.\"" + QFileInfo(worktree.path).canonicalFilePath().toUtf8()
                  + "\"]\ntrust_level = \"trusted\"\n");
    config.replace("env_key = \"OPENAI_API_KEY\"\n", "");
    ASSERT_TRUE(writeFile(codexHome + QStringLiteral("/config.toml"), config));
    auto session = terminal(SessionKind::codex, QStringLiteral("codex --yolo"), worktree.path);
    session->start();
    ASSERT_TRUE(waitUntil([&] {
        return asksAbout(*session, Kind::menu, Topic::other)
            && session->cliQuestion()->options == QStringList({QStringLiteral("Try new model"), QStringLiteral("Use existing model")});
    }, 60000)) << screen(*session).toStdString();
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 1));
    ASSERT_TRUE(waitUntil([&] {
        return session->composerDraft() && screen(*session).contains(QStringLiteral("5.6-Sol"), Qt::CaseInsensitive);
    }, 60000)) << screen(*session).toStdString();
    EXPECT_TRUE(waitUntil([&] { return readFile(codexHome + QStringLiteral("/config.toml")).contains("[notice.model_migrations]"); }));
    stop(*session);
}

// Gemini's sign-in choice below its pointer: "Use Gemini API Key", answered through the
// session's answer path after its folder's trust, opens the CLI's field for the key.
TEST(RealFirstRun, GeminiTakesTheAnswerBelowItsPointerOnItsSignInChoice)
{
    KAVRIT_REQUIRE_AGENT_CLI("gemini");
    TempHome empty;
    OfflineUser user;
    OfflineEnvironment offline(user.environment());
    GitRepo repo;
    auto session = terminal(SessionKind::gemini, QStringLiteral("gemini --approval-mode yolo"), repo.path());
    session->start();
    ASSERT_TRUE(waitUntil([&] { return asksAbout(*session, Kind::menu, Topic::trust); }, 90000)) << screen(*session).toStdString();
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 0));
    ASSERT_TRUE(waitUntil([&] {
        return asksAbout(*session, Kind::menu, Topic::login)
            && session->cliQuestion()->options.value(1) == QStringLiteral("Use Gemini API Key");
    }, 90000)) << screen(*session).toStdString();
    ASSERT_EQ(session->cliQuestion()->selected, 0);
    ASSERT_TRUE(session->answerCliQuestion(*session->cliQuestion(), 1));
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(QStringLiteral("Enter Gemini API Key")); }, 60000))
        << screen(*session).toStdString();
    stop(*session);
}

// The processes of the CLI's own background server for a codex home: its copy of itself lives
// below that home.
QList<qint64> codexServers(const QString &codexHome)
{
    QList<qint64> pids;
    const QByteArray copy = (codexHome + QStringLiteral("/packages/")).toUtf8();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline")).contains(copy))
            pids.append(pid);
    }
    return pids;
}

// Codex run in a terminal, as a worker is, starts no background server of its own: one would
// keep this session's environment, outlive the worker and the program, and serve the next
// codex session with that old environment.
TEST(RealFirstRun, CodexInATerminalLeavesNoBackgroundServerBehind)
{
    KAVRIT_REQUIRE_AGENT_CLI("codex");
    OfflineUser user;
    const QString codexHome = user.home() + QStringLiteral("/.codex");
    // Signed in with a key of its own: past the sign-in, at the folder's trust question.
    ASSERT_TRUE(writeFile(codexHome + QStringLiteral("/auth.json"), R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-offline-test"})"));
    OfflineEnvironment offline(user.environment());
    Worktree worktree;
    auto session = terminal(SessionKind::codex, QStringLiteral("codex --yolo"), worktree.path);
    session->start();
    ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(QStringLiteral("Trust this folder?")); }, 60000))
        << screen(*session).toStdString();
    // Enter trusts it; the CLI reads keys a moment after it draws the question.
    QElapsedTimer sinceEnter;
    // Its input box: the CLI has its server by now, its own or a shared one.
    ASSERT_TRUE(waitUntil([&] {
        if (!sinceEnter.isValid() || sinceEnter.elapsed() > 2000) {
            session->sendInput(QStringLiteral("\r"));
            sinceEnter.start();
        }
        return screen(*session).contains(QStringLiteral("OpenAI Codex"));
    }, 60000)) << screen(*session).toStdString();
    const QList<qint64> servers = codexServers(codexHome);
    EXPECT_TRUE(servers.isEmpty()) << servers.size() << " background servers";
    EXPECT_FALSE(QFileInfo::exists(codexHome + QStringLiteral("/app-server-daemon/daemon.pid")));
    stop(*session);
    // Had one started, it goes with the test.
    for (const qint64 pid : servers)
        ::kill(pid_t(pid), SIGKILL);
}

// Run as root without the sandbox variable, claude refuses its autonomous mode: the session
// fails in the CLI's own words.
TEST(RealFirstRun, ClaudeRefusingBypassModeFailsInItsOwnWords)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    if (::geteuid() != 0)
        GTEST_SKIP() << "the CLI refuses this mode only to root";
    OfflineUser user;
    const QByteArray sandbox = qgetenv("IS_SANDBOX");
    qunsetenv("IS_SANDBOX");
    OfflineEnvironment offline(user.claude(true));
    Worktree worktree;
    auto session = terminal(SessionKind::claude, QStringLiteral("claude --dangerously-skip-permissions"), worktree.path);
    session->start();
    const bool ended = waitUntil([&] { return session->hasExited(); }, 60000);
    if (!sandbox.isNull())
        qputenv("IS_SANDBOX", sandbox);
    ASSERT_TRUE(ended) << screen(*session).toStdString();
    EXPECT_EQ(session->status().value, SessionStatus::Case::failed);
    EXPECT_TRUE(session->failureText().contains(QStringLiteral("cannot be used with root/sudo privileges")))
        << session->failureText().toStdString();
}

// A careful worker's approval in the board's shortest panes: claude scrolls its answers and
// shows some "Yes" with "No" below the pane. The session reads it cut, in claude's words with the
// answers it shows, and types nothing into it; in a pane with the rows for it the approval is
// whole, claude's pointer where it was, and "No", chosen as the user does, declines the command:
// nothing is committed.
TEST(RealFirstRun, ClaudeApprovalCutByAShortPaneGetsNoKeyTillItsAnswerIsChosen)
{
    KAVRIT_REQUIRE_AGENT_CLI("claude");
    for (const QSize pane : {QSize(48, 11), QSize(40, 10)}) {
        SCOPED_TRACE(pane.height());
        OfflineUser user;
        LocalModel model{user.home() + QStringLiteral("/standin-") + QString::number(pane.height()), {}};
        ASSERT_TRUE(model.listening());
        GitRepo repo;
        const QString key = QStringLiteral("sk-ant-offline-test");
        // Only the approval asks.
        ASSERT_TRUE(claudeSignedIn(user, repo.path(), key));
        OfflineEnvironment offline(user.environment(model.url()) << QStringLiteral("ANTHROPIC_API_KEY=") + key);
        auto session = terminal(SessionKind::claude, QStringLiteral("claude --permission-mode acceptEdits"), repo.path());
        session->terminalView()->show();
        gridOf(*session, pane.width(), pane.height());
        ASSERT_EQ(session->terminalView()->screenRows(), pane.height());
        // Every byte the session sends the CLI while its approval shows cut.
        QByteArray typedWhileCut;
        QObject::connect(session.get(), &SessionController::inputSent, session.get(), [&](const QByteArray &bytes) {
            if (session->cliQuestion() && session->cliQuestion()->cut)
                typedWhileCut += bytes;
        });
        session->start();
        // The model stand-in writes the file, then asks to commit it.
        session->submitPrompt(QStringLiteral("You are one agent of a Revozev run. Write the file and commit it.\n"
                                             "<<<FILE calc/add.py\ndef add(a, b):\n    return a + b\nFILE>>>"),
                              std::nullopt);
        const auto approval = [&](Kind kind) {
            const auto q = session->cliQuestion();
            return session->status() == SessionStatus::waiting() && q && q->kind == kind && q->topic == Topic::action;
        };
        ASSERT_TRUE(waitUntil([&] { return approval(Kind::unrecognised); }, 120000)) << screen(*session).toStdString();
        const sessions::CliQuestion cut = *session->cliQuestion();
        EXPECT_TRUE(cut.cut);
        EXPECT_EQ(cut.question, QStringLiteral("Do you want to proceed?"));
        EXPECT_EQ(cut.options.value(0), QStringLiteral("Yes"));
        EXPECT_FALSE(cut.options.contains(QStringLiteral("No"))) << cut.options.join(u'|').toStdString();
        EXPECT_FALSE(session->answerCliQuestion(cut, 0));

        // The board gives the asking worker the rows its dialog needs.
        gridOf(*session, 80, 24);
        ASSERT_TRUE(waitUntil([&] { return approval(Kind::menu); }, 30000)) << screen(*session).toStdString();
        const sessions::CliQuestion asked = *session->cliQuestion();
        ASSERT_EQ(asked.options.size(), 4) << asked.options.join(u'|').toStdString();
        EXPECT_EQ(asked.options.last(), QStringLiteral("No"));
        EXPECT_EQ(asked.selected, 0) << "claude's pointer where it stood";
        EXPECT_TRUE(typedWhileCut.isEmpty()) << typedWhileCut.toStdString();
        ASSERT_TRUE(session->answerCliQuestion(asked, 3));
        ASSERT_TRUE(waitUntil([&] { return screen(*session).contains(QStringLiteral("Did not run")); }, 30000))
            << screen(*session).toStdString();
        EXPECT_EQ(repo.git({QStringLiteral("log"), QStringLiteral("--format=%s")}).trimmed().count(u'\n'), 0);
        stop(*session);
    }
}

} // namespace
} // namespace kavrit::test
