#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::sessions {

// A question an agent CLI asks on its own screen with a menu of answers: a folder or
// repository to trust, a mode to accept, a key to use, a sign-in, an approval. Nothing may be
// typed into it on the user's behalf unless the user chose the answer.
struct CliQuestion {
    // What the screen holds: a menu of answers; a notice that only asks for Return ("Press
    // Enter to continue"); or a screen that has stood still without the input box and without
    // work begun, which the program cannot read but the user must look at.
    enum class Kind { menu, notice, unrecognised };
    // What it is about. Set-up questions come before the CLI's first prompt and are the same
    // for every worker of a run; anything else asks leave for an action (a command, an edit, a
    // tool, a URL) and is only ever answered by the user, each time.
    enum class Topic { action, theme, login, apiKey, securityNotes, trust, bypass, other };

    Kind kind = Kind::menu;
    Topic topic = Topic::other;
    QString title;        // the dialog's first line, in the CLI's words
    QString question;     // the line that asks ("...?"), else the title
    QString detail;       // what it asks about, between the title and the question: the command,
                          // the file, the folder, in the CLI's words
    QStringList options;  // the answers top to bottom, without their numbers; none for a notice
    int selected = 0;     // the answer the pointer is on
    bool operator==(const CliQuestion &) const = default;

    // The title and the question, the line once when they are one.
    QString text() const;
    // The same question as another's, whatever the pane's height: kind, topic, words and as
    // many answers (the themes' list scrolls in a short pane, so there only the words); for
    // any but a set-up question also the same detail, or the same words in the same order when
    // a redraw read them into other lines. The labels and a set-up question's detail may name
    // each worker's own folder, so they are not compared; but a set-up question with the same
    // answers is the same whichever of its title and question a redraw read otherwise.
    bool sameAs(const CliQuestion &other) const;
    // Theme, login, API key, security notes, trust, bypass: an answer the user gave may be
    // given again to another worker of the same run.
    bool isSetup() const;
};

// Why an answer the user chose did not reach the CLI.
enum class CliAnswerProblem {
    screenChanged,  // the screen asks something else now, or nothing
    sessionEnded,   // the CLI is gone
    pointerStuck,   // the CLI's pointer did not come to the answer
    answering,      // an answer to it is being typed, or was just given
};

namespace CliQuestions {

// The question on the bottom rows of a screen (top to bottom, as drawn; the scroll-back lines
// above a small pane first), none when the CLI shows its input box or asks nothing it can
// read. A menu is a pointer ("❯", "›", "»", ">" or "●"), a mark after it or not, on one of at
// least two answers aligned under each other (one, when the keys to scroll the list show
// under it or the current choice's check beside it), numbered or not, framed or not, ending
// near the last written row; the CLI's input box under a rule is never one, nor what a dialog
// left right under it, nor a framed dialog closed with the CLI's words under it. A notice is a
// "Press Enter to continue" on the last rows. Its words are the dialog's own: up to its rule,
// frame, logo or the CLI's welcome (a framed dialog's are what its frame holds), a title or an
// answer wrapped in a narrow pane joined again. An approval whose answers a short pane scrolls
// or cuts off the screen is unrecognised, its words kept and no answers.
std::optional<CliQuestion> read(const QStringList &screenRows);

// The same, where the screen shows `whole`'s words and some of its numbered answers as
// `whole` has them (an approval whose answers a short pane scrolls, read whole by an
// AnswerWalk): `whole`, its pointer where the screen shows it.
std::optional<CliQuestion> read(const QStringList &screenRows, const CliQuestion &whole);

// What a screen shows of an approval's numbered answers, all of them or a part a short pane
// scrolls to.
struct ShownAnswers {
    CliQuestion question;   // its words and the answers shown, `selected` among them
    int first = 1;          // the number of the first shown
    // More answers follow the last shown (its arrow "↓"); unknown while the pointer is on it,
    // whose mark takes the arrow's place.
    std::optional<bool> more;
    // Its answers go on off the screen: claude's arrows, codex's note of the lines it left
    // out, or the pointer on a lowest shown that is not the approval's "No".
    bool cut = false;
    int pointer() const { return first + question.selected; }
    int last() const { return first + int(question.options.size()) - 1; }
};
std::optional<ShownAnswers> shownAnswers(const QStringList &screenRows);

// Reads an approval's answers that a short pane scrolls by moving the CLI's pointer through
// them, a key at a time, and back to where it stood. It never presses Down on the last answer:
// claude counts such a Down and takes as many Ups before its pointer moves again. The last is
// the lowest shown without the arrow under it, or, the pointer on it hiding the arrow, the
// approval's "No".
class AnswerWalk {
public:
    enum class Move { up, down, done, lost };
    explicit AnswerWalk(const ShownAnswers &start);
    // The next key, the screen as it stands after the last one took; `lost` when the screen
    // asks something else or shows the answers otherwise than before.
    Move next(const ShownAnswers &now);
    // Where the pointer is to be once the last key took.
    int pointer() const { return m_pointer; }
    // The approval with all its answers, the pointer where it stood; once `done`.
    CliQuestion whole() const;

private:
    CliQuestion m_words;
    QStringList m_labels;   // by number, from 1; empty where not read yet
    int m_start = 1;
    int m_pointer = 1;
    int m_end = 0;          // the last answer's number, once known
    QList<int> m_followed;  // answers shown with more after them
    int m_moves = 0;
};

// A screen that asks nothing the reader knows: its last words (key hints, rules, logos and
// fields left out) are the question's text; in a dialog's frame, its first line is the title
// where the pane shows it, and the line nearest its end that says something the question.
CliQuestion unrecognised(const QStringList &screenRows);

// The keys a menu is answered with, as the CLI's terminal sends them in the keyboard modes the
// CLI turned on: the cursor keys are ESC O A / ESC O B in application mode, Return is CR LF in
// newline mode. The defaults are a terminal's in its normal modes.
struct MenuKeys {
    QByteArray up = QByteArrayLiteral("\x1b[A");
    QByteArray down = QByteArrayLiteral("\x1b[B");
    QByteArray enter = QByteArrayLiteral("\r");
};

// The arrow keys that move the pointer from the selected answer to `option`; empty when it
// is there or out of range. Return is typed apart, once the screen shows the pointer there.
QByteArray moveKeys(const CliQuestion &question, int option, const MenuKeys &keys);

} // namespace CliQuestions

} // namespace kavrit::sessions
