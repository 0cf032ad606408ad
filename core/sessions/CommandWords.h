#pragma once

#include <QList>
#include <QString>

namespace kavrit::sessions {

// The words of a command line as bash or zsh hands them to the program it runs, read without
// running anything: what only the shell could tell (a variable, a substitution, a glob, a
// brace, "~name") is marked, not guessed.
namespace CommandWords {

struct Word {
    qsizetype begin = 0;    // where the word starts in the command, quotes included
    qsizetype end = 0;      // one past its last character
    QString text;           // its value, quotes removed; with `expands`, only what comes before
    bool expands = false;   // the shell would expand part of it

    bool operator==(const Word &) const = default;
};

struct Command {
    QList<Word> words;      // of its first simple command, redirections left out
    qsizetype end = 0;      // where that command's last word ends: words added there are its own
    bool complete = true;   // false: a quote or a substitution is left open

    bool operator==(const Command &) const = default;
};

Command read(const QString &command);

} // namespace CommandWords

} // namespace kavrit::sessions
