#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kavrit {

// One checklist item of a plan text.
struct PlanTodo {
    int line = 0;     // counted from 0 over the text split at every line feed
    QString text;     // after the box, trimmed of spaces and tabs; may be empty
    bool done = false;

    bool operator==(const PlanTodo &) const = default;
};

// Checklist editing of plan markdown. Texts are split at line feeds; a carriage return ending a
// line stays with it as its line ending, outside the item's text, also in lines an edit writes.
// An item is "<indent><marker><spaces>[ ] text" or "[x]", the marker being "-", "*",
// "+" or a number followed by "." or ")". Edits of a line that is out of range or no item
// return the text unchanged.
namespace PlanTodos {

std::vector<PlanTodo> items(const QString &in);
QString toggling(int line, const QString &in);
// Rewrites the line as indent, marker, " [ ] " or " [x] ", new text; blank or same text: unchanged.
QString renaming(int line, const QString &to, const QString &in);
QString removing(int line, const QString &in);
// Adds "- [ ] text" after the last item, or at the end after a blank line when there is none.
QString appending(const QString &item, const QString &to);
// The steps of a list without boxes; none when the text already has a checklist.
QStringList convertibleSteps(const QString &in);
// Gives every convertible step an open box; unchanged when there is none.
QString convertingSteps(const QString &in);

} // namespace PlanTodos

} // namespace kavrit
