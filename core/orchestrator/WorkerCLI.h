#pragma once

#include "core/orchestrator/RevozevTier.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// One model a worker CLI offers, with the tier it suits.
struct WorkerModel {
    QString id; // passed to the CLI as it stands
    QString label;
    RevozevTier tierHint = RevozevTier::standard;

    bool operator==(const WorkerModel &) const = default;
};

QJsonObject toJson(const WorkerModel &model);
// All three keys are required.
std::optional<WorkerModel> workerModelFromJson(const QJsonObject &object);

// What keeps a headless turn to its folder. With `untrusted` (the folders codex must take as
// untrusted: a worktree and its main checkout) the folder is not trusted for the turn: whatever
// the autonomy it runs no command, and codex reads none of the folder's own configuration.
// `geminiPolicies` take gemini's shell away (Kavrit's first, then the user's own); the caller
// gives them to every gemini turn that runs no command, and a careful worker's that asks before
// each (refused headless, where no one answers).
struct WorkerTurnGuard {
    std::optional<QStringList> untrusted;
    QStringList geminiPolicies;
    // A planner reading the repository it plans for: in a trusted folder codex keeps its shell
    // in its read-only sandbox, its only way to read files. Nothing else reads so.
    bool explores = false;

    bool operator==(const WorkerTurnGuard &) const = default;
};

// An agent CLI the orchestrator hands work to, and the argument vectors that start it. Every
// vector begins with the command name and is run through /usr/bin/env; each element is one
// argument as it stands, empty ones included.
struct WorkerCLI {
    // How freely a worker may act: its tool list, sandbox or approval mode. The settings offer
    // autonomous and careful; readOnly is for agents that only read and answer (planning,
    // critique, judgement, review, lessons), confined for a turn that may write only its
    // working folder and run no command.
    enum class Autonomy { autonomous, careful, readOnly, confined };

    QString id; // the command name, and the CLI's key everywhere else
    QString name;
    bool plannerCapable = false;
    QList<WorkerModel> models; // built-in, in display order

    bool operator==(const WorkerCLI &) const = default;

    using Guard = WorkerTurnGuard;

    // A headless worker run; the task prompt goes on standard input. A turn that only reads
    // (readOnly) or runs no command (confined) has no shell in any CLI, in any folder (gemini
    // given its policies). Empty for an unknown CLI.
    QStringList headlessArguments(const std::optional<QString> &model, Autonomy autonomy, const Guard &guard = {}) const;
    // A one-shot answer that may use no tools; none where the CLI has no such mode.
    std::optional<QStringList> answerArguments(const QString &systemPrompt) const;
    // Continues an earlier session of the same CLI; none where the CLI cannot resume.
    std::optional<QStringList> resumeArguments(const QString &sessionID, const std::optional<QString> &model,
                                               Autonomy autonomy, const Guard &guard = {}) const;
    // Continues a copy of an earlier session under a new id, the original left as it was;
    // none where the CLI cannot.
    std::optional<QStringList> forkArguments(const QString &sessionID, const std::optional<QString> &model,
                                             Autonomy autonomy, const Guard &guard = {}) const;

    // What keeps an untrusted folder's own code out of an interactive session: the folders
    // codex must take as untrusted (a worktree and its main checkout), the policy files that
    // take gemini's shell away (Kavrit's first, then the user's own).
    struct Untrusted {
        QStringList folders;
        QStringList geminiPolicies;

        bool operator==(const Untrusted &) const = default;
    };
    // A session typed into a terminal: careful accepts edits and asks before every command,
    // whatever the folder's or the user's own allow rules say (claude's ask rule; gemini given
    // `geminiPolicies`, `WorkerAutonomy::geminiShellAsked` first; codex at its own default,
    // which runs commands in its sandbox unasked), autonomous asks nothing. With `untrusted`,
    // whatever the autonomy, it edits the working folder without any command tool and without
    // the folder's own settings, hooks and MCP servers. Empty for an unknown CLI.
    QStringList terminalArguments(const std::optional<QString> &model, Autonomy autonomy,
                                  const std::optional<Untrusted> &untrusted = std::nullopt,
                                  const QStringList &geminiPolicies = {}) const;
    // The arguments that load gemini's policy files (none for the other CLIs).
    QStringList policyArguments(const QStringList &geminiPolicies) const;
};

namespace WorkerAutonomy {
QString toRaw(WorkerCLI::Autonomy autonomy);
std::optional<WorkerCLI::Autonomy> fromRaw(const QString &raw);
// Whether a headless turn so started may run the folder's own programs: claude's Bash, codex's
// writable sandbox, gemini's shell in yolo mode. The others read and edit (a careful codex runs
// its shell in its read-only sandbox), or read alone.
inline bool runsCommands(WorkerCLI::Autonomy autonomy) { return autonomy == WorkerCLI::Autonomy::autonomous; }
// A worker's turn that edits and runs nothing of the folder: claude's and codex's file tools
// without their shell (a user's own allow rule cannot bring it back), gemini's careful vector,
// whose shell a policy of Kavrit's takes away (`geminiShellDenied`).
inline WorkerCLI::Autonomy withoutCommands(const QString &cli)
{
    return cli == QLatin1String("gemini") ? WorkerCLI::Autonomy::careful : WorkerCLI::Autonomy::confined;
}
// A turn that reads a block's worktree and answers (a review): the reading tools alone; for
// gemini its careful vector, whose shell a policy of Kavrit's takes away, since its read-only
// one refuses a folder it was never told to trust, as every new worktree is.
inline WorkerCLI::Autonomy reviewing(const QString &cli)
{
    return cli == QLatin1String("gemini") ? WorkerCLI::Autonomy::careful : WorkerCLI::Autonomy::readOnly;
}
// A gemini policy file that takes its shell tool away, above any rule of the user's own that
// would allow it.
QByteArray geminiShellDenied();
// One that has it ask before each command, above any allow rule of the folder's settings or
// the user's own policies (headless, where no one answers, it refuses them).
QByteArray geminiShellAsked();
} // namespace WorkerAutonomy

namespace WorkerCatalog {
// claude, codex and gemini, in that order; built once.
const QList<WorkerCLI> &known();
std::optional<WorkerCLI> cli(const QString &id);
// The known CLIs that are installed, in catalogue order.
QList<WorkerCLI> available(const QSet<QString> &installed);
// The preferred CLI when it is available and can plan, else the first available one that can.
std::optional<WorkerCLI> planner(const QList<WorkerCLI> &available, const std::optional<QString> &preferred);
} // namespace WorkerCatalog

namespace WorkerModels {
const QSet<QString> &quickTokens();
const QSet<QString> &deepTokens();
// The identifier lower-cased and split at everything that is not a letter or a number.
QStringList tokens(const QString &identifier);
// Quick when any token is a quick one, else deep when any is a deep one, else standard.
RevozevTier tierHint(const QString &identifier);
// The first model of the tier, else of the nearest tier after it.
std::optional<WorkerModel> best(const QList<WorkerModel> &models, RevozevTier tier);
QString label(const QString &identifier);
// The CLI's built-in models when `raw` is empty; else every raw identifier labelled and
// tiered, deep ones first, then standard, then quick, each group in the order given.
QList<WorkerModel> catalog(const QString &cli, const QStringList &raw);
} // namespace WorkerModels

} // namespace kavrit
