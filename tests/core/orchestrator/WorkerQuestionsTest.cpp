#include "core/orchestrator/WorkerQuestions.h"

#include "tests/core/sessions/ScreenFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavrit;

namespace {

using Q = sessions::CliQuestion;
using Card = RevozevQuestionCard;

Q menu(Q::Topic topic, const QString &title, const QString &detail = {})
{
    Q question;
    question.topic = topic;
    question.title = title;
    question.question = title;
    question.detail = detail;
    question.options = {QStringLiteral("Yes"), QStringLiteral("No")};
    return question;
}

Q notice(Q::Topic topic, const QString &title)
{
    Q question = menu(topic, title);
    question.kind = Q::Kind::notice;
    question.options.clear();
    return question;
}

Q unreadable(const QString &lastWords)
{
    Q question = menu(Q::Topic::other, lastWords);
    question.kind = Q::Kind::unrecognised;
    question.options.clear();
    return question;
}

RevozevWorkerQuestion asking(const char *block, const Q &question)
{
    return {QString::fromLatin1(block), QUuid::createUuid(), question, std::nullopt};
}

} // namespace

// Only what the user answered to a set-up question is given again, and only in its run;
// an approval of an action, or anything the program cannot tell apart, never.
TEST(RevozevRunAnswers, RepeatOnlySetUpAnswers)
{
    using T = Q::Topic;
    struct Case {
        const char *name;
        Q question;
        Q later; // asked by another worker of the run
        std::optional<int> given;
    } cases[] = {
        {"trust, another worker's folder", menu(T::trust, "Trust this folder?", "/repo/a"),
         menu(T::trust, "Trust this folder?", "/repo/b"), 1},
        {"bypass warning", menu(T::bypass, "Bypass Permissions mode"), menu(T::bypass, "Bypass Permissions mode"), 1},
        {"API key", menu(T::apiKey, "Use this API key?"), menu(T::apiKey, "Use this API key?"), 1},
        {"theme", menu(T::theme, "Choose the text style"), menu(T::theme, "Choose the text style"), 1},
        {"login", menu(T::login, "Select login method"), menu(T::login, "Select login method"), 1},
        {"security notes", notice(T::securityNotes, "Security notes"), notice(T::securityNotes, "Security notes"), 1},
        {"another set-up question", menu(T::trust, "Trust this folder?"), menu(T::bypass, "Bypass Permissions mode"),
         std::nullopt},
        {"the same command again", menu(T::action, "Run this command?", "rm -rf build"),
         menu(T::action, "Run this command?", "rm -rf build"), std::nullopt},
        {"another command", menu(T::action, "Run this command?", "ls"), menu(T::action, "Run this command?", "rm -rf /"),
         std::nullopt},
        {"a question of no known topic", menu(T::other, "Continue?"), menu(T::other, "Continue?"), std::nullopt},
        {"a screen the program cannot read", unreadable("Thinking about it"), unreadable("Thinking about it"),
         std::nullopt},
    };
    const QUuid run = QUuid::createUuid();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RevozevRunAnswers answers(run);
        answers.remember(c.question, 1);
        EXPECT_EQ(answers.answerFor(c.later), c.given);
        EXPECT_EQ(answers.runID(), run);
    }
    // Approvals read off claude's screen whose commands name a login, a folder's access or the
    // bypass mode: what the user answers for one worker is never typed into another's.
    for (const char *screen : {"claude-approval-npm-login-80x24.txt", "claude-approval-test-login-80x24.txt",
                               "claude-approval-folder-access-80x24.txt", "claude-approval-bypass-80x24.txt",
                               "claude-approval-trust-store-80x24.txt"}) {
        SCOPED_TRACE(screen);
        const auto approval = sessions::CliQuestions::read(screenRows(QString::fromLatin1(screen)));
        ASSERT_TRUE(approval);
        RevozevRunAnswers answers(run);
        answers.remember(*approval, 1);
        EXPECT_TRUE(answers.isEmpty());
        EXPECT_EQ(answers.answerFor(*approval), std::nullopt);
        EXPECT_FALSE(RevozevQuestionCards::sharesAnswers(*approval));
    }
    // The answer in the user's words, where another worker's screen of the question shows it:
    // its themes' list scrolled to it, or past it, or its words read otherwise.
    Q themes = menu(T::theme, "Choose the text style that looks best with your terminal");
    themes.options = {QStringLiteral("Auto (match terminal)"), QStringLiteral("Dark mode"), QStringLiteral("Light mode")};
    Q toDark = themes;
    toDark.options = {QStringLiteral("Dark mode")};
    Q toAuto = themes;
    toAuto.options = {QStringLiteral("Auto (match terminal)")};
    Q misread = themes;
    misread.title = misread.question = QStringLiteral("To change this later, run /theme");
    RevozevRunAnswers chosen(run);
    chosen.remember(themes, 1);
    EXPECT_EQ(chosen.answerFor(toDark), 0);
    EXPECT_EQ(chosen.answerFor(toAuto), std::nullopt);
    EXPECT_EQ(chosen.answerFor(misread), 1);
    // gemini names each worker's folder in its trust's answers: the user's yes to one folder is
    // never given to another's, the parent folder they share is.
    const auto worktree = sessions::CliQuestions::read(screenRows(QStringLiteral("gemini-trust-worktree.txt")));
    ASSERT_TRUE(worktree);
    Q otherWorktree = *worktree;
    otherWorktree.options[0] = QStringLiteral("Trust folder (demo--c)");
    RevozevRunAnswers trusted(run);
    trusted.remember(*worktree, 0);
    EXPECT_EQ(trusted.answerFor(otherWorktree), std::nullopt);
    trusted.remember(*worktree, 1);
    EXPECT_EQ(trusted.answerFor(otherWorktree), 1);
    // A later answer to the same question replaces the first.
    RevozevRunAnswers answers(run);
    answers.remember(menu(T::trust, "Trust this folder?"), 1);
    answers.remember(menu(T::trust, "Trust this folder?"), 0);
    EXPECT_EQ(answers.answerFor(menu(T::trust, "Trust this folder?")), 0);
    EXPECT_TRUE(RevozevRunAnswers(run).isEmpty());
}

