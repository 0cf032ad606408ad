#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace kavrit {

// The folders claude was told to trust, read from and written to its own state file
// (~/.claude.json, where its terminal keeps the answer too), for every headless claude turn
// Kavrit starts. GUI thread.
class ClaudeFolderTrust : public QObject {
    Q_OBJECT
public:
    // `home`: the user's home folder; `stateFile`: claude's state file, by default in `home`.
    explicit ClaudeFolderTrust(const QString &home, const QString &stateFile = {}, QObject *parent = nullptr);

    // The question claude asks before it works in a folder, as its terminal asks it.
    struct Question {
        QString folder;       // where the turn runs
        QString record;       // where the answer is kept: the checkout's top, else the folder
        bool repository = false;
        // Claude never records the home folder's answer: it holds for this run of the program.
        bool home = false;
    };
    Question question(const QString &folder) const;

    // Whether claude trusts the folder. The file is parsed again only when it changed.
    bool trusts(const QString &folder);
    // Records the user's yes where claude keeps it, nothing else of the file changed; the
    // reason, in the user's language, when it could not be recorded.
    std::optional<QString> trust(const QString &folder);

private:
    QString m_home;
    QString m_stateFile;
    QSet<QString> m_thisRun; // home folders trusted until the program ends
    struct Seen {
        qint64 size = -1;
        qint64 modified = -1;
        quint64 inode = 0;
        QSet<QString> accepted;
    };
    std::optional<Seen> m_seen;
};

} // namespace kavrit
