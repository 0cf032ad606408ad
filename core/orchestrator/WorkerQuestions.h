#pragma once

#include "core/sessions/CliQuestion.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace kavrit {

// A question the agent CLI of one of a run's terminal workers asks on its screen now.
struct RevozevWorkerQuestion {
    QString blockID;
    QUuid sessionID;
    sessions::CliQuestion question;
    // Why the user's last answer to it did not reach the CLI; none while nothing went wrong.
    std::optional<sessions::CliAnswerProblem> problem;

    bool operator==(const RevozevWorkerQuestion &) const = default;
};

// The answers the user gave to the set-up questions of one run (a theme, a sign-in, a key, a
// folder to trust, bypass mode), which the program gives again to the run's other workers
// that ask the same. They belong to that run alone: a later run of the same tab starts with
// none. A question about an action is never kept: the user answers each one.
class RevozevRunAnswers {
public:
    RevozevRunAnswers() = default;
    explicit RevozevRunAnswers(const QUuid &runID) : m_runID(runID) {}

    const QUuid &runID() const { return m_runID; }
    // Keeps the answer when the question is a set-up one; an earlier answer to it goes.
    void remember(const sessions::CliQuestion &question, int option);
    // The answer the user gave to the same set-up question in this run, where this screen of it
    // shows that answer; none while it does not (a list of themes the pane scrolled).
    std::optional<int> answerFor(const sessions::CliQuestion &question) const;
    // Drops the answer to the question: the next worker asking it asks the user again.
    void forget(const sessions::CliQuestion &question);
    bool isEmpty() const { return m_answers.isEmpty(); }

private:
    QUuid m_runID;
    QList<std::pair<sessions::CliQuestion, int>> m_answers;
};

// One card of the run board's questions: what a worker's CLI waits on in its terminal.
struct RevozevQuestionCard {
    enum class Kind {
        menu,       // a question with answers
        notice,     // a notice the CLI waits to be told to pass ("Continue": Return)
        unreadable, // a screen the program cannot read: the user looks at the terminal
        cut,        // an approval whose answers its pane cuts off: its words, and its answers
                    // once its terminal has the rows for them
        prompt,     // the block's prompt could not be typed into the CLI
    };
    // Where an answer goes.
    enum class Scope {
        thisWorker, // to the one worker asking
        run,        // to each worker asking alike, and to any that asks it later in this run
        terminal,   // nowhere: it is answered in the terminal
    };
    Kind kind = Kind::menu;
    Scope scope = Scope::thisWorker;
    QList<RevozevWorkerQuestion> workers; // who asks, in block order; none for a prompt
    QString promptBlock;                  // the block whose prompt waits
    QString text;                         // the question in the CLI's words, or its last words
    QString detail;                       // what it asks about, each worker's once, a line each
    std::optional<sessions::CliAnswerProblem> problem;   // why an answer to it did not reach a worker

    bool operator==(const RevozevQuestionCard &) const = default;
    // Whether it shows the same screens as another, to the same workers, whatever a redraw
    // changed in how they read.
    bool sameScreens(const RevozevQuestionCard &other) const;
};

// Where an agent CLI keeps an answer beyond the worker that gives it.
enum class RevozevAnswerKept {
    checkout, // claude: <checkout>/.claude/settings.local.json
    rules,    // codex: <codex folder>/rules/default.rules
    codex,    // codex: its folder
    policies, // gemini: <gemini folder>/policies/auto-saved.toml
};

namespace RevozevQuestionCards {

// Whether an answer to the question goes to each worker of the run asking alike.
bool sharesAnswers(const sessions::CliQuestion &question);

// Whether the answer turns down the action the question asks leave for: the CLIs' "No"
// ("No", "No, and tell Claude what to do differently (esc)", "No, suggest changes").
bool declines(const sessions::CliQuestion &question, int option);
// What a declined question asked leave for, as its block keeps it: each line of what it asks
// about apart ("Log in to the npm registry · npm login"), else its words.
QString declinedWhat(const sessions::CliQuestion &question);

// Where the CLI keeps an answer to a question about an action beyond the worker that gives it:
// claude's "don't ask again" in the ".claude/settings.local.json" of the checkout a worktree
// belongs to, so every claude started there takes it; codex's "don't ask again for commands
// that start with" and its hosts "in the future" in the rules of its folder, its tools
// remembered "for future tool calls" in that folder too; gemini's "for all future sessions" in
// its policies. Each of those two for every session of the user's, in any folder. None for an
// answer that holds for this worker alone (one "for this session" among them).
std::optional<RevozevAnswerKept> keptBeyondWorker(const QString &cli, const sessions::CliQuestion &question, int option);

// The cards of the questions, in order of their first asker, then one for each block whose
// prompt could not be typed: the workers asking the same set-up question share one card; any
// other question has a card for its worker alone.
QList<RevozevQuestionCard> cards(const QList<RevozevWorkerQuestion> &asking, const QStringList &undeliveredPrompts);

} // namespace RevozevQuestionCards

} // namespace kavrit
