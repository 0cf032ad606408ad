#pragma once

#include "app/base/L10n.h"
#include "app/services/git/GitRunner.h"
#include "app/services/orchestrator/RevozevProject.h"
#include "core/orchestrator/WorkerCLI.h"
#include "core/orchestrator/WorkerRefusal.h"
#include "core/sessions/TerminalOutput.h"
#include "core/tools/CliVersions.h"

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

// Why a worker's turn failed: in the CLI's own last words when it said any.
inline QString workerFailure(const QString &words)
{
    const QString said = words.simplified();
    return said.isEmpty() ? L("revozev.error.workerFailed") : withArgument("revozev.error.workerSaid", said.right(400));
}

// Who met a refusal: the way out of an untrusted folder names the one the user can change.
enum class RefusedTurn { planner, critic, judge };

// A CLI's refusal, in its words, with what the user can do about it; one of an argument also
// with the CLI's `version` (its --version line) and the version that takes the argument.
inline QString refusalText(const QString &cli, const WorkerRefusal &refusal, RefusedTurn turn = RefusedTurn::planner,
                           const std::optional<QString> &version = std::nullopt)
{
    const auto known = WorkerCatalog::cli(cli);
    const QString name = known ? known->name : cli;
    if (refusal.kind == WorkerRefusal::Kind::tooOld) {
        const auto parsed = version ? CliVersion::parse(*version) : std::nullopt;
        const QString found = parsed ? parsed->text() : version.value_or(L("tools.versionUnknown"));
        const QString words = refusal.words.simplified();
        if (const auto refused = CliArguments::refusal(cli, words); refused && refused->needed)
            return L10n::format(L("revozev.refusal.tooOldNeeds"), {name, found, refused->needed->text(), words});
        return L10n::format(L("revozev.refusal.tooOld"), {name, found, words});
    }
    const char *key = "revozev.refusal.notSignedIn";
    switch (refusal.kind) {
    case WorkerRefusal::Kind::bypassAsRoot: key = "revozev.refusal.bypassAsRoot"; break;
    case WorkerRefusal::Kind::notSignedIn: key = "revozev.refusal.notSignedIn"; break;
    case WorkerRefusal::Kind::missing: key = "revozev.refusal.missing"; break;
    case WorkerRefusal::Kind::tooOld: key = "revozev.refusal.tooOld"; break;
    case WorkerRefusal::Kind::untrusted:
        key = turn == RefusedTurn::critic ? "revozev.refusal.untrustedCritic"
            : turn == RefusedTurn::judge  ? "revozev.refusal.untrustedJudge"
                                          : "revozev.refusal.untrusted";
        break;
    }
    const QString words = refusal.words.simplified();
    return L10n::format(L(key), {name, words.isEmpty() ? name : words});
}

// The last paragraph of a process's output, up to three lines.
inline QString lastWords(const QString &output)
{
    return sessions::lastParagraph(output.split(QLatin1Char('\n')));
}

// What the repository's own files let a CLI do unasked, file by file: the commands codex's rules
// let run (a file it cannot read whole may let any), the folders gemini's settings let it edit.
inline QString unaskedItems(const QList<UnaskedCommands> &files)
{
    QStringList items;
    for (const UnaskedCommands &file : files) {
        if (!file.commands.isEmpty())
            items << file.commands.join(QStringLiteral(", ")) + QStringLiteral(" (") + file.file + u')';
        if (file.unread)
            items << withArgument("revozev.gate.rulesUnread", file.file);
        if (!file.folders.isEmpty())
            items << file.folders.join(QStringLiteral(", ")) + QStringLiteral(" (") + file.file + u')';
    }
    return items.join(QStringLiteral("; "));
}

// Why a block of a Careful run waits for the user before its CLI (named `name`) starts.
inline QString unaskedText(const QString &name, const QList<UnaskedCommands> &files)
{
    return L10n::format(L("revozev.error.unaskedHeld"), {name, unaskedItems(files), name});
}

} // namespace kavrit::revozev
