#include "core/orchestrator/WorkerCLI.h"

#include "core/chat/InstalledModels.h"
#include "core/mcp/ClaudeTrust.h"

#include <QJsonValue>

namespace kavrit {
namespace {

const QString kClaude = QStringLiteral("claude");
const QString kCodex = QStringLiteral("codex");
const QString kGemini = QStringLiteral("gemini");

using Autonomy = WorkerCLI::Autonomy;

// codex's sandbox for a headless turn. A careful worker writes its worktree as the others do:
// in a read-only one it could only fail, and it asks about nothing headless either way.
QString sandbox(Autonomy autonomy)
{
    switch (autonomy) {
    case Autonomy::autonomous:
    case Autonomy::careful:
    case Autonomy::confined: return QStringLiteral("workspace-write");
    case Autonomy::readOnly: break;
    }
    return QStringLiteral("read-only");
}

QString approval(Autonomy autonomy)
{
    switch (autonomy) {
    case Autonomy::autonomous: return QStringLiteral("yolo");
    case Autonomy::readOnly: return QStringLiteral("plan");
    // Edits only: gemini's file tools stay in its workspace, and its shell needs an approval a
    // headless run cannot give.
    case Autonomy::careful:
    case Autonomy::confined: break;
    }
    return QStringLiteral("auto_edit");
}

// Careful made true with claude's own rules: an ask rule outranks every allow rule, the
// folder's committed settings and the user's own among them, so each command is asked (and
// refused where no one can answer, headless); writes stay in the working folder, whatever
// directories the folder's settings add (acceptEdits would accept edits there unasked).
const QString kAskEveryCommand =
    QStringLiteral(R"({"permissions":{"ask":["Bash"],"blockWritesOutsideWorkingDirectories":true}})");

QStringList claudePermissions(const std::optional<QString> &model, Autonomy autonomy)
{
    QStringList args;
    if (model)
        args << QStringLiteral("--model") << *model;
    // No allow rule of ours names a file tool: one without a path allows every path, where
    // acceptEdits and dontAsk already allow reads and edits inside the working folder alone.
    switch (autonomy) {
    case Autonomy::autonomous:
        args << QStringLiteral("--permission-mode") << QStringLiteral("acceptEdits") << QStringLiteral("--allowedTools")
             << QStringLiteral("Bash WebFetch");
        break;
    case Autonomy::careful:
        args << QStringLiteral("--permission-mode") << QStringLiteral("acceptEdits") << QStringLiteral("--settings")
             << kAskEveryCommand;
        break;
    case Autonomy::readOnly:
        // Only the reading tools exist, and anything that would ask (a read outside the
        // folder) is refused. These turns run before the user has trusted the folder: its
        // committed settings (hooks that run any command) stay out, the user's own apply.
        args << QStringLiteral("--permission-mode") << QStringLiteral("dontAsk") << QStringLiteral("--tools")
             << QStringLiteral("Read,Glob,Grep") << ClaudeTrust::userSettingsOnly();
        break;
    case Autonomy::confined:
        // File tools without a shell; edits are accepted in the working folder alone, and the
        // CLI refuses any write outside it.
        args << QStringLiteral("--permission-mode") << QStringLiteral("acceptEdits") << QStringLiteral("--tools")
             << QStringLiteral("Read,Edit,Write,Glob,Grep") << ClaudeTrust::userSettingsOnly() << QStringLiteral("--settings")
             << QStringLiteral(R"({"permissions":{"blockWritesOutsideWorkingDirectories":true}})");
        break;
    }
    return args;
}

// A TOML basic string.
QString tomlString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// Each folder taken as untrusted, as a TOML key of its own: codex then reads none of their
// configuration, hooks or MCP servers, whatever its own record says.
QString untrustedProjects(const QStringList &folders)
{
    QStringList projects;
    for (const QString &folder : folders)
        projects << tomlString(folder) + QStringLiteral("={trust_level=\"untrusted\"}");
    return QStringLiteral("projects={") + projects.join(u',') + u'}';
}

// codex's sandbox as Kavrit gives it, whatever a folder's configuration (its writable roots,
// network, the reviewer of requests to leave the sandbox, a profile) says: these overrides
// outrank every configuration file.
QStringList codexPins(const CodexSandbox &pinned)
{
    const QString roots = pinned.tempFolder ? u'[' + tomlString(*pinned.tempFolder) + u']' : QStringLiteral("[]");
    QStringList args{QStringLiteral("-c"), QStringLiteral("sandbox_workspace_write.writable_roots=") + roots,
                     QStringLiteral("-c"), QStringLiteral("sandbox_workspace_write.exclude_slash_tmp=true"),
                     QStringLiteral("-c"), QStringLiteral("sandbox_workspace_write.exclude_tmpdir_env_var=true"),
                     QStringLiteral("-c"), QStringLiteral("sandbox_workspace_write.network_access=") + pinned.networkAccess};
    if (pinned.tempFolder)
        args << QStringLiteral("-c") << QStringLiteral("shell_environment_policy.set.TMPDIR=") + tomlString(*pinned.tempFolder);
    args << QStringLiteral("-c") << QStringLiteral("approvals_reviewer=") + pinned.approvalsReviewer;
    return args;
}

// Whatever the autonomy, a turn in a folder not trusted for it runs no command.
Autonomy guarded(const QString &cli, Autonomy autonomy, const WorkerCLI::Guard &guard)
{
    if (guard.untrusted && (autonomy == Autonomy::autonomous || autonomy == Autonomy::careful))
        return WorkerAutonomy::withoutCommands(cli);
    return autonomy;
}

// codex's options for a headless turn beside its sandbox (exec's own, so before "resume").
QStringList codexGuard(Autonomy autonomy, const WorkerCLI::Guard &guard)
{
    QStringList args;
    // No shell at all, not even the sandboxed one: its read-only sandbox still reads the whole
    // home folder (the CLIs' keys among it) into the conversation. A confined one edits with
    // its patch tool.
    const bool explores = autonomy == Autonomy::readOnly && guard.explores && !guard.untrusted;
    if ((autonomy == Autonomy::readOnly && !explores) || autonomy == Autonomy::confined)
        args << QStringLiteral("--disable") << QStringLiteral("shell_tool") << QStringLiteral("--disable")
             << QStringLiteral("unified_exec");
    if (guard.untrusted) {
        // An untrusted folder would have it ask before each edit, which exec refuses. A turn
        // that only reads keeps asking, so exec refuses all that would ask.
        if (autonomy == Autonomy::confined)
            args << QStringLiteral("-c") << QStringLiteral("approval_policy=\"never\"");
        args << QStringLiteral("-c") << untrustedProjects(*guard.untrusted);
    }
    if (guard.ignoresRules)
        args << QStringLiteral("--ignore-rules");
    return args << codexPins(guard.codexSandbox);
}

} // namespace

QJsonObject toJson(const WorkerModel &model)
{
    return QJsonObject{{QStringLiteral("id"), model.id},
                       {QStringLiteral("label"), model.label},
                       {QStringLiteral("tierHint"), RevozevTiers::toRaw(model.tierHint)}};
}

std::optional<WorkerModel> workerModelFromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue label = object.value(QStringLiteral("label"));
    const QJsonValue tier = object.value(QStringLiteral("tierHint"));
    if (!id.isString() || !label.isString() || !tier.isString())
        return std::nullopt;
    const auto hint = RevozevTiers::fromRaw(tier.toString());
    if (!hint)
        return std::nullopt;
    return WorkerModel{id.toString(), label.toString(), *hint};
}

