#pragma once

#include <QString>
#include <QStringList>

namespace kavrit {

// Codex's command rules (its ".rules" files, in Starlark): each `prefix_rule(pattern=[...],
// decision="...")` lets the commands that start with its pattern run without asking, outside
// codex's sandbox, unless its decision is "prompt" or "forbidden". A folder's own rules apply in
// any approval mode, so no argument of Kavrit's takes them back.
namespace CodexRules {

struct Reading {
    // The command prefixes the rules let run unasked, each as its words: an alternative of the
    // pattern as "python|python3".
    QStringList allowed;
    // Something the reader could not read whole: Starlark computes it (a variable, a
    // concatenation, a `def`, a call other than a literal rule) or codex may read it otherwise.
    // Such a file may let any command run unasked.
    bool unread = false;

    bool operator==(const Reading &) const = default;
};

// Reads only rules written out as literals; anything else marks the file unread, never skipped.
Reading read(const QString &rules);
// A rules file on disk: one that cannot be opened, or whose bytes are not UTF-8 (not the file as
// codex reads it), is unread.
Reading readFile(const QString &path);

} // namespace CodexRules

} // namespace kavrit