// One card per set-up question, shared by every worker asking it; one per worker for any
// other question, with what it asks about; then one for each prompt that could not be typed.
TEST(RevozevQuestionCards, SetUpQuestionsShareACardOthersHaveTheirOwn)
{
    using T = Q::Topic;
    const QList<RevozevWorkerQuestion> workers{
        asking("a", menu(T::trust, "Trust this folder?", "/repo/a")),
        asking("b", menu(T::action, "Would you like to run the following command?", "$ npm install")),
        asking("c", menu(T::trust, "Trust this folder?", "/repo/c")),
        asking("d", menu(T::action, "Would you like to run the following command?", "$ rm -rf dist")),
        asking("e", notice(T::securityNotes, "Security notes")),
        asking("f", unreadable("Press any key when ready")),
        asking("g", menu(T::other, "Continue?")),
        asking("h", menu(T::other, "Continue?")),
        asking("j", *sessions::CliQuestions::read(screenRows(QStringLiteral("claude-approval-commit-48x11.txt")))),
    };
    const QList<Card> cards = RevozevQuestionCards::cards(workers, {QStringLiteral("i")});

    struct Expected {
        Card::Kind kind;
        Card::Scope scope;
        QStringList blocks;
        QString text;
        QString detail;
    } expected[] = {
        {Card::Kind::menu, Card::Scope::run, {"a", "c"}, "Trust this folder?", "/repo/a\n/repo/c"},
        {Card::Kind::menu, Card::Scope::thisWorker, {"b"}, "Would you like to run the following command?", "$ npm install"},
        {Card::Kind::menu, Card::Scope::thisWorker, {"d"}, "Would you like to run the following command?", "$ rm -rf dist"},
        {Card::Kind::notice, Card::Scope::run, {"e"}, "Security notes", {}},
        {Card::Kind::unreadable, Card::Scope::terminal, {"f"}, "Press any key when ready", {}},
        {Card::Kind::menu, Card::Scope::thisWorker, {"g"}, "Continue?", {}},
        {Card::Kind::menu, Card::Scope::thisWorker, {"h"}, "Continue?", {}},
        // An approval its pane cut off: its words, and its answers once its terminal has the room.
        {Card::Kind::cut, Card::Scope::terminal, {"j"}, "git add -A && git commit -q -m 'Add add'. Do you want to proceed?", {}},
        {Card::Kind::prompt, Card::Scope::terminal, {}, {}, {}},
    };
    ASSERT_EQ(cards.size(), std::size(expected));
    for (qsizetype i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected &e = expected[i];
        EXPECT_EQ(cards[i].kind, e.kind);
        EXPECT_EQ(cards[i].scope, e.scope);
        QStringList blocks;
        for (const RevozevWorkerQuestion &worker : cards[i].workers)
            blocks.append(worker.blockID);
        EXPECT_EQ(blocks, e.blocks);
        EXPECT_EQ(cards[i].text, e.text);
        EXPECT_EQ(cards[i].detail, e.detail);
    }
    EXPECT_EQ(cards.last().promptBlock, QStringLiteral("i"));
}