QStringList WorkerCLI::headlessArguments(const std::optional<QString> &model, Autonomy autonomy,
                                         const Guard &guard) const
{
    autonomy = guarded(id, autonomy, guard);
    QStringList args;
    if (id == kClaude) {
        args << kClaude << QStringLiteral("-p") << QStringLiteral("--output-format") << QStringLiteral("stream-json")
             << QStringLiteral("--verbose") << claudePermissions(model, autonomy);
    } else if (id == kCodex) {
        args << kCodex << QStringLiteral("exec") << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check")
             << QStringLiteral("-s") << sandbox(autonomy) << codexGuard(autonomy, guard);
        if (model)
            args << QStringLiteral("-m") << *model;
    } else if (id == kGemini) {
        // Every new worktree is a folder gemini has never been told to trust, and headless it
        // refuses such a folder outright (status 55) instead of asking. "--skip-trust" lets the
        // turn go on without applying the folder's own settings: gemini reads them before its
        // options, as trusted only where its own list says so, so an untrusted clone's hooks
        // and MCP servers stay off. A turn that reads or plans goes without it, refused where
        // gemini's own list does not trust the folder, but with it after the user's "Not now":
        // then `untrustedEnvironment` keeps a folder gemini trusts untrusted too.
        args << kGemini << QStringLiteral("-p") << QString() << QStringLiteral("-o") << QStringLiteral("stream-json")
             << QStringLiteral("--approval-mode") << approval(autonomy);
        if (autonomy == Autonomy::autonomous || autonomy == Autonomy::careful || (guard.untrusted && guard.declined))
            args << QStringLiteral("--skip-trust");
        args << policyArguments(guard.geminiPolicies);
        if (model)
            args << QStringLiteral("-m") << *model;
    }
    return args;
}

