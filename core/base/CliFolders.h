#pragma once

#include <QString>
#include <QStringList>

namespace kavrit::CliFolders {

// Where each agent CLI keeps its files, found as the CLI finds them from the environment it is
// started with (entries "NAME=value") and the folder it starts in. A variable set but empty
// counts as unset. A relative value, "~/x" included (none of the CLIs expands "~"), is taken
// from the folder the CLI starts in, as each CLI takes it.
struct Folders {
    QString home;         // HOME of the environment, else the fallback home; trailing "/" removed
    // claude: CLAUDE_CONFIG_DIR, else <home>/.claude (projects/, settings.json,
    // .credentials.json, skills/)
    QString claude;
    // claude's state file: "<claude>/.config.json" when that older file is there and not
    // empty, else "<claude>/.claude.json" when CLAUDE_CONFIG_DIR is set, else
    // "<home>/.claude.json"
    QString claudeState;
    // codex: CODEX_HOME, else <home>/.codex (sessions/, config.toml, auth.json,
    // models_cache.json, skills/). Codex refuses to start when CODEX_HOME names no folder, so
    // such a folder holds nothing of it.
    QString codex;
    // gemini: <GEMINI_CLI_HOME, else home>/.gemini (tmp/, settings.json, oauth_creds.json)
    QString gemini;

    bool operator==(const Folders &) const = default;
};

// The folders of a CLI started in `folder` (empty: the home folder) with `environment`;
// `fallbackHome` stands for HOME when the environment has none.
Folders resolve(const QStringList &environment, const QString &fallbackHome, const QString &folder = {});

// The folders a reader of all of a CLI's files walks, each once: one per CLI, unless a
// relative value gives each folder the CLI runs in a folder of its own, when it is one per
// folder of `runFolders`, the home first.
struct Roots {
    QStringList claude;
    QStringList codex;
    QStringList gemini;
    bool operator==(const Roots &) const = default;
};
Roots roots(const QStringList &environment, const QString &fallbackHome, const QStringList &runFolders = {});

// The entries of `environment` that place the folders (HOME and the CLIs' own variables), in a
// fixed order: equal for two environments that put every folder in the same place.
QStringList placing(const QStringList &environment);

} // namespace kavrit::CliFolders