// A set-up question shared by several workers names the folder they share once, and each
// worker's own folder once, also where a narrower pane broke a line elsewhere; one worker's
// own lines stay as its CLI wrote them. Answers that name each worker's own folder are a card
// each.
TEST(RevozevQuestionCards, ASharedCardNamesEachFolderOnce)
{
    using T = Q::Topic;
    const Q a = menu(T::trust, "Trust this repository?", "/home/u/calc\nOpened from /home/u/.kavrit-worktrees/calc/a");
    const Q b = menu(T::trust, "Trust this repository?", "/home/u/calc\nOpened from /home/u/.kavrit-worktrees/calc/b");
    const Q c = menu(T::trust, "Trust this repository?", "/home/u/ca lc\nOpened from /home/u/.kavrit-workt rees/calc/a");
    // gemini names each worker's folder in its answers: a card each.
    Q d = menu(T::trust, "Do you trust the files in this folder?");
    d.options = {QStringLiteral("Trust folder (calc--d)"), QStringLiteral("Trust parent folder (calc)"), QStringLiteral("Don't trust")};
    Q e = d;
    e.options[0] = QStringLiteral("Trust folder (calc--e)");
    const QList<Card> cards =
        RevozevQuestionCards::cards({asking("a", a), asking("b", b), asking("c", c), asking("d", d), asking("e", e)}, {});
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[1].workers.size(), 1);
    EXPECT_EQ(cards[2].workers.value(0).question.options.value(0), QStringLiteral("Trust folder (calc--e)"));
    EXPECT_EQ(cards[0].detail, QStringLiteral("/home/u/calc\nOpened from /home/u/.kavrit-worktrees/calc/a\n"
                                              "Opened from /home/u/.kavrit-worktrees/calc/b"));
    // A command's repeated lines are its own.
    const Q script = menu(T::action, "Do you want to proceed?", "for f in a b; do\n  make\ndone\nfor f in c; do\n  make\ndone");
    EXPECT_EQ(RevozevQuestionCards::cards({asking("d", script)}, {}).value(0).detail, script.detail);
}

