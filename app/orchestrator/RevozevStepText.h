#pragma once

#include "app/base/L10n.h"
#include "app/git/GitRunner.h"

#include <QString>
#include <QStringList>

// Small texts the orchestrator's operations share: argument lists, localised messages with
// one argument, and what a user sees of a failed git command.
namespace kavrit::revozev {

// Built outside the coroutines: a braced list inside a co_await expression trips g++ 12.
template <typename... Parts>
QStringList args(const Parts &...parts)
{
    QStringList list;
    (list.append(QString(parts)), ...);
    return list;
}

inline QString withArgument(const char *key, const QString &argument)
{
    QString text = L(key);
    text.replace(QStringLiteral("%@"), argument);
    return text;
}

// The end of its error, else of its output.
inline QString gitText(const Git::Output &out)
{
    return (out.error.trimmed().isEmpty() ? out.text : out.error).trimmed().right(300);
}

} // namespace kavrit::revozev
