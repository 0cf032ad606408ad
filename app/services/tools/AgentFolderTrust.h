#pragma once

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
        QString home;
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
    QString codexConfig() const;
    QString geminiHome() const;
    QString geminiTrustedFolders() const;

    Options m_options;
};

} // namespace kavrit