// The recorded approval dialogs of each CLI: only its "No" turns the action down; the same
// words on a set-up question, or an answer out of range, decline nothing.
TEST(RevozevQuestionCards, OnlyAnActionsNoDeclinesIt)
{
    const struct {
        const char *screen;
        int no;
    } cases[] = {
        {"claude-permission-bash.txt", 2},
        {"codex-approval-built.txt", 2},
        {"gemini-approval-shell.txt", 2},
    };
    // What was declined keeps each line of what it asked about apart.
    Q npm;
    npm.detail = QStringLiteral("Log in to the npm registry\n  npm login\n");
    EXPECT_EQ(RevozevQuestionCards::declinedWhat(npm), QStringLiteral("Log in to the npm registry \u00B7 npm login"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/screens/") + QLatin1String(c.screen));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto question = sessions::CliQuestions::read(QString::fromUtf8(file.readAll()).split(u'\n'));
        ASSERT_TRUE(question);
        ASSERT_EQ(question->topic, Q::Topic::action);
        for (int option = -1; option <= int(question->options.size()); ++option)
            EXPECT_EQ(RevozevQuestionCards::declines(*question, option), option == c.no)
                << option << " " << question->options.value(option).toStdString();
    }
    EXPECT_FALSE(RevozevQuestionCards::declines(menu(Q::Topic::trust, QStringLiteral("Trust this folder?")), 1));
    EXPECT_FALSE(RevozevQuestionCards::declines(notice(Q::Topic::action, QStringLiteral("Press Enter")), 0));
    Q nothing = menu(Q::Topic::action, QStringLiteral("Do you want to proceed?"));
    nothing.options = {QStringLiteral("Yes"), QStringLiteral("Nothing else")};
    EXPECT_FALSE(RevozevQuestionCards::declines(nothing, 1));
}

// The recorded approvals of each CLI: the answers it keeps beyond the worker (claude's "don't
// ask again" in the checkout's settings, codex's command prefix in its rules, gemini's "for all
// future sessions" in its policies) tell where; those for this session, or once, none. Another
// CLI's words, or a set-up question's, are kept by none of them.
TEST(RevozevQuestionCards, TheAnswersACliKeepsBeyondTheWorkerSayWhere)
{
    using Kept = RevozevAnswerKept;
    const std::optional<Kept> none;
    const struct {
        const char *cli;
        const char *screen;
        QList<std::optional<Kept>> kept; // per answer
    } cases[] = {
        {"claude", "claude-permission-bash.txt", {none, Kept::checkout, none}},
        {"claude", "claude-approval-npm-login-80x24.txt", {none, Kept::checkout, none, none}},
        {"claude", "claude-approval-trust-store-80x24.txt", {none, none, none}},
        {"codex", "codex-approval-npm-login-80x24.txt", {none, Kept::rules, none}},
        {"gemini", "gemini-approval-shell.txt", {none, none, none}},
        {"gemini", "gemini-approval-always-120x40.txt", {none, none, Kept::policies, none}},
        // The same words from another CLI say nothing of where it keeps them.
        {"gemini", "claude-permission-bash.txt", {none, none, none}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cli) + " " + c.screen);
        QFile file(QStringLiteral(KAVRIT_FIXTURES_DIR "/screens/") + QLatin1String(c.screen));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto question = sessions::CliQuestions::read(QString::fromUtf8(file.readAll()).split(u'\n'));
        ASSERT_TRUE(question);
        ASSERT_EQ(question->options.size(), c.kept.size()) << question->options.join(u'|').toStdString();
        for (int option = 0; option < question->options.size(); ++option)
            EXPECT_EQ(RevozevQuestionCards::keptBeyondWorker(QString::fromLatin1(c.cli), *question, option), c.kept.value(option))
                << question->options.value(option).toStdString();
        EXPECT_FALSE(RevozevQuestionCards::keptBeyondWorker(QString::fromLatin1(c.cli), *question, int(question->options.size())));
    }
    Q codex = menu(Q::Topic::action, QStringLiteral("Allow the tool?"));
    codex.options = {QStringLiteral("Run the tool and remember this choice for this session."),
                     QStringLiteral("Run the tool and remember this choice for future tool calls."),
                     QStringLiteral("Yes, and don't ask again for this command in this session"),
                     QStringLiteral("Yes, and allow this host in the future")};
    const QList<std::optional<Kept>> codexKept{none, Kept::codex, none, Kept::rules};
    for (int option = 0; option < codex.options.size(); ++option)
        EXPECT_EQ(RevozevQuestionCards::keptBeyondWorker(QStringLiteral("codex"), codex, option), codexKept.value(option)) << option;
    Q setUp = menu(Q::Topic::trust, QStringLiteral("Trust this folder?"));
    setUp.options = {QStringLiteral("Yes, and don't ask again")};
    EXPECT_FALSE(RevozevQuestionCards::keptBeyondWorker(QStringLiteral("claude"), setUp, 0));
}

// A card stands while its workers' screens stand, whatever a redraw changed in how they read;
// a screen that really changed, a pointer moved, another worker or why an answer did not go
// make it another.
TEST(RevozevQuestionCards, ACardStandsWhileItsScreensStand)
{
    using T = Q::Topic;
    const RevozevWorkerQuestion trust = asking("a", menu(T::trust, "Folder access"));
    const Card shown = RevozevQuestionCards::cards({trust}, {}).first();

    RevozevWorkerQuestion reread = trust;
    reread.question.question = QStringLiteral("avrit-revozev-wink-3f2a");
    const Card again = RevozevQuestionCards::cards({reread}, {}).first();
    EXPECT_NE(again, shown);
    EXPECT_TRUE(again.sameScreens(shown));

    RevozevWorkerQuestion moved = trust;
    moved.question.selected = 1;
    RevozevWorkerQuestion other = trust;
    other.question.options = {QStringLiteral("Trust"), QStringLiteral("Quit")};
    other.question.question = QStringLiteral("avrit-revozev-wink-3f2a");
    RevozevWorkerQuestion elsewhere = trust;
    elsewhere.sessionID = QUuid::createUuid();
    RevozevWorkerQuestion failed = trust;
    failed.problem = sessions::CliAnswerProblem::pointerStuck;
    for (const RevozevWorkerQuestion &changed : {moved, other, elsewhere, failed})
        EXPECT_FALSE(RevozevQuestionCards::cards({changed}, {}).first().sameScreens(shown));
    EXPECT_EQ(RevozevQuestionCards::cards({failed}, {}).first().problem, sessions::CliAnswerProblem::pointerStuck);
}
