/*
 * Folds one list of environment entries into a map, then overlays fixed settings.
 */
#include "core/orchestrator/WorkerEnvironment.h"

namespace kavrit::RevozevEnvironment {

QMap<QString, QString> worker(const std::optional<QStringList> &captured, const QStringList &own)
{
    QMap<QString, QString> env;
    // A captured list that is empty still replaces `own`.
    for (const QString &entry : captured ? *captured : own) {
        // Splits at the first "=", so "A=b=c" gives A the value "b=c".
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            continue;
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    // Inserted after the loop to override inherited values.
    env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return env;
}

} // namespace kavrit::RevozevEnvironment