std::optional<QStringList> WorkerCLI::answerArguments(const QString &systemPrompt) const
{
    if (id == kClaude)
        return QStringList{kClaude,
                           QStringLiteral("-p"),
                           QStringLiteral("--output-format"),
                           QStringLiteral("stream-json"),
                           QStringLiteral("--verbose"),
                           QStringLiteral("--no-session-persistence"),
                           QStringLiteral("--tools"),
                           QString(),
                           QStringLiteral("--strict-mcp-config"),
                           QStringLiteral("--setting-sources"),
                           QString(),
                           QStringLiteral("--system-prompt"),
                           systemPrompt};
    if (id == kCodex)
        return QStringList{kCodex, QStringLiteral("exec"), QStringLiteral("--json"), QStringLiteral("--skip-git-repo-check"),
                           QStringLiteral("-s"), QStringLiteral("read-only")}
            + codexGuard(Autonomy::readOnly, {});
    return std::nullopt;
}

std::optional<QStringList> WorkerCLI::resumeArguments(const QString &sessionID, const std::optional<QString> &model,
                                                      Autonomy autonomy, const Guard &guard) const
{
    autonomy = guarded(id, autonomy, guard);
    if (id == kClaude) {
        QStringList args{kClaude,
                         QStringLiteral("-p"),
                         QStringLiteral("--resume"),
                         sessionID,
                         QStringLiteral("--output-format"),
                         QStringLiteral("stream-json"),
                         QStringLiteral("--verbose")};
        return args << claudePermissions(model, autonomy);
    }
    if (id == kCodex) {
        // A resumed codex session may keep the folder it began in as its writable root: a turn
        // confined to its working folder starts afresh there.
        if (autonomy == Autonomy::confined)
            return std::nullopt;
        // "exec resume" takes no sandbox flag of its own: it is exec's, so it goes before, and
        // the options beside it with it.
        QStringList args{kCodex, QStringLiteral("exec"), QStringLiteral("-s"), sandbox(autonomy)};
        args << codexGuard(autonomy, guard) << QStringLiteral("resume") << sessionID << QStringLiteral("--json")
             << QStringLiteral("--skip-git-repo-check");
        if (model)
            args << QStringLiteral("-m") << *model;
        return args;
    }
    return std::nullopt;
}

std::optional<QStringList> WorkerCLI::forkArguments(const QString &sessionID, const std::optional<QString> &model,
                                                    Autonomy autonomy, const Guard &guard) const
{
    if (id != kClaude)
        return std::nullopt;
    auto args = resumeArguments(sessionID, model, autonomy, guard);
    if (args)
        args->insert(4, QStringLiteral("--fork-session"));
    return args;
}

QStringList WorkerCLI::terminalArguments(const std::optional<QString> &model, Autonomy autonomy,
                                         const std::optional<Untrusted> &untrusted,
                                         const GeminiPolicies &geminiPolicies, const CodexSandbox &codexSandbox) const
{
    const bool careful = autonomy != Autonomy::autonomous;
    QStringList args;
    QString modelFlag = QStringLiteral("-m");
    if (id == kClaude) {
        modelFlag = QStringLiteral("--model");
        if (untrusted)
            // The confined turn's tools and settings; no MCP server at all, the folder's
            // ".mcp.json" among them.
            args << kClaude << claudePermissions(std::nullopt, Autonomy::confined) << QStringLiteral("--strict-mcp-config");
        else if (careful)
            args << kClaude << QStringLiteral("--permission-mode") << QStringLiteral("acceptEdits")
                 << QStringLiteral("--settings") << kAskEveryCommand;
        else
            args << kClaude << QStringLiteral("--dangerously-skip-permissions");
    } else if (id == kCodex) {
        args << kCodex;
        if (untrusted) {
            // Taken as untrusted, codex reads none of the folder's configuration, hooks or MCP
            // servers, whatever its own record or its own card says; without its shell it
            // edits with its patch tool, asking nothing. Its shared background server would
            // keep a shell: the session runs without it.
            args << QStringLiteral("--no-daemon") << QStringLiteral("--disable") << QStringLiteral("shell_tool")
                 << QStringLiteral("--disable") << QStringLiteral("unified_exec") << QStringLiteral("-s")
                 << QStringLiteral("workspace-write") << QStringLiteral("-a") << QStringLiteral("never")
                 << QStringLiteral("-c") << untrustedProjects(untrusted->folders) << codexPins(codexSandbox);
        } else if (!careful) {
            args << QStringLiteral("--yolo");
        } else {
            // Its own default in a folder it trusts, which the folder's own configuration
            // (approval "never", full access, roots of its own) may not widen: commands run in
            // its sandbox, and it asks before anything beyond it.
            args << QStringLiteral("-s") << QStringLiteral("workspace-write") << QStringLiteral("-a")
                 << QStringLiteral("on-request") << codexPins(codexSandbox);
        }
    } else if (id == kGemini) {
        // "--skip-trust" asks nothing and applies none of the folder's own settings (read
        // before the options, as untrusted): its hooks and MCP servers stay off.
        args << kGemini << QStringLiteral("--approval-mode")
             << (careful || untrusted ? QStringLiteral("auto_edit") : QStringLiteral("yolo"));
        if (untrusted)
            args << QStringLiteral("--skip-trust") << policyArguments(untrusted->geminiPolicies);
        else if (careful)
            args << policyArguments(geminiPolicies);
    } else {
        return {};
    }
    if (model)
        args << modelFlag << *model;
    return args;
}

