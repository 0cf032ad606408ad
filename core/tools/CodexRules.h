#pragma once

#include <QString>
#include <QStringList>

namespace kavrit {

// Codex's command rules (its ".rules" files, in Starlark): each `prefix_rule(pattern=[...],
// decision="...")` lets the commands that start with its pattern run without asking, outside
// codex's sandbox, unless its decision is "prompt" or "forbidden". A folder's own rules apply in
// any approval mode, so no argument of Kavrit's takes them back.
namespace CodexRules {

// The command prefixes the rules let run unasked, each as its words: an alternative of the
// pattern as "python|python3". What cannot be read as a rule is left out.
QStringList allowed(const QString &rules);

} // namespace CodexRules

} // namespace kavrit
