#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavrit {

// Codex's answers to its question "Do you trust the contents of this directory?": the
// "trust_level" of a `[projects."<folder>"]` table of its config.toml. It looks up the folder
// it starts in, then the top of the main checkout of the repository the folder is in, so a
// linked worktree goes as its main checkout.
namespace CodexFolderTrust {

// Whether a table of one of the folders says "trusted".
bool trusts(const QString &config, const QStringList &folders);
// The config with the folder trusted as codex records it, every other line as it was; none
// when the path cannot be a one-line TOML key.
std::optional<QString> withTrusted(const QString &config, const QString &folder);

} // namespace CodexFolderTrust

// Gemini's trusted folders, decided as the pinned gemini decides them before a headless turn.
namespace GeminiFolderTrust {

// What gemini reads: its trusted folders file (~/.gemini/trustedFolders.json), its user and
// system settings (their "security.folderTrust.enabled"), and two variables.
struct Sources {
    std::optional<QByteArray> trustedFolders; // none: no such file
    std::optional<QByteArray> userSettings;
    std::optional<QByteArray> systemSettings;
    QString trustWorkspace; // GEMINI_CLI_TRUST_WORKSPACE
    QString restrictedMode; // GEMINI_RESTRICTED_MODE
    // The folder with its links resolved, as far as it exists; the identity when unset.
    std::function<QString(const QString &)> realPath;
};

// Whether gemini trusts the folder: the variables first, then the setting that turns folder
// trust off, then the most specific rule of the file that holds the folder (a "TRUST_PARENT"
// rule holds its parent's whole tree). No rule, or a file gemini refuses to read (not JSON,
// an unknown level), is no trust.
bool trusts(const Sources &sources, const QString &folder);

// The file with the folder trusted as gemini's own dialog records "Trust folder"; none when
// the file holds something gemini could not read, which is left as it is.
std::optional<QByteArray> withTrusted(const std::optional<QByteArray> &trustedFolders, const QString &folder);

} // namespace GeminiFolderTrust

} // namespace kavrit
