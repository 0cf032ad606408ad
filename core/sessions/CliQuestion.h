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
    // Enter to continue") or for a key gemini's field holds (submit it, or go back); or a
    // screen that has stood still without the input box and without work begun, which the
    // program cannot read but the user must look at.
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
    // A menu's answers top to bottom, without their numbers, reached with the pointer. A
    // notice's answers are keys, not chosen with a pointer: none listed, its one answer is
    // Return (option 0); else they are named in the CLI's words, the first its Return and the
    // second its way back, Esc (gemini's filled key field: "Submit", "Cancel"). Typed by
    // noticeKey().
    QStringList options;
    int selected = 0;     // the answer the pointer is on
    // The pane shows only part of this dialog: its answers scrolled or cut off. Such a
    // question is unrecognised, its words read and `options` the answers it shows (an
    // approval's first ones; none for a dialog the pane cuts above them, cutOff()), for
    // information only: a card never offers part of an approval's answers, and the user
    // sees the rest in a pane tall enough for them.
    bool cut = false;
    bool operator==(const CliQuestion &) const = default;

    // The title and the question, the line once when they are one.
    QString text() const;
    // The same question as another's, whatever the pane's height: kind, topic, words and as
    // many answers (the themes' list scrolls in a short pane, so there only the words); for
    // any but a set-up question also the same detail, or the same words in the same order when
    // a redraw read them into other lines. The labels and a set-up question's detail may name
    // each worker's own folder, so they are not compared; but a set-up question with the same
    // answers is the same whichever of its title and question a redraw read otherwise, and a
    // screen a CLI shows once (its themes, its key, its security notes, its bypass warning) is
    // that screen whatever words were read of it: its answers alike, or any list of themes. A cut
    // dialog shows as many answers as the pane has room for: there only the words count.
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
// "Press Enter to continue" on the last rows, or gemini's key field holding a key over its
// "Press Enter to submit, Esc to cancel": an apiKey question, the key masked in its detail and
// never carried in its words, whatever the pane cut of them; an empty field is none. Its
// words are the dialog's own: up to its rule, frame, logo or the CLI's welcome (a framed
// dialog's are what its frame holds), a title or an answer wrapped in a narrow pane joined
// again. An approval whose answers a short pane scrolls or cuts off the screen is unrecognised
// and `cut`, its words kept and the answers it shows; so is any dialog a pane too short left
// with its pointer's answer alone, its key hints right under it, and a first-run one drawn
// with no answer over the key hints that choose one ("enter to continue", claude's themes).
// The stars codex twinkles over its input box are blanks (TerminalComposer::withoutTwinkles).
std::optional<CliQuestion> read(const QStringList &screenRows);

// A screen of the CLI's own that is no dialog and takes no prompt, where a worker has left its
// task: codex's agent command center, its list of tasks ("Back to Agent Command Center" on its
// trust screen opens it), whose rows are other tasks, never answers. Its name in the CLI's words
// ("Agent command center"); none for any other screen. read() takes it for no question.
std::optional<QString> leftTask(const QStringList &screenRows);

// A screen that asks nothing the reader knows: its last words (key hints, rules, logos and
// fields left out) are the question's text; in a dialog's frame, its first line is the title
// where the pane shows it, and the line nearest its end that says something the question.
CliQuestion unrecognised(const QStringList &screenRows);

// A dialog its pane cuts at the bottom, where the screen's last row is the pane's: when that row
// holds the dialog's words (no key hint, rule or frame's edge closes it) and they ask something
// (a "?", or a first-run question's words), the rest, its answers among them, is below the pane
// (codex's trust in six rows ends in "… these files. Your"). Its words read from its top as
// read() reads a dialog's, unrecognised and `cut`; none for anything else.
std::optional<CliQuestion> cutOff(const QStringList &screenRows);

// A line that only tells which keys do what ("enter to confirm · esc to cancel"): a dialog's,
// never a CLI's words of its own.
bool isKeyHint(const QString &line);

// The keys a menu is answered with, as the CLI's terminal sends them in the keyboard modes the
// CLI turned on: the cursor keys are ESC O A / ESC O B in application mode, Return is CR LF in
// newline mode. The defaults are a terminal's in its normal modes.
struct MenuKeys {
    QByteArray up = QByteArrayLiteral("\x1b[A");
    QByteArray down = QByteArrayLiteral("\x1b[B");
    QByteArray enter = QByteArrayLiteral("\r");
    QByteArray back = QByteArrayLiteral("\x1b");
};

// The arrow keys that move the pointer from the selected answer to `option`; empty when it
// is there or out of range. Return is typed apart, once the screen shows the pointer there.
QByteArray moveKeys(const CliQuestion &question, int option, const MenuKeys &keys);

// The key that gives a notice's answer at `option`: Return for the first, Esc for its way back
// where it names one; empty for any other answer or question.
QByteArray noticeKey(const CliQuestion &question, int option, const MenuKeys &keys);

// Where the answer at `option` of `question` is on `shown`, the same question read off another
// screen (another worker's, or a redraw): the menu's answer in the same words, wherever its list
// put it, -1 when `shown` does not show it (a list the pane scrolled, another worker's folder in
// gemini's "Trust folder (run--b)"); a notice's keys by place.
int answerOn(const CliQuestion &question, int option, const CliQuestion &shown);

} // namespace CliQuestions

} // namespace kavrit::sessions
