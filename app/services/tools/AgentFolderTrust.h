#pragma once

#include "core/base/CliFolders.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace kavrit {

class ClaudeFolderTrust;

// Whether each agent CLI, started in a folder, would take it as trusted, read and recorded
// where that CLI keeps its answers: claude's through `ClaudeFolderTrust`, codex's in the
// projects of its config.toml, gemini's in its trusted folders file. A folder is asked about,
// and recorded, as the top of its own checkout, as the CLIs' own dialogs do (claude's as
// `ClaudeFolderTrust` decides). GUI thread; the files are read off it.
class AgentFolderTrust {
public:
    struct Options {
        // Where each CLI, started in a folder, keeps its files; none: `AgentFolders::shared()`.
        std::function<CliFolders::Folders(const QString &folder)> folders;
        ClaudeFolderTrust *claude = nullptr; // none: claude trusts no folder
        // A variable as the CLIs get it (the login environment's, else the program's own);
        // called on the GUI thread.
        std::function<QString(const QString &)> variable;
        QString geminiSystemSettings = QStringLiteral("/etc/gemini-cli/settings.json");
    };
    explicit AgentFolderTrust(Options options);

    // Whether the CLI trusts the folder; false for a CLI it does not know. The answer comes on
    // the calling thread's loop.
    QFuture<bool> trustsLater(const QString &cli, const QString &folder) const;
    // Records the user's yes where the CLI keeps it, the rest of its file as it was; why it
    // could not, in the user's language.
    std::optional<QString> trust(const QString &cli, const QString &folder);

private:
    CliFolders::Folders foldersAt(const QString &folder) const;
    QString codexConfig(const QString &folder) const;
    QString geminiTrustedFolders(const QString &folder) const;

    Options m_options;
};

} // namespace kavrit
