/*
 * Finds out whether a command-line agent trusts a folder, and records that trust in the agent's
 * own files. `trustsLater` works out paths and variables on the caller's thread and leaves the
 * reading to the pool, while `trust` reads, edits and writes before it returns. Claude's case is
 * passed on to the object in the options; for codex and gemini the rules in `CodexFolderTrust` and
 * `GeminiFolderTrust` judge and edit the contents. `trust` returns nothing on success and a
 * message for the user on failure.
 */
#include "app/services/tools/AgentFolderTrust.h"

#include "app/base/AgentFolders.h"
#include "app/base/L10n.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/LockFolder.h"
#include "app/services/mcp/ClaudeFolderTrust.h"
#include "core/mcp/ClaudeTrust.h"
#include "core/tools/CliFolderTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>

namespace kavrit {
namespace {

const QString kClaude = QStringLiteral("claude");
const QString kCodex = QStringLiteral("codex");
const QString kGemini = QStringLiteral("gemini");

// A file's bytes: none when there is none; `reason` set when it is there but unreadable.
std::optional<QByteArray> readFile(const QString &path, QString *reason = nullptr)
{
    QFile file(path);
    // Tested apart from opening, so that a missing file leaves `reason` empty. Callers go on
    // without a record in that case and stop only when `reason` is set.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form and is only tidied: `/a/b/../c` becomes
    // `/a/c`.
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// The top of the folder's own checkout, its links resolved; the folder outside any. A linked
// worktree is its own top here: codex would take its main checkout's answer, gemini would not.
QString checkoutTop(const QString &folder)
{
    const ClaudeTrust::Place place = ClaudeTrust::place(folder);
    return place.top.isEmpty() ? place.folder : place.top;
}

QString unwritten(const QString &path, const QString &reason)
{
    return L10n::format(L("tools.trust.unwritten"), {path, reason});
}

} // namespace

AgentFolderTrust::AgentFolderTrust(Options options) : m_options(std::move(options)) {}

CliFolders::Folders AgentFolderTrust::foldersAt(const QString &folder) const
{
    return m_options.folders ? m_options.folders(folder) : AgentFolders::shared().at(folder);
}

QString AgentFolderTrust::codexConfig(const QString &folder) const
{
    return foldersAt(folder).codex + QStringLiteral("/config.toml");
}

QString AgentFolderTrust::geminiTrustedFolders(const QString &folder) const
{
    // The variable names the file itself, not its folder, so it replaces the whole path. Without a
    // lookup function in the options it counts as unset.
    const QString named = m_options.variable ? m_options.variable(QStringLiteral("GEMINI_CLI_TRUSTED_FOLDERS_PATH")) : QString();
    return named.isEmpty() ? foldersAt(folder).gemini + QStringLiteral("/trustedFolders.json") : named;
}

QFuture<bool> AgentFolderTrust::trustsLater(const QString &cli, const QString &folder) const
{
    // With no Claude object to ask, the answer is no.
    if (cli == kClaude)
        return m_options.claude ? m_options.claude->trustsLater(folder) : QtFuture::makeReadyFuture(false);
    const auto variable = [this](const char *name) {
        return m_options.variable ? m_options.variable(QString::fromLatin1(name)) : QString();
    };
    // The path is computed before the task starts and captured by value, so the task does not use
    // this object and may outlast it.
    if (cli == kCodex)
        return QtConcurrent::run([path = codexConfig(folder), folder] {
            QString reason;
            const auto config = readFile(path, &reason);
            if (!reason.isEmpty())
                return false;
            // A missing config is judged as empty text. The folder is offered as given, with links
            // resolved, and as its checkout's top, because `trust` records the top: for
            // `/repo/src` in a checkout at `/repo`, that is `/repo`.
            return CodexFolderTrust::trusts(QString::fromUtf8(config.value_or(QByteArray())),
                                            {QDir::cleanPath(folder), canonical(folder), checkoutTop(folder)});
        });
    if (cli == kGemini) {
        GeminiFolderTrust::Sources sources;
        sources.trustWorkspace = variable("GEMINI_CLI_TRUST_WORKSPACE");
        sources.restrictedMode = variable("GEMINI_RESTRICTED_MODE");
        // Passed as a function, so the gemini rules can resolve other paths just as this code
        // does.
        sources.realPath = canonical;
        const QString named = variable("GEMINI_CLI_SYSTEM_SETTINGS_PATH");
        // The variables are read now and the files later, inside the task; it is mutable because
        // it fills in its own copy of `sources`.
        return QtConcurrent::run([sources, files = geminiTrustedFolders(folder),
                                  user = foldersAt(folder).gemini + QStringLiteral("/settings.json"),
                                  system = named.isEmpty() ? m_options.geminiSystemSettings : named, folder]() mutable {
            QString reason;
            sources.trustedFolders = readFile(files, &reason);
            // gemini refuses to start on a file it cannot read.
            if (!reason.isEmpty())
                return false;
            // No `reason` is taken for the two settings files, so an unreadable one counts as
            // absent and does not decide the answer by itself.
            sources.userSettings = readFile(user);
            sources.systemSettings = readFile(system);
            return GeminiFolderTrust::trusts(sources, folder);
        });
    }
    return QtFuture::makeReadyFuture(false);
}

std::optional<QString> AgentFolderTrust::trust(const QString &cli, const QString &folder)
{
    if (cli == kClaude)
        return m_options.claude ? m_options.claude->trust(folder) : unwritten(folder, QStringLiteral("claude"));
    // Trust is recorded for the top of the checkout: asked for `/repo/src`, this writes `/repo`.
    // Outside a checkout it is the folder itself.
    const QString record = checkoutTop(folder);
    if (cli == kCodex) {
        const QString path = codexConfig(folder);
        QString reason;
        const auto before = readFile(path, &reason);
        if (!reason.isEmpty())
            return L10n::format(L("tools.trust.unreadable"), {path, reason});
        const auto edited = CodexFolderTrust::withTrusted(QString::fromUtf8(before.value_or(QByteArray())), record);
        // When the edit is refused nothing has been written, and the config stays as it was.
        if (!edited)
            return L10n::format(L("tools.trust.refused"), {path});
        QDir().mkpath(QFileInfo(path).path());
        // An existing config keeps its permissions; a new one is readable by its owner alone.
        const auto access = before ? platform::FileAccess::keep : platform::FileAccess::ownerOnly;
        const platform::WriteOutcome outcome = platform::writeFileAtomically(path, edited->toUtf8(), access);
        return outcome.ok() ? std::nullopt : std::optional(unwritten(path, outcome.reason));
    }
    if (cli == kGemini) {
        const QString path = geminiTrustedFolders(folder);
        QDir().mkpath(QFileInfo(path).path());
        // gemini changes the file under this lock; what it writes meanwhile is not lost.
        const platform::LockFolder lock(path);
        // Without the lock nothing is read or written, and the user gets the system's text for a
        // busy resource.
        if (!lock.held())
            return unwritten(path, QString::fromLocal8Bit(std::strerror(EBUSY)));
        QString reason;
        // Read only once the lock is held, so the edit starts from the latest contents. The lock
        // lasts until the function returns, which is after the write.
        const auto before = readFile(path, &reason);
        if (!reason.isEmpty())
            return L10n::format(L("tools.trust.unreadable"), {path, reason});
        // Unlike codex's config, a missing file is passed on as absent and not as empty text.
        const auto edited = GeminiFolderTrust::withTrusted(before, record);
        if (!edited)
            return L10n::format(L("tools.trust.refused"), {path});
        // The file becomes owner-only even if it existed with wider permissions, whereas codex's
        // config keeps its own.
        const platform::WriteOutcome outcome = platform::writeFileAtomically(path, *edited, platform::FileAccess::ownerOnly);
        return outcome.ok() ? std::nullopt : std::optional(unwritten(path, outcome.reason));
    }
    // An unknown CLI has no file to write, so the message names the folder and gives the CLI's
    // name as the reason.
    return unwritten(folder, cli);
}

} // namespace kavrit
