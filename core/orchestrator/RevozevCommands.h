#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kavrit {

// The shell commands that build, test and serve a project.
struct RevozevCommands {
    std::optional<QString> build;
    std::optional<QString> test;
    std::optional<QString> dev;

    bool operator==(const RevozevCommands &) const = default;
};

// Only the commands present are written; every key is optional on reading (null is absent),
// unknown keys are ignored, a key that is not text fails the read.
QJsonObject toJson(const RevozevCommands &commands);
std::optional<RevozevCommands> revozevCommandsFromJson(const QJsonObject &object);

// What the rules below look at in a project folder; the application fills it in.
struct RevozevProjectProbe {
    bool buildScript = false;  // "build.sh"
    bool swiftPackage = false; // "Package.swift"
    bool packageJson = false;
    bool pnpmLock = false;     // "pnpm-lock.yaml"
    bool yarnLock = false;     // "yarn.lock"
    bool nodeBin = false;      // "node_modules/.bin"
    std::optional<QByteArray> packageJsonContents; // none when unreadable
};

namespace RevozevProjectRules {

// The commands the folder's well-known files imply.
RevozevCommands commands(const RevozevProjectProbe &probe);
// The command with a dependency install first when the folder has a package.json and no
// installed dependencies.
QString withNodeInstall(const QString &command, const RevozevProjectProbe &probe);
// The digest of a repository the prompts embed: the first 2,000 tracked files (from
// git ls-files), each convention file's first 400 lines, the recent commits (git log
// --oneline) and the lessons of earlier runs, each part left out when empty.
QString context(const QString &repository, const QString &trackedFiles,
                const QList<std::pair<QString, QString>> &conventionFiles, const QString &recentCommits,
                const QString &lessons);

// The ".gitignore" a new repository gets when its folder has none, so its first commit takes
// no secrets: environment files (their templates, such as ".env.example", stay shared),
// ".netrc", ".secrets", keys and certificates.
QString secretsIgnore();

inline constexpr qsizetype contextFileLimit = 2000;
inline constexpr qsizetype conventionLineLimit = 400;

} // namespace RevozevProjectRules
} // namespace kavrit
