#pragma once

#include "core/orchestrator/RevozevTier.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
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

// Gemini's policy files for a turn. Kavrit's own goes first in the admin tier, above every
// policy a folder's settings may name (their `adminPolicyPaths` among them: gemini takes those
// from any settings file unless told its admin policies), and again first among the user's
// policies, for a machine whose administrator's own policies make gemini ignore the admin ones
// it is given. The user's own admin and policy paths follow, so none of their rules is dropped.
struct GeminiPolicies {
    QString own; // Kavrit's file; empty: none, and gemini reads its settings' policies itself
    QStringList userAdmin; // the user's and the system's `adminPolicyPaths`
    QStringList user;      // the user's own policy paths (their folder, their `policyPaths`)

    bool operator==(const GeminiPolicies &) const = default;
};

// What pins a codex sandbox that writes whatever the folder's configuration says: its writable
// roots are the working folder and its own temporary folder alone (not the shared "/tmp", the
// program's TMPDIR or a root the folder adds), given to its commands as TMPDIR; its network and
// who answers its requests to leave the sandbox as the user's own configuration has them.
struct CodexSandbox {
    std::optional<QString> tempFolder; // none: no temporary folder is writable
    QString networkAccess = QStringLiteral("false");     // a TOML value
    QString approvalsReviewer = QStringLiteral("\"user\""); // a TOML value

    bool operator==(const CodexSandbox &) const = default;
};

// What keeps a headless turn to its folder. With `untrusted` (the folders codex must take as
// untrusted: a worktree and its main checkout) the folder is not trusted for the turn: whatever
// the autonomy it runs no command, and codex reads none of the folder's own configuration.
// `geminiPolicies` take gemini's shell away; the caller gives them to every gemini turn that
// runs no command, and a careful worker's that asks before each (refused headless, where no one
// answers).
struct WorkerTurnGuard {
    std::optional<QStringList> untrusted;
    // Untrusted by the user's "Not now", not (only) by the CLI's own list: a turn that reads
    // still goes, without the folder's own settings, as in a folder the CLI does not trust.
    bool declined = false;
    GeminiPolicies geminiPolicies;
    // A planner reading the repository it plans for: in a trusted folder codex keeps its shell
    // in its read-only sandbox, its only way to read files. Nothing else reads so.
    bool explores = false;
    CodexSandbox codexSandbox;
    // codex loads no rules file, the folder's or the user's: a folder's rule would let that
    // shell run commands outside its sandbox, unasked. For a user who has no rules of their own.
    bool ignoresRules = false;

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
    // take gemini's shell away.
    struct Untrusted {
        QStringList folders;
        GeminiPolicies geminiPolicies;

        bool operator==(const Untrusted &) const = default;
    };
    // A session typed into a terminal: careful accepts edits in the working folder alone and
    // asks before every command, whatever the folder's or the user's own allow rules say
    // (claude's ask rule; gemini given `geminiPolicies`, `WorkerAutonomy::geminiShellAsked` its
    // own; codex at its own default, which runs commands in its sandbox unasked, the sandbox
    // pinned by `codexSandbox`), autonomous asks nothing. With `untrusted`, whatever the
    // autonomy, it edits the working folder without any command tool and without the folder's
    // own settings, hooks and MCP servers. Empty for an unknown CLI.
    QStringList terminalArguments(const std::optional<QString> &model, Autonomy autonomy,
                                  const std::optional<Untrusted> &untrusted = std::nullopt,
                                  const GeminiPolicies &geminiPolicies = {},
                                  const CodexSandbox &codexSandbox = {}) const;
    // The variables an untrusted turn's CLI is started with, headless or in a terminal, beside
    // its arguments: what keeps the folder untrusted whatever the CLI's own list says of it.
    QMap<QString, QString> untrustedEnvironment() const;
    // The arguments that load gemini's policy files (none for the other CLIs).
    QStringList policyArguments(const GeminiPolicies &geminiPolicies) const;
};

namespace WorkerAutonomy {
QString toRaw(WorkerCLI::Autonomy autonomy);
std::optional<WorkerCLI::Autonomy> fromRaw(const QString &raw);
// Whether a headless turn so started runs the folder's own programs unasked: claude's Bash,
// gemini's shell in yolo mode, codex's shell in its writable sandbox, careful too (codex runs
// commands in its sandbox without asking). The others read and edit, or read alone.
inline bool runsCommands(WorkerCLI::Autonomy autonomy, const QString &cli)
{
    return autonomy == WorkerCLI::Autonomy::autonomous
        || (autonomy == WorkerCLI::Autonomy::careful && cli == QLatin1String("codex"));
}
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