QMap<QString, QString> WorkerCLI::untrustedEnvironment() const
{
    // gemini takes a folder its own list trusts (or whose parent it trusts) as trusted while it
    // reads the settings, before "--skip-trust": the folder's hooks and MCP servers would run.
    if (id == kGemini)
        return {{QStringLiteral("GEMINI_CLI_TRUST_WORKSPACE"), QStringLiteral("false")}};
    return {};
}

QStringList WorkerCLI::policyArguments(const GeminiPolicies &geminiPolicies) const
{
    QStringList args;
    if (id != kGemini || geminiPolicies.own.isEmpty())
        return args;
    // Each list replaces what every settings file names, the folder's among them. Loaded first,
    // Kavrit's rule wins a tie at the highest priority of its tier.
    for (const QString &policy : QStringList{geminiPolicies.own} + geminiPolicies.userAdmin)
        args << QStringLiteral("--admin-policy") << policy;
    for (const QString &policy : QStringList{geminiPolicies.own} + geminiPolicies.user)
        args << QStringLiteral("--policy") << policy;
    return args;
}

namespace WorkerAutonomy {

QByteArray geminiShellDenied()
{
    // Loaded first, it wins a tie at the highest priority.
    return "# Kavrit: this worker's folder is not trusted, so it runs no command.\n"
           "[[rule]]\ntoolName = \"run_shell_command\"\ndecision = \"deny\"\npriority = 999\n";
}

QByteArray geminiShellAsked()
{
    return "# Kavrit: a careful worker asks before each command.\n"
           "[[rule]]\ntoolName = \"run_shell_command\"\ndecision = \"ask_user\"\npriority = 999\n";
}

QString toRaw(WorkerCLI::Autonomy autonomy)
{
    switch (autonomy) {
    case Autonomy::autonomous: return QStringLiteral("autonomous");
    case Autonomy::careful: return QStringLiteral("careful");
    case Autonomy::readOnly: return QStringLiteral("readOnly");
    case Autonomy::confined: return QStringLiteral("confined");
    }
    return QStringLiteral("careful");
}

std::optional<WorkerCLI::Autonomy> fromRaw(const QString &raw)
{
    if (raw == QLatin1String("autonomous"))
        return WorkerCLI::Autonomy::autonomous;
    if (raw == QLatin1String("careful"))
        return WorkerCLI::Autonomy::careful;
    return std::nullopt;
}

} // namespace WorkerAutonomy

