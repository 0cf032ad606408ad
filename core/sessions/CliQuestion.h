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
    QString title;        // the dialog's first line, in the CLI's words
    QString question;     // the line that asks ("...?"), else the title
    QStringList options;  // the answers top to bottom, without their numbers
    int selected = 0;     // the answer the pointer is on
    bool operator==(const CliQuestion &) const = default;

    // The title and the question, the line once when they are one.
    QString text() const;
    // The same question as another worker's: the same words and as many answers. The labels
    // may name each worker's own folder, so only their count is compared.
    bool sameAs(const CliQuestion &other) const;
};

namespace CliQuestions {

// The question on the bottom rows of a screen (top to bottom, as drawn), none when the CLI
// shows its input box or no menu. A menu is a pointer ("❯", "›", "»", ">" or "●") on one of
// at least two answers aligned under each other, numbered or not, framed or not, near the
// last written row; the CLI's input box under a rule is never one.
std::optional<CliQuestion> read(const QStringList &screenRows);

// The arrow keys that move the pointer from the selected answer to `option`; empty when it
// is there or out of range. Return is typed apart, once the screen shows the pointer there.
QByteArray moveKeys(const CliQuestion &question, int option);

} // namespace CliQuestions

} // namespace kavrit::sessions
