#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// An agent CLI that refused to work in a way no retry, larger model or new plan can mend: only
// the user can (another setting, a sign-in, an install or an update).
struct WorkerRefusal {
    enum class Kind {
        bypassAsRoot, // claude will not skip its permission prompts for root
        notSignedIn,  // no sign-in or key the CLI accepts
        missing,      // the command is not on the PATH
        tooOld,       // the CLI does not know an option it is given
        untrusted,    // gemini will not read a folder it was not told to trust
    };
    Kind kind = Kind::notSignedIn;
    QString words; // the CLI's line that says so, as it said it

    bool operator==(const WorkerRefusal &) const = default;
};

namespace WorkerRefusals {

// The refusal in what a CLI printed as its turn ended (its error output, its answer or the
// last rows of its screen), none when it says nothing of the kind. `cli` is the command name;
// `status` its exit status, when it exited (127: the command was not found).
std::optional<WorkerRefusal> read(const QString &cli, const QString &output, std::optional<int> status = std::nullopt);

// The error messages a terminal CLI drew on its screen in its own form, oldest first, each
// one line: claude's "∷" rows and framed notices, codex's "■" rows, gemini's "✕" rows, each
// with the indented rows that continue it. What a tool printed is drawn indented under its
// call (or, by gemini, in the call's box), so a project's output is never one of them.
QStringList onScreen(const QString &cli, const QStringList &rows);

// The errors a CLI wrote into its transcript (`lines`, oldest first) after the last prompt it
// was given: its own messages, not a tool call that failed.
QStringList inTranscript(const QString &cli, const QStringList &lines);

} // namespace WorkerRefusals

} // namespace kavrit