namespace WorkerCatalog {

const QList<WorkerCLI> &known()
{
    using T = RevozevTier;
    static const QList<WorkerCLI> clis{
        {kClaude,
         QStringLiteral("Claude Code"),
         true,
         {{QStringLiteral("fable"), QStringLiteral("Fable"), T::deep},
          {QStringLiteral("opus"), QStringLiteral("Opus"), T::deep},
          {QStringLiteral("sonnet"), QStringLiteral("Sonnet"), T::standard},
          {QStringLiteral("haiku"), QStringLiteral("Haiku"), T::quick}}},
        {kCodex,
         QStringLiteral("Codex"),
         true,
         {{QStringLiteral("gpt-5.6-sol"), QStringLiteral("GPT 5.6 Sol"), T::deep},
          {QStringLiteral("gpt-5.2"), QStringLiteral("GPT 5.2"), T::standard},
          {QStringLiteral("gpt-5.2-mini"), QStringLiteral("GPT 5.2 mini"), T::quick}}},
        {kGemini,
         QStringLiteral("Gemini CLI"),
         true,
         {{QStringLiteral("gemini-2.5-pro"), QStringLiteral("Gemini Pro"), T::standard},
          {QStringLiteral("gemini-2.5-flash"), QStringLiteral("Gemini Flash"), T::quick}}},
    };
    return clis;
}

std::optional<WorkerCLI> cli(const QString &id)
{
    for (const WorkerCLI &entry : known()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

QList<WorkerCLI> available(const QSet<QString> &installed)
{
    QList<WorkerCLI> list;
    for (const WorkerCLI &entry : known()) {
        if (installed.contains(entry.id))
            list.append(entry);
    }
    return list;
}

std::optional<WorkerCLI> planner(const QList<WorkerCLI> &available, const std::optional<QString> &preferred)
{
    if (preferred) {
        for (const WorkerCLI &entry : available) {
            if (entry.id == *preferred && entry.plannerCapable)
                return entry;
        }
    }
    for (const WorkerCLI &entry : available) {
        if (entry.plannerCapable)
            return entry;
    }
    return std::nullopt;
}

} // namespace WorkerCatalog

namespace WorkerModels {

const QSet<QString> &quickTokens()
{
    static const QSet<QString> set{QStringLiteral("mini"), QStringLiteral("flash"), QStringLiteral("haiku"),
                                   QStringLiteral("lite"), QStringLiteral("nano"),  QStringLiteral("air")};
    return set;
}

const QSet<QString> &deepTokens()
{
    static const QSet<QString> set{QStringLiteral("fable"), QStringLiteral("opus"), QStringLiteral("sol"),
                                   QStringLiteral("pro"),   QStringLiteral("max"),  QStringLiteral("high")};
    return set;
}

QStringList tokens(const QString &identifier)
{
    QStringList list;
    QString piece;
    for (const QChar c : identifier.toLower()) {
        if (c.isLetterOrNumber()) {
            piece.append(c);
        } else if (!piece.isEmpty()) {
            list.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        list.append(piece);
    return list;
}

RevozevTier tierHint(const QString &identifier)
{
    const QStringList pieces = tokens(identifier);
    bool deep = false;
    for (const QString &piece : pieces) {
        if (quickTokens().contains(piece))
            return RevozevTier::quick;
        deep = deep || deepTokens().contains(piece);
    }
    return deep ? RevozevTier::deep : RevozevTier::standard;
}

std::optional<WorkerModel> best(const QList<WorkerModel> &models, RevozevTier tier)
{
    using T = RevozevTier;
    std::array<T, 3> order{T::deep, T::standard, T::quick};
    if (tier == T::standard)
        order = {T::standard, T::deep, T::quick};
    else if (tier == T::quick)
        order = {T::quick, T::standard, T::deep};
    for (T wanted : order) {
        for (const WorkerModel &model : models) {
            if (model.tierHint == wanted)
                return model;
        }
    }
    return std::nullopt;
}

QString label(const QString &identifier)
{
    if (identifier.startsWith(QLatin1String("claude-")))
        return ModelName::display(identifier);
    QStringList words;
    QString piece;
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        if (piece.toLower() == QLatin1String("gpt"))
            words.append(QStringLiteral("GPT"));
        else if (piece.at(0).isNumber())
            words.append(piece);
        else
            words.append(piece.at(0).toUpper() + piece.mid(1));
        piece.clear();
    };
    for (const QChar c : identifier) {
        if (c == u'-' || c == u'_')
            flush();
        else
            piece.append(c);
    }
    flush();
    return words.join(u' ');
}

QList<WorkerModel> catalog(const QString &cli, const QStringList &raw)
{
    if (raw.isEmpty()) {
        const auto entry = WorkerCatalog::cli(cli);
        return entry ? entry->models : QList<WorkerModel>{};
    }
    QList<WorkerModel> list;
    for (RevozevTier tier : RevozevTiers::all()) {
        for (const QString &identifier : raw) {
            if (tierHint(identifier) == tier)
                list.append(WorkerModel{identifier, label(identifier), tier});
        }
    }
    return list;
}

} // namespace WorkerModels
} // namespace kavrit
